#pragma once

#include "core/api_context.h"
#include "http/http_server.h"

#include <QJsonObject>
#include <QString>

#include <variant>

namespace sefta {

// A server function call that passed the checks every account function makes first: POST to its own path, a known
// key, a caller the function serves, a JSON object body.
struct FunctionCall {
    pg::RequestIdentity who;
    QJsonObject body;
};

// Who a function serves besides signed-in people: the account functions also serve the service key (the server's
// own tools); the administrator's functions act for a person only.
enum class FunctionCallers { PeopleAndServiceKey, PeopleOnly };

// Each family of functions answers its failures in its own JSON shape.
using FunctionFailure = http::Response (*)(int status, const QString &code, const QString &message);

// The caller and the body, or the answer to send (404, 405, the key's refusal, 401 with notSignedIn, 400).
std::variant<FunctionCall, http::Response> admitFunctionCall(const ApiContext &ctx, const http::Request &req,
                                                             const QString &path, FunctionCallers callers,
                                                             const QString &notSignedIn, FunctionFailure failure);

// A text field of a request body; anything that is not a string is the empty text.
QString bodyText(const QJsonObject &body, const QString &key);

} // namespace sefta
