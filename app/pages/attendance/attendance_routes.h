#pragma once

#include "core/sefta_export.h"

// Registers the pages of the student attendance area: the manager's general register, the monitor's day view and
// its names, the student's own attendance and the staff view of a student's lesson attendance.
SEFTA_APP_EXPORT void seftaRegisterAttendanceRoutes();
