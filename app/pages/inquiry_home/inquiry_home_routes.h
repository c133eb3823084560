#pragma once

// Registers the reception home.
void seftaRegisterInquiryHomeRoutes();
