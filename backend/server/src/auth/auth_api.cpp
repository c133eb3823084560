#include "auth_api.h"

namespace sefta {

std::shared_ptr<void> registerAuthApi(http::Server &server, const ApiContext &ctx)
{
    (void)ctx;
    server.addRoute(QStringLiteral("/auth/v1"), [](const http::Request &) {
        return http::Response::json(404, QJsonObject{{QStringLiteral("msg"), QStringLiteral("not built yet")}});
    });
    return {};
}

} // namespace sefta
