#pragma once

#include "core/api_context.h"

#include <memory>

namespace sefta {

struct BackendSettings;

// The server functions at /functions/v1/<name>. Each function is written once, as a procedure of the database
// (backend/sql/definitions/99_functions): this service only carries a call there, as the caller, and answers what
// the procedure answers, the way a hosted project's Edge Function of the same name (backend/functions/<name>)
// carries it through the REST service. The names and their body limits are in functions_api.cpp.
// Returns the state the service keeps; the server holds it as long as it serves.
std::shared_ptr<void> registerFunctionsApi(http::Server &server, const ApiContext &ctx, const BackendSettings &settings);

} // namespace sefta
