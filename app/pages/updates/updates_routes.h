#pragma once

#include "core/sefta_export.h"

// Registers the release publishing page and the mobile update notice page with the route registry (called once at
// start-up).
SEFTA_APP_EXPORT void seftaRegisterUpdatesRoutes();
