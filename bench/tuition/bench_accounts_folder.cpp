// A school's accounts folder at 500 and at 5,000 students (1x and 10x; 40 students a section, 10 waiting for the
// manager), signed in as the school's accounts department against the real rules, the page as it ships, rounds
// interleaved between the two schools:
//  - open: from pushing the page until its grades are shown (the students read live from the server);
//  - a change: one student's paid amount changed on the server, until the page shows the new total;
//  - a section: once its grade is chosen, choosing a section of 40 students, until its account cards are shown.
// Each figure is the time and the longest gap the UI thread saw meanwhile (a 5 ms timer on the event loop).
// Usage: bench_accounts_folder [rounds]

#include "app_test_support.h"
#include "pages/tuition/school_accounts_page.h"
#include "pg/pg_connection.h"
#include "services/tuition/sefta_tuition_utils.h"
#include "shell/sefta_app_navigator.h"
#include "test_backend.h"
#include "../support/bench_measure.h"
#include "../support/bench_session.h"
#include "../support/timed_application.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace apptest;

using bench::median;
using bench::msSince;
using bench::StallMeter;
using bench::TimedApplication;

namespace {

struct Figure
{
    double ms = 0;
    double stall = 0;
};

struct Round
{
    Figure open, change, section;
    int cards = 0;
};

void seed(sefta::pg::PgConnection &db, const QString &school, int students)
{
    const QByteArray s = school.toUtf8();
    db.exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data) VALUES "
            "('schools/' || $1, 'schools', $1, jsonb_build_object('name', 'مدرسة النور', 'investorKey', 'bench-owner'))",
            {s});
    db.exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data) "
            "SELECT 'students/' || $1 || '-st-' || i, 'students', $1 || '-st-' || i, "
            "       jsonb_build_object('fullName', 'طالب رقم ' || i, 'schoolId', $1::text, 'schoolName', 'مدرسة النور', "
            "         'registrationStatus', 'active', 'gradeName', 'الصف ' || (1 + (i / 40) % 12), "
            "         'sectionId', $1 || '-sec-' || (i / 40), 'sectionName', chr(1571 + (i / 480) % 20), "
            "         'tuitionFee', 1000000, 'tuitionPaid', (i % 5) * 200000, 'guardianPhone', '0770' || lpad(i::text, 7, '0'), "
            "         'isActive', true) "
            "FROM generate_series(0, $2::int - 11) i",
            {s, QByteArray::number(students)});
    db.exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data) "
            "SELECT 'students/' || $1 || '-pending-' || i, 'students', $1 || '-pending-' || i, "
            "       jsonb_build_object('fullName', 'طالب جديد ' || i, 'schoolId', $1::text, 'gradeName', 'الصف 1', "
            "         'sectionId', '', 'registrationStatus', 'pending_manager', 'pendingManagerAssignment', true) "
            "FROM generate_series(1, 10) i",
            {s});
}

