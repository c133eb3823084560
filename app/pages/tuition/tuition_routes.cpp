#include "pages/tuition/tuition_routes.h"

#include "pages/shell/push_tap_routing.h"
#include "pages/tuition/daily_summary_page.h"
#include "pages/tuition/day_register_page.h"
#include "pages/tuition/payment_schedule_page.h"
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
    SeftaRoutes::add(SeftaStudentAppRoutes::payments,
                     [](const SeftaStudentAppRoutes::ProfileArgs &a) -> QWidget * { return new StudentPaymentsPage(a.profile); });
    // A tapped payment push opens the student's own payments.
    SeftaPushTargets::setFactory(QStringLiteral("StudentPaymentsPage"), [](const QJsonObject &arguments) -> QWidget * {
        return new StudentPaymentsPage(arguments.value(QStringLiteral("profile")).toObject());
    });
}
