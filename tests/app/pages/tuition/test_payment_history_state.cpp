/*
 * Feeds a PaymentHistoryState for student s1 with hand-made JSON rows and checks the list it
 * builds, its phase and the model signals it sends. The rows arrive as three collections,
 * payments, refunds and deletions, and the phase leaves Loading once the last of them has
 * answered. Each later answer replaces the rows of its own collection, and the state merges the
 * three again and tells the difference as inserts, removals, changed rows or a reset. Entries are
 * compared by their keys, so the checks read as short lists of ids in display order.
 */
#include "model_signal_support.h"
#include "pages/tuition/payment_history_state.h"

#include <QAbstractItemModelTester>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using HistoryRows = QList<QJsonObject>;
using HistoryPhase = PaymentHistoryState::Phase;

namespace {

// A payment of student s1 on the day of March given.
QJsonObject historyStatePayment(const QString &id, double amount, int day)
{
    // The day is padded to two digits, so 5 gives 2026-03-05; an unpadded day would not be a valid
    // ISO date.
    return {{"_documentId", id}, {"studentId", "s1"}, {"amount", amount}, {"paymentDate", QStringLiteral("2026-03-%1T09:00:00.000Z").arg(day, 2, 10, QLatin1Char('0'))}};
}

// Refunds fall in April, later than every payment of the fixture, so a refunded payment sorts
// above the ones without a refund.
QJsonObject historyStateRefund(const QString &id, const QString &paymentId, double amount, int day)
{
    return {{"_documentId", id}, {"paymentId", paymentId}, {"studentId", "s1"}, {"amount", amount},
            {"refundedAt", QStringLiteral("2026-04-%1T09:00:00.000Z").arg(day, 2, 10, QLatin1Char('0'))}};
}

// Deletions are stamped at 10:00 in March, so the day chosen places the record among the payments.
// The amount is fixed because only the keys and signals are checked.
QJsonObject historyStateDeletion(const QString &id, const QString &paymentId, int day)
{
    return {{"_documentId", id}, {"paymentId", paymentId}, {"studentId", "s1"}, {"amount", 1000},
            {"deletedAt", QStringLiteral("2026-03-%1T10:00:00.000Z").arg(day, 2, 10, QLatin1Char('0'))}};
}

// A key is the entry's kind and its document id: p:p2 for the payment p2, d:d1 for the deletion
// record d1.
QStringList historyStateKeys(const PaymentHistoryState &s)
{
    QStringList out;
    for (const auto &e : s.entries())
        out << PaymentHistoryState::keyOf(e);
    return out;
}

// p1 (10 March), p2 (5 March), p3 (1 March): newest first.
HistoryRows historyStateThree()
{
    return {historyStatePayment("p1", 100000, 10), historyStatePayment("p2", 50000, 5), historyStatePayment("p3", 30000, 1)};
}

} // namespace

// Qt Test runs the private slots in the order declared, and changes() once for each row that
// changes_data() adds.
class TestPaymentHistoryState : public QObject
{
    Q_OBJECT

private slots:
    void phases();
    void changes_data();
    void changes();
    void aFailedReadKeepsTheRows();
};

