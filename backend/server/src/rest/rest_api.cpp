#include "rest_api.h"

namespace sefta {

void registerRestApi(http::Server &server, const ApiContext &ctx)
{
    (void)ctx;
    server.addRoute(QStringLiteral("/rest/v1"), [](const http::Request &) {
        return postgrestError(404, QStringLiteral("PGRST000"), QStringLiteral("not built yet"));
    });
}

} // namespace sefta
