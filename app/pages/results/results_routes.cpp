/*
 * Ties the results routes to their pages: each lambda turns a route's typed arguments into a new
 * page without a parent. Two routes lead to the same grades page, one with the scope it receives
 * and one with a scope built for a single school, while the third opens the marks editor.
 */
#include "pages/results/results_routes.h"

#include "pages/results/committee_marks_editor_page.h"
#include "pages/results/exam_committee_student_grades_page.h"
#include "shell/routes/pdf_routes.h"
#include "shell/routes/results_routes.h"

#include <QJsonArray>

void seftaRegisterResultsRoutes()
{
    SeftaRoutes::add(SeftaResultRoutes::studentGrades, [](const SeftaResultRoutes::StudentGradesArgs &a) -> QWidget * {
        return new ExamCommitteeStudentGradesPage(a.scope, a.readOnly, a.title);
    });
    // The manager's PDF centre: the school's results, read-only.
    SeftaRoutes::add(SeftaPdfRoutes::studentResults, [](const SeftaPdfRoutes::SchoolArgs &a) -> QWidget * {
        // The school is given both as a single value and as a one-element array, so either key
        // finds it.
        const QJsonObject scope{{QStringLiteral("schoolId"), a.schoolId},
                                {QStringLiteral("schoolIds"), QJsonArray{a.schoolId}},
                                {QStringLiteral("schoolName"), a.schoolName},
                                {QStringLiteral("schoolNames"), QJsonArray{a.schoolName}}};
        return new ExamCommitteeStudentGradesPage(scope, true, QStringLiteral("نتائج الطلاب"));
    });
    // The grade change log's action: the committee corrects marks, the other supervisors only view them.
    SeftaRoutes::add(SeftaResultRoutes::committeeMarksEditor, [](const SeftaResultRoutes::CommitteeMarksEditorArgs &a) -> QWidget * {
        return new CommitteeMarksEditorPage(a.schoolIds, a.readOnly);
    });
}
