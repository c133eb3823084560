/*
 * Checks a list model of schools and their refund totals with no window. A helper turns short rows
 * of id, count and sum into the totals type. One test fills the schools and reads their titles and
 * a subtitle; the other sets first totals, begins to listen, sets the next ones and compares the
 * rows told and the subtitles shown. The school id ties a total to its row.
 */
#include "pages/tuition/refund_schools_model.h"

#include <QAbstractItemModelTester>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using SchoolTotals = TuitionCorrectionService::RefundTotals;

namespace {

// Ids pass through fromLatin1, so they must stay within Latin-1. The row {"B", 2, 3000} becomes
// key B with 2 refunds worth 3000.
SchoolTotals refundSchoolsTotals(std::initializer_list<std::tuple<const char *, int, double>> rows)
{
    SchoolTotals out;
    for (const auto &[id, count, sum] : rows)
        out.insert(QString::fromLatin1(id), TuitionCorrectionService::SchoolRefunds{count, sum});
    return out;
}

} // namespace

// The schools of the refunds-per-school page without widgets: the rows in the order given, their texts, and new
// totals telling only the rows whose text they change.
class TestRefundSchoolsModel : public QObject
{
    Q_OBJECT

private slots:
    void rows();
    void totals_data();
    void totals();
};

void TestRefundSchoolsModel::rows()
{
    RefundSchoolsModel m;
    // Made before setSchools so that it follows the reset too; in QtTest mode a broken model rule
    // fails the test.
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy reset(&m, &QAbstractItemModel::modelReset);
    // B comes before A to show that rows are not sorted by id, and the name of two spaces makes
    // row 1 take the general title.
    m.setSchools({{{"_documentId", "B"}, {"name", "مدرسة النور"}}, {{"_documentId", "A"}, {"name", "  "}}});
    QCOMPARE(reset.count(), 1);
    QCOMPARE(m.rowCount(), 2);
    QCOMPARE(m.data(m.index(0), RefundSchoolsModel::IdRole).toString(), QStringLiteral("B"));
    QCOMPARE(m.titleAt(0), QStringLiteral("مدرسة النور"));
    QCOMPARE(m.titleAt(1), QStringLiteral("مدرسة"));
    QCOMPARE(m.subtitleAt(1), RefundSchoolsModel::noRefundsText);
}

void TestRefundSchoolsModel::totals_data()
{
    QTest::addColumn<SchoolTotals>("next");
    QTest::addColumn<QList<int>>("changed");
    QTest::addColumn<QStringList>("subtitles");
    const QString none = RefundSchoolsModel::noRefundsText;
    QTest::newRow("the same totals tell nothing") << refundSchoolsTotals({{"A", 3, 155000}, {"B", 1, 1000}}) << QList<int>{}
                                                 << QStringList{"3 عملية • 155,000 د.ع", "1 عملية • 1,000 د.ع", none};
    QTest::newRow("one school's totals") << refundSchoolsTotals({{"A", 3, 155000}, {"B", 2, 3000}}) << QList<int>{1}
                                         << QStringList{"3 عملية • 155,000 د.ع", "2 عملية • 3,000 د.ع", none};
    QTest::newRow("a school left out shows none") << refundSchoolsTotals({{"B", 1, 1000}}) << QList<int>{0}
                                                  << QStringList{none, "1 عملية • 1,000 د.ع", none};
    QTest::newRow("a school not shown changes no row") << refundSchoolsTotals({{"A", 3, 155000}, {"B", 1, 1000}, {"Z", 9, 9}}) << QList<int>{}
                                                       << QStringList{"3 عملية • 155,000 د.ع", "1 عملية • 1,000 د.ع", none};
    // Row 2 (C) had no refunds before either, so its text stays and it is not told.
    QTest::newRow("a failed read: none everywhere") << SchoolTotals{} << QList<int>{0, 1} << QStringList{none, none, none};
}

void TestRefundSchoolsModel::totals()
{
    QFETCH(SchoolTotals, next);
    QFETCH(QList<int>, changed);
    QFETCH(QStringList, subtitles);
    RefundSchoolsModel m;
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
    m.setSchools({{{"_documentId", "A"}}, {{"_documentId", "B"}}, {{"_documentId", "C"}}});
    m.setTotals(refundSchoolsTotals({{"A", 3, 155000}, {"B", 1, 1000}}));
    // Both spies start after the first totals, so they count what the second setTotals sends and
    // nothing earlier.
    QSignalSpy data(&m, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&m, &QAbstractItemModel::modelReset);
    m.setTotals(next);
    QList<int> told;
    // Takes the top row of each signal, so a single signal spanning rows 0 to 1 would give {0} and
    // fail the case that expects {0, 1}.
    for (const QList<QVariant> &args : std::as_const(data))
        told << args.at(0).toModelIndex().row();
    QCOMPARE(told, changed);
    QCOMPARE(reset.count(), 0);
    QStringList shown;
    for (int i = 0; i < m.rowCount(); ++i)
        shown << m.subtitleAt(i);
    QCOMPARE(shown, subtitles);
}

QTEST_GUILESS_MAIN(TestRefundSchoolsModel)
#include "test_refund_schools_model.moc"
