// The rules the correction screens apply before asking the server (no backend): who may correct payments, the typed
// edit and refund amounts, the payment history's merge, the refund register's periods and totals, the refunds per
// school, what a pending student left unsettled, and the refund receipt and register PDFs read back by their text.

#include "pdf_test_support.h"

#include "services/tuition/refund_pdf_service.h"
#include "services/tuition/sefta_tuition_utils.h"
#include "services/tuition/tuition_correction_service.h"

#include <QJsonArray>
#include <QTimeZone>
#include <QtTest>

using S = TuitionCorrectionService;

// Lets the enums travel through QVariant as test columns. The macro specialises a Qt template, so
// it has to stay at global scope, outside the namespace below, and before the first addColumn or
// QFETCH that uses the types.
Q_DECLARE_METATYPE(S::Right)
Q_DECLARE_METATYPE(S::RefundState)

namespace {

// Turns a local time into the UTC text a document stores. Periods in these tests are built in
// local time, so writing the rows through this keeps the results the same in every time zone; the
// milliseconds are kept because the bounds are tested to a single one.
QString utc(const QDateTime &local)
{
    return local.toUTC().toString(Qt::ISODateWithMs);
}

// The paymentDate key is written even when the date is empty, so a test that wants another value
// there has to overwrite it.
QJsonObject payment(const QString &id, double amount, const QString &date, const QString &student = QStringLiteral("s1"))
{
    return {{"_documentId", id}, {"studentId", student}, {"amount", amount}, {"paymentDate", date}};
}

// The amount is a QVariant so that one helper can store a number, a text or nothing. No paymentId
// is set: tests that match refunds to payments insert it themselves.
QJsonObject refund(const QString &id, const QString &school, const QVariant &amount, const QString &at, double benefit = 0,
                   bool cleared = true)
{
    QJsonObject r{{"_documentId", id}, {"schoolId", school}, {"benefitAmount", benefit}, {"benefitCleared", cleared},
                  {"studentName", "سارة علي"}, {"schoolName", "مدرسة النور"}, {"receiptNumber", "54321"}, {"refundedByName", "سعاد"}};
    // A default QVariant is invalid and leaves the key out altogether, which is how a refund
    // without an amount is made.
    if (amount.isValid())
        r.insert("amount", QJsonValue::fromVariant(amount));
    // An empty time leaves refundedAt out, so that createdAt can take its place.
    if (!at.isEmpty())
        r.insert("refundedAt", at);
    return r;
}

} // namespace

// Apart from the PDF tests, the slots call static functions of the service with values made on the
// spot. The class has no members, so no slot depends on another having run.
class TestTuitionCorrectionsRules : public QObject
{
    Q_OBJECT

private slots:
    void paymentRight_data();
    void paymentRight();
    void wholeAmounts_data();
    void wholeAmounts();
    void editInput_data();
    void editInput();
    void refundState_data();
    void refundState();
    void historyMerge();
    void historyLeavesOutDeletedAndEmptyIds();
    void registerPeriodTotals();
    void registerBounds_data();
    void registerBounds();
    void customPeriod();
    void refundsPerSchool();
    void pendingMoney_data();
    void pendingMoney();
    void refundReceiptPdfText();
    void refundRegisterPdfText();
};

void TestTuitionCorrectionsRules::paymentRight_data()
{
    QTest::addColumn<QJsonObject>("profile");
    QTest::addColumn<S::Right>("right");
    QTest::newRow("administrator") << QJsonObject{{"role", "superAdmin"}} << S::Right::Allowed;
    QTest::newRow("accounts department") << QJsonObject{{"role", "investor"}} << S::Right::Allowed;
    QTest::newRow("manager") << QJsonObject{{"role", "manager"}} << S::Right::Allowed;
    // The founder mark outweighs the role: the same "investor" is allowed two rows up, and either
    // appRole or isFounder turns that into the silent refusal.
    QTest::newRow("investor whose app role says founder") << QJsonObject{{"role", "investor"}, {"appRole", "founder"}} << S::Right::RefusedSilently;
    QTest::newRow("marked founder") << QJsonObject{{"role", "investor"}, {"isFounder", true}} << S::Right::RefusedSilently;
    QTest::newRow("founder role") << QJsonObject{{"role", "founder"}} << S::Right::RefusedSilently;
    QTest::newRow("monitor") << QJsonObject{{"role", "monitor"}} << S::Right::Refused;
    QTest::newRow("teacher") << QJsonObject{{"role", "teacher"}} << S::Right::Refused;
}

