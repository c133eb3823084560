#include "pages/student_app/student_app_routes.h"

#include "widgets/common/sefta_push_tap_routing.h"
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
    SeftaPushTargets::setFactory(QStringLiteral("StudentNotificationDeepLinkPage"), [](const QJsonObject &arguments) -> QWidget * {
        return new StudentNotificationDeepLinkPage(arguments.value(QStringLiteral("profile")).toObject(),
                                                   arguments.value(QStringLiteral("eventId")).toString());
    });
}
