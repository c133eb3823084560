/*
 * Feeds small JSON documents to PaymentRecord::fromJson and compares the getters' answers with
 * values written out by hand. Qt Test calls each _data slot first to fill a table, then runs the
 * slot of the matching name once per row, and QFETCH picks the columns up by name and type. Each
 * run builds its own record, so rows and slots share no state and can run in any order. Together
 * the tables fix how missing, null, text and number values read, and when a fallback value steps
 * in.
 */
#include "services/tuition/payment_record.h"

#include <QJsonObject>
#include <QTest>

// The payment record read once: texts of every stored type, amounts by the stored-number rule, the cash and card
// parts and the payment's day.
class TestPaymentRecord : public QObject
{
    Q_OBJECT

private slots:
    void texts_data();
    void texts();
    void amounts_data();
    void amounts();
    void methods_data();
    void methods();
    void day_data();
    void day();
};

void TestPaymentRecord::texts_data()
{
    QTest::addColumn<QJsonObject>("document");
    QTest::addColumn<QStringList>("expected");  // id, studentId, studentName, schoolId, receiptNumber, accountantName
    QTest::newRow("empty document") << QJsonObject{} << QStringList{"", "", "", "", "", ""};
    // The id loses the spaces at both ends, while the name keeps its trailing space: names come
    // back exactly as stored.
    QTest::newRow("id trimmed, Arabic names as stored")
        << QJsonObject{{"_documentId", " p1 "}, {"studentId", "st1"}, {"studentName", "حسين علي "}, {"accountantName", "نور"}}
        << QStringList{"p1", "st1", "حسين علي ", "", "", "نور"};
    // A number reads as its plain digits, 48213 as "48213", so a receipt or school stored in
    // either type gives the same text.
    QTest::newRow("receipt number stored as a number") << QJsonObject{{"receiptNumber", 48213}, {"schoolId", 5}}
                                                       << QStringList{"", "", "", "5", "48213", ""};
    QTest::newRow("null") << QJsonObject{{"studentName", QJsonValue::Null}} << QStringList{"", "", "", "", "", ""};
}

void TestPaymentRecord::texts()
{
    QFETCH(QJsonObject, document);
    QFETCH(QStringList, expected);
    const PaymentRecord r = PaymentRecord::fromJson(document);
    // The inner parentheses are needed because QCOMPARE is a macro: without them the commas in the
    // braces would split the list into separate macro arguments.
    QCOMPARE((QStringList{r.id(), r.studentId(), r.studentName(), r.schoolId(), r.receiptNumber(), r.accountantName()}), expected);
    // The document comes back untouched, so " p1 " keeps its spaces here although id() answers
    // "p1".
    QCOMPARE(r.toJson(), document);
}

void TestPaymentRecord::amounts_data()
{
    QTest::addColumn<QJsonObject>("document");
    QTest::addColumn<double>("amount");
    QTest::addColumn<bool>("card");
    QTest::addColumn<double>("cash");
    QTest::addColumn<double>("cardPart");
    QTest::newRow("cash number") << QJsonObject{{"amount", 250000}} << 250000.0 << false << 250000.0 << 0.0;
    QTest::newRow("amount as text") << QJsonObject{{"amount", " 150000 "}, {"paymentMethod", "cash"}} << 150000.0 << false << 150000.0 << 0.0;
    QTest::newRow("card by method") << QJsonObject{{"amount", "100.5"}, {"paymentMethod", "card"}} << 100.5 << true << 0.0 << 100.5;
    QTest::newRow("null method is cash") << QJsonObject{{"amount", 10}, {"paymentMethod", QJsonValue::Null}} << 10.0 << false << 10.0 << 0.0;
    // The parts come from cashAmount and cardAmount, 100 and 200, not from the amount of 300, and
    // "mixed" does not count as card.
    QTest::newRow("stored split wins") << QJsonObject{{"amount", 300}, {"paymentMethod", "mixed"}, {"cashAmount", "100"}, {"cardAmount", 200}}
                                       << 300.0 << false << 100.0 << 200.0;
    QTest::newRow("text that is not a number") << QJsonObject{{"amount", "مئة"}} << 0.0 << false << 0.0 << 0.0;
    QTest::newRow("grouped digits are not a number") << QJsonObject{{"amount", "1,000"}} << 0.0 << false << 0.0 << 0.0;
    // The presence of a split key decides, not its value: the null cashAmount switches off the
    // fallback to the amount, so both parts are 0 although 50 was paid.
    QTest::newRow("a split key that is null reads 0") << QJsonObject{{"amount", 50}, {"cashAmount", QJsonValue::Null}} << 50.0 << false
                                                      << 0.0 << 0.0;
}

