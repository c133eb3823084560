// Renders the student's notices, a tapped notice, the school contact page, the manager's notice composer and
// history, the monitor's notice page and the manager's contact settings offscreen to PNG files at 1280x720, 480x400
// and 1920x1080: sefta_student_app_screens <folder>. Run through scripts/screenshots. Data are held in memory.
#include "screen_sizes.h"
#include "screen_frame.h"

#include "pages/notices/manager_school_contact_page.h"
#include "pages/notices/manager_student_notice_page.h"
#include "pages/notices/monitor_student_notification_page.h"
#include "pages/student_app/student_contact_page.h"
#include "pages/student_app/student_notification_deep_link_page.h"
#include "pages/student_app/student_notifications_page.h"
#include "sefta_app_routes.h"
#include "shell/sefta_root_frame.h"

#include <QApplication>
#include <QJsonArray>

namespace {

using Core = LiveStreamCore<QList<QJsonObject>>;

// The tapped-notice page gets the entry at index 1 through backend(), so putting a notice before
// n2 changes that picture too. The notices mix read and unread, and their studentId is the one in
// the profile that main builds.
QList<QJsonObject> notices()
{
    return {
        {{"_documentId", "n1"}, {"type", "managerNotice"}, {"title", "عطلة رسمية"}, {"isRead", false}, {"targetType", "allStudents"},
         {"message", "تعطل الدوام يوم الخميس بمناسبة العيد الوطني، التفاصيل على school.iq/holiday"}, {"sentByName", "مدير المدرسة"},
         {"studentId", "st1"}, {"createdAt", "2026-12-16T07:30:00Z"}},
        {{"_documentId", "n2"}, {"type", "monitorNotice"}, {"title", "تبليغ من المتابعة - أ. ليلى"}, {"isRead", true},
         {"message", "رحلة علمية: يرجى إحضار موافقة ولي الأمر قبل يوم الأحد."}, {"sentByName", "أ. ليلى"}, {"studentId", "st1"},
         {"createdAt", "2026-12-15T09:10:00Z"}},
        {{"_documentId", "n3"}, {"type", "seftaPaymentReminder"}, {"title", "تذكير بالقسط"}, {"isRead", false},
         {"message", "نذكركم بموعد القسط الثاني."}, {"sentByName", "الحسابات"}, {"studentId", "st1"}, {"createdAt", "2026-12-14T09:10:00Z"}},
    };
}

// None of these lambdas captures anything, so a task can go on running after the Backend it came
// from has been copied or destroyed. Each one finishes without waiting on a timer or a network.
StudentNotificationDocs::Backend backend()
{
    StudentNotificationDocs::Backend b;
    b.archive = [](QString, QString) -> QCoro::Task<QJsonValue> { co_return QJsonArray(); };
    b.markRead = [](QString) -> QCoro::Task<> { co_return; };
    // The event id is ignored: whatever id is asked for, the answer is the single notice n2, so
    // the "ev" that main passes needs no matching entry.
    b.byEvent = [](QString) -> QCoro::Task<QList<QJsonObject>> { co_return QList<QJsonObject>{notices()[1]}; };
    b.image = [](QString) -> QCoro::Task<QByteArray> { co_return QByteArray(); };
    return b;
}

// The rpc lambda looks at neither the function name nor the parameters, so every call gets the
// same two history rows. The second row is marked _deleted, has one recipient and leaves out
// readCount and pushState, which gives the page a row with absent fields to draw.
ManagerNotices::Backend noticeBackend()
{
    ManagerNotices::Backend b;
    b.rpc = [](QString, QJsonObject) -> QCoro::Task<QJsonValue> {
        co_return QJsonArray{QJsonObject{{"eventId", "e1"}, {"originalTitle", "عطلة رسمية"}, {"body", "تعطل الدوام يوم الخميس"},
                                         {"recipientCount", 312}, {"readCount", 140}, {"pushState", "أُرسل"}},
                             QJsonObject{{"eventId", "e0"}, {"originalTitle", "اجتماع"}, {"body", "اجتماع أولياء الأمور"}, {"recipientCount", 1},
                                         {"_deleted", true}}};
    };
    b.release = [](QString) {};
    b.currentUid = [] { return QStringLiteral("m"); };
    return b;
}

// Both students share a school and a grade but sit in different sections. The schoolId and the
// gradeName must stay equal to the strings that main passes to chooseSchool and chooseGrade, or
// the choice matches nobody.
QList<QJsonObject> students()
{
    return {{{"_documentId", "st1"}, {"fullName", "سارة أحمد"}, {"schoolId", "sc1"}, {"gradeName", "الأول المتوسط"}, {"sectionId", "a"},
             {"sectionName", "أ"}},
            {{"_documentId", "st2"}, {"fullName", "زيد علي"}, {"schoolId", "sc1"}, {"gradeName", "الأول المتوسط"}, {"sectionId", "b"},
             {"sectionName", "ب"}}};
}

// The student's contact page and the manager's settings page both draw on these sources, so they
// show the same school. Lookups by condition find nothing, and save finishes without keeping the
// form.
SchoolContact::Sources contactSources()
{
    SchoolContact::Sources s;
    s.get = [](QString, QString) -> QCoro::Task<std::optional<QJsonObject>> {
        co_return QJsonObject{{"name", "مدرسة النور الأهلية"}, {"accountsPhone", "07701234567"}, {"administrationPhone", "07801112222"},
                              {"ostrelTransportComplaintsPhone", "07709998888"}, {"location", "البصرة - القبلة"}};
    };
    s.where = [](QString, QJsonObject) -> QCoro::Task<QList<QJsonObject>> { co_return QList<QJsonObject>{}; };
    s.save = [](QString, SchoolContact::Form) -> QCoro::Task<> { co_return; };
    return s;
}

} // namespace