void TestTuitionCorrectionsRules::paymentRight()
{
    QFETCH(QJsonObject, profile);
    QFETCH(S::Right, right);
    QCOMPARE(S::paymentRight(profile), right);
    // With no profile at all the answer is the plain refusal, not the silent one kept for
    // founders.
    QCOMPARE(S::paymentRight(std::nullopt), S::Right::Refused);
}

void TestTuitionCorrectionsRules::wholeAmounts_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<qint64>("amount");   // 0: refused
    QTest::newRow("plain") << "250000" << qint64(250000);
    // Typed amounts may carry grouping commas, unlike stored ones: "200,000" gives 200000 here,
    // while the payment and refund records read such a text as 0.
    QTest::newRow("grouped") << "200,000" << qint64(200000);
    QTest::newRow("spaces around") << "  1,000 " << qint64(1000);
    QTest::newRow("zero") << "0" << qint64(0);
    QTest::newRow("negative") << "-5" << qint64(0);
    QTest::newRow("a fraction") << "12.5" << qint64(0);
    QTest::newRow("words") << "ألف" << qint64(0);
    // Digits of another script are refused, not converted, so one thousand typed this way gives no
    // amount.
    QTest::newRow("Arabic-Indic digits") << "١٠٠٠" << qint64(0);
    QTest::newRow("empty") << "" << qint64(0);
    // This is 2 to the power 53. Above it a double can no longer tell neighbouring whole numbers
    // apart, and amounts are stored as JSON numbers, so the limit itself is already refused.
    QTest::newRow("beyond what a double holds") << "9007199254740992" << qint64(0);
}

void TestTuitionCorrectionsRules::wholeAmounts()
{
    QFETCH(QString, typed);
    QFETCH(qint64, amount);
    // A refusal is an empty optional, which value_or(0) folds into the 0 of the table.
    QCOMPARE(S::parseWholeAmount(typed).value_or(0), amount);
}

void TestTuitionCorrectionsRules::editInput_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("amount");
    QTest::addColumn<QString>("cash");
    QTest::addColumn<QString>("card");
    QTest::addColumn<QString>("problem");     // empty: accepted
    QTest::addColumn<QList<qint64>>("split");  // cash, card
    // For a single method the typed parts are ignored: 150000 and 50000 are in the fields, yet the
    // whole 200,000 goes to cash.
    QTest::newRow("cash takes the amount") << "cash" << "200,000" << "150000" << "50000" << "" << QList<qint64>{200000, 0};
    QTest::newRow("card takes the amount") << "card" << "90000" << "" << "" << "" << QList<qint64>{0, 90000};
    QTest::newRow("mixed adding up") << "mixed" << "150000" << "100,000" << "50000" << "" << QList<qint64>{100000, 50000};
    // An empty part counts as 0, so 0 + 150,000 matches the amount. A part holding a word is
    // refused instead, as two rows below.
    QTest::newRow("mixed with an empty part") << "mixed" << "150000" << "" << "150000" << "" << QList<qint64>{0, 150000};
    // 100,000 + 40,000 is 140,000, not 150,000, and the sum has a message of its own.
    QTest::newRow("mixed not adding up") << "mixed" << "150000" << "100000" << "40000"
                                         << "مجموع المبلغ نقداً والمبلغ بالبطاقة يجب أن يساوي مبلغ التسديد" << QList<qint64>{};
    // An unreadable part gets the message for a wrong amount, not the one about the sum.
    QTest::newRow("mixed with a word") << "mixed" << "150000" << "مئة" << "50000" << "أدخل مبلغاً صحيحاً للدفعة" << QList<qint64>{};
    QTest::newRow("no amount") << "cash" << "0" << "" << "" << "أدخل مبلغاً صحيحاً للدفعة" << QList<qint64>{};
    QTest::newRow("unknown method") << "cheque" << "1000" << "" << "" << "اختر نوع التسديد" << QList<qint64>{};
}

