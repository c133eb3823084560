#include "admin_account_functions.h"
#include "function_call.h"

#include "http/http_server.h"
#include "pg/pg_pool.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <variant>

namespace sefta {

namespace {

using http::Request;
using http::Response;

const QString kCreatePath = QStringLiteral("/functions/v1/create-user-account");
const QString kDeletePath = QStringLiteral("/functions/v1/deleteUserAccount");

// Every answer is a JSON object: success true, or success false with the error's text (what the users
// page shows) and a code.
Response failure(int status, const QString &code, const QString &message)
{
    return Response::json(status, QJsonObject{{QStringLiteral("success"), false},
                                              {QStringLiteral("error"), message},
                                              {QStringLiteral("code"), code},
                                              {QStringLiteral("message"), message}});
}

QByteArray compact(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// These functions act for a person: not the anonymous key, not the service key.
std::variant<FunctionCall, Response> admit(const ApiContext &ctx, const Request &req, const QString &path)
{
    return admitFunctionCall(ctx, req, path, FunctionCallers::PeopleOnly,
                             QStringLiteral("سجّل الدخول بحساب مدير النظام أولاً"), failure);
}

// The answer for a refusal raised by the SQL (its message is the Arabic text to show).
Response refusal(const pg::PgError &e, const char *what)
{
    const QString message = e.message;
    if (e.sqlState == "42501")
        return failure(403, QStringLiteral("forbidden"), message);
    if (e.sqlState == "23505")
        return failure(409, message.contains(QStringLiteral("حساب دخول")) ? QStringLiteral("user_already_exists")
                                                                            : QStringLiteral("username_taken"),
                       message);
    if (e.sqlState == "22023")
        return failure(422, message.contains(QStringLiteral("Password")) || message.contains(QStringLiteral("كلمة المرور"))
                                ? QStringLiteral("weak_password")
                                : QStringLiteral("validation_failed"),
                       message);
    if (e.sqlState == "P0002")
        return failure(404, QStringLiteral("not_found"), message);
    // The message names the step only: never the request body, which may hold a password.
    std::fprintf(stderr, "account function %s failed: %s\n", what, e.what());
    return failure(500, QStringLiteral("server_error"), QStringLiteral("تعذر إكمال العملية على الخادم"));
}

Response serverError(const char *what, const std::exception &e)
{
    std::fprintf(stderr, "account function %s failed: %s\n", what, e.what());
    return failure(500, QStringLiteral("server_error"), QStringLiteral("تعذر إكمال العملية على الخادم"));
}

template <typename Fn>
Response runChecked(const ApiContext &ctx, const FunctionCall &call, const char *what, Fn &&fn)
{
    try {
        auto conn = ctx.pool->acquire();
        return pg::runAs(*conn, call.who, [&](pg::PgConnection &c) -> Response {
            // The SQL checks the caller from the request's claims and then works with the server's
            // rights (auth users, the users records of others), all in this one transaction.
            c.exec("SET LOCAL ROLE NONE");
            return fn(c);
        });
    } catch (const pg::PgError &e) {
        return refusal(e, what);
    } catch (const std::exception &e) {
        return serverError(what, e);
    }
}

Response createUserAccount(const ApiContext &ctx, const Request &req)
{
    auto admitted = admit(ctx, req, kCreatePath);
    if (auto *answer = std::get_if<Response>(&admitted))
        return *answer;
    const FunctionCall &call = std::get<FunctionCall>(admitted);
    const QString email = bodyText(call.body, QStringLiteral("email")).trimmed().toLower();
    const QString password = bodyText(call.body, QStringLiteral("password")).trimmed();
    const QJsonValue profile = call.body.value(QStringLiteral("profile"));
    if (!profile.isObject())
        return failure(400, QStringLiteral("invalid_request"), QStringLiteral("profile must be a JSON object"));
    if (password.toUcs4().size() < 6)
        return failure(422, QStringLiteral("weak_password"), QStringLiteral("كلمة المرور يجب ألا تقل عن 6 أحرف"));
    const bool linkSchool = call.body.value(QStringLiteral("linkSchool")).toBool(false);
    return runChecked(ctx, call, "create-user-account", [&](pg::PgConnection &c) {
        const pg::PgResult r = c.exec("SELECT sefta_private.admin_create_user_account($1, $2, $3::jsonb, $4::boolean)::text",
                                      {email.toUtf8(), password.toUtf8(), compact(profile.toObject()),
                                       QByteArray(linkSchool ? "true" : "false")});
        return Response::json(200, QJsonDocument::fromJson(r.value(0, 0)).object());
    });
}

Response deleteUserAccount(const ApiContext &ctx, const Request &req)
{
    auto admitted = admit(ctx, req, kDeletePath);
    if (auto *answer = std::get_if<Response>(&admitted))
        return *answer;
    const FunctionCall &call = std::get<FunctionCall>(admitted);
    const QString userId = bodyText(call.body, QStringLiteral("userId"));
    const QString uid = bodyText(call.body, QStringLiteral("uid"));
    return runChecked(ctx, call, "deleteUserAccount", [&](pg::PgConnection &c) {
        const pg::PgResult r = c.exec("SELECT sefta_private.admin_delete_user_account($1, $2)::text", {userId.toUtf8(), uid.toUtf8()});
        return Response::json(200, QJsonDocument::fromJson(r.value(0, 0)).object());
    });
}

} // namespace

void registerAdminAccountFunctions(http::Server &server, const ApiContext &ctx)
{
    http::RouteOptions options;
    options.maxBodyBytes = 64 * 1024;
    options.admit = [ctx](const Request &req) { return hasProjectKey(ctx, req); };
    // The functions refuse the anonymous role: no anonymous body is read.
    options.anonymousMaxBodyBytes = 0;
    options.anonymousRefusal = failure(401, QStringLiteral("not_signed_in"), QStringLiteral("سجّل الدخول بحساب مدير النظام أولاً"));
    server.addRoute(kCreatePath, [ctx](const Request &req) { return createUserAccount(ctx, req); }, options);
    server.addRoute(kDeletePath, [ctx](const Request &req) { return deleteUserAccount(ctx, req); }, options);
}

} // namespace sefta
