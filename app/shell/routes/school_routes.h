#pragma once

#include "shell/routes/school_args.h"
#include "shell/sefta_routes.h"

// The school's administration and its settings: pages of the school administration area of a later version.
namespace SeftaSchoolRoutes {

// The row of links to the school's outside features, for the given schools as a role sees them.
struct FeatureLinksArgs
{
    QStringList schoolIds;
    QString role;
};

// The manager's administration of one school (school data, distinguished students, services).
inline const SeftaPageRoute<SeftaSchoolArgs> administration{"school.administration"};
// The school's board of distinguished students (photos, averages, years).
inline const SeftaPageRoute<SeftaSchoolArgs> distinguishedStudents{"school.distinguishedStudents", SeftaRouteStatus::ComingLater};
// Not a page: a strip a home embeds above its header once it is registered.
inline const SeftaPageRoute<FeatureLinksArgs> featureLinks{"school.featureLinks", SeftaRouteStatus::ComingLater};

} // namespace SeftaSchoolRoutes
