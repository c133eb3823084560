#include "pages/auth/auth_routes.h"

#include "pages/auth/login_page.h"
#include "shell/routes/auth_routes.h"

void seftaRegisterAuthRoutes()
{
    using namespace SeftaAuthRoutes;
    SeftaRoutes::add(addAccount, [](const AddAccountArgs &a) -> QWidget * {
        LoginPage::Options options;
        options.addAccount = true;
        options.roles = a.roles;
        return new LoginPage(options);
    });
}