void TestTuitionCorrectionsRules::editInput()
{
    QFETCH(QString, method);
    QFETCH(QString, amount);
    QFETCH(QString, cash);
    QFETCH(QString, card);
    QFETCH(QString, problem);
    QFETCH(QList<qint64>, split);
    QString why;
    const std::optional<S::EditInput> in = S::editInput(method, amount, cash, card, &why);
    QCOMPARE(in.has_value(), problem.isEmpty());
    // On acceptance the message must still be empty, so a caller can show it without looking at
    // the result first.
    QCOMPARE(why, problem);
    // Refused rows carry an empty split list and an empty optional; reading either would be
    // invalid.
    if (in) {
        QCOMPARE(in->cash, split[0]);
        QCOMPARE(in->card, split[1]);
        // Whatever the method, an accepted input has parts that add up exactly to its amount.
        QCOMPARE(in->cash + in->card, in->amount);
    }
}

void TestTuitionCorrectionsRules::refundState_data()
{
    QTest::addColumn<double>("amount");
    QTest::addColumn<double>("refunded");
    QTest::addColumn<S::RefundState>("state");
    QTest::newRow("none") << 100000.0 << 0.0 << S::RefundState::None;
    QTest::newRow("a third") << 150000.0 << 50000.0 << S::RefundState::Partial;
    // 0.005 short still counts as the whole, while 0.02 short in the next row does not. The
    // tolerance absorbs rounding left over from adding stored fractions.
    QTest::newRow("within a fils of the whole") << 100000.0 << 99999.995 << S::RefundState::Full;
    QTest::newRow("just short") << 100000.0 << 99999.98 << S::RefundState::Partial;
    QTest::newRow("the whole") << 100000.0 << 100000.0 << S::RefundState::Full;
}

void TestTuitionCorrectionsRules::refundState()
{
    QFETCH(double, amount);
    QFETCH(double, refunded);
    QFETCH(S::RefundState, state);
    QCOMPARE(S::refundState(amount, refunded), state);
}

