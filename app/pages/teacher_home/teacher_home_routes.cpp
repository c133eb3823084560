#include "pages/teacher_home/teacher_home_routes.h"

#include "pages/lesson_sheets/behavior_pages.h"
#include "pages/lesson_sheets/section_attendance_page.h"
#include "widgets/common/sefta_push_tap_routing.h"
#include "pages/teacher_home/teacher_home_page.h"
#include "pages/teacher_home/teacher_quick_flow_pages.h"
#include "shell/routes/home_routes.h"
#include "shell/routes/student_routes.h"
#include "shell/routes/teacher_workspace_routes.h"

void seftaRegisterTeacherHomeRoutes()
{
    using namespace SeftaTeacherWorkspaceRoutes;
    SeftaRoutes::add(SeftaHomeRoutes::teacher, [](const SeftaHomeContext &c) -> QWidget * { return new TeacherHomePage(c); });
    SeftaRoutes::add(quickFlow, [](const QuickFlowArgs &a) -> QWidget * { return new TeacherQuickFlowPage(a.profile, a.mode); });
    SeftaRoutes::add(quickFlowSchool, [](const QuickFlowSchoolArgs &a) -> QWidget * {
        return new TeacherAssignmentSelectionPage(a.mode, a.schoolId, a.schoolName, a.bindings, TeacherQuickFlowSources::documents());
    });
    SeftaRoutes::add(behaviorStudents, [](const BehaviorStudentsArgs &a) -> QWidget * {
        return new BehaviorStudentsPage(a.schoolId, a.subject, a.bindings, TeacherQuickFlowSources::documents());
    });
    SeftaRoutes::add(studentBehavior, [](const ProfileArgs &a) -> QWidget * { return new StudentBehaviorPage(a.profile); });
    // A student's tap on a behaviour push opens their own notes.
    SeftaPushTargets::setFactory(QStringLiteral("StudentBehaviorPage"), [](const QJsonObject &arguments) -> QWidget * {
        return new StudentBehaviorPage(arguments.value(QStringLiteral("profile")).toObject());
    });
    SeftaRoutes::add(SeftaStudentRoutes::sectionAttendance, [](const SeftaStudentRoutes::SectionAttendanceArgs &a) -> QWidget * {
        return new SectionAttendancePage(LessonSheetArgs{a.sectionId, a.rosterSectionId, a.title, a.subjectName, a.subjectId});
    });
    SeftaRoutes::add(SeftaStudentRoutes::studentBehavior, [](const SeftaStudentRoutes::SectionStudentArgs &a) -> QWidget * {
        return new BehaviorPage(a.studentId, a.studentName, a.sectionId, a.subjectName, a.subjectId);
    });
}
