#pragma once

#include "core/sefta_export.h"

// Registers the schools pages of the system administrator's console with the route registry (called once at start-up).
SEFTA_APP_EXPORT void seftaRegisterAdminSchoolsRoutes();
