#pragma once

#include "core/api_context.h"

#include <memory>

namespace sefta {

struct BackendSettings;

// The storage service at /storage/v1 (buckets and objects).
// Returns the state the service keeps; the server holds it as long as it serves.
std::shared_ptr<void> registerStorageApi(http::Server &server, const ApiContext &ctx, const BackendSettings &settings);

} // namespace sefta
