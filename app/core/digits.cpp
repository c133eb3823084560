#include "core/digits.h"

namespace digits {

int valueOf(QChar c)
{
    const char16_t u = c.unicode();
    if (isAscii(u))
        return u - u'0';
    if (u >= 0x0660 && u <= 0x0669)
        return u - 0x0660;
    if (u >= 0x06F0 && u <= 0x06F9)
        return u - 0x06F0;
    return -1;
}

QString toAscii(const QString &text)
{
    QString out = text;
    for (QChar &c : out) {
        if (isArabicIndic(c.unicode()))
            c = QChar(u'0' + valueOf(c));
    }
    return out;
}

QString asciiDigitsOnly(const QString &text, bool keepPlus)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const int v = valueOf(c);
        if (v >= 0)
            out.append(QChar(u'0' + v));
        else if (keepPlus && c == QLatin1Char('+'))
            out.append(c);
    }
    return out;
}

} // namespace digits
