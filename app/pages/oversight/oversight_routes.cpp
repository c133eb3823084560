/*
 * Fills the route registry with the oversight pages. Each registration pairs a route key with a
 * factory that turns the route's argument struct into a new widget, so a page exists once its
 * route is opened and not before. The factories capture nothing: what a page knows about its
 * viewer and schools comes from the arguments. The grade change log is registered under two keys
 * that differ in what the viewer may do.
 */
#include "pages/oversight/oversight_routes.h"

#include "pages/oversight/financial_oversight_pages.h"
#include "pages/oversight/grade_changes_page.h"
#include "pages/oversight/success_rates_page.h"
#include "pages/oversight/teachers_info_page.h"
#include "shell/routes/committee_routes.h"
#include "shell/routes/marks_routes.h"
#include "shell/routes/oversight_routes.h"
#include "shell/routes/student_routes.h"

void seftaRegisterOversightRoutes()
{
    SeftaRoutes::add(SeftaOversightRoutes::founderFinancialSummary, [](const SeftaFounderSchoolsArgs &a) -> QWidget * {
        return new FounderFinancialSummaryPage(a.schools, a.founderKey);
    });
    SeftaRoutes::add(SeftaOversightRoutes::deletedPayments,
                     [](const SeftaSchoolsArgs &a) -> QWidget * { return new MonitorDeletedPaymentsPage(a.schoolIds); });
    SeftaRoutes::add(SeftaOversightRoutes::successRates,
                     [](const SeftaSchoolsArgs &a) -> QWidget * { return new InvestorSuccessRatesPage(a.schoolIds); });
    // The committee's home and the monitor's teacher performance page: the teachers with their subjects.
    SeftaRoutes::add(SeftaCommitteeRoutes::teachersInfo,
                     [](const SeftaSchoolsArgs &a) -> QWidget * { return new InvestorTeachersPage(a.schoolIds); });
    // The viewer's id and the right to edit marks travel with the arguments, so the opener decides
    // both and the factory adds no check.
    SeftaRoutes::add(SeftaMarksRoutes::supervisorGradeChanges, [](const SeftaMarksRoutes::GradeChangesArgs &a) -> QWidget * {
        return new MonitorGradeChangesPage(a.schoolIds, a.viewerId, a.canEditMarks);
    });
    SeftaRoutes::add(SeftaMarksRoutes::gradeChangesBadge, [](const SeftaMarksRoutes::GradeChangesBadgeArgs &a) -> QWidget * {
        return new MonitorGradeChangesBadge(a.schoolIds, a.viewerId, a.onUnseenCount);
    });
    // The managers' register opens the log to read it only: no viewer, nothing marked.
    SeftaRoutes::add(SeftaStudentRoutes::gradeChanges, [](const SeftaStudentRoutes::SchoolsArgs &a) -> QWidget * {
        return new MonitorGradeChangesPage(a.schoolIds, QString(), false);
    });
}
