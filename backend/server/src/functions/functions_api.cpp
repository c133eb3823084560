#include "functions_api.h"

namespace sefta {

std::shared_ptr<void> registerFunctionsApi(http::Server &server, const ApiContext &ctx, const BackendSettings &settings)
{
    (void)server;
    (void)ctx;
    (void)settings;
    return {};
}

} // namespace sefta