void TestTuitionCorrectionsRules::historyMerge()
{
    // A payment of 150,000 refunded twice (its latest refund sorts it), an older payment, and a deletion record that
    // sorts by its deletion time; one without a readable deletion time by its payment date.
    const QList<QJsonObject> payments{payment("p1", 150000, "2024-03-01T09:00:00.000Z"), payment("p2", 50000, "2024-05-01T09:00:00.000Z")};
    // The third refund's amount is a word and reads 0, so p1's refunds add up to 20,000 + 30,000 =
    // 50,000.
    const QList<QJsonObject> refunds{refund("r1", "A", 20000, "2024-06-01T08:00:00.000Z"), refund("r2", "A", 30000, "2024-06-10T08:00:00.000Z"),
                                     refund("r3", "A", "غير معروف", "2024-06-11T08:00:00.000Z")};
    QList<QJsonObject> withIds = refunds;
    // refund() sets no payment id, and without one a refund belongs to no payment.
    for (QJsonObject &r : withIds)
        r.insert("paymentId", "p1");
    const QList<QJsonObject> deletions{{{"studentId", "s1"}, {"paymentId", "gone"}, {"amount", 70000},
                                        {"originalPaymentDate", "2024-02-01T09:00:00.000Z"}, {"deletedAt", "2024-05-20T10:00:00.000Z"}},
                                       {{"studentId", "s1"}, {"paymentId", "gone2"}, {"amount", 10000},
                                        {"originalPaymentDate", "2024-01-05T09:00:00.000Z"}, {"deletedAt", "not a time"}}};
    const QList<S::HistoryEntry> merged = S::mergeHistory("s1", payments, deletions, withIds);
    // Two payments and two deletion records give four entries; the three refunds get none of their
    // own and are added into their payment's entry.
    QCOMPARE(merged.size(), 4);
    // Newest first: p1 was paid in March but rises to June through its refunds, ahead of the
    // deletion of 20 May, p2 of 1 May and gone2 of 5 January. By its payment date alone it would
    // stand below p2.
    QCOMPARE(merged[0].record.value("_documentId").toString(), QStringLiteral("p1"));
    QCOMPARE(merged[0].refunded, 50000.0);
    QCOMPARE(S::refundState(150000, merged[0].refunded), S::RefundState::Partial);
    QCOMPARE(merged[1].deleted, true);
    QCOMPARE(merged[1].record.value("paymentId").toString(), QStringLiteral("gone"));
    QCOMPARE(merged[2].record.value("_documentId").toString(), QStringLiteral("p2"));
    QCOMPARE(merged[2].refunded, 0.0);
    QCOMPARE(merged[3].record.value("paymentId").toString(), QStringLiteral("gone2"));
    // "not a time" cannot be parsed, so the original payment date stands in and the entry keeps a
    // sensible place.
    QCOMPARE(merged[3].sortDate.toUTC(), QDateTime(QDate(2024, 1, 5), QTime(9, 0), QTimeZone::utc()));
    QCOMPARE(S::historyMoney(150000), QStringLiteral("150,000 دينار"));
    QVERIFY(S::mergeHistory("nobody", {}, {}, {}).isEmpty());

    // A payment whose payment date is null sorts by when it was recorded, as its receipt and the day register date
    // it, not as a payment of 1970 at the end of the history.
    QJsonObject undated = payment("p4", 1000, QString());
    // Replaces the empty text that payment() wrote, so the date is a real null.
    undated.insert("paymentDate", QJsonValue::Null);
    undated.insert("createdAt", "2024-04-01T09:00:00.000Z");
    const QList<S::HistoryEntry> dated = S::mergeHistory("s1", {payments[0], undated, payments[1]}, {}, {});
    QCOMPARE(dated.size(), 3);
    // 1 April falls between p2 of 1 May and p1 of 1 March, so the undated payment belongs in the
    // middle.
    QCOMPARE(dated[1].record.value("_documentId").toString(), QStringLiteral("p4"));
    QCOMPARE(dated[1].sortDate.toUTC(), QDateTime(QDate(2024, 4, 1), QTime(9, 0), QTimeZone::utc()));
}

void TestTuitionCorrectionsRules::historyLeavesOutDeletedAndEmptyIds()
{
    // A payment whose document still exists but that a deletion record names is not live, and its refunds count
    // nowhere; a refund with an empty payment id is ignored; another student's records are not this one's.
    QJsonObject stale = payment("p1", 100000, "2024-03-01T09:00:00.000Z");
    QJsonObject other = payment("p9", 5000, "2024-03-01T09:00:00.000Z", "s2");
    QJsonObject r1 = refund("r1", "A", 100000, "2024-06-01T08:00:00.000Z");
    r1.insert("paymentId", "p1");
    QJsonObject blank = refund("r2", "A", 40000, "2024-06-01T08:00:00.000Z");
    blank.insert("paymentId", "  ");
    // The deletion names " p1 " with spaces and still matches the payment p1, so ids have to be
    // trimmed before they are compared. The second record belongs to student s2 and must not
    // appear.
    const QList<QJsonObject> deletions{{{"studentId", "s1"}, {"paymentId", " p1 "}, {"amount", 100000}},
                                       {{"studentId", "s2"}, {"paymentId", "p9"}, {"amount", 5000}}};
    const QList<S::HistoryEntry> merged = S::mergeHistory("s1", {stale, other, payment("p3", 1000, "2024-01-01T09:00:00.000Z")}, deletions,
                                                          {r1, blank});
    // What remains is the deletion record of p1 and the live payment p3. The p1 document, the p9
    // payment and the other student's deletion all drop out.
    QCOMPARE(merged.size(), 2);
    // The deletion record has no date at all, so its position is left open and the test accepts it
    // in either place.
    QCOMPARE(merged[0].deleted || merged[1].deleted, true);
    for (const S::HistoryEntry &e : merged)
        if (!e.deleted) {
            QCOMPARE(e.record.value("_documentId").toString(), QStringLiteral("p3"));
            // Neither the 100,000 of the deleted payment nor the 40,000 with the blank id may
            // spill over onto p3.
            QCOMPARE(e.refunded, 0.0);
        }
}

