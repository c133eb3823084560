#include "widgets/tuition/amount_typing.h"

#include "core/digits.h"

#include <QLineEdit>

namespace SeftaAmountTyping {

Regrouped regroup(const QString &typed, int cursor)
{
    const QString ascii = digits::toAscii(typed);
    QString plain;
    plain.reserve(ascii.size());
    int digitsAfterCursor = 0;
    for (int i = 0; i < ascii.size(); ++i) {
        const QChar c = ascii.at(i);
        if (c == QLatin1Char(','))
            continue;
        if (!digits::isAscii(c.unicode()))
            return {typed, cursor};
        plain += c;
        if (i >= cursor)
            ++digitsAfterCursor;
    }
    if (plain.isEmpty())
        return {typed, cursor};
    QString grouped = plain;
    for (int i = grouped.size() - 3; i > 0; i -= 3)
        grouped.insert(i, QLatin1Char(','));
    // The cursor goes back before the digit it stood before: count that many digits from the end.
    int at = grouped.size();
    for (int seen = 0; at > 0 && seen < digitsAfterCursor; --at)
        if (grouped.at(at - 1) != QLatin1Char(','))
            ++seen;
    return {grouped, at};
}

void groupWhileTyping(QLineEdit *field)
{
    QObject::connect(field, &QLineEdit::textEdited, field, [field](const QString &typed) {
        const Regrouped r = regroup(typed, field->cursorPosition());
        if (r.text == typed)
            return;
        field->setText(r.text);
        field->setCursorPosition(r.cursor);
    });
}

} // namespace SeftaAmountTyping
