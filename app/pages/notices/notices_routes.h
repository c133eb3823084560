#pragma once

// Registers the pages of the notices to students (the manager's notices, the monitor's notices, the school chat).
void seftaRegisterNoticesRoutes();
