#include "pages/updates/updates_routes.h"

#include "pages/updates/sefta_mobile_update_page.h"
#include "pages/updates/system_update_management_page.h"
#include "shell/routes/admin_routes.h"

void seftaRegisterUpdatesRoutes()
{
    SeftaRoutes::add(SeftaAdminRoutes::releasePublishing, [](const SeftaNoArgs &) -> QWidget * { return new SystemUpdateManagementPage; });
    SeftaRoutes::add(SeftaAdminRoutes::mobileUpdateNotice, [](const SeftaNoArgs &) -> QWidget * { return new SeftaMobileUpdatePage; });
}
