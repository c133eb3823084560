#pragma once

#include "shell/routes/school_args.h"
#include "shell/sefta_routes.h"

// School transport: pages of the transport area of a later version.
namespace SeftaTransportRoutes {

// The manager's transport hub of one school: the switch, contractors and drivers.
inline const SeftaPageRoute<SeftaSchoolArgs> managerTransport{"transport.manager", SeftaRouteStatus::ComingLater};

} // namespace SeftaTransportRoutes
