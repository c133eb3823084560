#include "pages/school_admin/school_admin_routes.h"

#include "pages/school_admin/manager_administration_page.h"
#include "pages/school_admin/manager_subjects_activity_page.h"
#include "shell/routes/school_routes.h"
#include "shell/routes/statistics_routes.h"

void seftaRegisterSchoolAdminRoutes()
{
    SeftaRoutes::add(SeftaSchoolRoutes::administration, [](const SeftaSchoolArgs &a) -> QWidget * {
        return new ManagerAdministrationPage(a.schoolId, a.schoolName);
    });
    SeftaRoutes::add(SeftaStatisticsRoutes::subjectsActivity,
                     [](const SeftaSchoolsArgs &a) -> QWidget * { return new ManagerSubjectsActivityPage(a.schoolIds); });
}
