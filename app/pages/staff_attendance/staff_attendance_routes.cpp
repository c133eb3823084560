/*
 * Ties three attendance routes to functions that build their pages, taking the school or the list
 * of schools from the route's arguments; the pages are returned without a parent.
 */
#include "pages/staff_attendance/staff_attendance_routes.h"

#include "pages/staff_attendance/inquiry_teacher_attendance_page.h"
#include "pages/staff_attendance/manager_teacher_attendance_page.h"
#include "pages/staff_attendance/monitor_teacher_attendance_summary_page.h"
#include "shell/routes/attendance_routes.h"

void seftaRegisterStaffAttendanceRoutes()
{
    // Passing false opens the register as a page of its own; the manager's page passes true to
    // embed it.
    SeftaRoutes::add(SeftaAttendanceRoutes::inquiryRegister, [](const SeftaSchoolArgs &a) -> QWidget * {
        return new InquiryTeacherAttendancePage(a.schoolId, a.schoolName, false);
    });
    SeftaRoutes::add(SeftaAttendanceRoutes::teacherAttendance, [](const SeftaSchoolArgs &a) -> QWidget * {
        return new ManagerTeacherAttendancePage(a.schoolId, a.schoolName);
    });
    SeftaRoutes::add(SeftaAttendanceRoutes::monitorTeacherSummary, [](const SeftaSchoolsArgs &a) -> QWidget * {
        return new MonitorTeacherAttendanceSummaryPage(a.schoolIds);
    });
}
