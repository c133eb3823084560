// The timetable pages at the window's default size, its minimum and a large desktop, with a school's real data loaded:
// the editor with a section's day open, the lesson organizer, the teacher's week, the student's week and the preview.

#include "page_layout_check.h"
#include "timetable_world.h"

#include "pages/timetables/lesson_organizer_dialog.h"
#include "pages/timetables/manager_student_schedule_page.h"
#include "pages/timetables/schedule_page.h"
#include "pages/timetables/student_schedule_page.h"
#include "sefta_app_routes.h"
#include "services/timetables/timetable_service.h"
#include "shell/sefta_app_navigator.h"
#include "shell/sefta_modal.h"

#include <QtTest>

using namespace sefta::test;
using namespace timetable_test;

namespace {

// Built on first call and filled by initTestCase, so every page row reads the same school and
// accounts.
World &world()
{
    static World w;
    return w;
}

QString g_scheduleId;

} // namespace

// Each data row signs in as the role that uses the page, builds it inside a layout host, waits
// until stored data is on screen and only then checks the layout.
class TestTimetableLayout : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        SeftaLayoutCheck::useProgramTheme();
        apptest::initSharedClient();
        seftaRegisterAllRoutes();
        world() = makeWorld("ttl");
        const World &w = world();
        // A saved week of section A: both teachers, every active lesson of Saturday, Thursday off.
        signIn(w.manager);
        // The week has to be stored before any page opens: the waits below need a timetable
        // document for section A and at least one row for teacher T, and would time out without
        // them.
        const WeeklyTimetable tt = sectionAWeek(w);
        g_scheduleId = apptest::await(TimetableService::save(tt)).scheduleId;
    }

    void pages_data()
    {
        QTest::addColumn<QString>("page");
        // These names select the branch in pages(). A name without a branch there leaves made null
        // and fails at QVERIFY(made).
        for (const char *name : {"editor", "organizer", "teacherWeek", "studentWeek", "preview"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    void pages()
    {
        QFETCH(QString, page);
        const World &w = world();
        // The editor, the organizer and the preview all fall through to the manager.
        const HarnessUser &who = page == "teacherWeek" ? w.teacherT : page == "studentWeek" ? w.studentA : w.manager;
        signIn(who);
        QWidget *made = nullptr;
        // Stays true at once for the two editor rows, which do their own waiting once the host
        // exists.
        std::function<bool()> ready = [] { return true; };
        ManagerStudentSchedulePage *editor = nullptr;
        if (page == "editor" || page == "organizer") {
            editor = new ManagerStudentSchedulePage(w.school, kSchoolName);
            made = editor;
        } else if (page == "teacherWeek") {
            auto *p = new SchedulePage;
            // p is captured by value because the lambda runs after this block has ended.
            ready = [p] { return p->hasResult() && !p->rows().isEmpty(); };
            made = p;
        } else if (page == "studentWeek") {
            auto *p = new StudentSchedulePage(QJsonObject{{"schoolId", w.school}, {"gradeName", kGrade}, {"sectionId", w.secA}});
            ready = [p] { return p->hasList() && p->shownDocument(); };
            made = p;
        } else if (page == "preview") {
            auto *p = new StudentSchedulePreviewPage(w.school, kGrade, w.secA);
            // Six is the whole school week; Thursday counts although it is a rest day.
            ready = [p] { return p->hasList() && p->shownWeek().size() == 6; };
            made = p;
        }
        QVERIFY(made);
        SeftaLayoutHost host(made);
        if (editor) {
            // The grade and section are chosen only after the students and settings have loaded.
            QVERIFY(apptest::waitUntil([&] { return editor->hasStudents() && !editor->isLoadingSettings(); }, 15000));
            editor->chooseGrade(kGrade);
            editor->chooseSection(w.secA);
            // The document id shows that the saved week arrived; the end of loading alone would
            // also accept an unsaved, empty one.
            QVERIFY(apptest::waitUntil([&] { return !editor->isLoading() && editor->timetable().documentId; }, 15000));
            editor->selectDay(0);
        }
        QVERIFY(apptest::waitUntil(ready, 15000));
        if (page == "organizer") {
            editor->openLessonOrganizer();
            QVERIFY(host.navigator()->topModal());
            auto *organizer = host.navigator()->topModal()->content()->findChild<LessonOrganizerDialog *>();
            QVERIFY(organizer);
            organizer->setCount(6);
            // Only the dialog's content is checked here; the return skips the page beneath it,
            // which the editor row covers.
            SEFTA_VERIFY_LAYOUT(host.navigator()->topModal()->content());
            return;
        }
        SEFTA_VERIFY_LAYOUT(host.page());
    }
};

QTEST_MAIN(TestTimetableLayout)
#include "test_timetable_layout.moc"
