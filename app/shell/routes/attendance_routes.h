#pragma once

#include "shell/routes/school_args.h"
#include "shell/sefta_routes.h"

// Attendance of students and teachers over schools: pages of the attendance area of a later version. (The pages a
// teacher opens from a section are declared with the student routes: SeftaStudentRoutes::studentAttendance, …)
namespace SeftaAttendanceRoutes {

// The manager's daily general attendance over the given schools.
inline const SeftaPageRoute<SeftaSchoolsArgs> managerGeneral{"attendance.general", SeftaRouteStatus::ComingLater};
// Teacher attendance of one school: the daily register and the summary.
inline const SeftaPageRoute<SeftaSchoolArgs> teacherAttendance{"attendance.teachers"};
// Reception's daily register of one school's teachers, as a page of its own (from the reception home).
inline const SeftaPageRoute<SeftaSchoolArgs> inquiryRegister{"attendance.inquiryRegister"};
// The monitor's day view of student attendance in the given schools.
inline const SeftaPageRoute<SeftaSchoolsArgs> monitorStudents{"attendance.monitor", SeftaRouteStatus::ComingLater};
// Per-teacher present, absent and recorded-day counts over the given schools.
inline const SeftaPageRoute<SeftaSchoolsArgs> monitorTeacherSummary{"attendance.monitorTeachers"};

} // namespace SeftaAttendanceRoutes
