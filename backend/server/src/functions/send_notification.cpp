// send-notification: records a push request and fans it out to its recipients' delivery documents.
//
// Body: exactly one of external_id (text), external_ids (list of texts) or broadcast (true); title
// (text), message (text), data (object with type and usually eventId). The shape and sizes are checked
// here; who may address whom is decided by sefta_private.enqueue_push, run as the caller.

#include "function_registry.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace sefta::functions {

namespace {

constexpr int kMaxRecipients = 2000;
constexpr int kMaxIdLength = 128;
constexpr int kMaxTitle = 300;       // code points
constexpr int kMaxMessage = 4000;    // code points
constexpr int kMaxType = 64;
constexpr int kMaxEventId = 256;
constexpr int kMaxDataBytes = 8192;  // the data object as compact JSON

qsizetype codePoints(const QString &s) { return s.toUcs4().size(); }

http::Response invalid(const QString &message)
{
    return functionError(400, QStringLiteral("invalid_request"), message);
}

bool present(const QJsonObject &o, const QString &key)
{
    return o.contains(key) && !o.value(key).isNull() && !o.value(key).isUndefined();
}

http::Response sendNotification(const FunctionCall &call)
{
    const bool service = call.caller.role == "service_role";
    if (!service && !call.signedIn())
        return functionError(401, QStringLiteral("unauthorized"), QStringLiteral("Sign in to send notifications"));
    if (!call.body.isObject())
        return invalid(QStringLiteral("The body must be a JSON object"));
    const QJsonObject body = call.body.toObject();

    const bool hasOne = present(body, QStringLiteral("external_id"));
    const bool hasMany = present(body, QStringLiteral("external_ids"));
    const bool hasBroadcast = present(body, QStringLiteral("broadcast"));
    if (int(hasOne) + int(hasMany) + int(hasBroadcast) != 1)
        return invalid(QStringLiteral("Exactly one of external_id, external_ids or broadcast is required"));

    QJsonArray recipients;
    if (hasOne) {
        const QJsonValue v = body.value(QStringLiteral("external_id"));
        if (!v.isString())
            return invalid(QStringLiteral("external_id must be a text"));
        const QString id = v.toString().trimmed();
        if (id.isEmpty() || id.size() > kMaxIdLength)
            return invalid(QStringLiteral("external_id must be a non-empty id"));
        recipients.append(id);
    } else if (hasMany) {
        const QJsonValue v = body.value(QStringLiteral("external_ids"));
        if (!v.isArray())
            return invalid(QStringLiteral("external_ids must be a list of texts"));
        const QJsonArray ids = v.toArray();
        if (ids.isEmpty() || ids.size() > kMaxRecipients)
            return invalid(QStringLiteral("external_ids must hold between 1 and %1 ids").arg(kMaxRecipients));
        for (const QJsonValue &e : ids) {
            if (!e.isString())
                return invalid(QStringLiteral("external_ids must be a list of texts"));
            const QString id = e.toString().trimmed();
            if (id.size() > kMaxIdLength)
                return invalid(QStringLiteral("external_ids holds an id that is too long"));
            if (!id.isEmpty())
                recipients.append(id);
        }
        if (recipients.isEmpty())
            return invalid(QStringLiteral("external_ids holds no id"));
    } else {
        const QJsonValue v = body.value(QStringLiteral("broadcast"));
        if (!v.isBool() || !v.toBool())
            return invalid(QStringLiteral("broadcast must be true"));
    }

    const QJsonValue title = body.value(QStringLiteral("title"));
    if (!title.isString())
        return invalid(QStringLiteral("title must be a text"));
    if (codePoints(title.toString()) > kMaxTitle)
        return invalid(QStringLiteral("title is longer than %1 characters").arg(kMaxTitle));
    const QJsonValue message = body.value(QStringLiteral("message"));
    if (!message.isString() || message.toString().trimmed().isEmpty())
        return invalid(QStringLiteral("message must be a non-empty text"));
    if (codePoints(message.toString()) > kMaxMessage)
        return invalid(QStringLiteral("message is longer than %1 characters").arg(kMaxMessage));

    const QJsonValue dataValue = body.value(QStringLiteral("data"));
    if (!dataValue.isObject())
        return invalid(QStringLiteral("data must be an object"));
    const QJsonObject data = dataValue.toObject();
    const QJsonValue type = data.value(QStringLiteral("type"));
    if (!type.isString() || type.toString().trimmed().isEmpty() || type.toString().size() > kMaxType)
        return invalid(QStringLiteral("data.type must be a non-empty text"));
    if (data.contains(QStringLiteral("eventId"))) {
        const QJsonValue eventId = data.value(QStringLiteral("eventId"));
        if (!eventId.isString() || eventId.toString().size() > kMaxEventId)
            return invalid(QStringLiteral("data.eventId must be a text"));
    }
    const QByteArray dataJson = QJsonDocument(data).toJson(QJsonDocument::Compact);
    if (dataJson.size() > kMaxDataBytes)
        return invalid(QStringLiteral("data is larger than %1 bytes").arg(kMaxDataBytes));

    const pg::Param recipientsParam = hasBroadcast ? pg::Param() : pg::Param(QJsonDocument(recipients).toJson(QJsonDocument::Compact));
    try {
        auto lease = call.ctx.pool->acquire();
        const QByteArray result = pg::runAs(*lease, call.caller, [&](pg::PgConnection &conn) {
            return conn
                .exec("SELECT sefta_private.enqueue_push("
                      "  CASE WHEN $1::jsonb IS NULL THEN NULL ELSE ARRAY(SELECT jsonb_array_elements_text($1::jsonb)) END,"
                      "  $2::boolean, $3, $4, $5::jsonb)::text",
                      {recipientsParam, QByteArray(hasBroadcast ? "true" : "false"), title.toString().toUtf8(),
                       message.toString().toUtf8(), dataJson})
                .value(0, 0);
        });
        return http::Response::json(200, result);
    } catch (const pg::PgError &e) {
        if (e.sqlState == "PT401")
            return functionError(401, QStringLiteral("unauthorized"), QStringLiteral("Sign in to send notifications"));
        if (e.sqlState == "PT403") {
            const QJsonDocument refused = QJsonDocument::fromJson(e.detail.toUtf8());
            if (refused.isArray())
                return functionError(403, QStringLiteral("recipient_not_allowed"),
                                     QStringLiteral("Some recipients may not be addressed by this account"),
                                     {{QStringLiteral("refused"), refused.array()}});
            return functionError(403, QStringLiteral("forbidden"), e.message);
        }
        if (e.sqlState == "22023")
            return invalid(e.message);
        return functionError(500, QStringLiteral("internal_error"), QStringLiteral("The notification could not be recorded"));
    }
}

} // namespace

void registerSendNotification(FunctionRegistry &registry)
{
    registry.add(QStringLiteral("send-notification"), sendNotification);
}

} // namespace sefta::functions
