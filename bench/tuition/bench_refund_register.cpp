// The refund register of a school at scale, signed in as the school's accounts department against the real rules,
// measured side by side in one run (rounds interleaved, the order alternating, every read cold: no stream left over
// from the round before). Two schools each have 2,000 refunds this year; one has 2,000 of earlier years beside them
// (1x history), the other 20,000 (10x):
//  - former: the whole refund collection of the school read live, the year kept on the client, and a table widget
//    with a button, a menu and a style sheet per row built on the UI thread (as the register was built before);
//  - register: the page as it ships, its year read from the server and drawn by a table view over its model.
// Each figure is the time from asking for the year until the table holds the year's rows and is painted, and the
// longest gap the UI thread saw meanwhile (a 5 ms timer on the event loop).
// Usage: bench_refund_register [rounds]

#include "app_test_support.h"
#include "pages/tuition/refund_registry_page.h"
#include "pg/pg_connection.h"
#include "services/documents/sefta_document_store.h"
#include "services/tuition/sefta_tuition_utils.h"
#include "shell/sefta_app_navigator.h"
#include "test_backend.h"
#include "../support/bench_measure.h"
#include "../support/bench_session.h"
#include "../support/timed_application.h"

#include <QDir>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMenu>
#include <QProcess>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>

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
    qsizetype rows = 0;
};

QString cellText(const QJsonObject &o, const char *key)
{
    return o.value(QLatin1String(key)).toVariant().toString();
}

// The table as the register built it before: every row's cells as items, and per row a tool button with its own
// menu and style sheet.
void formerTable(QTableWidget *table, const QList<QJsonObject> &rows)
{
    table->clearContents();
    table->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        const QJsonObject &row = rows.at(r);
        const QStringList cells{TuitionCorrectionService::refundTime(row).toString(QStringLiteral("yyyy/MM/dd - HH:mm")), cellText(row, "studentName"),
                                cellText(row, "schoolName"), cellText(row, "receiptNumber"),
                                SeftaTuitionUtils::money(SeftaTuitionUtils::storedNumber(row.value(QLatin1String("amount")))) + QStringLiteral(" د.ع"),
                                SeftaTuitionUtils::money(SeftaTuitionUtils::storedNumber(row.value(QLatin1String("benefitAmount")))) + QStringLiteral(" د.ع"),
                                cellText(row, "refundedByName")};
        for (int c = 0; c < cells.size(); ++c)
            table->setItem(r, c, new QTableWidgetItem(cells.at(c)));
        auto *menuButton = new QToolButton(table);
        menuButton->setText(QStringLiteral("⋮"));
        menuButton->setPopupMode(QToolButton::InstantPopup);
        menuButton->setStyleSheet(QStringLiteral("QToolButton { border: none; font-size: 18px; } QToolButton::menu-indicator { image: none; }"));
        auto *menu = new QMenu(menuButton);
        menu->setLayoutDirection(Qt::RightToLeft);
        for (const char *label : {"معاينة", "تحميل PDF", "طباعة"})
            menu->addAction(QString::fromUtf8(label));
        if (TuitionCorrectionService::canClearBenefit(row))
            menu->addAction(QStringLiteral("حذف"));
        menuButton->setMenu(menu);
        table->setCellWidget(r, 7, menuButton);
    }
}

Figure former(SeftaAppNavigator &nav, const QString &school)
{
    auto *table = new QTableWidget(0, 8);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table->horizontalHeader()->setStretchLastSection(true);
    nav.push(table);
    spin(100);
    Figure f;
    StallMeter stall;
    QElapsedTimer t;
    t.start();
    const TuitionCorrectionService::Range year = TuitionCorrectionService::yearRange(QDateTime::currentDateTime());
    bool shown = false;
    QObject owner;
    SeftaStreamFilters filters;
    filters.anyIn = {{QStringLiteral("schoolId"), QJsonArray{school}}};
    StreamSubscription sub = SeftaDocumentStore::streamCollection(QStringLiteral("tuition_payment_refunds"), filters)
                                 .listen(&owner, [&](const QList<QJsonObject> &rows) {
                                     const TuitionCorrectionService::Register reg = TuitionCorrectionService::registerOf(rows, {school}, year);
                                     formerTable(table, reg.rows);
                                     f.rows = reg.rows.size();
                                     shown = true;
                                 }, [](const std::exception_ptr &) {});
    waitUntil([&] { return shown; }, 120000);
    table->viewport()->repaint();
    f.ms = msSince(t);
    spin(50);
    f.stall = stall.finish();
    sub.cancel();
    nav.pop();
    return f;
}

Figure shipped(SeftaAppNavigator &nav, const QString &school)
{
    auto *page = new RefundRegistryPage({school}, QStringLiteral("المبالغ المسترجعة للطلاب"), true);
    nav.push(page);
    waitUntil([&] { return page->state()->status() != RefundRegisterState::Status::Loading; }, 60000);
    spin(100);
    Figure f;
    StallMeter stall;
    QElapsedTimer t;
    t.start();
    page->setYear();
    waitUntil([&] { return page->state()->status() != RefundRegisterState::Status::Loading; }, 120000);
    page->table()->viewport()->repaint();
    f.ms = msSince(t);
    f.rows = page->table()->model()->rowCount();
    spin(50);
    f.stall = stall.finish();
    nav.pop();
    return f;
}

