/*
 * Checks object names, bucket ids, media types and size limits, and turns an upload into one
 * UploadBody whether it came as a form or as a raw body. For a form, readUploadBody gets the
 * boundary through headerParam, lets parseMultipart cut the body into parts, and picks the file
 * and its fields from them. Both ways meet at the end, where defaults are filled in and the
 * metadata is checked. The functions share no changing state, and they report bad input by an
 * empty, false or nullopt result.
 */
#include "storage_util.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace sefta::storage {

bool isValidObjectName(const QString &name)
{
    // The limit counts UTF-8 bytes, not characters: 600 two-byte letters make 1200 bytes and are
    // refused.
    if (name.isEmpty() || name.toUtf8().size() > 1024 || name.startsWith(QLatin1Char('/')))
        return false;
    for (QChar c : name) {
        // Besides the ASCII controls this refuses the second control range, 0x80 to 0x9f, and
        // 0xfffd, which Qt puts in place of bytes it could not decode.
        const ushort u = c.unicode();
        if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0) || c == QLatin1Char('\\') || u == 0xfffd)
            return false;
    }
    // split() keeps empty pieces, so "a//b" and the trailing slash of "a/b/" both fail here.
    for (const QString &segment : name.split(QLatin1Char('/'))) {
        if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String(".."))
            return false;
    }
    return true;
}

bool isValidBucketId(const QString &id)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_.-]{1,100}$"));
    // "." and ".." are made of characters the pattern accepts, so it takes this list to keep them
    // out.
    static const QStringList reserved = {QStringLiteral("public"), QStringLiteral("authenticated"), QStringLiteral("sign"),
                                         QStringLiteral("list"),   QStringLiteral("move"),          QStringLiteral("copy"),
                                         QStringLiteral("info"),   QStringLiteral("upload"),        QStringLiteral("."),
                                         QStringLiteral("..")};
    return re.match(id).hasMatch() && !reserved.contains(id);
}

QString mediaTypeOf(const QString &contentType)
{
    static const QRegularExpression form(QStringLiteral("^[a-z0-9!#$%&'*+.^_`|~-]+/[a-z0-9!#$%&'*+.^_`|~-]+$"));
    // Lower-casing has to come before the match, because the pattern lists lower-case letters
    // only.
    const QString type = contentType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    return form.match(type).hasMatch() ? type : QString();
}

std::pair<QByteArray, QString> sniffImage(const QByteArray &b)
{
    if (b.startsWith("\x89PNG\r\n\x1a\n"))
        return {"image/png", QStringLiteral("png")};
    if (b.startsWith("\xff\xd8\xff"))
        return {"image/jpeg", QStringLiteral("jpg")};
    // RIFF is a container for other formats too, so the tag at bytes 8 to 11 decides.
    if (b.size() >= 12 && b.startsWith("RIFF") && b.mid(8, 4) == "WEBP")
        return {"image/webp", QStringLiteral("webp")};
    if (b.startsWith("GIF87a") || b.startsWith("GIF89a"))
        return {"image/gif", QStringLiteral("gif")};
    if (b.size() >= 26 && b.startsWith("BM"))
        return {"image/bmp", QStringLiteral("bmp")};
    // The explicit length keeps the zero byte, at which a plain C string would end; the two forms
    // are TIFF's two byte orders.
    if (b.startsWith(QByteArray("II*\0", 4)) || b.startsWith(QByteArray("MM\0*", 4)))
        return {"image/tiff", QStringLiteral("tif")};
    return {};
}

bool mimeAllowed(const QString &mediaType, const QList<QString> &allowed)
{
    if (allowed.isEmpty())
        return true;
    for (const QString &a : allowed) {
        // Only the entry is normalised, so mediaType must arrive trimmed and in lower case, as
        // mediaTypeOf returns it.
        const QString entry = a.trimmed().toLower();
        if (entry == mediaType)
            return true;
        if (entry.endsWith(QLatin1String("/*")) && mediaType.startsWith(entry.left(entry.size() - 1)))
            return true;
    }
    return false;
}

std::optional<qint64> parseSizeLimit(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("^\\s*(\\d+)\\s*(b|kb|mb|gb)?\\s*$"), QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    bool ok = false;
    qint64 n = m.captured(1).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    const QString unit = m.captured(2).toLower();
    const qint64 factor = unit == QLatin1String("kb") ? 1024 : unit == QLatin1String("mb") ? 1024 * 1024
                        : unit == QLatin1String("gb") ? 1024LL * 1024 * 1024 : 1;
    // Tested before multiplying, since signed overflow is undefined. For "gb" the largest number
    // accepted is 8589934591; for "5MB" the result is 5 * 1048576 = 5242880.
    if (n > (std::numeric_limits<qint64>::max() / factor))
        return std::nullopt;
    return n * factor;
}

QByteArray safeHeaderValue(const QString &value)
{
    // One control character drops the whole value; a line break would otherwise end the header
    // line early.
    for (QChar c : value)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return {};
    return value.toUtf8();
}