void TestTuitionCorrectionsRules::registerPeriodTotals()
{
    // Two schools of the register and one outside; in May: 50,000 with 10,000 kept, 30,000 whose kept amount was
    // cleared, 20,000 stored as text; one in April and one of another school.
    const QDateTime may1(QDate(2026, 5, 1), QTime(0, 0));
    const QList<QJsonObject> refunds{
        refund("a", "A", 50000, utc(may1.addDays(2)), 10000, false),
        refund("b", "B", 30000, utc(may1.addDays(5)), 0, true),
        refund("c", "A", "20000", utc(may1.addDays(9)), 5000, false),
        refund("d", "A", 99000, utc(may1.addDays(-3)), 1000, false),
        refund("e", "Z", 77000, utc(may1.addDays(4)), 1000, false),
    };
    // The last minute, 23:59, is included to its end, so the range covers the whole of 31 May.
    const std::optional<S::Range> may = S::customRange(QDate(2026, 5, 1), QTime(0, 0), QDate(2026, 5, 31), QTime(23, 59));
    QVERIFY(may);
    const S::Register reg = S::registerOf(refunds, {"A", "B"}, *may);
    QStringList order;
    for (const QJsonObject &r : reg.rows)
        order << r.value("_documentId").toString();
    // Newest first: c on 10 May, b on 6 May, a on 3 May. d falls on 28 April and e belongs to
    // school Z, which is not among the ids passed in.
    QCOMPARE(order, (QStringList{"c", "b", "a"}));
    // 50,000 + 30,000 + 20,000, the last one stored as text and still counted.
    QCOMPARE(reg.refunded, 100000.0);
    // 10,000 from a and 5,000 from c; b holds nothing.
    QCOMPARE(reg.benefit, 15000.0);
    QVERIFY(S::canClearBenefit(reg.rows[0]));
    // This row's benefit is 0 and already cleared, so there is nothing to clear; a negative
    // benefit, below, cannot be cleared either.
    QVERIFY(!S::canClearBenefit(reg.rows[1]));
    QVERIFY(!S::canClearBenefit(refund("z", "A", 1, utc(may1), -5, false)));
    // The year: April's refund joins.
    const S::Register year = S::registerOf(refunds, {"A", "B"}, S::yearRange(may1));
    // The refund of school Z stays out although its date fits, so the total grows by d alone:
    // 100,000 + 99,000.
    QCOMPARE(year.rows.size(), 4);
    QCOMPARE(year.refunded, 199000.0);
}

void TestTuitionCorrectionsRules::registerBounds_data()
{
    QTest::addColumn<QJsonObject>("row");
    QTest::addColumn<bool>("listed");
    const QDate day(2026, 3, 10);
    // Both ends of the day belong to it, down to the millisecond, so the rows step one millisecond
    // outside on each side.
    const QDateTime start(day, QTime(0, 0)), end(day, QTime(23, 59, 59, 999));
    QTest::newRow("at the first millisecond") << refund("a", "A", 1, utc(start)) << true;
    QTest::newRow("at the last millisecond") << refund("a", "A", 1, utc(end)) << true;
    QTest::newRow("a millisecond before") << refund("a", "A", 1, utc(start.addMSecs(-1))) << false;
    QTest::newRow("a millisecond after") << refund("a", "A", 1, utc(end.addMSecs(1))) << false;
    // The empty time leaves refundedAt out, so createdAt, an hour into the day, has to place the
    // row.
    QJsonObject created = refund("a", "A", 1, QString());
    created.insert("createdAt", utc(start.addSecs(3600)));
    QTest::newRow("placed by its creation time") << created << true;
    // The text cannot be parsed and there is no createdAt to fall back on. A refund that cannot be
    // placed in time is left out, not listed under some default date.
    QTest::newRow("no readable time") << refund("a", "A", 1, QStringLiteral("yesterday")) << false;
    QJsonObject noSchool = refund("a", "A", 1, utc(start.addSecs(60)));
    noSchool.remove("schoolId");
    QTest::newRow("no school") << noSchool << false;
}

