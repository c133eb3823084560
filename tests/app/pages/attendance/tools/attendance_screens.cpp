// Screens of the student attendance area, drawn offscreen from real data: the tool starts a throw-away local backend
// (as the tests do), writes one school's students and a recorded day into it, signs in as its manager, its monitor
// and a student, and saves each page (and the register's sheets and dialogs) at 1280x720, 480x400 and 1920x1080.
// Usage: sefta_attendance_screens <output folder>

#include "access_harness.h"
#include "app_test_support.h"
#include "screen_backend.h"
#include "screen_frame.h"
#include "screen_shots.h"

#include "shell/sefta_root_frame.h"

#include "pages/attendance/manager_general_attendance_page.h"
#include "pages/attendance/monitor_attendance_page.h"
#include "pages/attendance/student_attendance_pages.h"
#include "style/sefta_fonts.h"
#include "style/sefta_theme.h"
#include "widgets/common/sefta_page_task.h"

#include <QTabWidget>
#include <QApplication>
#include <QDir>
#include <QJsonArray>

#include <cstdio>
#include <functional>

using namespace sefta::test;
using screens::signIn;

namespace {

// Ids and users that seed() fills in for the shots. The shots keep pointers to these users and
// their lambdas refer to the ids, so the object in main() has to outlive saveShots().
struct World
{
    QString school, other;
    HarnessUser manager, monitor, student;
    QString firstStudent;
};

// Writes through AccessHarness, so the local backend must already be running. It leaves two
// schools, ten students of the first school, eight days of attendance for each student (80
// records) and three users.
World seed()
{
    World w;
    const QString s = uniqueSuffix();
    w.school = "shot-att-" + s;
    w.other = "shot-att-other-" + s;
    const QString name = QStringLiteral("ثانوية الرافدين للبنين");
    AccessHarness::seed("schools", w.school, {{"name", name}});
    AccessHarness::seed("schools", w.other, {{"name", QStringLiteral("متوسطة النور")}});
    const QStringList pupils{"أحمد علي حسين", "زينب محمد جاسم", "علي حسن عبد الله", "مريم كريم سعيد", "حسين فاضل عباس",
                             "نور الهدى سامي", "يوسف ماجد حميد", "سارة عادل نعمة", "عمر خالد رشيد", "فاطمة جبار ناصر"};
    const QString today = attendanceDayKey(QDate::currentDate());
    for (int i = 0; i < pupils.size(); ++i) {
        const QString id = "shot-att-st" + QString::number(i) + "-" + s;
        if (i == 0)
            w.firstStudent = id;
        // Even places go to section "أ" and odd ones to "ب", five students each.
        const QString section = i % 2 ? QStringLiteral("ب") : QStringLiteral("أ");
        AccessHarness::seed("students", id, {{"fullName", pupils.at(i)}, {"schoolId", w.school}, {"schoolName", name},
                                             {"gradeName", "الرابع العلمي"}, {"sectionId", "sec-" + section}, {"sectionName", section}});
        // A recorded week: some absences and leaves, eight absences for the first pupil (an alert).
        for (int d = 0; d < 8; ++d) {
            // d = 0 is today and d = 7 is seven days ago, so the pages find records for the
            // current day whenever the tool is run.
            const QString day = attendanceDayKey(QDate::currentDate().addDays(-d));
            QString status = QStringLiteral("حاضر");
            // The student at place 3 is absent on d = 0, 2, 4 and 6. For today this gives two
            // absent (places 0 and 3), one on leave (place 5) and seven present.
            if (i == 0 || (i == 3 && d % 2 == 0))
                status = QStringLiteral("غائب");
            else if (i == 5 && d == 0)
                status = QStringLiteral("مجاز");
            // The id is built from school, student and day by the writer class of the application,
            // so each student has one document per day here.
            AccessHarness::seed("attendance", GeneralAttendanceWriter::dailyId(w.school, id, day),
                                {{"studentId", id}, {"studentName", pupils.at(i)}, {"schoolId", w.school}, {"schoolName", name},
                                 {"gradeName", "الرابع العلمي"}, {"sectionId", "sec-" + section}, {"sectionName", section}, {"date", day},
                                 {"status", status}, {"attendanceType", "dailyGeneral"}, {"source", "manager"},
                                 {"updatedAt", "2026-01-05T08:00:00Z"}, {"administrativeExcusePolicy", "ostrel_v1"}});
        }
    }
    Q_UNUSED(today);
    // The users come after the loop because the student's account needs firstStudent, which is set
    // there. The manager gets one school and the monitor both, matching the lists their pages are
    // opened with below.
    w.manager = AccessHarness::makeUser({{"role", "manager"}, {"fullName", "مدير المدرسة"}, {"schoolIds", QJsonArray{w.school}}});
    w.monitor = AccessHarness::makeUser({{"role", "monitor"}, {"fullName", "المشرف"}, {"schoolIds", QJsonArray{w.school, w.other}}});
    w.student = AccessHarness::makeUser({{"role", "student"}, {"schoolId", w.school}, {"studentId", w.firstStudent}});
    return w;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QString folder;
    // A nonzero result is the exit code, and the program stops before any backend is started.
    if (const int failed = screens::begin(app, argc, argv, folder))
        return failed;
    // Set for the whole application before the first page is built, so that the Arabic pages are
    // laid out from right to left.
    QApplication::setLayoutDirection(Qt::RightToLeft);

    // Declared before the data and the shots, so it is destroyed after them and runs until the
    // last screen is saved.
    screens::LocalBackend backend;
    if (!backend.started())
        return 1;
    const World w = seed();

    // What a screen does once its page is up: choose a day, open a sheet.
    auto register_ = [&](QWidget *p) {
        // The cast is not checked at run time. It holds because the shot that uses this step
        // builds a ManagerGeneralAttendancePage.
        auto *page = static_cast<ManagerGeneralAttendancePage *>(p);
        SeftaPageTask::run(page, nullptr, [page, &w]() -> QCoro::Task<> {
            // The choices go from the outside in: the school, then the grade, and the section once
            // both have been awaited.
            co_await page->chooseSchool(w.school);
            co_await page->chooseGrade(QStringLiteral("الرابع العلمي"));
            page->chooseSection(AttendanceSectionChoice::all);
        });
    };
    // Each entry gives a name, the user to sign in, a function that builds the page, and a step to
    // run on that page, or {} when it is drawn as it opens. Pages are built by functions so that
    // none exists before its turn.
    const QList<screens::Shot> shots{
        {"register", &w.manager, [&] { return new ManagerGeneralAttendancePage({w.school}); }, register_},
        {"summary", &w.manager, [&] { return new ManagerGeneralAttendancePage({w.school}); },
         [&](QWidget *p) {
             auto *page = static_cast<ManagerGeneralAttendancePage *>(p);
             // The summary has its own school and grade choices, apart from the register's, so its
             // tab is brought to the front before they are made.
             page->tabs()->setCurrentIndex(1);
             SeftaPageTask::run(page, nullptr, [page, &w]() -> QCoro::Task<> {
                 co_await page->chooseSummarySchool(w.school);
                 page->chooseSummaryGrade(QStringLiteral("الرابع العلمي"));
             });
         }},
        {"absent-sheet", &w.manager, [&] { return new ManagerGeneralAttendancePage({w.school}); },
         [&](QWidget *p) {
             auto *page = static_cast<ManagerGeneralAttendancePage *>(p);
             // The lambda is not a coroutine itself; it hands the page's own task to run(). No
             // class is chosen first, so the sheet opens from the page's starting state.
             SeftaPageTask::run(page, nullptr, [page] { return page->showAbsentStudentsOnly(); });
         }},
        {"alerts", &w.manager, [&] { return new ManagerGeneralAttendancePage({w.school}); },
         [&](QWidget *p) {
             auto *page = static_cast<ManagerGeneralAttendancePage *>(p);
             SeftaPageTask::run(page, nullptr, [page] { return page->showAbsenceAlerts(); });
         }},
        {"pdf-centre", &w.manager, [&] { return new ManagerGeneralAttendancePage({w.school}); },
         [&](QWidget *p) {
             auto *page = static_cast<ManagerGeneralAttendancePage *>(p);
             SeftaPageTask::run(page, nullptr, [page] { return page->showPdfCenter(); });
         }},
        {"monitor", &w.monitor, [&] { return new MonitorAttendancePage({w.school, w.other}); }, {}},
        {"monitor-names", &w.monitor, [&] {
             // These rows are made up on the spot and not read from the backend. They need not
             // match the seeded records: the second student is stored in section "ب" but appears
             // here under "أ".
             QList<QJsonObject> rows;
             for (const QString &n : QStringList{"أحمد علي حسين", "زينب محمد جاسم", "علي حسن عبد الله"})
                 rows.append({{"schoolId", w.school}, {"schoolName", "ثانوية الرافدين للبنين"}, {"gradeName", "الرابع العلمي"},
                              {"sectionName", "أ"}, {"studentName", n}, {"status", n == QStringLiteral("أحمد علي حسين") ? "غائب" : "حاضر"}});
             return new MonitorAttendanceNamesPage(MonitorAttendanceList::all, MonitorAttendanceList::fullArabicDate(QDate::currentDate()),
                                                   rows, {}, QString());
         }, {}},
        {"student", &w.student, [&] { return new StudentAttendancePage(QJsonObject{{"studentId", w.firstStudent}}); }, {}},
    };
    bool ok = screens::saveShots(folder, QStringLiteral("attendance-"), shots, {300, 1800, screens::Frame::Place::Root, 600});
    // A failure to save becomes exit code 1, so a calling script can notice it.
    return ok ? 0 : 1;
}
