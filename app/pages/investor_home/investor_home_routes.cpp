/*
 * Adds a factory to the route table that builds a new InvestorHomePage from the context given.
 */
#include "pages/investor_home/investor_home_routes.h"

#include "pages/investor_home/investor_home_page.h"
#include "shell/routes/home_routes.h"

void seftaRegisterInvestorHomeRoutes()
{
    SeftaRoutes::add(SeftaHomeRoutes::investor, [](const SeftaHomeContext &c) -> QWidget * { return new InvestorHomePage(c); });
}