// For each size, six pages are drawn, each in its own block, so a frame and its streams are gone
// before the next page is built. A picture that fails to save does not stop the rest; it only
// turns the exit code into 1.
int main(int argc, char **argv)
{
    // Qt picks its platform plugin while QApplication is being constructed, so this must come
    // first. Set later, it would have no effect, and the program would need a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QString folder;
    // A nonzero result ends the program with that code before any page exists. The folder is used
    // only after this call has returned zero.
    if (const int failed = screens::begin(app, argc, argv, folder))
        return failed;
    seftaRegisterAllRoutes();
    // Results are joined with &=, which evaluates its right side even when ok is already false.
    // Writing ok = ok && save(...) would skip every picture after the first failure.
    bool ok = true;
    const QJsonObject profile{{"role", "student"}, {"uid", "u1"}, {"studentId", "st1"}};
    for (const QSize size : screens::sizes()) {
        const QString tag = screens::sizeTag(size);
        {
            auto stream = std::make_shared<Core>();
            StudentNotificationsPage::Sources s;
            // The page's stream and the local pointer share one core, so what is added below
            // reaches the page.
            s.notices = [stream](QString) { return LiveStream<QList<QJsonObject>>(stream); };
            s.backend = backend();
            auto *page = new StudentNotificationsPage(profile, s);
            screens::Frame frame(size, page, screens::Frame::Place::Pushed);
            // The notices arrive after the page is in its frame, as a live update would, and
            // before the picture is taken.
            stream->add(notices());
            ok &= screens::save(frame.root, folder, QStringLiteral("student-notifications-") + tag, 300);
        }
        {
            auto *page = new StudentNotificationDeepLinkPage(profile, "ev", backend());
            screens::Frame frame(size, page, screens::Frame::Place::Pushed);
            ok &= screens::save(frame.root, folder, QStringLiteral("student-notice-deep-link-") + tag, 300);
        }
        {
            auto *page = new StudentContactPage("sc1", "st1", contactSources());
            screens::Frame frame(size, page, screens::Frame::Place::Pushed);
            ok &= screens::save(frame.root, folder, QStringLiteral("student-contact-") + tag, 300);
        }
        {
            auto schools = std::make_shared<Core>();
            auto roster = std::make_shared<Core>();
            ManagerStudentNoticePage::Sources s;
            s.schools = [schools](QStringList) { return LiveStream<QList<QJsonObject>>(schools); };
            s.students = [roster](QString) { return LiveStream<QList<QJsonObject>>(roster); };
            s.backend = noticeBackend();
            // A constant clock keeps whatever the page derives from the time the same on each run.
            s.nowMicros = [] { return qint64(1); };
            auto *page = new ManagerStudentNoticePage({"sc1"}, s);
            screens::Frame frame(size, page, screens::Frame::Place::Pushed);
            // The steps follow a user's path: the school list arrives, a school is chosen, its
            // students arrive, and then a grade found among them is chosen. Keep this order, since
            // each choice refers to data delivered before it.
            schools->add({QJsonObject{{"_documentId", "sc1"}, {"name", "مدرسة النور الأهلية"}}});
            page->chooseSchool("sc1");
            roster->add(students());
            page->chooseGrade("الأول المتوسط");
            ok &= screens::save(frame.root, folder, QStringLiteral("manager-student-notice-") + tag, 300);
        }
        {
            auto schools = std::make_shared<Core>();
            auto roster = std::make_shared<Core>();
            MonitorStudentNotificationPage::Sources s;
            s.schools = [schools](QStringList) { return LiveStream<QList<QJsonObject>>(schools); };
            s.students = [roster](QString) { return LiveStream<QList<QJsonObject>>(roster); };
            s.nowMicros = [] { return qint64(1); };
            // This page takes the monitor's name as well, and its sources are given no backend
            // here, unlike the manager's composer above.
            auto *page = new MonitorStudentNotificationPage({"sc1"}, "أ. ليلى", s);
            screens::Frame frame(size, page, screens::Frame::Place::Pushed);
            schools->add({QJsonObject{{"_documentId", "sc1"}, {"name", "مدرسة النور الأهلية"}}});
            page->chooseSchool("sc1");
            roster->add(students());
            page->chooseGrade("الأول المتوسط");
            ok &= screens::save(frame.root, folder, QStringLiteral("monitor-student-notice-") + tag, 300);
        }
        {
            // The name passed here is shorter than the one contactSources() answers with, so the
            // picture tells which of the two is on show.
            auto *page = new ManagerSchoolContactPage("sc1", "مدرسة النور", contactSources());
            screens::Frame frame(size, page, screens::Frame::Place::Pushed);
            ok &= screens::save(frame.root, folder, QStringLiteral("manager-school-contact-") + tag, 300);
        }
    }
    return ok ? 0 : 1;
}
