/*
 * Ties two routes to their pages. The home is built from its context alone, so it reads through
 * its default sources; the register list receives its schools ready-made.
 */
#include "pages/founder_home/founder_home_routes.h"

#include "pages/founder_home/founder_home_page.h"
#include "shell/routes/home_routes.h"
#include "shell/routes/oversight_routes.h"

void seftaRegisterFounderHomeRoutes()
{
    SeftaRoutes::add(SeftaHomeRoutes::founder, [](const SeftaHomeContext &c) -> QWidget * { return new FounderHomePage(c); });
    SeftaRoutes::add(SeftaOversightRoutes::founderAccountingSchools, [](const SeftaFounderSchoolsArgs &a) -> QWidget * {
        return new FounderAccountingSchoolsPage(a.schools, a.founderKey);
    });
}
