#include "function_call.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace sefta {

std::variant<FunctionCall, http::Response> admitFunctionCall(const ApiContext &ctx, const http::Request &req,
                                                             const QString &path, FunctionCallers callers,
                                                             const QString &notSignedIn, FunctionFailure failure)
{
    if (req.path != path)
        return failure(404, QStringLiteral("not_found"), QStringLiteral("Function not found"));
    if (req.method != "POST")
        return failure(405, QStringLiteral("method_not_allowed"), QStringLiteral("Only POST is accepted"));
    auto identity = identify(ctx, req);
    if (auto *answer = std::get_if<http::Response>(&identity))
        return *answer;
    FunctionCall call{std::get<pg::RequestIdentity>(identity), {}};
    const bool person = call.who.role == "authenticated" && !call.who.userId().isEmpty();
    const bool serviceKey = call.who.role != "anon" && call.who.role != "authenticated";
    if (!person && !(callers == FunctionCallers::PeopleAndServiceKey && serviceKey))
        return failure(401, QStringLiteral("not_signed_in"), notSignedIn);
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(req.body, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return failure(400, QStringLiteral("invalid_request"), QStringLiteral("The request body must be a JSON object"));
    call.body = doc.object();
    return call;
}

QString bodyText(const QJsonObject &body, const QString &key)
{
    const QJsonValue v = body.value(key);
    return v.isString() ? v.toString() : QString();
}

} // namespace sefta
