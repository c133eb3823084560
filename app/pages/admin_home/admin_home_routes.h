#pragma once

#include "core/sefta_export.h"

// Registers the system administrator's home with the route registry (called once at start-up).
SEFTA_APP_EXPORT void seftaRegisterAdminHomeRoutes();