void TestTuitionCorrectionsRules::registerBounds()
{
    QFETCH(QJsonObject, row);
    QFETCH(bool, listed);
    // The moment passed in is 15:00, yet a row at 23:59:59.999 must be listed: the range is the
    // full calendar day, not the part of it up to now. The date has to be the same as the one in
    // registerBounds_data.
    const S::Range day = S::todayRange(QDateTime(QDate(2026, 3, 10), QTime(15, 0)));
    QCOMPARE(S::registerOf({row}, {"A"}, day).rows.size(), listed ? 1 : 0);
}

void TestTuitionCorrectionsRules::customPeriod()
{
    const std::optional<S::Range> r = S::customRange(QDate(2026, 2, 1), QTime(8, 30), QDate(2026, 2, 3), QTime(14, 15));
    QVERIFY(r);
    QCOMPARE(r->start, QDateTime(QDate(2026, 2, 1), QTime(8, 30)));
    // The end minute counts in full, so 14:15 becomes 14:15:59.999 and a refund made within that
    // minute is not lost.
    QCOMPARE(r->end, QDateTime(QDate(2026, 2, 3), QTime(14, 15, 59, 999)));
    // An end before the start gives no range. The same minute for both is accepted below, because
    // it still spans 14:00:00.000 to 14:00:59.999.
    QVERIFY(!S::customRange(QDate(2026, 2, 1), QTime(14, 0), QDate(2026, 2, 1), QTime(13, 59)));
    QVERIFY(S::customRange(QDate(2026, 2, 1), QTime(14, 0), QDate(2026, 2, 1), QTime(14, 0)));
    // The file name carries the two days and drops the times.
    QCOMPARE(RefundPdfService::rangeFileName(r->start, r->end), QStringLiteral("Refunds_2026-02-01_2026-02-03.pdf"));
}

void TestTuitionCorrectionsRules::refundsPerSchool()
{
    const QList<QJsonObject> refunds{refund("a", "A", 1000, "2026-01-01T10:00:00Z"), refund("b", "A", "2500", "2026-01-01T10:00:00Z"),
                                     refund("c", "A", QVariant(), "2026-01-01T10:00:00Z"), refund("d", "B", 4000, "2026-01-01T10:00:00Z"),
                                     refund("e", " A", 9000, "2026-01-01T10:00:00Z")};
    const S::SchoolRefunds a = S::countFor(refunds, {"A"});
    // a, b and c count. c has no amount and adds 0, so the sum is 1,000 + 2,500. The school " A"
    // of e is not trimmed and so does not match "A".
    QCOMPARE(a.count, 3);
    QCOMPARE(a.sum, 3500.0);
    QCOMPARE(S::countFor(refunds, {"A", "B"}).count, 4);
    // An empty list of schools means no schools, not all of them.
    QCOMPARE(S::countFor(refunds, {}).count, 0);
    // Ids are trimmed, blanks dropped and repeats removed in order of first appearance, so " A"
    // and "A" become one entry.
    QCOMPARE(S::cleanIds({" A", "", "B", "A", "  "}), (QStringList{"A", "B"}));
}

