#include "pages/notices/notices_routes.h"

#include "pages/notices/manager_school_contact_page.h"
#include "pages/notices/manager_student_notice_page.h"
#include "pages/notices/monitor_student_notification_page.h"
#include "pages/notices/school_chat_page.h"
#include "shell/routes/notices_routes.h"
#include "shell/routes/student_app_routes.h"
#include "shell/routes/teacher_workspace_routes.h"

void seftaRegisterNoticesRoutes()
{
    SeftaRoutes::add(SeftaNoticeRoutes::managerStudentNotice,
                     [](const SeftaSchoolsArgs &a) -> QWidget * { return new ManagerStudentNoticePage(a.schoolIds); });
    SeftaRoutes::add(SeftaNoticeRoutes::schoolContact,
                     [](const SeftaSchoolArgs &a) -> QWidget * { return new ManagerSchoolContactPage(a.schoolId, a.schoolName); });
    SeftaRoutes::add(SeftaNoticeRoutes::monitorStudents, [](const SeftaNoticeRoutes::MonitorNoticeArgs &a) -> QWidget * {
        return new MonitorStudentNotificationPage(a.schoolIds, a.senderName);
    });
    // The teacher's correspondence with the students of their schools.
    SeftaRoutes::add(SeftaTeacherWorkspaceRoutes::schoolChat,
                     [](const SeftaSchoolsArgs &a) -> QWidget * { return new SchoolChatPage(a.schoolIds, true); });
    // The student's side of the same correspondence, opened from the student app.
    SeftaRoutes::add(SeftaStudentAppRoutes::chat, [](const SeftaStudentAppRoutes::ChatArgs &a) -> QWidget * {
        return new SchoolChatPage(a.schoolIds, a.isTeacher);
    });
    SeftaRoutes::add(SeftaNoticeRoutes::schoolChatThread,
                     [](const SeftaNoticeRoutes::ChatThreadArgs &a) -> QWidget * { return new SchoolChatThreadPage(a); });
}
