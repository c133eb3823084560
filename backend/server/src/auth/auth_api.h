#pragma once

#include "core/api_context.h"

#include <memory>

namespace sefta {

// The hosted auth service's interface at /auth/v1. Returns the state it keeps (rate limiter), which the
// server holds as long as it serves.
std::shared_ptr<void> registerAuthApi(http::Server &server, const ApiContext &ctx);

} // namespace sefta
