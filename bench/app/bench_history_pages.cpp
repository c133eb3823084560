// The supervisors' pages whose answer is small beside a school's history, signed in as a monitor of two schools
// against the real rules, measured side by side in one run (rounds interleaved, the order alternating, every page
// opened cold: no stream left over from the round before). The schools are alike today; one has a history of
// 1x behind it, the other of 10x (refunds, deleted payments, mark changes, the accounts of former students):
//  - refund tile: a home's refund count and sum (RefundCountBadge), until it shows the school's figures;
//  - refunds per school: the monitor's school card (MonitorRefundSchoolsPage), until it shows the figures;
//  - deleted payments: the log (MonitorDeletedPaymentsPage), until its newest records are on screen;
//  - mark changes: the log (MonitorGradeChangesPage, read only), until its newest changes are on screen;
//  - mark changes badge: a home's unread count (MonitorGradeChangesBadge), until it shows the count, for a viewer who
//    saw the log a day ago and for one who never opened it, against the former badge (the school's whole log
//    streamed and counted on this computer);
//  - student level: the monitor's browser (MonitorStudentLevelPage), from opening it through choosing a grade and
//    a section of 40 until every student's last-seen line is shown (and the section's accounts were asked for).
// Each figure is the median time (the quick pages opened several times a round); the goal is the same cost whatever
// the history holds: 10x within 1.25x of 1x.
// Usage: bench_history_pages [rounds]

#include "app_test_support.h"
#include "pages/oversight/financial_oversight_pages.h"
#include "pages/oversight/grade_changes_page.h"
#include "pages/student_reports/student_level_pages.h"
#include "pages/tuition/refund_registry_page.h"
#include "platform/preferences_store.h"
#include "services/backend/backend_client.h"
#include "services/documents/sefta_document_store.h"
#include "services/oversight/grade_change_audit.h"
#include "pg/pg_connection.h"
#include "shell/sefta_app_navigator.h"
#include "test_backend.h"
#include "widgets/common/sefta_state_view.h"
#include "../support/bench_measure.h"
#include "../support/bench_session.h"
#include "../support/timed_application.h"

#include <QJsonArray>

#include <cstdio>
#include <functional>

using namespace apptest;

using bench::median;
using bench::msSince;
using bench::TimedApplication;