void TestPaymentRecord::amounts()
{
    QFETCH(QJsonObject, document);
    QFETCH(double, amount);
    QFETCH(bool, card);
    QFETCH(double, cash);
    QFETCH(double, cardPart);
    const PaymentRecord r = PaymentRecord::fromJson(document);
    QCOMPARE(r.amount(), amount);
    QCOMPARE(r.isCard(), card);
    QCOMPARE(r.cashPart(), cash);
    QCOMPARE(r.cardPart(), cardPart);
}

// storedCash and storedCard read the split keys alone. An amount of 100 with no split gives 0 and
// 0 here, whereas cashPart() falls back to the amount.
void TestPaymentRecord::methods_data()
{
    QTest::addColumn<QJsonObject>("document");
    QTest::addColumn<QString>("method");
    QTest::addColumn<double>("storedCash");
    QTest::addColumn<double>("storedCard");
    QTest::addColumn<QString>("receiptYear");
    QTest::newRow("no method, no split") << QJsonObject{{"amount", 100}} << "cash" << 0.0 << 0.0 << "";
    QTest::newRow("null method") << QJsonObject{{"paymentMethod", QJsonValue::Null}, {"receiptYear", " 2025-2026 "}} << "cash" << 0.0 << 0.0
                                 << "2025-2026";
    QTest::newRow("mixed with a split stored as texts") << QJsonObject{{"paymentMethod", "mixed"}, {"cashAmount", "60"}, {"cardAmount", " 40 "}}
                                                        << "mixed" << 60.0 << 40.0 << "";
    // A method outside the known ones is not turned into "cash"; that default is for a missing or
    // null method. The year stored as the number 2026 reads as text.
    QTest::newRow("an unknown method is kept as stored") << QJsonObject{{"paymentMethod", "cheque"}, {"receiptYear", 2026}} << "cheque" << 0.0
                                                         << 0.0 << "2026";
}

void TestPaymentRecord::methods()
{
    QFETCH(QJsonObject, document);
    QFETCH(QString, method);
    QFETCH(double, storedCash);
    QFETCH(double, storedCard);
    QFETCH(QString, receiptYear);
    const PaymentRecord r = PaymentRecord::fromJson(document);
    QCOMPARE(r.method(), method);
    QCOMPARE(r.storedCash(), storedCash);
    QCOMPARE(r.storedCard(), storedCard);
    QCOMPARE(r.receiptYear(), receiptYear);
}

void TestPaymentRecord::day_data()
{
    QTest::addColumn<QJsonObject>("document");
    // The column holds a QJsonValue because dayValue() hands back the stored value unparsed, and
    // so that "no day at all" can be told apart from null.
    QTest::addColumn<QJsonValue>("day");
    QTest::newRow("payment date") << QJsonObject{{"paymentDate", "2026-02-01"}, {"createdAt", "2026-02-03T10:00:00Z"}}
                                  << QJsonValue("2026-02-01");
    QTest::newRow("created when no payment date") << QJsonObject{{"createdAt", "2026-02-03T10:00:00Z"}} << QJsonValue("2026-02-03T10:00:00Z");
    QTest::newRow("a null payment date gives the recording time") << QJsonObject{{"paymentDate", QJsonValue::Null}, {"createdAt", "2026-02-03"}}
                                                                   << QJsonValue("2026-02-03");
    // With a null payment date and no createdAt the answer is Undefined, not the null that was
    // stored.
    QTest::newRow("neither") << QJsonObject{{"paymentDate", QJsonValue::Null}} << QJsonValue(QJsonValue::Undefined);
}

void TestPaymentRecord::day()
{
    QFETCH(QJsonObject, document);
    QFETCH(QJsonValue, day);
    QCOMPARE(PaymentRecord::fromJson(document).dayValue(), day);
}

// This main creates a QCoreApplication, enough for reading JSON. The .moc include below it is
// needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestPaymentRecord)
#include "test_payment_record.moc"