// Unsettled money is what was paid, less what was refunded, less what is still kept, in whole
// dinars and never below 0.
void TestTuitionCorrectionsRules::pendingMoney_data()
{
    QTest::addColumn<QList<double>>("payments");
    QTest::addColumn<QJsonArray>("refunds");   // [amount, kept, cleared] each
    QTest::addColumn<double>("unsettled");
    QTest::newRow("nothing paid") << QList<double>{} << QJsonArray{} << 0.0;
    QTest::newRow("refunded whole") << QList<double>{300000} << QJsonArray{QJsonArray{300000, 0, true}} << 0.0;
    // 300,000 - 250,000 - 50,000 leaves nothing, since money the school keeps is settled too.
    QTest::newRow("refunded part, the rest kept") << QList<double>{300000} << QJsonArray{QJsonArray{250000, 50000, false}} << 0.0;
    // Once cleared, the 50,000 is no longer counted as kept, so 300,000 - 250,000 leaves it
    // unsettled.
    QTest::newRow("a cleared kept amount counts once") << QList<double>{300000} << QJsonArray{QJsonArray{250000, 50000, true}} << 50000.0;
    QTest::newRow("two payments, one refunded") << QList<double>{100000, 200000} << QJsonArray{QJsonArray{100000, 0, true}} << 200000.0;
    // Stored fractions: summed as doubles they leave 0.0100000000000051, which printed as "0" yet refused the delete.
    QTest::newRow("fractions that cancel") << QList<double>{0.1, 0.2, 1000.7} << QJsonArray{QJsonArray{1001.01, 0, true}} << 0.0;
    // 0.3 rounds down to 0, while the exact half in the next row rounds up to 1. Rounding the
    // result this way keeps it in step with the printed amount.
    QTest::newRow("a remainder under half a dinar") << QList<double>{250000.3} << QJsonArray{QJsonArray{250000, 0, true}} << 0.0;
    QTest::newRow("half a dinar shows as one") << QList<double>{250000.5} << QJsonArray{QJsonArray{250000, 0, true}} << 1.0;
    // 1,000 - 1,500 would be -500; an excess refund is reported as nothing left, not as a debt.
    QTest::newRow("refunded more than paid") << QList<double>{1000} << QJsonArray{QJsonArray{1500, 0, true}} << 0.0;
}

void TestTuitionCorrectionsRules::pendingMoney()
{
    QFETCH(QList<double>, payments);
    QFETCH(QJsonArray, refunds);
    QFETCH(double, unsettled);
    QList<QJsonObject> p, r;
    for (double a : payments)
        p << QJsonObject{{"amount", a}};
    // Unpacks each [amount, kept, cleared] triple into the keys a stored refund uses; the
    // QJsonValues go in as they are, so their types survive.
    for (const QJsonValue &v : refunds) {
        const QJsonArray x = v.toArray();
        r << QJsonObject{{"amount", x[0]}, {"benefitAmount", x[1]}, {"benefitCleared", x[2]}};
    }
    const S::PendingMoney m = S::pendingMoney(p, r);
    // QCOMPARE allows a tiny relative difference between doubles, but against 0.0 it passes just
    // for an exact zero, so a leftover of 0.01 would fail here.
    QCOMPARE(m.unsettled, unsettled);
    QCOMPARE(m.refunds, int(r.size()));
    if (unsettled > 0) {
        QCOMPARE(S::unsettledMessage("سعيد", unsettled).contains(QStringLiteral("قدره ") + SeftaTuitionUtils::money(unsettled)), true);
        // A remainder that blocks the student must never print as "0", or the message would name
        // no amount to settle.
        QVERIFY(SeftaTuitionUtils::money(m.unsettled) != QStringLiteral("0"));
    }
}

