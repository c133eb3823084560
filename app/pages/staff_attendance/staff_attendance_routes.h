#pragma once

// Registers the staff attendance pages: the reception register, the manager's teacher attendance and the monitor's
// summary.
void seftaRegisterStaffAttendanceRoutes();
