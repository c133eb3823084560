#pragma once

#include "shell/routes/school_args.h"
#include "shell/sefta_routes.h"

// Teaching plans: pages of the plans area of a later version.
namespace SeftaPlanRoutes {

// The monitor's daily, monthly and annual plans of the given schools, for review and printing.
inline const SeftaPageRoute<SeftaSchoolsArgs> monitorPlans{"plans.monitor", SeftaRouteStatus::ComingLater};

} // namespace SeftaPlanRoutes