void TestTuitionCorrectionsRules::refundReceiptPdfText()
{
    QJsonObject r = refund("r1", "A", 60000, "2026-04-02T09:15:00.000Z", 40000, false);
    const QByteArray pdf = RefundPdfService::receiptPdf(r);
    QCOMPARE(PdfTestSupport::pageCount(pdf), 1);
    // A4 upright, in points; the register below lies on its side.
    QCOMPARE(PdfTestSupport::pageSize(pdf, 0).toSize(), QSize(595, 842));
    const QString t = PdfTestSupport::allText(pdf);
    // The date is taken from refundTime and not typed in, so the expected day follows the
    // service's own reading of the stored UTC time.
    for (const QString &expected : {QStringLiteral("إيصال استرجاع مبلغ للطالب"), QStringLiteral("سارة علي"), QStringLiteral("مدرسة النور"),
                                    QStringLiteral("60,000"), QStringLiteral("54321"), QStringLiteral("سعاد"),
                                    S::refundTime(r).toString(QStringLiteral("yyyy/MM/dd"))})
        QVERIFY2(t.contains(PdfTestSupport::normalised(expected)), qPrintable(expected));
    // The kept amount is not printed.
    QVERIFY(!t.contains(QStringLiteral("40,000")));
    // The receipt number names the file, and the second argument is used when there is none, as
    // checked after the removal below.
    QCOMPARE(RefundPdfService::receiptFileName(r, 1700000000123), QStringLiteral("Refund_54321.pdf"));
    r.remove("receiptNumber");
    r.remove("studentName");
    QCOMPARE(RefundPdfService::receiptFileName(r, 1700000000123), QStringLiteral("Refund_1700000000123.pdf"));
    // A missing name is printed as the general word for a student, so the first line is not left
    // with an empty value.
    QCOMPARE(RefundPdfService::receiptLines(r).first(), qMakePair(QStringLiteral("اسم الطالب"), QStringLiteral("طالب")));
    // A receipt lacking both number and name must still come out, on a single page.
    QCOMPARE(PdfTestSupport::pageCount(RefundPdfService::receiptPdf(r)), 1);
}

void TestTuitionCorrectionsRules::refundRegisterPdfText()
{
    QList<QJsonObject> rows;
    // Sixty rows are enough to run past one page, which the checks on page breaks need. Each row
    // also gets its own receipt number, 10000 to 10059, so a particular row can be found in the
    // text.
    for (int i = 0; i < 60; ++i) {
        QJsonObject r = refund(QString::number(i), "A", 1000 * (i + 1), "2026-04-02T09:15:00.000Z", 500, false);
        r.insert("receiptNumber", QString::number(10000 + i));
        rows << r;
    }
    // One row without a name, to show that the register is still produced with a gap in its data.
    rows[1].remove("studentName");
    const QByteArray pdf = RefundPdfService::registerPdf(rows, QDateTime(QDate(2026, 4, 1), QTime(0, 0)), QDateTime(QDate(2026, 4, 30), QTime(23, 59)));
    const int pages = PdfTestSupport::pageCount(pdf);
    QVERIFY(pages >= 2);
    QCOMPARE(PdfTestSupport::pageSize(pdf, 0).toSize(), QSize(842, 595));
    // The title, both ends of the period and the total over all rows are looked for on the first
    // page, so the total has to be worked out before the later pages are drawn.
    const QString first = PdfTestSupport::pageText(pdf, 0);
    QVERIFY(first.contains(PdfTestSupport::normalised(QStringLiteral("سجل المبالغ المسترجعة"))));
    QVERIFY(first.contains(QStringLiteral("2026/04/01")));
    QVERIFY(first.contains(QStringLiteral("2026/04/30")));
    // 1,000 + 2,000 + … + 60,000.
    QVERIFY(first.contains(QStringLiteral("1,830,000")));
    // The heading of the "refunded by" column must be repeated on each page, or rows after a page
    // break could not be read.
    for (int p = 0; p < pages; ++p)
        QVERIFY2(PdfTestSupport::pageText(pdf, p).contains(PdfTestSupport::normalised(QStringLiteral("المسترجع بواسطة"))), qPrintable(QString::number(p)));
    // 10059 belongs to the last row; finding it shows that the table runs to its end across the
    // pages.
    QVERIFY(PdfTestSupport::allText(pdf).contains(QStringLiteral("10059")));
    // Each row holds a kept amount of 500, yet the register must not have a heading for it, just
    // as the receipt does not print it.
    QVERIFY(!PdfTestSupport::allText(pdf).contains(PdfTestSupport::normalised(QStringLiteral("المستفاد"))));
}

// Unlike the two record tests, this one produces PDFs. Qt's fonts need a GUI application object,
// which the guiless main would not create.
QTEST_MAIN(TestTuitionCorrectionsRules)
#include "test_tuition_corrections_rules.moc"