void TestPaymentHistoryState::phases()
{
    PaymentHistoryState s(QStringLiteral("s1"));
    QAbstractItemModelTester tester(&s, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The spy is in place before the first answer, so the single count below covers the whole way
    // from Loading to Shown.
    QSignalSpy phase(&s, &PaymentHistoryState::phaseChanged);
    QCOMPARE(s.phase(), HistoryPhase::Loading);
    s.setRows(PaymentHistoryState::Payments, historyStateThree());
    s.setRows(PaymentHistoryState::Refunds, {});
    QCOMPARE(s.phase(), HistoryPhase::Loading);  // the deletions are still waiting
    QCOMPARE(phase.count(), 0);
    s.setRows(PaymentHistoryState::Deletions, {});
    QCOMPARE(s.phase(), HistoryPhase::Shown);
    QCOMPARE(phase.count(), 1);
    QCOMPARE(historyStateKeys(s), (QStringList{"p:p1", "p:p2", "p:p3"}));
    QCOMPARE(s.data(s.index(0), PaymentHistoryState::KeyRole).toString(), QStringLiteral("p:p1"));
    // Every payment deleted: the empty history.
    s.setRows(PaymentHistoryState::Payments, {});
    // The empty answers given earlier for refunds and deletions still hold, so one new answer is
    // enough to change the phase.
    QCOMPARE(s.phase(), HistoryPhase::Empty);
    QCOMPARE(s.message(), PaymentHistoryState::emptyText);
    QCOMPARE(s.rowCount(), 0);
    // Another student's rows are not this one's.
    QJsonObject other = historyStatePayment("p9", 1, 1);
    // The row is otherwise complete, which leaves the student id as the one reason for it to be
    // dropped.
    other.insert("studentId", "s2");
    s.setRows(PaymentHistoryState::Payments, {other});
    QCOMPARE(s.phase(), HistoryPhase::Empty);
}

void TestPaymentHistoryState::changes_data()
{
    QTest::addColumn<int>("collection");  // the stream that answers again
    QTest::addColumn<HistoryRows>("rows");
    QTest::addColumn<QStringList>("keys");
    // The next three columns count the resets, the rows inserted and the rows removed.
    QTest::addColumn<int>("resets");
    QTest::addColumn<int>("inserted");
    QTest::addColumn<int>("removed");
    QTest::addColumn<QList<int>>("changed");  // rows told as changed

    HistoryRows edited = historyStateThree();
    // Index 1 is p2 in the rows and on the list alike, since the fixture is already newest first.
    // Its date is untouched, so it keeps its place.
    edited[1].insert("amount", 60000);
    QTest::newRow("an edited amount changes its row") << int(PaymentHistoryState::Payments) << edited << QStringList{"p:p1", "p:p2", "p:p3"} << 0
                                                      << 0 << 0 << QList<int>{1};
    QTest::newRow("the same answer again changes nothing")
        << int(PaymentHistoryState::Payments) << historyStateThree() << QStringList{"p:p1", "p:p2", "p:p3"} << 0 << 0 << 0 << QList<int>{};
    HistoryRows added = historyStateThree();
    // p4 is last in the answer but dated 7 March, between p1 (10 March) and p2 (5 March), so it
    // must land on row 1.
    added.append(historyStatePayment("p4", 20000, 7));
    QTest::newRow("a new payment is inserted where it stands")
        << int(PaymentHistoryState::Payments) << added << QStringList{"p:p1", "p:p4", "p:p2", "p:p3"} << 0 << 1 << 0 << QList<int>{};
    QTest::newRow("a payment gone is removed") << int(PaymentHistoryState::Payments)
                                               << HistoryRows{historyStatePayment("p1", 100000, 10), historyStatePayment("p3", 30000, 1)}
                                               << QStringList{"p:p1", "p:p3"} << 0 << 0 << 1 << QList<int>{};
    // The key goes from p:p2 to d:d1, so this counts as one row removed and one inserted, not as a
    // change. Deleted on 6 March, it still stands between p1 and p3.
    QTest::newRow("a deletion replaces its payment by the deletion record")
        << int(PaymentHistoryState::Deletions) << HistoryRows{historyStateDeletion("d1", "p2", 6)} << QStringList{"p:p1", "d:d1", "p:p3"} << 0 << 1
        << 1 << QList<int>{};
    // p1 is already on top, so its new date of 2 April moves nothing and only the content of row 0
    // differs.
    QTest::newRow("a refund of the newest keeps the order and changes its row")
        << int(PaymentHistoryState::Refunds) << HistoryRows{historyStateRefund("r1", "p1", 40000, 2)} << QStringList{"p:p1", "p:p2", "p:p3"} << 0
        << 0 << 0 << QList<int>{0};
    // The refund dates p3 to 2 April and lifts it from row 2 to row 0. The rows that stay have
    // changed their order, which is told as a single reset with no inserts or removals.
    QTest::newRow("a refund that moves a payment to the top resets")
        << int(PaymentHistoryState::Refunds) << HistoryRows{historyStateRefund("r1", "p3", 30000, 2)} << QStringList{"p:p3", "p:p1", "p:p2"} << 1
        << 0 << 0 << QList<int>{};
    QTest::newRow("a refund of a deleted payment counts nowhere")
        << int(PaymentHistoryState::Refunds) << HistoryRows{historyStateRefund("r1", "gone", 30000, 2)} << QStringList{"p:p1", "p:p2", "p:p3"} << 0
        << 0 << 0 << QList<int>{};
    // Both p2 entries are kept, dated 5 and 4 March, but they share the key p:p2. Keys can no
    // longer tell the rows apart, so a reset is expected.
    HistoryRows twice = historyStateThree();
    twice.append(historyStatePayment("p2", 50000, 4));
    QTest::newRow("a repeated id resets") << int(PaymentHistoryState::Payments) << twice << QStringList{"p:p1", "p:p2", "p:p2", "p:p3"} << 1 << 0
                                          << 0 << QList<int>{};
}

void TestPaymentHistoryState::changes()
{
    QFETCH(int, collection);
    QFETCH(HistoryRows, rows);
    QFETCH(QStringList, keys);
    QFETCH(int, resets);
    QFETCH(int, inserted);
    QFETCH(int, removed);
    QFETCH(QList<int>, changed);

    PaymentHistoryState s(QStringLiteral("s1"));
    QAbstractItemModelTester tester(&s, QAbstractItemModelTester::FailureReportingMode::QtTest);
    s.setRows(PaymentHistoryState::Payments, historyStateThree());
    s.setRows(PaymentHistoryState::Deletions, {});
    s.setRows(PaymentHistoryState::Refunds, {});
    QCOMPARE(historyStateKeys(s), (QStringList{"p:p1", "p:p2", "p:p3"}));

    // The spies start after the first load, so the signals that filled the list are not counted.
    QSignalSpy reset(&s, &QAbstractItemModel::modelReset);
    QSignalSpy in(&s, &QAbstractItemModel::rowsInserted);
    QSignalSpy out(&s, &QAbstractItemModel::rowsRemoved);
    QSignalSpy data(&s, &QAbstractItemModel::dataChanged);
    // The column holds a plain int, which is turned back into the collection here.
    s.setRows(PaymentHistoryState::Collection(collection), rows);
    QCOMPARE(historyStateKeys(s), keys);
    QCOMPARE(reset.count(), resets);
    // Rows inserted and removed, however the model groups them into runs.
    QCOMPARE(sefta::test::spannedRows(in).size(), inserted);
    QCOMPARE(sefta::test::spannedRows(out).size(), removed);
    // Each dataChanged is noted by the first row of its range, in the order sent.
    QList<int> told;
    for (const QList<QVariant> &args : std::as_const(data))
        told << args.at(0).toModelIndex().row();
    QCOMPARE(told, changed);
    QCOMPARE(s.phase(), HistoryPhase::Shown);
}

void TestPaymentHistoryState::aFailedReadKeepsTheRows()
{
    PaymentHistoryState s(QStringLiteral("s1"));
    s.setRows(PaymentHistoryState::Payments, historyStateThree());
    s.setRows(PaymentHistoryState::Deletions, {});
    s.setRows(PaymentHistoryState::Refunds, {});
    QSignalSpy reset(&s, &QAbstractItemModel::modelReset);
    QSignalSpy out(&s, &QAbstractItemModel::rowsRemoved);
    // The message is the collection's own prefix followed by the text given here.
    s.setError(PaymentHistoryState::Refunds, QStringLiteral("انقطع الاتصال"));
    QCOMPARE(s.phase(), HistoryPhase::Failed);
    QCOMPARE(s.message(), QStringLiteral("تعذر تحميل سجل المبالغ المسترجعة: انقطع الاتصال"));
    QCOMPARE(s.rowCount(), 3);
    // The first stream that fails decides the text; the next answer of the failed one shows the rows again.
    s.setError(PaymentHistoryState::Payments, QStringLiteral("x"));
    QVERIFY(s.message().startsWith(QStringLiteral("تعذر تحميل سجل الدفعات: ")));
    // Both failed collections have to answer before the phase is checked: payments alone would
    // leave the refunds failed.
    s.setRows(PaymentHistoryState::Payments, historyStateThree());
    s.setRows(PaymentHistoryState::Refunds, {});
    QCOMPARE(s.phase(), HistoryPhase::Shown);
    // The rows that came back equal those kept through the failure, so the list was neither reset
    // nor shortened on the way.
    QCOMPARE(reset.count(), 0);
    QCOMPARE(out.count(), 0);
}

// The state is a model without widgets, so a core application is enough.
QTEST_GUILESS_MAIN(TestPaymentHistoryState)
#include "test_payment_history_state.moc"
