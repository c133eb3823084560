#include "pages/teachers/teachers_routes.h"

#include "pages/teachers/link_teacher_assignment_page.h"
#include "pages/teachers/manager_teacher_send_page.h"
#include "pages/teachers/manager_teachers_page.h"
#include "pages/teachers/monitor_teacher_performance_page.h"
#include "pages/teachers/teacher_group_notification_page.h"
#include "shell/routes/teacher_workspace_routes.h"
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
    // The manager's home: sending in a teacher's name in the schools it lists.
    SeftaRoutes::add(SeftaTeacherRoutes::managerSendAsTeacher,
                     [](const SeftaSchoolsArgs &a) -> QWidget * { return new ManagerTeacherSendPage(a.schoolIds); });
    // The teacher's home, with the profile it has just read.
    SeftaRoutes::add(SeftaTeacherWorkspaceRoutes::groupNotification, [](const SeftaTeacherWorkspaceRoutes::ProfileArgs &a) -> QWidget * {
        return new TeacherGroupNotificationPage(a.profile);
    });
    SeftaRoutes::add(SeftaTeacherRoutes::monitorPerformance,
                     [](const SeftaSchoolsArgs &a) -> QWidget * { return new MonitorTeacherPerformancePage(a.schoolIds); });
}
