/*
 * Registers the factory that makes a ManagerHomePage from the home context for the manager route.
 */
#include "pages/manager_home/manager_home_routes.h"

#include "pages/manager_home/manager_home_page.h"
#include "shell/routes/home_routes.h"

void seftaRegisterManagerHomeRoutes()
{
    SeftaRoutes::add(SeftaHomeRoutes::manager, [](const SeftaHomeContext &c) -> QWidget * { return new ManagerHomePage(c); });
}
