#pragma once

// Registers the pages of the teaching plans with the route registry.
void seftaRegisterPlansRoutes();
