#pragma once

#include "core/sefta_export.h"

// Registers the pages of the administrator's accounts (managers, monitors, users, the user form, the manager's school
// link) with the route registry (called once at start-up).
SEFTA_APP_EXPORT void seftaRegisterAdminAccountsRoutes();
