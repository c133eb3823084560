#pragma once

// The server-function framework: each function is a name and a handler that gets the verified caller
// and the decoded JSON body, and answers JSON. Failures are answers with a status outside 200–299 and
// the body {error, message}.

#include "core/api_context.h"

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <functional>

namespace sefta::functions {

struct FunctionCall {
    const ApiContext &ctx;
    const http::Request &request;
    pg::RequestIdentity caller;   // verified by identify(): anon, authenticated or service_role
    QJsonValue body;              // the decoded JSON body (undefined when the body was empty)
    bool signedIn() const { return caller.role == "authenticated" && !caller.userId().isEmpty(); }
};

using FunctionHandler = std::function<http::Response(const FunctionCall &)>;

// {error, message} with the status; extra members are merged into the body.
http::Response functionError(int status, const QString &error, const QString &message, const QJsonObject &extra = {});

class FunctionRegistry {
public:
    void add(const QString &name, FunctionHandler handler) { m_handlers.insert(name, std::move(handler)); }
    const FunctionHandler *find(const QString &name) const
    {
        auto it = m_handlers.constFind(name);
        return it == m_handlers.constEnd() ? nullptr : &it.value();
    }

private:
    QHash<QString, FunctionHandler> m_handlers;
};

// The functions this server provides (one registration function per function's source file).
void registerSendNotification(FunctionRegistry &registry);
void registerReleaseDelivery(FunctionRegistry &registry);
void registerProfilePhoto(FunctionRegistry &registry);

} // namespace sefta::functions
