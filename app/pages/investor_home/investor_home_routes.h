#pragma once

// Registers the investor home (the accounts department's tabbed workspace).
void seftaRegisterInvestorHomeRoutes();
