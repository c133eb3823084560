// Screens of the exam and quiz timetables, drawn offscreen from real data: the tool starts a throw-away local backend
// (as the tests do), writes one school's students and saved timetables into it, signs in as its manager, its exam
// committee and a student, and saves the manager's editor, the committee's page, the date picker and the student's
// list and details at 1280x720, 480x400 and 1920x1080. Usage: sefta_exam_schedules_screens <output folder>

#include "exam_schedule_world.h"
#include "screen_backend.h"
#include "screen_frame.h"
#include "screen_shots.h"

#include "pages/exam_schedules/exam_schedule_pages.h"
#include "widgets/exam_schedules/manager_exam_schedule_panel.h"
#include "widgets/exam_schedules/student_exam_schedule_panel.h"
#include "pages/timetables/manager_student_schedule_page.h"
#include "pages/timetables/student_schedule_page.h"
#include "sefta_app_routes.h"
#include "shell/sefta_root_frame.h"

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QScrollArea>
#include <QScrollBar>

#include <cstdio>
#include <functional>

using namespace sefta::test;
using namespace exam_schedule_test;

namespace {

using screens::Frame;
using screens::wait;

// The manager's panel of the page, the section chosen and the newest saved timetable open.
void openSaved(ManagerExamSchedulePanel *panel, const World &w)
{
    // The pauses let the panel load before it is driven. savedList() is read right after the
    // second one, so a list that has not arrived by then counts as empty and nothing is opened.
    wait(1500);
    panel->chooseGrade(kGrade);
    panel->chooseSection(w.secA);
    wait(800);
    // The first entry is taken as the newest, so the picture depends on the order of the list. The
    // check matters because first() must not be called on an empty QList.
    if (!panel->savedList().isEmpty())
        panel->loadForEdit(panel->savedList().first().value("_documentId").toString(), panel->savedList().first());
}

// The page's scroll area at its end (the saved list and the last rows).
void scrollToEnd(QWidget *page)
{
    // The bar's maximum grows with the content, so the pause comes before it is read; rows that
    // arrive later would leave the view short of the end. Nested scroll areas are moved too, since
    // findChildren searches the whole tree.
    wait(600);
    for (QScrollArea *area : page->findChildren<QScrollArea *>())
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
}

} // namespace

