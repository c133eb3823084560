/*
 * Ties each route of the administrator's account pages to a lambda that builds its page. A lambda
 * runs only when its route is opened, so registering constructs no widget. The pages are created
 * with no parent, so the caller of the lambda has to take ownership of what it returns.
 */
#include "pages/admin_accounts/admin_accounts_routes.h"

#include "pages/admin_accounts/add_user_page.h"
#include "pages/admin_accounts/founder_accounts_admin_page.h"
#include "pages/admin_accounts/inquiry_accounts_admin_page.h"
#include "pages/admin_accounts/investors_admin_page.h"
#include "pages/admin_accounts/link_manager_school_page.h"
#include "pages/admin_accounts/managers_admin_page.h"
#include "pages/admin_accounts/monitor_accounts_admin_page.h"
#include "pages/admin_accounts/system_broadcast_page.h"
#include "pages/admin_accounts/users_management_page.h"
#include "shell/routes/admin_routes.h"

void seftaRegisterAdminAccountsRoutes()
{
    using namespace SeftaAdminRoutes;
    SeftaRoutes::add(users, [](const SeftaNoArgs &) -> QWidget * { return new UsersManagementPage; });
    // One route serves both uses of the form: an empty userId opens it in add mode, a filled one
    // opens that account for editing.
    SeftaRoutes::add(userForm, [](const UserFormArgs &a) -> QWidget * { return new AddUserPage(a.userId); });
    SeftaRoutes::add(managers, [](const SeftaNoArgs &) -> QWidget * { return new ManagersAdminPage; });
    SeftaRoutes::add(monitors, [](const SeftaNoArgs &) -> QWidget * { return new MonitorAccountsAdminPage; });
    SeftaRoutes::add(founderAccountsAdmin, [](const SeftaNoArgs &) -> QWidget * { return new FounderAccountsAdminPage; });
    SeftaRoutes::add(inquiryAccountsAdmin, [](const SeftaNoArgs &) -> QWidget * { return new InquiryAccountsAdminPage; });
    SeftaRoutes::add(investorsAdmin, [](const SeftaNoArgs &) -> QWidget * { return new InvestorsAdminPage; });
    SeftaRoutes::add(systemBroadcast, [](const SeftaNoArgs &) -> QWidget * { return new SystemBroadcastPage; });
    // Shares the argument type of the user form, with userId naming the account whose school link
    // is edited.
    SeftaRoutes::add(linkManagerSchool, [](const UserFormArgs &a) -> QWidget * { return new LinkManagerSchoolPage(a.userId); });
}
