/*
 * Binds the inquiry route to a factory that builds an InquiryHomePage from the home context.
 */
#include "pages/inquiry_home/inquiry_home_routes.h"

#include "pages/inquiry_home/inquiry_home_page.h"
#include "shell/routes/home_routes.h"

void seftaRegisterInquiryHomeRoutes()
{
    SeftaRoutes::add(SeftaHomeRoutes::inquiry, [](const SeftaHomeContext &c) -> QWidget * { return new InquiryHomePage(c); });
}