namespace {

// Finds one parameter in a header value. The caller passes the name in lower case; the value keeps
// its case, which matters for a boundary. The first match wins, and an absent parameter gives an
// empty array.
QByteArray headerParam(const QByteArray &header, const QByteArray &name)
{
    for (QByteArray part : header.split(';')) {
        part = part.trimmed();
        const qsizetype eq = part.indexOf('=');
        if (eq < 0 || part.left(eq).trimmed().toLower() != name)
            continue;
        QByteArray v = part.mid(eq + 1).trimmed();
        if (v.size() >= 2 && v.startsWith('"') && v.endsWith('"'))
            v = v.mid(1, v.size() - 2);
        return v;
    }
    return {};
}

struct Part {
    QByteArray name;
    bool hasFilename = false;
    QByteArray contentType;
    QByteArray body;
};

// Walks the body from delimiter to delimiter. Text before the first one is ignored, and a body
// that ends without the closing delimiter gives nullopt, so a truncated form yields no parts at
// all.
std::optional<QList<Part>> parseMultipart(const QByteArray &boundary, const QByteArray &body)
{
    if (boundary.isEmpty() || boundary.size() > 200)
        return std::nullopt;
    const QByteArray delimiter = "--" + boundary;
    QList<Part> parts;
    qsizetype pos = body.indexOf(delimiter);
    if (pos < 0)
        return std::nullopt;
    for (;;) {
        pos += delimiter.size();
        if (body.mid(pos, 2) == "--")
            return parts;   // closing delimiter
        if (body.mid(pos, 2) != "\r\n")
            return std::nullopt;
        pos += 2;
        const qsizetype headersEnd = body.indexOf("\r\n\r\n", pos);
        if (headersEnd < 0)
            return std::nullopt;
        Part part;
        for (const QByteArray &line : body.mid(pos, headersEnd - pos).split('\n')) {
            const QByteArray l = line.trimmed();
            const qsizetype colon = l.indexOf(':');
            if (colon < 0)
                continue;
            const QByteArray key = l.left(colon).trimmed().toLower();
            const QByteArray value = l.mid(colon + 1).trimmed();
            if (key == "content-disposition") {
                part.name = headerParam(value, "name");
                part.hasFilename = value.toLower().contains("filename=");
            } else if (key == "content-type") {
                part.contentType = value;
            }
        }
        const qsizetype bodyStart = headersEnd + 4;
        // The line break before a delimiter belongs to the delimiter, so it is searched for
        // together with it and stays out of the part's bytes.
        const qsizetype next = body.indexOf("\r\n" + delimiter, bodyStart);
        if (next < 0)
            return std::nullopt;
        part.body = body.mid(bodyStart, next - bodyStart);
        parts.append(part);
        // Skips that line break, leaving pos on the delimiter's dashes as the top of the loop
        // expects.
        pos = next + 2;
    }
}

} // namespace

std::optional<UploadBody> readUploadBody(const QByteArray &contentTypeHeader, const QByteArray &cacheControlHeader,
                                         const QByteArray &metadataHeader, const QByteArray &body)
{
    UploadBody out;
    if (contentTypeHeader.trimmed().toLower().startsWith("multipart/form-data")) {
        const auto parts = parseMultipart(headerParam(contentTypeHeader, "boundary"), body);
        if (!parts)
            return std::nullopt;
        // Points into parts, so it is valid only inside this branch; the bytes are copied to out
        // before parts goes away.
        const Part *file = nullptr;
        QString cacheSeconds;
        // The two known fields are tested first, so neither can be taken for the file. Of the
        // remaining parts, the first with a filename or without a name is the file.
        for (const Part &p : *parts) {
            if (p.name == "cacheControl")
                cacheSeconds = QString::fromUtf8(p.body).trimmed();
            else if (p.name == "metadata")
                out.userMetadata = p.body;
            else if (!file && (p.hasFilename || p.name.isEmpty()))
                file = &p;
        }
        if (!file)
            return std::nullopt;
        out.bytes = file->body;
        out.contentType = QString::fromUtf8(file->contentType).trimmed();
        if (!cacheSeconds.isEmpty())
            out.cacheControl = QStringLiteral("max-age=") + cacheSeconds;
    } else {
        out.bytes = body;
        out.contentType = QString::fromUtf8(contentTypeHeader).trimmed();
        out.cacheControl = QString::fromUtf8(cacheControlHeader).trimmed();
        if (!metadataHeader.isEmpty())
            out.userMetadata = QByteArray::fromBase64(metadataHeader);
    }
    if (out.contentType.isEmpty())
        out.contentType = QStringLiteral("application/octet-stream");
    if (out.cacheControl.isEmpty())
        out.cacheControl = QStringLiteral("no-cache");
    // Applies to both ways in: text such as "[1]" parses as JSON but is no object, so the upload
    // is refused.
    if (!out.userMetadata.isEmpty() && !QJsonDocument::fromJson(out.userMetadata).isObject())
        return std::nullopt;
    return out;
}

} // namespace sefta::storage
