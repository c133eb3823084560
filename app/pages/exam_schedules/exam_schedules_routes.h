#pragma once

// Registers the pages of the exam and quiz timetables with the route registry.
void seftaRegisterExamSchedulesRoutes();