Round measure(SeftaAppNavigator &nav, sefta::pg::PgConnection &db, const QString &school, int step)
{
    Round r;
    SeftaSchoolAccountsArgs args;
    args.schoolId = school;
    args.schoolName = QStringLiteral("مدرسة النور");
    args.investorKey = QStringLiteral("bench-owner");
    args.memory = std::make_shared<SeftaAccountsViewMemory>();   // the cards view, no grade chosen
    // What SEFTA_BENCH_SLOW_EVENTS tells on stderr comes under the step it happened in.
    std::fprintf(stderr, "-- open %s\n", qPrintable(school));
    {
        StallMeter stall;
        QElapsedTimer t;
        t.start();
        auto *page = new SchoolAccountsPage(args);
        nav.push(page);
        waitUntil([&] { return page->hasList() && !page->browserCardTitles().isEmpty() && !page->buildingCards(); }, 120000);
        page->repaint();
        r.open.ms = msSince(t);
        spin(50);
        r.open.stall = stall.finish();
    }
    auto *page = static_cast<SchoolAccountsPage *>(nav.currentPage());
    spin(200);
    {
        // One student's payment, as the server's payment procedure would change the student's paid amount.
        std::fprintf(stderr, "-- a payment\n");
        const double paidBefore = page->folder().totals.paid;
        StallMeter stall;
        QElapsedTimer t;
        t.start();
        db.exec("UPDATE public.sefta_documents SET data = jsonb_set(data, '{tuitionPaid}', to_jsonb(($2::int) * 1000)) WHERE path = $1",
                {("students/" + school + "-st-3").toUtf8(), QByteArray::number(step + 1)});
        waitUntil([&] { return page->folder().totals.paid != paidBefore; }, 60000);
        page->repaint();
        r.change.ms = msSince(t);
        spin(50);
        r.change.stall = stall.finish();
    }
    {
        // The grade is chosen first (a click of its own), then the section is measured.
        std::fprintf(stderr, "-- a section\n");
        const QString grade = QStringLiteral("الصف 2");
        page->setGrade(grade);
        spin(200);
        StallMeter stall;
        QElapsedTimer t;
        t.start();
        page->setSection(SchoolAccountsModel::sectionKeys(page->folder().grades.value(grade), grade).value(0));
        waitUntil([&] { return !page->buildingCards(); }, 60000);
        page->repaint();
        r.section.ms = msSince(t);
        r.cards = int(page->accountCards().size());
        spin(50);
        r.section.stall = stall.finish();
    }
    nav.pop();
    // The bench runs outside a turn of the event loop, whose deferred deletes never run in the waits: the closed page
    // goes here as the loop would take it once the closing returns to it. Left alive, every page of the earlier rounds
    // kept its students stream and worked on each later change too.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TimedApplication app(argc, argv);
    const int rounds = bench::countArgument(argc, argv, 5);
    BenchBackend backend;
    if (!bench::startClient(backend))
        return 1;
    auto db = sefta::test::Backend::shared().superuser();
    const QString run = sefta::test::uniqueSuffix();
    const QString schools[2] = {QStringLiteral("bench-accounts-500-") + run, QStringLiteral("bench-accounts-5000-") + run};
    const int sizes[2] = {500, 5000};
    const DbUser accounts = bench::staffUser(QStringLiteral("bench.accounts"),
                                             {{"role", "investor"}, {"fullName", "الحسابات"}, {"schoolIds", QJsonArray{schools[0], schools[1]}}});
    signIn(accounts);
    for (int i = 0; i < 2; ++i)
        seed(*db, schools[i], sizes[i]);
    db->exec("ANALYZE public.sefta_documents");

    SeftaAppNavigator nav;
    nav.setTransitionsEnabled(false);
    nav.resize(1280, 800);
    nav.show();
    nav.push(new QWidget);   // the pages are pushed above it and popped again
    QList<Round> seen[2];
    for (int round = 0; round <= rounds; ++round) {
        for (int k = 0; k < 2; ++k) {
            const int which = (round + k) % 2;
            const Round r = measure(nav, *db, schools[which], round * 2 + k);
            spin(800);   // the upstream goes: the next read starts cold
            if (round > 0)
                seen[which] << r;
        }
    }
    std::printf("accounts folder of a school, as its accounts department (median of %d, interleaved, cold)\n", rounds);
    for (int which = 0; which < 2; ++which) {
        auto pick = [&](auto field) {
            QList<double> ms, stall;
            for (const Round &r : seen[which]) {
                ms << (r.*field).ms;
                stall << (r.*field).stall;
            }
            return Figure{median(ms), median(stall)};
        };
        const Figure open = pick(&Round::open), change = pick(&Round::change), section = pick(&Round::section);
        const bool met = open.stall <= 50 && change.stall <= 50 && section.stall <= 50;
        std::printf("  %5d students: open %7.1f ms (gap %6.1f)   a payment shown %7.1f ms (gap %6.1f)   a section of %d cards %7.1f ms (gap %6.1f)   "
                    "goal: longest gap <= 50 ms: %s\n",
                    sizes[which], open.ms, open.stall, change.ms, change.stall, seen[which].isEmpty() ? 0 : seen[which].last().cards, section.ms,
                    section.stall, met ? "met" : "NOT met");
    }
    return 0;
}