namespace {

constexpr int kStudents = 400;       // today's students of each school, 40 to a section
constexpr int kRefunds = 2000;       // the history at 1x
constexpr int kDeletions = 1000;
constexpr int kChanges = 5000;
constexpr int kFormerAccounts = 400;

// One school's records: today's students and their accounts, and `history` times the 1x history.
void seed(sefta::pg::PgConnection &db, const QString &school, int history)
{
    const QByteArray s = school.toUtf8();
    db.exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data) VALUES ('schools/' || $1, 'schools', $1, "
            "jsonb_build_object('name', 'مدرسة ' || $1))",
            {s});
    db.exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data) "
            "SELECT 'students/' || $1 || '-st-' || i, 'students', $1 || '-st-' || i, "
            "  jsonb_build_object('schoolId', $1::text, 'fullName', 'طالب ' || i, 'gradeName', 'الأول', 'sectionId', $1 || '-sec-' || (i % 10), "
            "    'sectionName', 'شعبة ' || (i % 10), "
            "    'lastSeenAt', to_char(now() - make_interval(hours => i % 200), 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"')) "
            "FROM generate_series(1, $2::int) i",
            {s, QByteArray::number(kStudents)});
    // Today's accounts name their student; the former students' accounts stay behind with the history.
    db.exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data) "
            "SELECT 'users/' || $1 || '-acct-' || i, 'users', $1 || '-acct-' || i, "
            "  jsonb_build_object('role', 'student', 'schoolId', $1::text, 'studentId', $1 || '-st-' || i, "
            "    'lastSeenAt', to_char(now() - make_interval(hours => i % 200), 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"')) "
            "FROM generate_series(1, $2::int) i",
            {s, QByteArray::number(kStudents)});
    db.exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data) "
            "SELECT 'users/' || $1 || '-former-' || i, 'users', $1 || '-former-' || i, "
            "  jsonb_build_object('role', 'student', 'schoolId', $1::text, 'studentId', $1 || '-gone-' || i, 'username', 'former' || i || $1) "
            "FROM generate_series(1, $2::int) i",
            {s, QByteArray::number(kFormerAccounts * history)});
    db.exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data, created_at) "
            "SELECT 'tuition_payment_refunds/' || $1 || '-r-' || i, 'tuition_payment_refunds', $1 || '-r-' || i, "
            "  jsonb_build_object('schoolId', $1::text, 'studentId', $1 || '-st-' || (i % 400), 'amount', 50000 + (i % 7) * 1000, "
            "    'benefitAmount', 0, 'benefitCleared', true, 'refundedByName', 'سعاد'), now() - make_interval(hours => i) "
            "FROM generate_series(1, $2::int) i",
            {s, QByteArray::number(kRefunds * history)});
    db.exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data, created_at) "
            "SELECT 'tuition_payment_deletions/' || $1 || '-d-' || i, 'tuition_payment_deletions', $1 || '-d-' || i, "
            "  jsonb_build_object('schoolId', $1::text, 'schoolName', 'مدرسة النور', 'studentName', 'طالب ' || i, 'amount', 25000, "
            "    'gradeName', 'الأول', 'sectionName', 'أ', 'description', 'دفعة مكررة', 'deletedByName', 'سعاد', "
            "    'deletedAt', to_char(now() - make_interval(hours => i), 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"')), now() - make_interval(hours => i) "
            "FROM generate_series(1, $2::int) i",
            {s, QByteArray::number(kDeletions * history)});
    db.exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data, created_at) "
            "SELECT 'grade_change_logs/' || $1 || '-g-' || i, 'grade_change_logs', $1 || '-g-' || i, "
            "  jsonb_build_object('schoolId', $1::text, 'schoolName', 'مدرسة النور', 'studentName', 'طالب ' || i, 'gradeName', 'الأول', "
            "    'sectionName', 'أ', 'subjectName', 'العلوم', 'teacherName', 'سعاد', 'markLabel', 'الشهر الأول', 'oldValue', 60, "
            "    'newValue', 75, 'operation', 'تعديل', "
            "    'changedAt', to_char(now() - make_interval(mins => i * 10), 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"')), now() - make_interval(mins => i * 10) "
            "FROM generate_series(1, $2::int) i",
            {s, QByteArray::number(kChanges * history)});
}

using Measure = std::function<double(SeftaAppNavigator &, const QString &school)>;

struct MeasuredPage {
    const char *name;
    Measure measure;
    int openings;   // per school and round: the quick ones more often, their median steadier on a busy machine
    int rounds = 0; // the measured rounds it takes part in (0: all): the former paths, which read the whole history, fewer
};

// The rounds the former badge (the whole log streamed) is measured in: at 10x one reading takes minutes on a loaded
// machine, so all of them would hold the run for hours.
constexpr int kFormerRounds = 2;
// How long one opening may take: the former badge at 10x reads 50,000 changes.
constexpr int kOpeningMs = 60000;
constexpr int kFormerOpeningMs = 600000;

double refundTile(SeftaAppNavigator &, const QString &school)
{
    QObject owner;
    int shown = 0;
    QElapsedTimer t;
    t.start();
    new RefundCountBadge({school}, [&shown](int count, double) { shown = count; }, &owner);
    waitUntil([&] { return shown > 0; }, 60000);
    return shown > 0 ? msSince(t) : -1;
}

double refundSchools(SeftaAppNavigator &nav, const QString &school)
{
    QElapsedTimer t;
    t.start();
    auto *page = new MonitorRefundSchoolsPage({school});
    nav.push(page);
    const bool ok = waitUntil([&] {
        const auto cards = page->cardTexts();
        return !cards.isEmpty() && cards.first().second.contains(QStringLiteral("عملية"));
    }, 60000);
    const double ms = msSince(t);
    nav.pop();
    return ok ? ms : -1;
}

