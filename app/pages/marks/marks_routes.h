#pragma once

// Registers the pages of the marks area with the route registry.
void seftaRegisterMarksRoutes();
