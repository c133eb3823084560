#include "pages/student_app/student_app_routes.h"

#include "pages/student_app/student_contact_page.h"
#include "pages/student_app/student_notification_deep_link_page.h"
#include "pages/student_app/student_notifications_page.h"
#include "shell/routes/student_app_routes.h"

void seftaRegisterStudentAppRoutes()
{
    SeftaRoutes::add(SeftaStudentAppRoutes::notifications,
                     [](const SeftaStudentAppRoutes::ProfileArgs &a) -> QWidget * { return new StudentNotificationsPage(a.profile); });
    SeftaRoutes::add(SeftaStudentAppRoutes::contact, [](const SeftaStudentAppRoutes::ContactArgs &a) -> QWidget * {
        return new StudentContactPage(a.schoolId, a.studentId);
    });
    // What a tapped push of a kind without a page of its own opens: the notice it announced.
    SeftaRoutes::add(SeftaStudentAppRoutes::notice, [](const SeftaStudentAppRoutes::NoticeArgs &a) -> QWidget * {
        return new StudentNotificationDeepLinkPage(a.profile, a.eventId);
    });
}
