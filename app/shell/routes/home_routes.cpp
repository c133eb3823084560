/*
 * Finds a role's home page route by comparing route names, not through a separate role table.
 */
#include "shell/routes/home_routes.h"

const SeftaPageRoute<SeftaHomeContext> *SeftaHomeRoutes::forRole(const QString &role)
{
    // A home route missing from this list is never found.
    const SeftaPageRoute<SeftaHomeContext> *all[] = {&superAdmin, &investor, &founder,  &monitor,    &inquiry, &examCommittee,
                                                    &teacher,    &manager,  &student,  &contractor, &driver};
    // " teacher " becomes "home.teacher"; letter case still counts.
    const QString name = QStringLiteral("home.") + role.trimmed();
    for (const auto *route : all) {
        if (route->name() == name)
            return route;
    }
    // Unknown or empty roles end here, so callers must check for null.
    return nullptr;
}
