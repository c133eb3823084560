// sefta-release-delivery: delivers the push of an item a procedure has stored, once.
//
// Body: {"event": "notice:<event id>"} (a manager's notice) or {"event": "chat:<thread id>:<message id>"} (a chat
// message). The item is found and judged by the database as the caller (only its sender may release it, each item
// is pushed at most once); an event of another form is refused.

#include "function_registry.h"

#include <QJsonDocument>
#include <QRegularExpression>

namespace sefta::functions {

namespace {

http::Response releaseDelivery(const FunctionCall &call)
{
    if (!call.signedIn())
        return functionError(401, QStringLiteral("unauthorized"), QStringLiteral("Sign in to release deliveries"));
    if (!call.body.isObject())
        return functionError(400, QStringLiteral("invalid_request"), QStringLiteral("The body must be a JSON object"));
    const QJsonValue eventValue = call.body.toObject().value(QStringLiteral("event"));
    const QString event = eventValue.isString() ? eventValue.toString() : QString();
    static const QRegularExpression shape(QStringLiteral("^(notice|chat):[A-Za-z0-9_.:-]{1,400}$"));
    if (!shape.match(event).hasMatch())
        return functionError(400, QStringLiteral("invalid_request"), QStringLiteral("event must be notice:<id> or chat:<thread>:<message>"));
    const QString kind = event.section(QLatin1Char(':'), 0, 0);
    const QString rest = event.mid(kind.size() + 1);
    try {
        auto lease = call.ctx.pool->acquire();
        const QByteArray result = pg::runAs(*lease, call.caller, [&](pg::PgConnection &conn) {
            const char *sql = kind == QLatin1String("notice") ? "SELECT sefta_private.release_notice_delivery($1)::text"
                                                              : "SELECT sefta_private.release_chat_delivery($1)::text";
            return conn.exec(sql, {rest.toUtf8()}).value(0, 0);
        });
        return http::Response::json(200, result);
    } catch (const pg::PgError &e) {
        if (e.sqlState == "42501")
            return functionError(403, QStringLiteral("forbidden"), e.message);
        if (e.sqlState == "42883")
            return functionError(404, QStringLiteral("not_found"), QStringLiteral("Nothing of this kind can be released"));
        return functionError(500, QStringLiteral("internal_error"), QStringLiteral("The delivery could not be released"));
    }
}

} // namespace

void registerReleaseDelivery(FunctionRegistry &registry)
{
    registry.add(QStringLiteral("sefta-release-delivery"), releaseDelivery);
}

} // namespace sefta::functions
