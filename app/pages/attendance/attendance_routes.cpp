/*
 * Binds the routes of the attendance area to lambdas that build the matching page from the route's
 * typed arguments. The pages are created without passing a parent, so the widget returned is the
 * caller's to place and own.
 */
#include "pages/attendance/attendance_routes.h"

#include "pages/attendance/manager_general_attendance_page.h"
#include "pages/attendance/monitor_attendance_page.h"
#include "pages/attendance/student_attendance_pages.h"
#include "shell/routes/attendance_routes.h"
#include "shell/routes/student_routes.h"

void seftaRegisterAttendanceRoutes()
{
    using namespace SeftaAttendanceRoutes;
    SeftaRoutes::add(managerGeneral, [](const SeftaSchoolsArgs &a) -> QWidget * { return new ManagerGeneralAttendancePage(a.schoolIds); });
    SeftaRoutes::add(monitorStudents, [](const SeftaSchoolsArgs &a) -> QWidget * { return new MonitorAttendancePage(a.schoolIds); });
    SeftaRoutes::add(monitorStudentNames, [](const MonitorNamesArgs &a) -> QWidget * {
        return new MonitorAttendanceNamesPage(a.choice, a.dateLabel, a.records, a.schoolNames, a.schoolId);
    });
    SeftaRoutes::add(studentOwn, [](const StudentOwnArgs &a) -> QWidget * { return new StudentAttendancePage(a.profile, a.statusFilter); });
    // This route is declared with the student routes, but its page belongs to this area, so it is
    // registered here with the others.
    SeftaRoutes::add(SeftaStudentRoutes::studentAttendance, [](const SeftaStudentRoutes::SectionStudentArgs &a) -> QWidget * {
        return new StudentLessonAttendancePage(a.studentId, a.studentName, a.sectionId);
    });
}
