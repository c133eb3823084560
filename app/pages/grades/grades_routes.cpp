#include "pages/grades/grades_routes.h"

#include "pages/grades/grade_forms.h"
#include "pages/grades/grades_page.h"
#include "pages/grades/section_forms.h"
#include "pages/grades/sections_page.h"
#include "pages/grades/teacher_sections_pages.h"
#include "shell/routes/grades_routes.h"

void seftaRegisterGradesRoutes()
{
    using namespace SeftaGradeRoutes;
    SeftaRoutes::add(grades, [](const GradesArgs &a) -> QWidget * { return new GradesPage(a.schoolId, a.schoolName, a.managerMode); });
    SeftaRoutes::add(gradeContents, [](const GradeArgs &a) -> QWidget * {
        return new GradeContentsPage(a.schoolId, a.schoolName, a.gradeName, a.gradeId);
    });
    SeftaRoutes::add(gradeSubjects, [](const GradeArgs &a) -> QWidget * {
        return new GradeSubjectsPage(a.schoolId, a.schoolName, a.gradeName);
    });
    SeftaRoutes::add(addGrade, [](const SeftaSchoolArgs &a) -> QWidget * { return new AddGradePage(a.schoolId, a.schoolName); });
    SeftaRoutes::add(addSubject, [](const GradeArgs &a) -> QWidget * {
        return new AddSubjectPage(a.schoolId, a.schoolName, a.gradeName);
    });
    SeftaRoutes::add(editSubject, [](const EditSubjectArgs &a) -> QWidget * {
        return new EditSubjectPage(a.subjectId, a.gradeName, a.subject, a.position, a.row);
    });
    // With the manager flag off, a grade's sections are the teacher's assigned sections of it.
    SeftaRoutes::add(sections, [](const SectionsArgs &a) -> QWidget * {
        if (!a.managerMode)
            return new TeacherAssignedSectionsPage(a.gradeId, a.gradeName);
        return new SectionsPage(a.gradeId, a.gradeName, true);
    });
    SeftaRoutes::add(addSection, [](const AddSectionArgs &a) -> QWidget * {
        return new AddSectionPage(a.gradeId, a.gradeName, a.teacherId, a.managerMode);
    });
    SeftaRoutes::add(editSection, [](const EditSectionArgs &a) -> QWidget * { return new EditSectionPage(a.sectionId, a.name); });
    SeftaRoutes::add(teacherAssignedSections, [](const SectionsArgs &a) -> QWidget * {
        return new TeacherAssignedSectionsPage(a.gradeId, a.gradeName);
    });
    SeftaRoutes::add(teacherGradeSubjects, [](const TeacherGradeArgs &a) -> QWidget * {
        return new TeacherGradeSubjectsPage(a.schoolId, a.gradeName, a.assignments);
    });
    SeftaRoutes::add(teacherSubject, [](const TeacherSubjectArgs &a) -> QWidget * {
        return new TeacherSubjectPage(a.schoolId, a.gradeName, a.subjectName, a.assignments);
    });
    SeftaRoutes::add(teacherSectionStudents, [](const TeacherSectionArgs &a) -> QWidget * {
        return new TeacherSectionStudentsPage(a.gradeName, a.sectionName, a.subjectName, a.gradeId, a.sectionId, a.rosterId);
    });
}
