#pragma once

// Registers the pages of the school administration area with the route registry.
void seftaRegisterSchoolAdminRoutes();
