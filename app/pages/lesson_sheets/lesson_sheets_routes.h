#pragma once

#include "core/sefta_export.h"

// Registers the lesson sheet of a section and the behaviour pages (the teacher's notes on a student, the student's own).
SEFTA_APP_EXPORT void seftaRegisterLessonSheetsRoutes();
