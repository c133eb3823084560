#include "pages/oversight/oversight_routes.h"

#include "pages/oversight/financial_oversight_pages.h"
#include "pages/oversight/success_rates_page.h"
#include "shell/routes/oversight_routes.h"

void seftaRegisterOversightRoutes()
{
    SeftaRoutes::add(SeftaOversightRoutes::founderFinancialSummary, [](const SeftaFounderSchoolsArgs &a) -> QWidget * {
        return new FounderFinancialSummaryPage(a.schools, a.founderKey);
    });
    SeftaRoutes::add(SeftaOversightRoutes::deletedPayments,
                     [](const SeftaSchoolsArgs &a) -> QWidget * { return new MonitorDeletedPaymentsPage(a.schoolIds); });
    SeftaRoutes::add(SeftaOversightRoutes::successRates,
                     [](const SeftaSchoolsArgs &a) -> QWidget * { return new InvestorSuccessRatesPage(a.schoolIds); });
}
