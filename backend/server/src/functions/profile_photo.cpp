// profile-photo: keeps photos addressed by a kind and an id (an original and a "profile" variant each).
//
// Body (all values texts): action "upload" with kind, id, originalBase64, profileBase64, originalContentType,
// profileContentType; action "get" with kind, id, variant ("profile"); action "delete" with kind, id.
// Replies: upload {success: true}; get {found: true, base64, contentType} or {found: false}; delete {success, deleted}.
// The shapes, the Base64 and the image signatures are checked here; who may store, read or remove which photo is
// decided by the sefta_private.profile_photo_* functions, run as the caller.

#include "function_registry.h"

#include <QJsonDocument>
#include <QRegularExpression>

namespace sefta::functions {

namespace {

constexpr qsizetype kMaxPhotoBytes = 5 * 1024 * 1024;

http::Response invalid(const QString &message) { return functionError(400, message, message); }

QString textOf(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}

// Whether the bytes start the way an image of the content type does.
bool looksLike(const QByteArray &bytes, const QString &contentType)
{
    if (contentType == QLatin1String("image/jpeg"))
        return bytes.startsWith("\xFF\xD8\xFF");
    if (contentType == QLatin1String("image/png"))
        return bytes.startsWith("\x89PNG\r\n\x1A\n");
    if (contentType == QLatin1String("image/webp"))
        return bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP";
    return false;
}

std::optional<QByteArray> decodeImage(const QString &base64, const QString &contentType)
{
    const QByteArray::FromBase64Result r =
        QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!r || r.decoded.isEmpty() || r.decoded.size() > kMaxPhotoBytes || !looksLike(r.decoded, contentType))
        return std::nullopt;
    return r.decoded;
}

http::Response refusal(const pg::PgError &e)
{
    if (e.sqlState == "42501")
        return functionError(403, e.message, e.message);
    if (e.sqlState == "22023")
        return functionError(400, e.message, e.message);
    return functionError(500, QStringLiteral("تعذر تنفيذ طلب الصورة"), QStringLiteral("The photo request failed"));
}

http::Response profilePhoto(const FunctionCall &call)
{
    if (!call.signedIn())
        return functionError(401, QStringLiteral("سجّل الدخول أولاً"), QStringLiteral("Sign in to use photos"));
    if (!call.body.isObject())
        return invalid(QStringLiteral("الطلب غير صالح"));
    const QJsonObject body = call.body.toObject();
    const QString action = textOf(body, "action");
    const QString kind = textOf(body, "kind");
    const QString id = textOf(body, "id");
    static const QRegularExpression idPattern(QStringLiteral("^[A-Za-z0-9_-]{1,200}$"));
    if (kind != QLatin1String("distinguished_students"))
        return invalid(QStringLiteral("نوع الصورة غير معروف"));
    if (!idPattern.match(id).hasMatch())
        return invalid(QStringLiteral("معرف الصورة غير صالح"));

    try {
        auto lease = call.ctx.pool->acquire();
        if (action == QLatin1String("upload")) {
            const QString originalType = textOf(body, "originalContentType");
            const QString profileType = textOf(body, "profileContentType");
            const std::optional<QByteArray> original = decodeImage(textOf(body, "originalBase64"), originalType);
            const std::optional<QByteArray> profile = decodeImage(textOf(body, "profileBase64"), profileType);
            if (!original || !profile)
                return invalid(QStringLiteral("الصورة غير صالحة."));
            pg::runAs(*lease, call.caller, [&](pg::PgConnection &conn) {
                conn.exec("SELECT sefta_private.profile_photo_put($1, $2, decode($3, 'hex'), $4, decode($5, 'hex'), $6)",
                          {kind.toUtf8(), id.toUtf8(), original->toHex(), originalType.toUtf8(), profile->toHex(), profileType.toUtf8()});
                return 0;
            });
            return http::Response::json(200, QByteArray("{\"success\":true}"));
        }
        if (action == QLatin1String("get")) {
            if (textOf(body, "variant") != QLatin1String("profile"))
                return invalid(QStringLiteral("نوع الصورة المطلوب غير معروف"));
            QJsonObject reply{{QStringLiteral("found"), false}};
            pg::runAs(*lease, call.caller, [&](pg::PgConnection &conn) {
                const pg::PgResult r = conn.exec("SELECT profile_hex, profile_type FROM sefta_private.profile_photo_get($1, $2)",
                                                 {kind.toUtf8(), id.toUtf8()});
                if (r.rows() > 0) {
                    reply.insert(QStringLiteral("found"), true);
                    reply.insert(QStringLiteral("base64"), QString::fromLatin1(QByteArray::fromHex(r.value(0, 0)).toBase64()));
                    reply.insert(QStringLiteral("contentType"), r.text(0, 1));
                }
                return 0;
            });
            return http::Response::json(200, QJsonDocument(reply).toJson(QJsonDocument::Compact));
        }
        if (action == QLatin1String("delete")) {
            bool deleted = false;
            pg::runAs(*lease, call.caller, [&](pg::PgConnection &conn) {
                deleted = conn.exec("SELECT sefta_private.profile_photo_delete($1, $2)::text", {kind.toUtf8(), id.toUtf8()}).value(0, 0) == "true";
                return 0;
            });
            return http::Response::json(200, QJsonDocument(QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("deleted"), deleted}})
                                                 .toJson(QJsonDocument::Compact));
        }
        return invalid(QStringLiteral("الإجراء غير معروف"));
    } catch (const pg::PgError &e) {
        return refusal(e);
    }
}

} // namespace

void registerProfilePhoto(FunctionRegistry &registry)
{
    registry.add(QStringLiteral("profile-photo"), profilePhoto);
}

} // namespace sefta::functions