void seed(sefta::pg::PgConnection &db, const QString &school, int thisYear, int earlier)
{
    const QByteArray s = school.toUtf8();
    const QByteArray year = QByteArray::number(QDate::currentDate().year());
    // This year's refunds spread over the days passed so far; the earlier ones over the ten years before.
    db.exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data) "
            "SELECT 'tuition_payment_refunds/' || $1 || '-y-' || i, 'tuition_payment_refunds', $1 || '-y-' || i, "
            "  jsonb_build_object('schoolId', $1::text, 'studentId', $1 || '-st-' || (i % 900), 'studentName', 'طالب رقم ' || i, "
            "    'schoolName', 'مدرسة النور', 'receiptNumber', (10000 + i)::text, 'amount', 50000 + (i % 7) * 1000, "
            "    'benefitAmount', (i % 3) * 5000, 'benefitCleared', i % 3 = 0, 'refundedByName', 'سعاد', 'paymentId', 'p-' || i, "
            "    'refundedAt', to_char(make_date($3::int, 1, 1) + (i % greatest(1, (current_date - make_date($3::int, 1, 1)))) "
            "                          + make_interval(mins => 60 + i % 600), 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"')) "
            "FROM generate_series(1, $2::int) i",
            {s, QByteArray::number(thisYear), year});
    db.exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data) "
            "SELECT 'tuition_payment_refunds/' || $1 || '-e-' || i, 'tuition_payment_refunds', $1 || '-e-' || i, "
            "  jsonb_build_object('schoolId', $1::text, 'studentId', $1 || '-st-' || (i % 900), 'studentName', 'طالب رقم ' || i, "
            "    'schoolName', 'مدرسة النور', 'receiptNumber', (90000 + i)::text, 'amount', 50000, 'benefitAmount', 0, "
            "    'benefitCleared', true, 'refundedByName', 'سعاد', 'paymentId', 'pe-' || i, "
            "    'refundedAt', to_char(make_date($3::int - 1 - i % 10, 1 + i % 12, 1 + i % 28)::timestamp, 'YYYY-MM-DD\"T\"09:00:00.000\"Z\"')) "
            "FROM generate_series(1, $2::int) i",
            {s, QByteArray::number(earlier), year});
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
    const QString small = QStringLiteral("bench-refunds-1x-") + run;
    const QString large = QStringLiteral("bench-refunds-10x-") + run;
    const DbUser accounts = bench::staffUser(QStringLiteral("bench.refunds"),
                                             {{"role", "investor"}, {"fullName", "الحسابات"}, {"schoolIds", QJsonArray{small, large}}});
    signIn(accounts);
    seed(*db, small, 2000, 2000);
    seed(*db, large, 2000, 20000);
    db->exec("ANALYZE public.sefta_documents");

    SeftaAppNavigator nav;
    nav.setTransitionsEnabled(false);
    nav.resize(1280, 800);
    nav.show();
    nav.push(new QWidget);   // the pages are pushed above it and popped again
    struct Side {
        QList<double> ms, stall;
        qsizetype rows = 0;
    };
    Side formerSide[2], shippedSide[2];
    const QString schools[2] = {small, large};
    for (int round = 0; round <= rounds; ++round) {
        for (int which = 0; which < 2; ++which) {
            for (int k = 0; k < 2; ++k) {
                const bool mine = (round + k) % 2 == 0;
                const Figure f = mine ? shipped(nav, schools[which]) : former(nav, schools[which]);
                spin(800);   // the upstream goes: the next read starts cold
                if (round == 0)
                    continue;   // the first round warms the connection and the plans
                Side &side = mine ? shippedSide[which] : formerSide[which];
                side.ms << f.ms;
                side.stall << f.stall;
                side.rows = f.rows;
            }
        }
    }
    std::printf("refund register of a school with 2,000 refunds this year, as its accounts department (median of %d, interleaved, cold)\n", rounds);
    const char *names[2] = {"1x history (4,000 refunds)", "10x history (22,000 refunds)"};
    bool met = true;
    for (int which = 0; which < 2; ++which) {
        const double fm = median(formerSide[which].ms), sm = median(shippedSide[which].ms);
        const double fs = median(formerSide[which].stall), ss = median(shippedSide[which].stall);
        std::printf("  %-29s former: %8.1f ms to the table, longest gap %7.1f ms (%lld rows)   register: %7.1f ms, longest gap %6.1f ms "
                    "(%lld rows)   goal <= 300 ms and <= 50 ms: %s\n",
                    names[which], fm, fs, qlonglong(formerSide[which].rows), sm, ss, qlonglong(shippedSide[which].rows),
                    sm <= 300 && ss <= 50 && shippedSide[which].rows == formerSide[which].rows ? "met" : "NOT met");
        met &= shippedSide[which].rows == formerSide[which].rows;
    }
    const double growth = median(shippedSide[1].ms) / std::max(0.001, median(shippedSide[0].ms));
    std::printf("  register at 10x history / at 1x: %5.2fx   goal: the same cost whatever the history (<= 1.3x): %s\n", growth,
                growth <= 1.3 ? "met" : "NOT met");
    if (!met)
        std::printf("  the register and the former read showed different rows\n");
    return 0;
}