// Returns the code of begin() when that is not zero, 1 when the backend does not start or the
// shots are not all saved, and 0 otherwise. The data must be seeded before the shots run, because
// the pages read it from the backend.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QString folder;
    if (const int failed = screens::begin(app, argc, argv, folder))
        return failed;
    // Set on the application before a page exists, so that widgets built later take the
    // right-to-left direction from it.
    QApplication::setLayoutDirection(Qt::RightToLeft);

    // The backend lives on the stack of main, so it stays up until saveShots has returned and is
    // torn down before the QApplication.
    screens::LocalBackend backend;
    if (!backend.started())
        return 1;
    seftaRegisterAllRoutes();
    const World w = makeWorld("shot");
    // The last item has an empty closing text, so the pictures also cover a row without that
    // detail.
    const QJsonArray items{
        examItem("2026-03-01", QStringLiteral("الأحد"), "1/3/2026", QStringLiteral("الرياضيات"), QStringLiteral("الحصة الأولى"),
                 QStringLiteral("من صفحة 20 إلى صفحة 35")),
        examItem("2026-03-03", QStringLiteral("الثلاثاء"), "3/3/2026", QStringLiteral("اللغة العربية"), QStringLiteral("الحصة الثانية"),
                 QStringLiteral("الفصل الثاني كاملاً")),
        examItem("2026-03-05", QStringLiteral("الخميس"), "5/3/2026", QStringLiteral("الفيزياء"), QStringLiteral("الحصة الأولى"), QString())};
    // QJsonArray hands out values, not references: the first item is copied out, changed and put
    // back with replace(). The items array itself keeps three exams without the completed mark,
    // for the two timetables seeded after this one.
    QJsonArray done = items;
    QJsonObject first = done.at(0).toObject();
    first.insert("isCompleted", true);
    done.replace(0, first);
    // The returned id is kept because the student pages further down are opened with it. This
    // timetable is dated a month after the other exam one, which makes it the newest of its kind.
    const QString saved = seedTimetable(w, "exam", w.secA, QStringLiteral("امتحانات الشهر الأول - الفصل الأول"), "2026-02-20T08:00:00.000Z", done);
    seedTimetable(w, "exam", w.secA, QStringLiteral("امتحانات نصف السنة"), "2026-01-20T08:00:00.000Z", items);
    seedTimetable(w, "quiz", w.secA, QStringLiteral("كوزات الأسبوع الأول"), "2026-02-25T08:00:00.000Z", items);
    const QJsonObject profile{{"schoolId", w.school}, {"gradeName", kGrade}, {"sectionId", w.secA}, {"sectionName", QStringLiteral("أ")}};

    // An entry holds the file name, the account, a factory for the page and a step that brings the
    // page into the wanted state; {} means no step. The lambdas capture locals of main by
    // reference, so the list must be used before main returns. The casts in the steps rely on the
    // factory of the same entry building that very type.
    const QList<screens::Shot> shots{
        {"manager-editor", &w.manager, [&] { return new ManagerStudentSchedulePage(w.school, kSchoolName); },
         [&](QWidget *page) {
             auto *p = static_cast<ManagerStudentSchedulePage *>(page);
             p->setMode("exam");
             openSaved(p->examPanel(), w);
         }},
        {"manager-editor-end", &w.manager, [&] { return new ManagerStudentSchedulePage(w.school, kSchoolName); },
         [&](QWidget *page) {
             auto *p = static_cast<ManagerStudentSchedulePage *>(page);
             p->setMode("exam");
             openSaved(p->examPanel(), w);
             scrollToEnd(page);
         }},
        {"manager-new", &w.manager, [&] { return new ManagerStudentSchedulePage(w.school, kSchoolName); },
         [&](QWidget *page) {
             auto *p = static_cast<ManagerStudentSchedulePage *>(page);
             p->setMode("quiz");
             ManagerExamSchedulePanel *panel = p->examPanel();
             wait(1500);
             panel->chooseGrade(kGrade);
             // The timetables above were all seeded for section A, so choosing section B shows the
             // editor for a new one, with a row added by hand.
             panel->chooseSection(w.secB);
             panel->addRow();
         }},
        {"committee", &w.committee, [&] { return new ExamSchedulePage(w.school, QString(), "exam"); },
         [&](QWidget *page) { openSaved(static_cast<ExamSchedulePage *>(page)->panel(), w); }},
        {"date-picker", &w.manager, [&] { return new ManagerStudentSchedulePage(w.school, kSchoolName); },
         [&](QWidget *page) {
             auto *p = static_cast<ManagerStudentSchedulePage *>(page);
             p->setMode("exam");
             openSaved(p->examPanel(), w);
             // Row 0 exists only once openSaved has loaded a timetable, so the order of these two
             // calls matters.
             p->examPanel()->pickDate(0);
         }},
        {"student-details", &w.studentA, [&] { return new StudentSchedulePage(profile, saved); }, {}},
        {"student-list", &w.studentA, [&] { return new StudentSchedulePage(profile, saved); },
         [](QWidget *page) {
             wait(1500);
             // The page may have no exam panel yet, hence the null check; in that case the picture
             // shows the page as it stands.
             if (auto *panel = static_cast<StudentSchedulePage *>(page)->examPanel())
                 panel->showAll();
         }},
        {"student-details-end", &w.studentA, [&] { return new StudentSchedulePage(profile, saved); },
         [](QWidget *page) {
             wait(1500);
             scrollToEnd(page);
         }},
        {"student-empty", &w.studentB, [&] {
             // Section B has no seeded timetable and "none" is not the id of a saved one, which
             // gives the page nothing to show.
             return new StudentSchedulePage(QJsonObject{{"schoolId", w.school}, {"gradeName", kGrade}, {"sectionId", w.secB}}, "none");
         },
         {}},
    };
    bool ok = screens::saveShots(folder, QStringLiteral("exam-schedules-"), shots);
    return ok ? 0 : 1;
}
