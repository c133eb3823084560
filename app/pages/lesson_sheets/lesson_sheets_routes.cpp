/*
 * Binds three route keys to factories, each building a new page from the arguments the route
 * carries. The factories give the page no parent.
 */
#include "pages/lesson_sheets/lesson_sheets_routes.h"

#include "pages/lesson_sheets/behavior_pages.h"
#include "pages/lesson_sheets/section_attendance_page.h"
#include "shell/routes/student_routes.h"
#include "shell/routes/teacher_workspace_routes.h"

void seftaRegisterLessonSheetsRoutes()
{
    SeftaRoutes::add(SeftaTeacherWorkspaceRoutes::studentBehavior, [](const SeftaTeacherWorkspaceRoutes::ProfileArgs &a) -> QWidget * {
        return new StudentBehaviorPage(a.profile);
    });
    SeftaRoutes::add(SeftaStudentRoutes::sectionAttendance, [](const SeftaStudentRoutes::SectionAttendanceArgs &a) -> QWidget * {
        // Passed by position, so the order must follow LessonSheetArgs.
        return new SectionAttendancePage(LessonSheetArgs{a.sectionId, a.rosterSectionId, a.title, a.subjectName, a.subjectId});
    });
    SeftaRoutes::add(SeftaStudentRoutes::studentBehavior, [](const SeftaStudentRoutes::SectionStudentArgs &a) -> QWidget * {
        // All five parameters are strings, so a swapped pair would still compile.
        return new BehaviorPage(a.studentId, a.studentName, a.sectionId, a.subjectName, a.subjectId);
    });
}
