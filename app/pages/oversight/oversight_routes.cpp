#include "pages/oversight/oversight_routes.h"

#include "pages/oversight/financial_oversight_pages.h"
#include "shell/routes/oversight_routes.h"

void seftaRegisterOversightRoutes()
{
    SeftaRoutes::add(SeftaOversightRoutes::founderFinancialSummary, [](const SeftaFounderSchoolsArgs &a) -> QWidget * {
        return new FounderFinancialSummaryPage(a.schools, a.founderKey);
    });
    SeftaRoutes::add(SeftaOversightRoutes::deletedPayments,
                     [](const SeftaSchoolsArgs &a) -> QWidget * { return new MonitorDeletedPaymentsPage(a.schoolIds); });
}
