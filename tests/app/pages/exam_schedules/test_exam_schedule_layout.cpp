// The exam-timetable panels at the window's default size, its minimum and a large desktop, with a school's real data
// loaded: the manager's editor with a saved timetable open (rows, completion lines, the saved list), the committee's
// page, the date picker, and the student's list and details.

#include "exam_schedule_world.h"
#include "page_layout_check.h"

#include "pages/exam_schedules/exam_schedule_pages.h"
#include "widgets/exam_schedules/manager_exam_schedule_panel.h"
#include "widgets/exam_schedules/student_exam_schedule_panel.h"
#include "pages/timetables/manager_student_schedule_page.h"
#include "pages/timetables/student_schedule_page.h"
#include "sefta_app_routes.h"
#include "shell/sefta_app_navigator.h"
#include "shell/sefta_modal.h"

#include <QJsonArray>
#include <QPushButton>
#include <QtTest>

using namespace sefta::test;
using namespace exam_schedule_test;

namespace {

// Seeds two exam timetables for section A once, then runs one data-driven test over five views and
// hands the shown page, or the open dialog, to the layout check. Student rows return early with
// their own page, while the other rows share a path that picks a class and opens the saved
// timetable in the editor. The shared world and the saved id are filled before the first row runs,
// and the rows only read them.
World &world()
{
    static World w;
    return w;
}

// Document id of the newer seeded timetable; the student page requests it and the editor loads it.
QString g_saved;

} // namespace

class TestExamScheduleLayout : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        SeftaLayoutCheck::useProgramTheme();
        apptest::initSharedClient();
        seftaRegisterAllRoutes();
        world() = makeWorld("esl");
        const World &w = world();
        // The rows differ on purpose: a long note, then a long subject without a note, then
        // neither lesson nor note, so both crowded and empty fields are laid out.
        const QJsonArray items{
            examItem("2026-03-01", QStringLiteral("الأحد"), "1/3/2026", QStringLiteral("الرياضيات"), QStringLiteral("الحصة الأولى"),
                     QStringLiteral("من صفحة 20 إلى صفحة 35، والتمارين المحلولة في نهاية الفصل الثاني كاملةً")),
            examItem("2026-03-03", QStringLiteral("الثلاثاء"), "3/3/2026", QStringLiteral("اللغة العربية وآدابها - القواعد والنصوص"),
                     QStringLiteral("الحصة الثانية"), QString()),
            examItem("2026-03-05", QStringLiteral("الخميس"), "5/3/2026", QStringLiteral("الفيزياء"), QString(), QString())};
        g_saved = seedTimetable(w, "exam", w.secA, QStringLiteral("امتحانات الشهر الأول - الفصل الدراسي الأول"),
                                "2026-02-20T08:00:00.000Z", items);
        // Dated a month before the one above, so the newest-first saved list puts g_saved at the
        // front.
        seedTimetable(w, "exam", w.secA, QStringLiteral("امتحانات نصف السنة"), "2026-01-20T08:00:00.000Z", items);
    }

    void pages_data()
    {
        QTest::addColumn<QString>("page");
        for (const char *name : {"managerEditor", "committeePage", "datePicker", "studentList", "studentDetails"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    void pages()
    {
        QFETCH(QString, page);
        const World &w = world();
        const bool student = page.startsWith("student");
        signIn(student ? w.studentA : page == "committeePage" ? w.committee : w.manager);
        if (student) {
            const QJsonObject profile{{"schoolId", w.school}, {"gradeName", kGrade}, {"sectionId", w.secA}, {"sectionName", QStringLiteral("أ")}};
            auto *p = new StudentSchedulePage(profile, g_saved);
            SeftaLayoutHost host(p);
            // Passing g_saved makes the page open on that timetable, so Details is the state to
            // wait for even when the list is wanted; showAll() then goes back to it.
            QVERIFY(apptest::waitUntil([&] { return p->examPanel() && p->examPanel()->view() == StudentExamSchedulePanel::View::Details; }, 15000));
            if (page == "studentList")
                p->examPanel()->showAll();
            SEFTA_VERIFY_LAYOUT(host.page());
            return;
        }
        ManagerExamSchedulePanel *panel = nullptr;
        QWidget *made = nullptr;
        if (page == "committeePage") {
            auto *p = new ExamSchedulePage(w.school, QString(), "exam");
            panel = p->panel();
            made = p;
        } else {
            auto *p = new ManagerStudentSchedulePage(w.school, kSchoolName);
            p->setMode("exam");
            panel = p->examPanel();
            made = p;
        }
        SeftaLayoutHost host(made);
        // The grade and section can only be chosen once the classes have arrived.
        QVERIFY(apptest::waitUntil([&] { return panel->hasClasses() && panel->hasSavedList(); }, 15000));
        panel->chooseGrade(kGrade);
        panel->chooseSection(w.secA);
        // Two is the number of timetables seeded for section A; seeding another exam timetable
        // there would make this wait time out.
        QVERIFY(apptest::waitUntil([&] { return panel->savedList().size() == 2; }, 15000));
        // The id and the data must belong to the same timetable, which holds because first() is
        // the newest.
        panel->loadForEdit(g_saved, panel->savedList().first());
        if (page == "datePicker") {
            panel->pickDate(0);
            QVERIFY(host.navigator()->topModal());
            SEFTA_VERIFY_LAYOUT(host.navigator()->topModal()->content());
            // Closes the dialog without choosing a date, before host goes out of scope.
            host.navigator()->topModal()->content()->findChild<QPushButton *>("cancel")->click();
            return;
        }
        SEFTA_VERIFY_LAYOUT(host.page());
    }
};

QTEST_MAIN(TestExamScheduleLayout)
#include "test_exam_schedule_layout.moc"
