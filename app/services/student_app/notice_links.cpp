#include "services/student_app/notice_links.h"

#include <QRegularExpression>

namespace NoticeLinks {

namespace {

// Characters that end an address: white space, angle brackets, the double quote and the direction marks.
#define SEFTA_ADDRESS_CHARS "[^\\s<>\"\\x{200E}\\x{200F}\\x{202A}-\\x{202E}\\x{2066}-\\x{2069}]"

const QRegularExpression &linkPattern()
{
    static const QRegularExpression re(
        QStringLiteral("https?://" SEFTA_ADDRESS_CHARS "+"
                       "|(?<![\\p{L}\\p{N}_@./:-])"
                       "(?:[a-z0-9](?:[a-z0-9-]*[a-z0-9])?\\.)+"
                       "(?:[a-z]{2,63}|xn--[a-z0-9-]+)"
                       "(?![\\p{L}\\p{N}_@-])"
                       "(?::[0-9]{1,5})?"
                       "(?:[/?#]" SEFTA_ADDRESS_CHARS "*)?"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

#undef SEFTA_ADDRESS_CHARS

QString trimmedTail(QString candidate)
{
    static const QString trailing = QStringLiteral(".,،؛!؟?)]»");
    while (!candidate.isEmpty() && trailing.contains(candidate.back()))
        candidate.chop(1);
    return candidate;
}

} // namespace

QList<Piece> pieces(const QString &text)
{
    QList<Piece> out;
    qsizetype p = 0;
    auto it = linkPattern().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString candidate = trimmedTail(m.captured(0));
        if (candidate.isEmpty())
            continue;
        const QString address = candidate.contains(QLatin1String("://")) ? candidate : QStringLiteral("https://") + candidate;
        const QUrl url(address, QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty())
            continue;
        out.append(Piece{text.mid(p, m.capturedStart() - p), QUrl()});
        out.append(Piece{candidate, url});
        p = m.capturedStart() + candidate.size();
    }
    if (p < text.size())
        out.append(Piece{text.mid(p), QUrl()});
    // Empty plain pieces carry nothing.
    out.removeIf([](const Piece &piece) { return !piece.isLink() && piece.text.isEmpty(); });
    return out;
}

} // namespace NoticeLinks
