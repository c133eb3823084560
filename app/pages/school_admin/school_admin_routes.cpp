#include "pages/school_admin/school_admin_routes.h"

#include "pages/school_admin/manager_administration_page.h"
#include "shell/routes/school_routes.h"

void seftaRegisterSchoolAdminRoutes()
{
    SeftaRoutes::add(SeftaSchoolRoutes::administration, [](const SeftaSchoolArgs &a) -> QWidget * {
        return new ManagerAdministrationPage(a.schoolId, a.schoolName);
    });
}
