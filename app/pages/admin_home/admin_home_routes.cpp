#include "pages/admin_home/admin_home_routes.h"

#include "pages/admin_home/system_admin_home_page.h"
#include "shell/routes/home_routes.h"

void seftaRegisterAdminHomeRoutes()
{
    SeftaRoutes::add(SeftaHomeRoutes::superAdmin, [](const SeftaHomeContext &c) -> QWidget * { return new SystemAdminHomePage(c); });
}
