#include "api_context.h"

#include <QJsonValue>

namespace sefta {

using http::Response;

static Response gatewayError(int status, const QString &message)
{
    return Response::json(status, QJsonObject{{QStringLiteral("message"), message}});
}

std::variant<pg::RequestIdentity, Response> identify(const ApiContext &ctx, const http::Request &req)
{
    QByteArray apikey = req.header("apikey").trimmed();
    if (apikey.isEmpty())
        apikey = req.queryValue(QStringLiteral("apikey")).toUtf8();
    QByteArray bearer = req.bearerToken();
    if (apikey.isEmpty() && bearer.isEmpty())
        return gatewayError(401, QStringLiteral("No API key found in request"));
    if (!apikey.isEmpty()) {
        auto keyClaims = ctx.jwt->verify(apikey);
        const QString keyRole = keyClaims ? keyClaims->value(QStringLiteral("role")).toString() : QString();
        if (!keyClaims || (keyRole != QStringLiteral("anon") && keyRole != QStringLiteral("service_role")))
            return gatewayError(401, QStringLiteral("Invalid API key"));
        if (bearer.isEmpty())
            bearer = apikey;
    }
    Jwt::Failure why = Jwt::Failure::None;
    auto claims = ctx.jwt->verify(bearer, &why);
    if (!claims) {
        if (why == Jwt::Failure::Expired)
            return postgrestError(401, QStringLiteral("PGRST303"), QStringLiteral("JWT expired"));
        return postgrestError(401, QStringLiteral("PGRST301"), QStringLiteral("JWT could not be decoded"));
    }
    const QString role = claims->value(QStringLiteral("role")).toString();
    if (role != QStringLiteral("anon") && role != QStringLiteral("authenticated") && role != QStringLiteral("service_role"))
        return postgrestError(401, QStringLiteral("PGRST301"), QStringLiteral("JWT role is not allowed"));
    pg::RequestIdentity who;
    who.role = role.toUtf8();
    who.claims = *claims;
    return who;
}

bool hasApiKey(const ApiContext &ctx, const http::Request &req)
{
    QByteArray apikey = req.header("apikey").trimmed();
    if (apikey.isEmpty())
        apikey = req.queryValue(QStringLiteral("apikey")).toUtf8();
    if (apikey.isEmpty())
        return false;
    const auto claims = ctx.jwt->verify(apikey);
    const QString role = claims ? claims->value(QStringLiteral("role")).toString() : QString();
    return role == QLatin1String("anon") || role == QLatin1String("service_role");
}

bool hasProjectKey(const ApiContext &ctx, const http::Request &req)
{
    if (!req.header("apikey").trimmed().isEmpty() || !req.queryValue(QStringLiteral("apikey")).isEmpty())
        return hasApiKey(ctx, req);
    const QByteArray bearer = req.bearerToken();
    return !bearer.isEmpty() && ctx.jwt->verify(bearer).has_value();
}

bool hasUserToken(const ApiContext &ctx, const http::Request &req)
{
    const QByteArray bearer = req.bearerToken();
    if (bearer.isEmpty())
        return false;
    const auto claims = ctx.jwt->verify(bearer);
    return claims && claims->value(QStringLiteral("role")).toString() == QLatin1String("authenticated")
        && !claims->value(QStringLiteral("sub")).toString().isEmpty();
}

http::CallerInfo callerOf(const ApiContext &ctx, const http::Request &req)
{
    http::CallerInfo who;
    QByteArray token = req.bearerToken();
    if (token.isEmpty()) {
        token = req.header("apikey").trimmed();
        if (token.isEmpty())
            token = req.queryValue(QStringLiteral("apikey")).toUtf8();
    }
    if (token.isEmpty())
        return who;
    const auto claims = ctx.jwt->verify(token);
    if (!claims)
        return who;
    const QString role = claims->value(QStringLiteral("role")).toString();
    const QString sub = claims->value(QStringLiteral("sub")).toString();
    if (role == QLatin1String("service_role")) {
        who.kind = http::CallerInfo::Kind::Service;
    } else if (role == QLatin1String("authenticated") && !sub.isEmpty()) {
        who.kind = http::CallerInfo::Kind::SignedIn;
        who.key = QStringLiteral("user:") + sub;
    }
    return who;
}

int httpStatusForSqlState(const QByteArray &state, bool anonymous)
{
    if (state.startsWith("08"))
        return 503;
    if (state.startsWith("09") || state.startsWith("0L") || state.startsWith("0P") || state.startsWith("28"))
        return 403;
    if (state == "23503" || state == "23505")
        return 409;
    if (state == "25006")
        return 405;
    // Business refusals the procedures raise with these codes, each with its Arabic message: the record is
    // not in the state the action needs (55000: transport not enabled, a trip not running; 55006), it
    // changed since it was read (40001, and a deadlock's 40P01, both worth a retry after a reload), or the
    // school has none left of a numbered resource (53400: receipt numbers). The caller can act on each.
    if (state == "55000" || state == "55006" || state == "40001" || state == "40P01" || state == "53400")
        return 409;
    if (state.startsWith("25") || state.startsWith("2D") || state.startsWith("38") || state.startsWith("39") || state.startsWith("3B")
        || state.startsWith("40") || state.startsWith("53") || state.startsWith("54") || state.startsWith("55")
        || state.startsWith("57") || state.startsWith("58") || state.startsWith("F0") || state.startsWith("HV")
        || state.startsWith("XX"))
        return 500;
    if (state == "42883" || state == "42P01")
        return 404;
    if (state == "42501")
        return anonymous ? 401 : 403;
    if (state == "42P17")
        return 500;
    if (state.startsWith("PT") && state.size() == 5) {
        bool ok = false;
        const int status = state.mid(2).toInt(&ok);
        if (ok)
            return status;
    }
    return 400;
}

Response postgrestError(int status, const QString &code, const QString &message, const QString &details, const QString &hint)
{
    QJsonObject body{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}};
    body.insert(QStringLiteral("details"), details.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(details));
    body.insert(QStringLiteral("hint"), hint.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(hint));
    return Response::json(status, body);
}

Response postgrestError(const pg::PgError &e, bool anonymous)
{
    return postgrestError(httpStatusForSqlState(e.sqlState, anonymous), QString::fromLatin1(e.sqlState), e.message, e.detail, e.hint);
}

qint64 ApiContext::maxRowsFromEnvironment()
{
    bool ok = false;
    const qint64 v = qEnvironmentVariable("SEFTA_REST_MAX_ROWS").trimmed().toLongLong(&ok);
    return ok && v > 0 ? v : kDefaultMaxRows;
}

} // namespace sefta
