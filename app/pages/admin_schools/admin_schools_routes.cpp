#include "pages/admin_schools/admin_schools_routes.h"

#include "pages/admin_schools/add_school_page.h"
#include "pages/admin_schools/linked_schools_management_page.h"
#include "pages/admin_schools/schools_admin_page.h"
#include "pages/admin_schools/schools_page.h"
#include "pages/admin_schools/students_statistics_page.h"
#include "shell/routes/admin_routes.h"

void seftaRegisterAdminSchoolsRoutes()
{
    using namespace SeftaAdminRoutes;
    SeftaRoutes::add(schoolsAdmin, [](const SeftaNoArgs &) -> QWidget * { return new SchoolsAdminPage; });
    SeftaRoutes::add(schools, [](const SchoolsPageArgs &a) -> QWidget * { return new SchoolsPage(a.profile); });
    SeftaRoutes::add(schoolForm, [](const SchoolFormArgs &a) -> QWidget * { return new AddSchoolPage(a); });
    SeftaRoutes::add(linkedSchools, [](const SeftaSchoolArgs &a) -> QWidget * {
        return new LinkedSchoolsManagementPage(a.schoolId, a.schoolName);
    });
    SeftaRoutes::add(studentsStatistics, [](const SeftaNoArgs &) -> QWidget * { return new StudentsStatisticsPage; });
}
