#pragma once

// Registers the pages of the weekly timetables with the route registry and the push targets.
void seftaRegisterTimetablesRoutes();
