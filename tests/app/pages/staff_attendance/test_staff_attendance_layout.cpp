// The staff attendance pages and the reception home in the program's frame at 1280x720, 480x400 and 1920x1080, drawn
// from the shared small school in the local backend: nothing cut off, squeezed or scrolling sideways.

#include "page_layout_check.h"
#include "staff_world.h"

#include "pages/inquiry_home/inquiry_home_page.h"
#include "pages/staff_attendance/inquiry_teacher_attendance_page.h"
#include "pages/staff_attendance/manager_teacher_attendance_page.h"
#include "pages/staff_attendance/monitor_teacher_attendance_summary_page.h"
#include "sefta_app_routes.h"
#include "services/staff_attendance/sefta_teacher_attendance_service.h"
#include "widgets/common/sefta_state_view.h"

#include <QtTest>

using namespace sefta::test;

namespace {

// Opens one page per data row under the account that uses it, waits until its data is on screen
// and only then measures the layout. The world is seeded once, in initTestCase(), and shared by
// the rows through this function; it returns a reference so that the empty static object can be
// assigned there. Before that assignment the ids in it are empty.
staffworld::World &world()
{
    static staffworld::World w;
    return w;
}

} // namespace

// QtTest calls initTestCase() once, then init() and pages() for each row of pages_data(), so a row
// can rely on the seeded school but not on a page of an earlier row.
class TestStaffAttendanceLayout : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        SeftaLayoutCheck::useProgramTheme();
        apptest::initSharedClient();
        seftaRegisterAllRoutes();
        world() = staffworld::seed();
        const staffworld::World &w = world();
        const QDate today = SeftaTeacherAttendanceService::today();
        // Today's absence with one lesson gives the pages something to show: the register and log
        // conditions below wait for records, and without any the row would time out.
        AccessHarness::seed("ostrel_teacher_attendance", SeftaTeacherAttendanceService::docId(today, w.school, w.suad.uid),
                            {{"schoolId", w.school}, {"teacherId", w.suad.uid}, {"teacherName", "سعاد جبار"},
                             {"dateKey", SeftaTeacherAttendanceService::dateKey(today)}, {"status", "absent"},
                             {"absentLessons", QJsonArray{QJsonObject{{"subject", "الفيزياء"}, {"gradeName", "الرابع العلمي"},
                                                                      {"sectionName", "أ"}, {"lessonIndex", 1},
                                                                      {"startTimeText", "08:00"}, {"endTimeText", "08:45"}}}},
                             {"absentLessonCount", 1}});
    }
    // Runs before each row, so the pause falls between one account's page and the next sign-in.
    void init() { apptest::spin(600); }

    void pages_data()
    {
        QTest::addColumn<QString>("page");
        for (const char *name : {"register", "managerDaily", "managerLog", "monitor", "inquiryHome"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    void pages()
    {
        QFETCH(QString, page);
        const staffworld::World &w = world();
        QWidget *made = nullptr;
        // Each branch sets its own sign that the data has arrived, because an empty page would
        // pass the layout check without proving anything.
        std::function<bool()> ready;
        if (page == "register") {
            // The sign-in comes before the page is built, here and in the other branches, so that
            // the page loads as the right account.
            staffworld::signIn(w.reception);
            auto *p = new InquiryTeacherAttendancePage(w.school, w.schoolName, false);
            ready = [p] { return p->teachersLoaded() && p->hasRecords(); };
            made = p;
        } else if (page == "managerDaily" || page == "managerLog") {
            staffworld::signIn(w.manager);
            auto *p = new ManagerTeacherAttendancePage(w.school, w.schoolName);
            if (page == "managerLog") {
                p->showLog(true);
                // log() is tested first because the page has either the log or the register, and
                // the other pointer is null.
                ready = [p] { return p->log() && !p->log()->cardTexts().isEmpty(); };
            } else {
                ready = [p] { return p->register_() && p->register_()->teachersLoaded() && p->register_()->hasRecords(); };
            }
            made = p;
        } else if (page == "monitor") {
            staffworld::signIn(w.monitor);
            auto *p = new MonitorTeacherAttendanceSummaryPage({w.school, w.goneSchool});
            ready = [p] { return p->stateView()->state() == SeftaStateView::State::Content && !p->shownLines().isEmpty(); };
            made = p;
        } else {
            staffworld::signIn(w.reception);
            auto *p = new InquiryHomePage(SeftaHomeContext{{{"role", "monitor"}, {"accountType", "inquiry"},
                                                            {"schoolIds", QJsonArray{w.school, w.otherSchool}}}, {}});
            // The profile above names two schools, so the home is complete only with both.
            ready = [p] { return p->schools().size() == 2; };
            made = p;
        }
        SeftaLayoutHost host(made);
        // The page is already in its host while it loads, and the wait stands before the check so
        // that the filled page is measured.
        QVERIFY(apptest::waitUntil(ready, 15000));
        SEFTA_VERIFY_LAYOUT(host.page());
    }
};

QTEST_MAIN(TestStaffAttendanceLayout)
#include "test_staff_attendance_layout.moc"
