#include "pages/admin_accounts/admin_accounts_routes.h"

#include "pages/admin_accounts/add_user_page.h"
#include "pages/admin_accounts/users_management_page.h"
#include "shell/routes/admin_routes.h"

void seftaRegisterAdminAccountsRoutes()
{
    using namespace SeftaAdminRoutes;
    SeftaRoutes::add(users, [](const SeftaNoArgs &) -> QWidget * { return new UsersManagementPage; });
    SeftaRoutes::add(userForm, [](const UserFormArgs &a) -> QWidget * { return new AddUserPage(a.userId); });
}
