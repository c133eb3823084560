#pragma once

#include "core/sefta_export.h"

// Registers the pages of the side ledgers (file-opening fees, teacher salaries, the payment registry) with the route registry (called once at start-up).
SEFTA_APP_EXPORT void seftaRegisterSideLedgersRoutes();
