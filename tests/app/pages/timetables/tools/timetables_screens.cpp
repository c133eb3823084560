// Screens of the weekly timetables, drawn offscreen from real data: the tool starts a throw-away local backend (as the
// tests do), writes one school's teachers, students and a saved week into it, signs in as its manager, a teacher and
// a student, and saves each page at 1280x720, 480x400 and 1920x1080. Usage: sefta_timetables_screens <output folder>

#include "screen_backend.h"
#include "screen_frame.h"
#include "screen_shots.h"
#include "timetable_world.h"

#include "pages/timetables/lesson_organizer_dialog.h"
#include "pages/timetables/manager_student_schedule_page.h"
#include "pages/timetables/schedule_page.h"
#include "pages/timetables/student_schedule_page.h"
#include "sefta_app_routes.h"
#include "services/timetables/timetable_service.h"
#include "shell/sefta_app_navigator.h"
#include "shell/sefta_connection_banner.h"
#include "shell/sefta_root_frame.h"
#include "style/sefta_fonts.h"
#include "style/sefta_theme.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>

using namespace sefta::test;
using namespace timetable_test;

namespace {

using screens::Frame;
using screens::wait;

} // namespace

// The exit code is what begin returned when that is not zero, 1 when the backend did not start or
// a picture failed, and 0 otherwise.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QString folder;
    if (const int failed = screens::begin(app, argc, argv, folder))
        return failed;
    // Set before the first page is built, so that each page is laid out from right to left.
    QApplication::setLayoutDirection(Qt::RightToLeft);

    // A local of main, so the backend outlives every page drawn below and goes away when main
    // returns.
    screens::LocalBackend backend;
    if (!backend.started())
        return 1;
    const World w = makeWorld("shot");
    // The week is saved under the manager's session, so this has to come before the save.
    signIn(w.manager);
    const WeeklyTimetable tt = sectionAWeek(w, QStringLiteral("الأحد"));
    // Waited for, so the week is stored before the first page asks for it.
    apptest::await(TimetableService::save(tt));
    // The same school, grade and section as studentA's account, because the student page takes its
    // section from this object.
    const QJsonObject profile{{"schoolId", w.school}, {"gradeName", kGrade}, {"sectionId", w.secA}, {"sectionName", QStringLiteral("أ")}};

    // An entry holds a picture name, the user, a function that makes the page and an optional step
    // that brings it into the wanted state. The users are pointers into w and the functions
    // capture by reference, so w and profile must live until saveShots returns.
    const QList<screens::Shot> shots{
        {"editor", &w.manager, [&] { return new ManagerStudentSchedulePage(w.school, kSchoolName); },
         [&](QWidget *page) {
             // The cast relies on the maker in the same entry; change the two together.
             auto *editor = static_cast<ManagerStudentSchedulePage *>(page);
             wait(1200);
             // The grade is chosen before the section, and the waits around them leave time for
             // the page to load before its first day is selected.
             editor->chooseGrade(kGrade);
             editor->chooseSection(w.secA);
             wait(1500);
             editor->selectDay(0);
         }},
        {"organizer", &w.manager, [&] { return new ManagerStudentSchedulePage(w.school, kSchoolName); },
         [](QWidget *page) {
             wait(1200);
             static_cast<ManagerStudentSchedulePage *>(page)->openLessonOrganizer();
         }},
        {"time-picker", &w.manager, [&] { return new ManagerStudentSchedulePage(w.school, kSchoolName); },
         [](QWidget *page) {
             wait(1200);
             static_cast<ManagerStudentSchedulePage *>(page)->openLessonOrganizer();
             wait(300);
             // Looked up from the window, not from the page. When no organizer is found the step
             // ends quietly and the picture shows the page without the time picker.
             if (auto *organizer = page->window()->findChild<LessonOrganizerDialog *>(QStringLiteral("lessonOrganizer")))
                 organizer->pickTime(0, true);
         }},
        {"student-week", &w.studentA, [&] { return new StudentSchedulePage(profile); },
         [](QWidget *page) {
             wait(1200);
             static_cast<StudentSchedulePage *>(page)->selectDay(0);
         }},
        {"teacher-week", &w.teacherT, [&] { return new SchedulePage; }, {}},
        {"preview", &w.manager, [&] { return new StudentSchedulePreviewPage(w.school, kGrade, w.secA); }, {}},
    };
    bool ok = screens::saveShots(folder, QStringLiteral("timetables-"), shots);
    return ok ? 0 : 1;
}
