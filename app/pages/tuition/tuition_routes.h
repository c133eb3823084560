#pragma once

// Registers the tuition pages: a school's accounts folder and the schools' payment settings.
void seftaRegisterTuitionRoutes();
