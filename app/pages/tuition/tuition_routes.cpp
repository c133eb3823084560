#include "pages/tuition/tuition_routes.h"

#include "pages/tuition/payment_schedule_page.h"
#include "pages/tuition/school_accounts_page.h"
#include "shell/routes/tuition_routes.h"

void seftaRegisterTuitionRoutes()
{
    SeftaRoutes::add(SeftaTuitionRoutes::schoolAccounts, [](const SeftaSchoolAccountsArgs &a) -> QWidget * { return new SchoolAccountsPage(a); });
    SeftaRoutes::add(SeftaTuitionRoutes::paymentSchedule,
                     [](const SeftaPaymentScheduleArgs &a) -> QWidget * { return new SeftaPaymentSchedulePage(a.schools); });
}
