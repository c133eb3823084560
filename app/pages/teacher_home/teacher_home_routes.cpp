/*
 * Binds the teacher's home and the three quick flow pages to their routes, so these pages open one
 * another by route and not by class.
 */
#include "pages/teacher_home/teacher_home_routes.h"

#include "pages/teacher_home/teacher_home_page.h"
#include "pages/teacher_home/teacher_quick_flow_pages.h"
#include "shell/routes/home_routes.h"
#include "shell/routes/teacher_workspace_routes.h"

void seftaRegisterTeacherHomeRoutes()
{
    using namespace SeftaTeacherWorkspaceRoutes;
    SeftaRoutes::add(SeftaHomeRoutes::teacher, [](const SeftaHomeContext &c) -> QWidget * { return new TeacherHomePage(c); });
    SeftaRoutes::add(quickFlow, [](const QuickFlowArgs &a) -> QWidget * { return new TeacherQuickFlowPage(a.profile, a.mode); });
    // The route arguments carry only data, so the document sources are added here; the behaviour
    // page below gets them the same way.
    SeftaRoutes::add(quickFlowSchool, [](const QuickFlowSchoolArgs &a) -> QWidget * {
        return new TeacherAssignmentSelectionPage(a.mode, a.schoolId, a.schoolName, a.bindings, TeacherQuickFlowSources::documents());
    });
    SeftaRoutes::add(behaviorStudents, [](const BehaviorStudentsArgs &a) -> QWidget * {
        return new BehaviorStudentsPage(a.schoolId, a.subject, a.bindings, TeacherQuickFlowSources::documents());
    });
}
