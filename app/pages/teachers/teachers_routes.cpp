#include "pages/teachers/teachers_routes.h"

#include "pages/teachers/link_teacher_assignment_page.h"
#include "pages/teachers/manager_teachers_page.h"
#include "pages/teachers/monitor_teacher_performance_page.h"
#include "shell/routes/teachers_routes.h"

void seftaRegisterTeachersRoutes()
{
    SeftaRoutes::add(SeftaTeacherRoutes::managerTeachers, [](const SeftaSchoolArgs &a) -> QWidget * {
        return new ManagerTeachersPage(a.schoolId, a.schoolName.isEmpty() ? QStringLiteral("مدرسة") : a.schoolName);
    });
    // From the administrator's users list: any school can be chosen.
    SeftaRoutes::add(SeftaTeacherRoutes::linkTeacherAssignment, [](const SeftaTeacherRoutes::SeftaTeacherAssignmentArgs &a) -> QWidget * {
        return new LinkTeacherAssignmentPage(a.teacherId);
    });
    SeftaRoutes::add(SeftaTeacherRoutes::monitorPerformance,
                     [](const SeftaSchoolsArgs &a) -> QWidget * { return new MonitorTeacherPerformancePage(a.schoolIds); });
}
