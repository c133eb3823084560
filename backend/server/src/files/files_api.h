#pragma once

#include "core/api_context.h"

#include <memory>

namespace sefta {

struct BackendSettings;

// The school-file service (/files/v1) and the media service (/media/v1).
// Returns the state the service keeps; the server holds it as long as it serves.
std::shared_ptr<void> registerFileServices(http::Server &server, const ApiContext &ctx, const BackendSettings &settings);

} // namespace sefta
