/*
 * Ties each lesson route to a factory that builds its page from the route's typed arguments, with
 * the teacher's own route and the manager's proxy route sharing one page class.
 */
#include "pages/lessons/lessons_routes.h"

#include "pages/lessons/lesson_plan_page.h"
#include "pages/lessons/student_lesson_plans_page.h"
#include "pages/lessons/submission_control_pages.h"
#include "shell/routes/lessons_routes.h"
#include "shell/routes/student_app_routes.h"
#include "shell/routes/teacher_workspace_routes.h"

void seftaRegisterLessonsRoutes()
{
    SeftaRoutes::add(SeftaTeacherWorkspaceRoutes::lessonPlans, [](const SeftaNoArgs &) -> QWidget * { return new LessonPlanPage(); });
    SeftaRoutes::add(SeftaStudentAppRoutes::lessonPlans,
                     [](const SeftaStudentAppRoutes::ProfileArgs &a) -> QWidget * { return new StudentLessonPlansPage(a.profile); });
    SeftaRoutes::add(SeftaLessonRoutes::submissionControl,
                     [](const SeftaLessonRoutes::SchoolIdArgs &a) -> QWidget * { return new ManagerTeacherSubmissionControlPage(a.schoolId); });
    SeftaRoutes::add(SeftaLessonRoutes::managerProxy, [](const SeftaLessonRoutes::ManagerProxyArgs &a) -> QWidget * {
        // Filled by position in the field order of LessonPlanPageArgs: the two true values are
        // isManagerProxy and openComposerOnStart. The rest are all QStrings, so a swapped pair
        // would still compile; change the struct and this list together.
        return new LessonPlanPage({true, true, a.teacherUid, a.teacherName, a.schoolId, a.schoolName, a.gradeName, a.sectionId,
                                   a.sectionName, a.subjectId, a.subjectName});
    });
    SeftaRoutes::add(SeftaLessonRoutes::monitorPreparationLock,
                     [](const SeftaSchoolsArgs &a) -> QWidget * { return new MonitorPreparationLockPage(a.schoolIds); });
}
