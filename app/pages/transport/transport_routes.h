#pragma once

// Registers the school transport pages: the contractor's and the driver's homes and the contractor's pages.
void seftaRegisterTransportRoutes();