// A log page made at the start of the clock, until its newest records are on screen and painted.
template <typename Page>
double logShown(SeftaAppNavigator &nav, const std::function<Page *()> &make)
{
    QElapsedTimer t;
    t.start();
    Page *page = make();
    nav.push(page);
    const bool ok = waitUntil([&] { return page->stateView()->state() == SeftaStateView::State::Content; }, 60000);
    page->repaint();
    const double ms = msSince(t);
    nav.pop();
    return ok ? ms : -1;
}

double deletedPayments(SeftaAppNavigator &nav, const QString &school)
{
    return logShown<MonitorDeletedPaymentsPage>(nav, [&] { return new MonitorDeletedPaymentsPage({school}); });
}

double gradeChanges(SeftaAppNavigator &nav, const QString &school)
{
    return logShown<MonitorGradeChangesPage>(nav, [&] { return new MonitorGradeChangesPage({school}, QString(), false); });
}

// The viewer of the badges, and the last-seen marker each badge measure starts from: a day ago (a supervisor who
// reads the log) or none (never opened; every change of the school is unread).
QString gBadgeViewer;

QDateTime markBadgeViewer(bool seenYesterday)
{
    PreferencesStore &store = SeftaBackend::preferences();
    const QDateTime since = QDateTime::currentDateTimeUtc().addDays(-1);
    if (seenYesterday)
        store.setValue(GradeChangeAudit::seenKey(gBadgeViewer), since.toString(Qt::ISODateWithMs));
    else
        store.remove(GradeChangeAudit::seenKey(gBadgeViewer));
    return seenYesterday ? since : GradeChangeAudit::epoch();
}

// The badge as the homes make it, until it reports a count.
double gradeBadge(const QString &school, bool seenYesterday)
{
    markBadgeViewer(seenYesterday);
    int shown = 0;
    QElapsedTimer t;
    t.start();
    MonitorGradeChangesBadge badge({school}, gBadgeViewer, [&shown](int count) { shown = count; });
    waitUntil([&] { return shown > 0; }, kOpeningMs);
    return shown > 0 ? msSince(t) : -1;
}

// The former badge: the school's whole log streamed, the unread ones counted here.
double formerGradeBadge(const QString &school, bool seenYesterday)
{
    const QDateTime since = markBadgeViewer(seenYesterday);
    QObject owner;
    int shown = 0;
    QElapsedTimer t;
    t.start();
    SeftaStreamFilters filters;
    filters.anyIn = {{QStringLiteral("schoolId"), QJsonArray{school}}};
    StreamSubscription sub = SeftaDocumentStore::streamCollection(QStringLiteral("grade_change_logs"), filters)
                                 .listen(&owner, [&](const QList<QJsonObject> &rows) {
                                     shown = GradeChangeAudit::unseenCount(rows, {school}, since, gBadgeViewer);
                                 });
    waitUntil([&] { return shown > 0; }, kFormerOpeningMs);
    const double ms = msSince(t);
    sub.cancel();
    return shown > 0 ? ms : -1;
}

