#pragma once

#include "core/sefta_export.h"

// Registers the pages of this area with the route registry (called once at start-up).
SEFTA_APP_EXPORT void seftaRegisterAuthRoutes();
