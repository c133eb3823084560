#pragma once

// Registers the pages of the teachers area (the school's teachers page) with the route registry.
void seftaRegisterTeachersRoutes();
