#pragma once

#include "core/sefta_export.h"

// Registers the pages of every area with the route registry. Called once at start-up, before the first page opens;
// a new area adds its registration function here.
SEFTA_APP_EXPORT void seftaRegisterAllRoutes();
