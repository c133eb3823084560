#include "functions_api.h"

#include "function_registry.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace sefta {

namespace functions {

http::Response functionError(int status, const QString &error, const QString &message, const QJsonObject &extra)
{
    QJsonObject body = extra;
    body.insert(QStringLiteral("error"), error);
    body.insert(QStringLiteral("message"), message);
    return http::Response::json(status, body);
}

} // namespace functions

using namespace functions;

namespace {

constexpr qsizetype kMaxFunctionBody = 256 * 1024;
// profile-photo carries two Base64 copies of a photo of up to 5 MiB each: its own route, with its own limit.
const QString kPhotoFunction = QStringLiteral("profile-photo");
constexpr qsizetype kMaxPhotoBody = 15 * 1024 * 1024;

struct FunctionsService {
    ApiContext ctx;
    FunctionRegistry registry;

    http::Response handle(const http::Request &req) const
    {
        static const QString prefix = QStringLiteral("/functions/v1/");
        if (!req.path.startsWith(prefix))
            return functionError(404, QStringLiteral("not_found"), QStringLiteral("Requested function was not found"));
        const QString name = req.path.mid(prefix.size());
        const FunctionHandler *handler = registry.find(name);
        if (!handler)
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
            QJsonObject original = QJsonDocument::fromJson(refusal->body).object();
            return functionError(refusal->status, QStringLiteral("unauthorized"), original.value(QStringLiteral("message")).toString());
        }

        if (req.body.size() > (name == kPhotoFunction ? kMaxPhotoBody : kMaxFunctionBody))
            return functionError(413, QStringLiteral("payload_too_large"), QStringLiteral("The request body is too large"));
        QJsonValue body;
        if (!req.body.trimmed().isEmpty()) {
            QJsonParseError err{};
            const QJsonDocument doc = QJsonDocument::fromJson(req.body, &err);
            if (err.error != QJsonParseError::NoError)
                return functionError(400, QStringLiteral("invalid_json"), QStringLiteral("The request body is not valid JSON"));
            if (doc.isObject())
                body = doc.object();
            else
                body = doc.array();
        }
        const FunctionCall call{ctx, req, std::get<pg::RequestIdentity>(who), body};
        return (*handler)(call);
    }
};

} // namespace

std::shared_ptr<void> registerFunctionsApi(http::Server &server, const ApiContext &ctx, const BackendSettings &settings)
{
    (void)settings;
    auto service = std::make_shared<FunctionsService>();
    service->ctx = ctx;
    registerSendNotification(service->registry);
    registerReleaseDelivery(service->registry);
    registerProfilePhoto(service->registry);
    std::weak_ptr<FunctionsService> weak = service;
    http::RouteOptions options;
    options.maxBodyBytes = kMaxFunctionBody;
    options.tooLarge = functionError(413, QStringLiteral("payload_too_large"), QStringLiteral("The request body is too large"));
    options.admit = [ctx](const http::Request &req) { return hasProjectKey(ctx, req); };
    // Every function refuses the anonymous role: no anonymous body is read.
    options.anonymousMaxBodyBytes = 0;
    options.anonymousRefusal = functionError(401, QStringLiteral("unauthorized"), QStringLiteral("Sign in to call this function"));
    server.addRoute(QStringLiteral("/functions/v1"), [weak](const http::Request &req) {
        auto s = weak.lock();
        if (!s)
            return functionError(503, QStringLiteral("unavailable"), QStringLiteral("The server is stopping"));
        return s->handle(req);
    }, options);
    http::RouteOptions photoOptions = options;
    photoOptions.maxBodyBytes = kMaxPhotoBody;
    // Only the function's own path gets the larger limit (a longer name under the prefix is read as any other).
    photoOptions.admit = [ctx](const http::Request &req) {
        return req.path == QStringLiteral("/functions/v1/") + kPhotoFunction && hasProjectKey(ctx, req);
    };
    server.addRoute(QStringLiteral("/functions/v1/") + kPhotoFunction, [weak](const http::Request &req) {
        auto s = weak.lock();
        if (!s)
            return functionError(503, QStringLiteral("unavailable"), QStringLiteral("The server is stopping"));
        return s->handle(req);
    }, photoOptions);
    return service;
}

} // namespace sefta
