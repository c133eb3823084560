#pragma once

#include "core/sefta_export.h"

// Registers the accounts department's pages with the route registry (called once at start-up).
SEFTA_APP_EXPORT void seftaRegisterOwnerRoutes();
