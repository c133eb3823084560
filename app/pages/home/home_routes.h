#pragma once

#include "core/sefta_export.h"

// Registers the placeholder workspace of the roles whose home is not built yet.
SEFTA_APP_EXPORT void seftaRegisterHomeRoutes();
