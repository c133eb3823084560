#pragma once

#include "core/api_context.h"

namespace sefta {

// PostgREST's interface at /rest/v1: the document table and the sefta_/ostrel_ procedures.
void registerRestApi(http::Server &server, const ApiContext &ctx);

} // namespace sefta
