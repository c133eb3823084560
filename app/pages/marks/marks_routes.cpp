/*
 * Fills the route registry with the pages of the marks area. Each entry ties a route to a function
 * that takes the route's typed arguments and returns a new page without a parent, so the caller
 * has to place and own it. Nothing is built here; a page comes into being when its function is
 * called.
 */
#include "pages/marks/marks_routes.h"

#include "pages/marks/exam_marks_page.h"
#include "pages/marks/manager_grade_register_page.h"
#include "pages/marks/student_marks_page.h"
#include "pages/marks/teacher_all_marks_pdf_page.h"
#include "shell/routes/pdf_routes.h"
#include "pages/marks/paper_quiz_marks_page.h"
#include "pages/marks/teacher_marks_flow_page.h"
#include "shell/routes/marks_routes.h"
#include "shell/routes/teacher_workspace_routes.h"

void seftaRegisterMarksRoutes()
{
    SeftaRoutes::add(SeftaTeacherWorkspaceRoutes::marksFlow, [](const SeftaTeacherWorkspaceRoutes::ProfileArgs &a) -> QWidget * {
        return new TeacherMarksFlowPage(a.profile);
    });
    using namespace SeftaMarksRoutes;
    using Step = MarksFlowStepPage::Step;
    // Makes the page function for one step, since the four flow steps share a page class and
    // differ only in this value. The inner function copies the step because it is kept after this
    // one has returned.
    const auto step = [](Step which) {
        return [which](const MarksFlowArgs &a) -> QWidget * {
            return new MarksFlowStepPage(which, a.mode, a.schoolId, a.schoolName, a.gradeName, a.subjectName, a.assignments);
        };
    };
    SeftaRoutes::add(flowSchools, step(Step::Schools));
    SeftaRoutes::add(flowGrades, step(Step::Grades));
    SeftaRoutes::add(flowSubjects, step(Step::Subjects));
    SeftaRoutes::add(flowSections, step(Step::Sections));
    SeftaRoutes::add(examSheet, [](const MarksSheetArgs &a) -> QWidget * { return new TeacherExamBulkMarksPage(a); });
    // Quizzes and papers use the same page; the kind given here decides its texts and whether it
    // has a description field.
    SeftaRoutes::add(quizSheet, [](const MarksSheetArgs &a) -> QWidget * {
        return new PaperQuizMarksPage(PaperQuizSheet::Kind::Quiz, a);
    });
    SeftaRoutes::add(paperSheet, [](const MarksSheetArgs &a) -> QWidget * {
        return new PaperQuizMarksPage(PaperQuizSheet::Kind::Paper, a);
    });
    SeftaRoutes::add(SeftaTeacherWorkspaceRoutes::allMarksPdf, [](const SeftaTeacherWorkspaceRoutes::ProfileArgs &a) -> QWidget * {
        return new TeacherAllMarksPdfPage(a.profile);
    });
    SeftaRoutes::add(SeftaPdfRoutes::gradeRegister, [](const SeftaPdfRoutes::SchoolArgs &a) -> QWidget * {
        return new ManagerGradeRegisterPage(a.schoolId, a.schoolName);
    });
    SeftaRoutes::add(studentMarks, [](const StudentMarksArgs &a) -> QWidget * {
        return new StudentMarksPage(a.profile, a.subjectName, a.initialTab);
    });
}
