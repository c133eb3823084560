/*
 * Ties four student routes to the pages they open. A route stores a factory that makes a new page
 * from the arguments given at opening time, with no parent passed, so nothing is built while
 * seftaRegisterStudentReportsRoutes runs; the two level routes differ only in the page class.
 */
#include "pages/student_reports/student_reports_routes.h"

#include "pages/student_reports/manager_student_details_page.h"
#include "pages/student_reports/student_full_report_page.h"
#include "pages/student_reports/student_level_pages.h"
#include "shell/routes/student_routes.h"

void seftaRegisterStudentReportsRoutes()
{
    using namespace SeftaStudentRoutes;
    SeftaRoutes::add(managerStudentDetails, [](const StudentArgs &a) -> QWidget * {
        return new ManagerStudentDetailsPage(a.studentId, a.studentName);
    });
    SeftaRoutes::add(fullReport, [](const StudentArgs &a) -> QWidget * {
        return new StudentFullReportPage(a.studentId, a.studentName);
    });
    SeftaRoutes::add(managerLevels, [](const SchoolsArgs &a) -> QWidget * { return new ManagerStudentLevelPage(a.schoolIds); });
    SeftaRoutes::add(monitorLevels, [](const SchoolsArgs &a) -> QWidget * { return new MonitorStudentLevelPage(a.schoolIds); });
}
