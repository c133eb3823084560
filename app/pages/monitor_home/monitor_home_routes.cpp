/*
 * Binds the monitor home route to a factory that builds a MonitorHomePage from the context.
 */
#include "pages/monitor_home/monitor_home_routes.h"

#include "pages/monitor_home/monitor_home_page.h"
#include "shell/routes/home_routes.h"

void seftaRegisterMonitorHomeRoutes()
{
    SeftaRoutes::add(SeftaHomeRoutes::monitor, [](const SeftaHomeContext &c) -> QWidget * { return new MonitorHomePage(c); });
}
