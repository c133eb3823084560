#pragma once

#include "core/api_context.h"

#include <memory>

namespace sefta {

struct BackendSettings;

// The realtime change feed at /realtime/v1/websocket (Phoenix channels with postgres_changes).
// Returns the state the service keeps; the server holds it as long as it serves.
std::shared_ptr<void> registerRealtimeApi(http::Server &server, const ApiContext &ctx, const BackendSettings &settings);

} // namespace sefta
