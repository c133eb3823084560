/*
 * Builds a RefundRecord from each table row's JSON document and checks its getters against
 * hand-written values. Two static shortcuts, schoolIdOf and timeOf, read the document directly,
 * and they are compared with the same expectations so that the two ways of reading cannot drift
 * apart. The amounts table separates three views of the kept benefit: as stored now, as first
 * written, and as still held once clearing is taken into account. Rows are independent, since each
 * run makes its own record.
 */
#include "services/tuition/refund_record.h"

#include <QJsonObject>
#include <QTest>

// The refund record read once: texts of every stored type, amounts by the stored-number rule, the benefit as first
// written and as still held, and the refund's time.
class TestRefundRecord : public QObject
{
    Q_OBJECT

private slots:
    void texts_data();
    void texts();
    void amounts_data();
    void amounts();
    void time_data();
    void time();
};

void TestRefundRecord::texts_data()
{
    QTest::addColumn<QJsonObject>("document");
    // id, paymentId, studentId, studentName, schoolId, schoolName, receiptNumber, refundedByName, reason
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("empty document") << QJsonObject{} << QStringList{"", "", "", "", "", "", "", "", ""};
    // Both the refund's id and its payment id are trimmed, which matters when refunds are matched
    // to payments by id; the student's name keeps its trailing space.
    QTest::newRow("ids trimmed, Arabic texts as stored")
        << QJsonObject{{"_documentId", " r1 "}, {"paymentId", " p1 "}, {"studentId", "s1"}, {"studentName", "سارة علي "},
                       {"schoolId", "A"}, {"schoolName", "مدرسة النور"}, {"refundedByName", "سعاد"}, {"reason", "انسحاب"}}
        << QStringList{"r1", "p1", "s1", "سارة علي ", "A", "مدرسة النور", "", "سعاد", "انسحاب"};
    QTest::newRow("numbers and nulls") << QJsonObject{{"receiptNumber", 54321}, {"schoolId", 7}, {"studentName", QJsonValue::Null}}
                                       << QStringList{"", "", "", "", "7", "", "54321", "", ""};
}

void TestRefundRecord::texts()
{
    QFETCH(QJsonObject, document);
    QFETCH(QStringList, expected);
    const RefundRecord r = RefundRecord::fromJson(document);
    QCOMPARE((QStringList{r.id(), r.paymentId(), r.studentId(), r.studentName(), r.schoolId(), r.schoolName(), r.receiptNumber(),
                          r.refundedByName(), r.reason()}),
             expected);
    // A caller holding just the raw document must get the same school as one that built the
    // record, also when the id is stored as the number 7.
    QCOMPARE(RefundRecord::schoolIdOf(document), r.schoolId());
    QCOMPARE(r.toJson(), document);
}

void TestRefundRecord::amounts_data()
{
    QTest::addColumn<QJsonObject>("document");
    QTest::addColumn<double>("amount");
    QTest::addColumn<double>("benefit");
    QTest::addColumn<double>("original");
    QTest::addColumn<bool>("cleared");
    QTest::addColumn<double>("held");
    QTest::newRow("nothing stored") << QJsonObject{} << 0.0 << 0.0 << 0.0 << false << 0.0;
    QTest::newRow("numbers, benefit held") << QJsonObject{{"amount", 50000}, {"benefitAmount", 10000}} << 50000.0 << 10000.0 << 10000.0 << false
                                           << 10000.0;
    QTest::newRow("texts") << QJsonObject{{"amount", " 20000 "}, {"benefitAmount", "5000"}} << 20000.0 << 5000.0 << 5000.0 << false << 5000.0;
    // Clearing changes what is held, not what is stored: benefitAmount and the original stay 4,000
    // while the held benefit drops to 0.
    QTest::newRow("cleared benefit is not held") << QJsonObject{{"amount", 30000}, {"benefitAmount", 4000}, {"benefitCleared", true}} << 30000.0
                                                 << 4000.0 << 4000.0 << true << 0.0;
    // The text "true" does not clear a benefit, so the 4,000 is still held.
    QTest::newRow("cleared only as the boolean true") << QJsonObject{{"benefitAmount", 4000}, {"benefitCleared", "true"}} << 0.0 << 4000.0
                                                      << 4000.0 << false << 4000.0;
    // Once originalBenefitAmount exists it decides the original: 6,000 is reported although
    // benefitAmount is now 0. Without that key the original equals benefitAmount, as in the rows
    // above.
    QTest::newRow("the original benefit first") << QJsonObject{{"benefitAmount", 0}, {"originalBenefitAmount", "6000"}, {"benefitCleared", true}}
                                                << 0.0 << 0.0 << 6000.0 << true << 0.0;
    // A null original still counts as present and reads 0; it does not fall back to the 900, which
    // remains the stored and held benefit.
    QTest::newRow("an original benefit that is null reads 0") << QJsonObject{{"benefitAmount", 900}, {"originalBenefitAmount", QJsonValue::Null}}
                                                              << 0.0 << 900.0 << 0.0 << false << 900.0;
    // The comma in "1,000" makes the text unreadable as a stored number, so it gives 0, not 1 or
    // 1,000.
    QTest::newRow("text that is not a number") << QJsonObject{{"amount", "عشرون"}, {"benefitAmount", "1,000"}} << 0.0 << 0.0 << 0.0 << false
                                               << 0.0;
}

void TestRefundRecord::amounts()
{
    QFETCH(QJsonObject, document);
    QFETCH(double, amount);
    QFETCH(double, benefit);
    QFETCH(double, original);
    QFETCH(bool, cleared);
    QFETCH(double, held);
    const RefundRecord r = RefundRecord::fromJson(document);
    QCOMPARE(r.amount(), amount);
    QCOMPARE(r.benefitAmount(), benefit);
    QCOMPARE(r.originalBenefit(), original);
    QCOMPARE(r.benefitCleared(), cleared);
    QCOMPARE(r.heldBenefit(), held);
}

void TestRefundRecord::time_data()
{
    QTest::addColumn<QJsonObject>("document");
    QTest::addColumn<QJsonValue>("time");
    QTest::newRow("refunded at") << QJsonObject{{"refundedAt", "2026-05-03T10:00:00Z"}, {"createdAt", "2026-05-04T10:00:00Z"}}
                                 << QJsonValue("2026-05-03T10:00:00Z");
    QTest::newRow("created when none") << QJsonObject{{"createdAt", "2026-05-04T10:00:00Z"}} << QJsonValue("2026-05-04T10:00:00Z");
    // A null refundedAt is passed over, and a createdAt stored as a number comes back as that
    // number: timeValue() chooses a field and leaves its type alone.
    QTest::newRow("created when null") << QJsonObject{{"refundedAt", QJsonValue::Null}, {"createdAt", 1777000000000.0}}
                                       << QJsonValue(1777000000000.0);
    QTest::newRow("neither") << QJsonObject{} << QJsonValue(QJsonValue::Undefined);
}

void TestRefundRecord::time()
{
    QFETCH(QJsonObject, document);
    QFETCH(QJsonValue, time);
    QCOMPARE(RefundRecord::fromJson(document).timeValue(), time);
    // The static form must choose the same field as the record, including the Undefined answer
    // when neither time is stored.
    QCOMPARE(RefundRecord::timeOf(document), time);
}

// No GUI application is created, as reading JSON needs none.
QTEST_GUILESS_MAIN(TestRefundRecord)
#include "test_refund_record.moc"