double studentLevel(SeftaAppNavigator &nav, const QString &school)
{
    QElapsedTimer t;
    t.start();
    auto *page = new MonitorStudentLevelPage({school});
    nav.push(page);
    bool ok = waitUntil([&] { return !page->view().grades.isEmpty(); }, 60000);
    page->chooseGrade(QStringLiteral("الأول"));
    page->chooseSection(school + QStringLiteral("-sec-3"));
    const QString none = StudentLastSeen::text(std::nullopt);
    ok = ok && waitUntil([&] {
        const QList<StudentLevelPage::Card> cards = page->cards();
        if (cards.size() != kStudents / 10)
            return false;
        for (const StudentLevelPage::Card &c : cards)
            if (c.lastSeen == none)
                return false;
        return true;
    }, 60000);
    const double ms = msSince(t);
    nav.pop();
    return ok ? ms : -1;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TimedApplication app(argc, argv);
    const int rounds = bench::countArgument(argc, argv, 7);
    BenchBackend backend;
    if (!bench::startClient(backend))
        return 1;
    auto db = sefta::test::Backend::shared().superuser();
    const QString run = sefta::test::uniqueSuffix();
    const QString schools[2] = {QStringLiteral("bench-hist-1x-") + run, QStringLiteral("bench-hist-10x-") + run};
    const DbUser monitor = bench::staffUser(QStringLiteral("bench.history"),
                                            {{"role", "monitor"}, {"fullName", "المتابعة"}, {"schoolIds", QJsonArray{schools[0], schools[1]}}});
    signIn(monitor);
    gBadgeViewer = monitor.uid;
    seed(*db, schools[0], 1);
    seed(*db, schools[1], 10);
    db->exec("ANALYZE public.sefta_documents");

    SeftaAppNavigator nav;
    nav.setTransitionsEnabled(false);
    nav.resize(1280, 800);
    nav.show();
    nav.push(new QWidget);   // the pages are pushed above it and popped again
    const QList<MeasuredPage> pages{{"refund tile (home)", refundTile, 5},
                            {"refunds per school", refundSchools, 3},
                            {"deleted payments log", deletedPayments, 1},
                            {"mark changes log", gradeChanges, 1},
                            {"changes badge, seen a day ago", [](SeftaAppNavigator &, const QString &s) { return gradeBadge(s, true); }, 5},
                            {"  former (whole log)", [](SeftaAppNavigator &, const QString &s) { return formerGradeBadge(s, true); }, 1, kFormerRounds},
                            {"changes badge, never opened", [](SeftaAppNavigator &, const QString &s) { return gradeBadge(s, false); }, 3},
                            {"  former (whole log)", [](SeftaAppNavigator &, const QString &s) { return formerGradeBadge(s, false); }, 1, kFormerRounds},
                            {"student level, a section", studentLevel, 3}};
    QList<QList<double>> figures[2];
    figures[0].resize(pages.size());
    figures[1].resize(pages.size());
    int failures = 0;
    for (int round = 0; round <= rounds; ++round) {
        for (int p = 0; p < pages.size(); ++p) {
            // A former path takes part in its first rounds only, never in the warming one.
            if (pages.at(p).rounds > 0 && (round == 0 || round > pages.at(p).rounds))
                continue;
            for (int opening = 0; opening < pages.at(p).openings; ++opening) {
                for (int k = 0; k < 2; ++k) {
                    const int which = (round + p + opening + k) % 2;
                    // A fresh session before each opening: the run outlasts one access token (an hour), and the
                    // timed part never meets a token that is about to run out.
                    signIn(monitor);
                    const double ms = pages.at(p).measure(nav, schools[which]);
                    std::fprintf(stderr, "round %d: %s, %s: %.1f ms\n", round, pages.at(p).name, which ? "10x" : "1x", ms);
                    spin(800);   // the page's streams go: the next opening starts cold
                    if (ms < 0)
                        ++failures;
                    if (round == 0 || ms < 0)
                        continue;   // the first round warms the connection and the plans
                    figures[which][p] << ms;
                }
            }
        }
    }
    std::printf("supervisors' pages of a school, as its monitor: history of 1x against 10x (%d refunds, %d deleted payments, %d mark "
                "changes, %d former accounts at 1x; median of %d rounds, each page opened 1-5 times a round, interleaved, cold)\n",
                kRefunds, kDeletions, kChanges, kFormerAccounts, rounds);
    std::printf("  (the former badge in the first %d of them)\n", std::min(rounds, kFormerRounds));
    for (int p = 0; p < pages.size(); ++p) {
        const double one = median(figures[0][p]), ten = median(figures[1][p]);
        const double ratio = ten / std::max(0.001, one);
        std::printf("  %-27s 1x: %7.1f ms   10x: %7.1f ms   10x / 1x: %5.2fx   goal <= 1.25x: %s\n", pages.at(p).name, one, ten, ratio,
                    ratio <= 1.25 ? "met" : "NOT met");
        // A former path beside the page above it, at each size.
        if (p > 0 && pages.at(p).rounds > 0)
            std::printf("  %-27s the badge / the former: 1x %5.2fx   10x %5.3fx\n", "", median(figures[0][p - 1]) / std::max(0.001, one),
                        median(figures[1][p - 1]) / std::max(0.001, ten));
    }
    if (failures > 0)
        std::printf("  %d openings did not show their content in time (60 s; the former badge 600 s)\n", failures);
    return failures > 0 ? 1 : 0;
}
