#pragma once

// Registers the pages of the lesson feed with the route registry.
void seftaRegisterLessonsRoutes();
