/*
 * Binds four routes to the pages that show students. Each lambda unpacks the route's typed
 * arguments into a constructor call and returns the new page without giving it a parent, so the
 * caller of the lambda has to take it over.
 */
#include "pages/students/students_routes.h"

#include "pages/students/manager_all_students_page.h"
#include "pages/students/manager_students_manage_page.h"
#include "pages/students/student_details_page.h"
#include "pages/students/students_page.h"
#include "shell/routes/grades_routes.h"
#include "shell/routes/student_routes.h"

void seftaRegisterStudentsRoutes()
{
    using namespace SeftaStudentRoutes;
    SeftaRoutes::add(allStudents, [](const SchoolsArgs &a) -> QWidget * { return new ManagerAllStudentsPage(a.schoolIds); });
    SeftaRoutes::add(sectionStudents, [](const SectionArgs &a) -> QWidget * {
        return new StudentsPage(a.sectionId, a.rosterSectionId, a.title);
    });
    SeftaRoutes::add(studentHub, [](const SectionStudentArgs &a) -> QWidget * {
        return new StudentDetailsPage(a.studentId, a.studentName, a.sectionId, a.subjectName);
    });
    // The roster of a section the grades pages open.
    SeftaRoutes::add(SeftaGradeRoutes::sectionRoster, [](const SeftaGradeRoutes::SectionRosterArgs &a) -> QWidget * {
        // The constructor takes the title before the section, so keep this order when the
        // arguments change.
        return new ManagerStudentsManagePage(a.sectionId, a.title, a.section);
    });
}
