/*
 * Binds the placeholder route to a factory that builds a RoleWorkspacePlaceholderPage from the
 * route's role and context.
 */
#include "pages/home/home_routes.h"

#include "pages/home/role_workspace_placeholder_page.h"
#include "shell/routes/home_routes.h"

void seftaRegisterHomeRoutes()
{
    SeftaRoutes::add(SeftaHomeRoutes::placeholder, [](const SeftaHomeRoutes::PlaceholderArgs &a) -> QWidget * {
        return new RoleWorkspacePlaceholderPage(a.role, a.context);
    });
}
