#include "account_functions.h"

#include <QtGlobal>

namespace sefta {

void registerAccountFunctions(http::Server &server, const ApiContext &ctx)
{
    (void)server;
    (void)ctx;
    if (!qEnvironmentVariableIsSet("SEFTA_AUTH_DISABLE_SIGNUP"))
        qputenv("SEFTA_AUTH_DISABLE_SIGNUP", "1");
}

} // namespace sefta
