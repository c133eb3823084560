/*
 * Registers the owner's pages under their route keys, each with a factory that builds the page
 * from the route's arguments. Three of the routes share one argument type, of which the factories
 * use the schools.
 */
#include "pages/owner/owner_routes.h"

#include "pages/owner/owner_schools_pages.h"
#include "pages/owner/owner_summary_pages.h"
#include "shell/routes/tuition_routes.h"

void seftaRegisterOwnerRoutes()
{
    SeftaRoutes::add(SeftaOwnerRoutes::financialSummary,
                     [](const SeftaPaymentScheduleArgs &a) -> QWidget * { return new InvestorFinancialSummaryPage(a.schools); });
    SeftaRoutes::add(SeftaOwnerRoutes::studentsStats,
                     [](const SeftaPaymentScheduleArgs &a) -> QWidget * { return new InvestorStudentsStatsPage(a.schools); });
    SeftaRoutes::add(SeftaOwnerRoutes::schools,
                     [](const SeftaPaymentScheduleArgs &a) -> QWidget * { return new InvestorSchoolsPage(a.schools); });
    // The read-only flag comes from the opener and decides which buttons the student cards get.
    SeftaRoutes::add(SeftaOwnerRoutes::schoolStudents, [](const SeftaOwnerSchoolStudentsArgs &a) -> QWidget * {
        return new InvestorSchoolStudentsPage(a.schoolId, a.schoolName, a.readOnly);
    });
}
