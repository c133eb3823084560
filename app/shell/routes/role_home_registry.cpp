#include "shell/routes/role_home_registry.h"

bool SeftaRoleHomeRegistry::hasHome(const QString &role)
{
    const auto *route = SeftaHomeRoutes::forRole(role);
    return route && SeftaRoutes::isRegistered(route->name());
}

QWidget *SeftaRoleHomeRegistry::create(const QString &role, const SeftaHomeContext &context)
{
    if (hasHome(role))
        return SeftaRoutes::create(*SeftaHomeRoutes::forRole(role), context);
    return SeftaRoutes::create(SeftaHomeRoutes::placeholder, {role, context});
}
