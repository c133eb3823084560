// Screens of staff attendance, drawn offscreen from real data: the tool starts a throw-away local backend (as the tests
// do), writes one school's teachers, timetable rows and a few days of records into it, signs in as its reception,
// manager and monitor, and saves each page at 1280x720, 480x400 and 1920x1080.
// Usage: sefta_staff_attendance_screens <output folder>

#include "screen_sizes.h"
#include "screen_backend.h"
#include "screen_frame.h"
#include "../staff_world.h"

#include "pages/inquiry_home/inquiry_home_page.h"
#include "pages/staff_attendance/inquiry_teacher_attendance_page.h"
#include "pages/staff_attendance/manager_teacher_attendance_page.h"
#include "pages/staff_attendance/monitor_teacher_attendance_summary_page.h"
#include "sefta_app_routes.h"
#include "services/staff_attendance/sefta_teacher_attendance_service.h"
#include "shell/sefta_app_navigator.h"
#include "shell/sefta_connection_banner.h"
#include "shell/sefta_root_frame.h"
#include "style/sefta_fonts.h"
#include "style/sefta_theme.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>

using namespace sefta::test;

namespace {

using screens::Frame;
using screens::wait;

void seedRecord(const staffworld::World &w, const sefta::test::HarnessUser &t, const QString &name, const QDate &day,
                const QString &status, const QJsonArray &lessons = {})
{
    QJsonObject r{{"schoolId", w.school}, {"teacherId", t.uid}, {"teacherName", name},
                  {"dateKey", SeftaTeacherAttendanceService::dateKey(day)}, {"status", status}, {"absentLessons", lessons},
                  {"absentLessonCount", int(lessons.size())}, {"checkInAt", ""}, {"checkOutAt", ""}};
    if (status == "present") {
        r.insert("checkInAt", QDateTime(day, QTime(7, 50)).toUTC().toString(Qt::ISODateWithMs));
        r.insert("checkOutAt", QDateTime(day, QTime(13, 5)).toUTC().toString(Qt::ISODateWithMs));
    }
    AccessHarness::seed("ostrel_teacher_attendance", SeftaTeacherAttendanceService::docId(day, w.school, t.uid), r);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QString folder;
    if (const int failed = screens::begin(app, argc, argv, folder))
        return failed;
    QApplication::setLayoutDirection(Qt::RightToLeft);

    screens::LocalBackend backend;
    if (!backend.started())
        return 1;
    const staffworld::World w = staffworld::seed();
    const QDate today = SeftaTeacherAttendanceService::today();
    const QJsonArray lessons{QJsonObject{{"subject", "الفيزياء"}, {"gradeName", "الرابع العلمي"}, {"sectionName", "أ"}, {"lessonIndex", 1},
                                         {"startTimeText", "08:00"}, {"endTimeText", "08:45"}},
                             QJsonObject{{"subject", "الكيمياء"}, {"gradeName", "الرابع العلمي"}, {"sectionName", "أ"}, {"lessonIndex", 3},
                                         {"startTimeText", "10:00"}, {"endTimeText", "10:45"}}};
    seedRecord(w, w.ahmad, "أحمد كاظم", today, "present");
    seedRecord(w, w.suad, "سعاد جبار", today, "absent", lessons);
    seedRecord(w, w.karim, "كريم حسن", today, "leave");
    for (int i = 1; i <= 6; ++i)
        seedRecord(w, w.ahmad, "أحمد كاظم", today.addDays(-i), i == 3 ? "absent" : "present");

    struct Screen
    {
        const char *name;
        const HarnessUser *who;
        std::function<QWidget *()> make;
    };
    const QJsonObject receptionProfile{{"role", "monitor"}, {"accountType", "inquiry"}, {"schoolIds", QJsonArray{w.school, w.otherSchool}}};
    const QList<Screen> screens{
        {"inquiry-home", &w.reception, [&] { return new InquiryHomePage(SeftaHomeContext{receptionProfile, {}}); }},
        {"register", &w.reception, [&] { return new InquiryTeacherAttendancePage(w.school, w.schoolName, false); }},
        {"manager-daily", &w.manager, [&] { return new ManagerTeacherAttendancePage(w.school, w.schoolName); }},
        {"manager-log", &w.manager, [&] {
             auto *p = new ManagerTeacherAttendancePage(w.school, w.schoolName);
             p->showLog(true);
             return p;
         }},
        {"monitor-summary", &w.monitor, [&] { return new MonitorTeacherAttendanceSummaryPage({w.school, w.goneSchool}); }},
    };
    bool ok = true;
    for (const Screen &screen : screens) {
        staffworld::signIn(*screen.who);
        for (const QSize size : screens::sizes()) {
            Frame frame(size, screen.make());
            wait(1800);
            const QString path = QDir(folder).filePath(
                QStringLiteral("staff-%1-%2x%3.png").arg(QString::fromLatin1(screen.name)).arg(size.width()).arg(size.height()));
            const bool saved = frame.root->grab().save(path);
            std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(path));
            ok &= saved;
        }
    }
    return ok ? 0 : 1;
}
