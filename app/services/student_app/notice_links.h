#pragma once

#include "core/sefta_export.h"

#include <QList>
#include <QString>
#include <QUrl>

// The web addresses inside a notice's text: explicit ones (http:// or https://) and bare domains ("example.com/x"),
// found by one pattern, with the punctuation that follows an address in running text left outside it.
namespace NoticeLinks {

struct SEFTA_APP_EXPORT Piece
{
    QString text;
    QUrl url;  // empty for plain text
    bool isLink() const { return !url.isEmpty(); }
    bool operator==(const Piece &) const = default;
};

// The text as plain and link pieces in text order; the pieces' texts joined give the text back. An empty text gives
// no piece.
SEFTA_APP_EXPORT QList<Piece> pieces(const QString &text);

} // namespace NoticeLinks
