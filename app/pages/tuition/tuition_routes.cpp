/*
 * Ties the tuition route names to the pages they open, so a page can be reached by its route and
 * argument type without its header. One call to the function adds all the routes; each factory
 * builds a new page from the arguments the route was given.
 */
#include "pages/tuition/tuition_routes.h"

#include "pages/tuition/daily_summary_page.h"
#include "pages/tuition/day_register_page.h"
#include "pages/tuition/payment_history_page.h"
#include "pages/tuition/payment_schedule_page.h"
#include "pages/tuition/refund_registry_page.h"
#include "pages/tuition/school_accounts_page.h"
#include "pages/tuition/student_payments_page.h"
#include "shell/routes/student_app_routes.h"
#include "shell/routes/tuition_routes.h"

void seftaRegisterTuitionRoutes()
{
    SeftaRoutes::add(SeftaTuitionRoutes::schoolAccounts, [](const SeftaSchoolAccountsArgs &a) -> QWidget * { return new SchoolAccountsPage(a); });
    SeftaRoutes::add(SeftaTuitionRoutes::paymentSchedule,
                     [](const SeftaPaymentScheduleArgs &a) -> QWidget * { return new SeftaPaymentSchedulePage(a.schools); });
    SeftaRoutes::add(SeftaTuitionRoutes::dailyAccountant,
                     [](const SeftaDailyAccountantArgs &a) -> QWidget * { return new SeftaDailyAccountantPage(a); });
    SeftaRoutes::add(SeftaTuitionRoutes::dailySummary, [](const SeftaDailySummaryArgs &a) -> QWidget * { return new SeftaDailySummaryPage(a); });
    // This route belongs to the student app's set. The page gets no sources and therefore reads
    // through its default loaders.
    SeftaRoutes::add(SeftaStudentAppRoutes::payments,
                     [](const SeftaStudentAppRoutes::ProfileArgs &a) -> QWidget * { return new StudentPaymentsPage(a.profile); });
    SeftaRoutes::add(SeftaTuitionRoutes::paymentHistory, [](const SeftaTuitionStudentArgs &a) -> QWidget * { return new StudentPaymentHistoryPage(a); });
    // Opens the same page as refundRegistryOf below, but starts from whole school objects: the ids
    // are picked out in order, and the title and the last flag are fixed here instead of coming
    // from the caller. A school without a text _documentId still adds an empty id.
    SeftaRoutes::add(SeftaTuitionRoutes::refundRegistry, [](const SeftaPaymentScheduleArgs &a) -> QWidget * {
        QStringList ids;
        for (const QJsonObject &school : a.schools)
            ids << school.value(QLatin1String("_documentId")).toString();
        return new RefundRegistryPage(ids, QStringLiteral("المبالغ المسترجعة للطلاب"), true);
    });
    SeftaRoutes::add(SeftaTuitionRoutes::refundRegistryOf,
                     [](const SeftaRefundRegistryArgs &a) -> QWidget * { return new RefundRegistryPage(a.schoolIds, a.title, a.canClearBenefit); });
    SeftaRoutes::add(SeftaTuitionRoutes::refundSchools,
                     [](const SeftaRefundRegistryArgs &a) -> QWidget * { return new MonitorRefundSchoolsPage(a.schoolIds); });
}
