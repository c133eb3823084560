#include "functions_api.h"

#include "pg/pg_pool.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace sefta {

namespace {

// The functions and the largest body each takes: profile-photo carries two Base64 copies of a photo of up to 5 MiB
// each, the account functions little more than an e-mail and a password.
struct FunctionRoute {
    const char *name;
    qsizetype maxBodyBytes;
};
constexpr qsizetype kKiB = 1024;
constexpr FunctionRoute kFunctions[] = {
    {"send-notification", 256 * kKiB},        {"sefta-release-delivery", 256 * kKiB}, {"profile-photo", 15 * 1024 * kKiB},
    {"create-account", 64 * kKiB},            {"change-account-password", 64 * kKiB}, {"create-student-account", 64 * kKiB},
    {"create-user-account", 64 * kKiB},       {"deleteUserAccount", 64 * kKiB},
};
constexpr qsizetype kDefaultMaxBody = 256 * kKiB;
const QString kPrefix = QStringLiteral("/functions/v1/");

http::Response functionError(int status, const QString &error, const QString &message)
{
    return http::Response::json(status, QJsonObject{{QStringLiteral("error"), error}, {QStringLiteral("message"), message}});
}

http::Response tooLarge()
{
    return functionError(413, QStringLiteral("payload_too_large"), QStringLiteral("The request body is too large"));
}

struct FunctionsService {
    ApiContext ctx;

    static const FunctionRoute *find(const QString &path)
    {
        if (!path.startsWith(kPrefix))
            return nullptr;
        const QStringView name = QStringView(path).mid(kPrefix.size());
        for (const FunctionRoute &f : kFunctions)
            if (name == QLatin1String(f.name))
                return &f;
        return nullptr;
    }

    http::Response handle(const http::Request &req) const
    {
        const FunctionRoute *function = find(req.path);
        if (!function)
            return functionError(404, QStringLiteral("not_found"), QStringLiteral("Requested function was not found"));
        if (req.method == "OPTIONS") {
            http::Response r = http::Response::empty(204);
            r.setHeader("Allow", "POST, OPTIONS");
            return r;
        }
        if (req.method != "POST")
            return functionError(405, QStringLiteral("method_not_allowed"), QStringLiteral("Functions are called with POST"));
        auto who = identify(ctx, req);
        if (auto *refusal = std::get_if<http::Response>(&who)) {
            const QJsonObject original = QJsonDocument::fromJson(refusal->body).object();
            return functionError(refusal->status, QStringLiteral("unauthorized"), original.value(QStringLiteral("message")).toString());
        }
        if (req.body.size() > function->maxBodyBytes)
            return tooLarge();
        // The body goes to the procedure as the text it is: parsing it, judging it and answering its faults are the
        // function's own. A body the database cannot hold as text (a NUL byte, bytes that are no UTF-8) is no JSON.
        if (req.body.contains('\0') || QString::fromUtf8(req.body).toUtf8() != req.body)
            return functionError(400, QStringLiteral("invalid_json"), QStringLiteral("The request body is not valid JSON"));
        try {
            auto lease = ctx.pool->acquire();
            const pg::PgResult answer = pg::runAs(*lease, std::get<pg::RequestIdentity>(who), [&](pg::PgConnection &conn) {
                return conn.exec("SELECT (r ->> 'status')::integer, (r -> 'body')::text FROM public.sefta_function_v1($1, $2) AS r",
                                 {QByteArray(function->name), req.body});
            });
            return http::Response::json(answer.value(0, 0).toInt(), answer.value(0, 1));
        } catch (const pg::PgError &e) {
            // The procedures answer their own faults; what reaches here is the database's (a statement cut off, a
            // lost connection). The message names the function only: never the body, which may hold a password.
            std::fprintf(stderr, "server function %s failed: %s\n", function->name, e.sqlState.constData());
            return functionError(e.sqlState == "57014" ? 503 : 500, QStringLiteral("internal_error"), QStringLiteral("The function failed"));
        } catch (const std::exception &e) {
            std::fprintf(stderr, "server function %s failed: %s\n", function->name, e.what());
            return functionError(500, QStringLiteral("internal_error"), QStringLiteral("The function failed"));
        }
    }
};

} // namespace

std::shared_ptr<void> registerFunctionsApi(http::Server &server, const ApiContext &ctx, const BackendSettings &settings)
{
    (void)settings;
    auto service = std::make_shared<FunctionsService>();
    service->ctx = ctx;
    std::weak_ptr<FunctionsService> weak = service;
    auto handler = [weak](const http::Request &req) {
        auto s = weak.lock();
        if (!s)
            return functionError(503, QStringLiteral("unavailable"), QStringLiteral("The server is stopping"));
        return s->handle(req);
    };
    http::RouteOptions options;
    options.maxBodyBytes = kDefaultMaxBody;
    options.tooLarge = tooLarge();
    options.admit = [ctx](const http::Request &req) { return hasProjectKey(ctx, req); };
    server.addRoute(QStringLiteral("/functions/v1"), handler, options);
    // Each function's own path gets its own limit (a longer name under it is read as any other path).
    for (const FunctionRoute &f : kFunctions) {
        const QString path = kPrefix + QLatin1String(f.name);
        http::RouteOptions own = options;
        own.maxBodyBytes = f.maxBodyBytes;
        own.admit = [ctx, path](const http::Request &req) { return req.path == path && hasProjectKey(ctx, req); };
        server.addRoute(path, handler, own);
    }
    return service;
}

} // namespace sefta
