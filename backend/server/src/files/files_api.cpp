#include "files_api.h"

namespace sefta {

std::shared_ptr<void> registerFileServices(http::Server &server, const ApiContext &ctx, const BackendSettings &settings)
{
    (void)server;
    (void)ctx;
    (void)settings;
    return {};
}

} // namespace sefta
