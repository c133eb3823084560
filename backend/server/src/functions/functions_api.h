#pragma once

#include "core/api_context.h"

#include <memory>

namespace sefta {

struct BackendSettings;

// The server functions at /functions/v1/<name> (send-notification and the outbox).
// Returns the state the service keeps; the server holds it as long as it serves.
std::shared_ptr<void> registerFunctionsApi(http::Server &server, const ApiContext &ctx, const BackendSettings &settings);

} // namespace sefta
