#pragma once

// Small pieces of the storage service that have no state: object-name checks, the multipart form
// that upload clients send, size texts and content types.

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace sefta::storage {

// True when an object name is acceptable: not empty, at most 1024 bytes, no leading "/", no empty,
// "." or ".." segment, no backslash and no control character.
bool isValidObjectName(const QString &name);
// Bucket ids: letters, digits, "_", "-" and "."; at most 100 characters; not a word the API reserves.
bool isValidBucketId(const QString &id);

struct UploadBody {
    QByteArray bytes;
    QString contentType;
    QString cacheControl;    // e.g. "max-age=3600"
    QByteArray userMetadata; // JSON object text, or empty
};

// Reads an upload: a multipart form (the file part and its cacheControl / metadata fields) or the raw
// body with the content-type, cache-control and x-metadata headers. Nothing when the form is malformed.
std::optional<UploadBody> readUploadBody(const QByteArray &contentTypeHeader, const QByteArray &cacheControlHeader,
                                         const QByteArray &metadataHeader, const QByteArray &body);

// The media type without parameters, lower case ("text/plain;charset=UTF-8" gives "text/plain"); empty
// when the text is no single type/subtype of token characters ("image/png, text/html" is none).
QString mediaTypeOf(const QString &contentType);
// The image type of the bytes by their signature, with the file extension used for it; empty when the
// bytes are no image of a kind a browser shows (png, jpeg, webp, gif, bmp, tiff).
std::pair<QByteArray, QString> sniffImage(const QByteArray &bytes);
// Whether a media type is in the allowed list (entries may end in "/*").
bool mimeAllowed(const QString &mediaType, const QList<QString> &allowed);

// A size limit given as a number or a text such as "5MB", "500 KB" or "1GB"; nothing when malformed.
std::optional<qint64> parseSizeLimit(const QString &text);

// A header value safe to send back (no control characters); empty when it had any.
QByteArray safeHeaderValue(const QString &value);

} // namespace sefta::storage
