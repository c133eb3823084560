/*
 * Keeps one map from role to page factory and builds a role's home page from it, with the
 * placeholder page as the fallback.
 */
#include "pages/home/role_home_registry.h"

#include "pages/home/role_workspace_placeholder_page.h"

#include <QHash>

namespace {
QHash<QString, SeftaRoleHomeRegistry::Factory> &factories()
{
    static QHash<QString, SeftaRoleHomeRegistry::Factory> map;
    return map;
}
} // namespace

void SeftaRoleHomeRegistry::setFactory(const QString &role, Factory factory)
{
    if (factory)
        factories().insert(role, std::move(factory));
    else
        factories().remove(role);
}

bool SeftaRoleHomeRegistry::hasFactory(const QString &role)
{
    return factories().contains(role);
}

QWidget *SeftaRoleHomeRegistry::create(const QString &role, const SeftaHomeContext &context)
{
    // A factory that returns null is treated like a missing one, so the caller gets a page either
    // way.
    if (const auto it = factories().constFind(role); it != factories().constEnd())
        if (QWidget *page = (*it)(context))
            return page;
    return new RoleWorkspacePlaceholderPage(role, context);
}
