/*
 * Binds each route of the teaching plans to the code that builds its page. A route carries its own
 * argument type, and its factory unpacks those arguments into a constructor call, so this is where
 * a route's data is matched to what the page expects. The factories run only when a route is
 * opened or created; registering builds no page. Pages are made without a parent, so whoever
 * receives the pointer has to place it in a layout or otherwise take ownership.
 */
#include "pages/plans/plans_routes.h"

#include "pages/plans/committee_monthly_plans_page.h"
#include "pages/plans/committee_plan_views.h"
#include "pages/plans/committee_monthly_request_details_page.h"
#include "pages/plans/monitor_plans_page.h"
#include "pages/plans/plan_edit_review.h"
#include "pages/plans/plan_pdf_selection_page.h"
#include "pages/plans/school_plan_files_panel.h"
#include "pages/plans/teacher_committee_hub_page.h"
#include "pages/plans/teacher_plan_file_page.h"
#include "pages/plans/teacher_plan_pages.h"
#include "shell/routes/committee_routes.h"
#include "shell/routes/plans_routes.h"
#include "shell/routes/teacher_workspace_routes.h"

// Has to run before anything opens one of these routes, since the factories exist in the registry
// only after these calls. The lambdas capture nothing: whatever a page needs must travel in the
// argument struct, so a new constructor parameter usually means a new field there.
void seftaRegisterPlansRoutes()
{
    SeftaRoutes::add(SeftaCommitteeRoutes::monthlyPlans,
                     [](const SeftaCommitteeRoutes::CommitteeProfileArgs &a) -> QWidget * { return new CommitteeMonthlyPlansPage(a.profile); });
    SeftaRoutes::add(SeftaCommitteeRoutes::monthlyEditRequests, [](const SeftaNoArgs &) -> QWidget * { return new CommitteeMonthlyEditRequestsInboxPage; });
    SeftaRoutes::add(SeftaPlanRoutes::monthlyRequestDetails,
                     [](const SeftaPlanRoutes::MonthlyRequestArgs &a) -> QWidget * { return new CommitteeMonthlyRequestDetailsPage(a.request); });
    SeftaRoutes::add(SeftaTeacherWorkspaceRoutes::committeeHub,
                     [](const SeftaTeacherWorkspaceRoutes::ProfileArgs &a) -> QWidget * { return new TeacherCommitteeHubPage(a.profile); });
    SeftaRoutes::add(SeftaPlanRoutes::teacherMonthlyRequests, [](const SeftaPlanRoutes::TeacherSchoolArgs &a) -> QWidget * {
        return new TeacherMonthlyRequestsPage(a.profile, a.schoolId, a.schoolName, a.assignments);
    });
    SeftaRoutes::add(SeftaPlanRoutes::teacherMonthlyBatch, [](const SeftaPlanRoutes::TeacherSchoolArgs &a) -> QWidget * {
        // Shares TeacherSchoolArgs with the other teacher pages but hands over requestId where
        // they hand over schoolId. Both sit in the second constructor place, so swapping them
        // would not be caught by a type check if both are strings.
        return new TeacherMonthlyBatchPage(a.profile, a.requestId, a.schoolName, a.assignments);
    });
    SeftaRoutes::add(SeftaPlanRoutes::teacherPlansMenu, [](const SeftaPlanRoutes::TeacherSchoolArgs &a) -> QWidget * {
        return new TeacherPlansMenuPage(a.profile, a.schoolId, a.schoolName, a.assignments);
    });
    SeftaRoutes::add(SeftaPlanRoutes::teacherAnnualPlans, [](const SeftaPlanRoutes::TeacherSchoolArgs &a) -> QWidget * {
        return new TeacherAnnualPlansPage(a.profile, a.schoolId, a.schoolName, a.assignments);
    });
    SeftaRoutes::add(SeftaPlanRoutes::teacherDailyPlan, [](const SeftaPlanRoutes::TeacherSchoolArgs &a) -> QWidget * {
        return new TeacherDailyPlanPage(a.profile, a.schoolId, a.schoolName, a.assignments);
    });
    SeftaRoutes::add(SeftaCommitteeRoutes::annualPlans, [](const SeftaSchoolsArgs &a) -> QWidget * { return new CommitteeAnnualPlansPage(a.schoolIds); });
    SeftaRoutes::add(SeftaCommitteeRoutes::dailyPlans,
                     [](const SeftaCommitteeRoutes::CommitteeProfileArgs &a) -> QWidget * { return new CommitteeDailyPlansPage(a.profile); });
    SeftaRoutes::add(SeftaCommitteeRoutes::plansAnalysis, [](const SeftaCommitteeRoutes::CommitteeSchoolsTitleArgs &a) -> QWidget * {
        return new ExamCommitteeAnalysisPage(a.schoolIds, a.title);
    });
    SeftaRoutes::add(SeftaPlanRoutes::monitorPlans, [](const SeftaSchoolsArgs &a) -> QWidget * { return new MonitorPlansPage(a.schoolIds); });
    SeftaRoutes::add(SeftaPlanRoutes::monitorDailyPlans, [](const SeftaSchoolsArgs &a) -> QWidget * { return new MonitorDailyPlansPage(a.schoolIds); });
    SeftaRoutes::add(SeftaPlanRoutes::monitorStoredPlans, [](const SeftaPlanRoutes::MonitorStoredPlansArgs &a) -> QWidget * {
        // One page serves both kinds of stored plans; the monthly flag is passed through unchanged
        // to choose between them.
        return new MonitorStoredPlansPage(a.schoolIds, a.monthly);
    });
    SeftaRoutes::add(SeftaPlanRoutes::teacherPlanFile,
                     [](const SeftaPlanRoutes::PlanFileArgs &a) -> QWidget * { return new TeacherPlanFilePage(a.schoolIds, a.planType); });
    SeftaRoutes::add(SeftaPlanRoutes::pdfSelection, [](const SeftaPlanRoutes::PlanPdfSelectionArgs &a) -> QWidget * {
        // The route carries a plain flag, turned into the page's mode here: monthly true gives
        // Monthly, false gives Annual. The request id is passed in both cases.
        return new CommitteePlanPdfSelectionPage(a.monthly ? CommitteePlanPdfMode::Monthly : CommitteePlanPdfMode::Annual, a.schoolIds, a.requestId,
                                                 a.title);
    });
    SeftaRoutes::add(SeftaPlanRoutes::schoolPlanFiles, [](const SeftaPlanRoutes::SchoolPlanFilesArgs &a) -> QWidget * {
        return new SchoolPlanFilesPanel(a.schoolId, a.schoolName, a.planType);
    });
}
