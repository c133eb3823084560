// Recording tuition payments on the server, as real users of every role against the local backend: who records
// (the administrator and the school's own accounts department; never founders, monitors, managers, students or
// another owner's accounts department), the amount, method, date and accountant rules on the stored figures, the
// payment written together with the student's totals, two payments of one student at once, the receipt numbers of
// a school and academic year (the year of the payment's day, numbers issued earlier passed over, a full year
// refused), that nobody writes payments directly, who reads them, the accountants offered and the paid-installment
// counts.

#include "rule_world.h"

#include "pg/pg_connection.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

using namespace sefta::test;

namespace {

// Holds the schools, owners and accountants that initTestCase seeds; the ids are empty before
// that.
struct World : RuleWorld
{
    QString schoolA, schoolB, schoolC, ownerKeyA, ownerKeyB;
    QString accountantSuad, accountantAhmad, accountantOld, accountantForeign;
};

// One object, built on first use, serves all the tests. Users and records added by one test stay
// for the following ones.
World &world()
{
    static World w;
    return w;
}

QString id(const QString &name) { return world().id(name); }
const HarnessUser &user(const QString &name) { return world().user(name); }

// The stored remaining amount never goes below zero: a fee of 1,000,000 with 750,000 paid gives
// 250,000, and an overpaid student gives 0. It ignores discounts, which a test may add afterwards.
QJsonObject student(const QString &school, double fee, double paid = 0, const QString &name = QStringLiteral("سارة علي"))
{
    return {{"fullName", name}, {"schoolId", school}, {"schoolName", "مدرسة النور"}, {"gradeName", "الأول"}, {"sectionId", "sec-1"},
            {"tuitionFee", fee}, {"tuitionPaid", paid}, {"tuitionRemaining", qMax(0.0, fee - paid)}, {"registrationStatus", "active"}};
}

// Builds the parameters of the recording procedure in one place. The default day, noon on 10 May
// 2024 local time, lies in the academic year 2023-2024, and the receipt tests rely on that.
QJsonObject payParams(const QString &studentId, const QString &method, double cash, double card, const QString &accountant,
                      const QString &date = QStringLiteral("2024-05-10T12:00:00+03:00"))
{
    return {{"p_student_id", studentId}, {"p_method", method}, {"p_cash_amount", cash}, {"p_card_amount", card},
            {"p_payment_date", date}, {"p_accountant_id", accountant}};
}

// Records with سعاد as the receiving accountant. She belongs to owner A, so this helper suits only
// schools of that owner. The reply comes back unchecked because several callers expect a refusal.
HttpReply pay(const HarnessUser &who, const QString &studentId, double cash, const QString &method = QStringLiteral("cash"),
              double card = 0)
{
    return rpcAs(who, "sefta_record_tuition_payment_v1", payParams(studentId, method, cash, card, world().accountantSuad));
}

// The payments of a student as the service role sees them.
QList<QJsonObject> paymentsOf(const QString &studentId)
{
    // Reads the table over a superuser connection instead of through a signed-in user. An empty
    // result therefore means that nothing was written, not that the reading rules hid it.
    auto db = Backend::shared().superuser();
    const sefta::pg::PgResult r = db->exec("SELECT data::text FROM public.sefta_documents WHERE collection_path = 'tuition_payments'"
                                           " AND data->>'studentId' = $1 ORDER BY document_id",
                                           {studentId.toUtf8()});
    // Only the data of each document is returned, not its id; tests that need the payment's id ask
    // the table for it. The order is that of the ids.
    QList<QJsonObject> out;
    for (int i = 0; i < r.rows(); ++i)
        out << QJsonDocument::fromJson(r.value(i, 0)).object();
    return out;
}

// Payments sent at once on separate connections; the replies in the order of the calls.
QList<HttpReply> atOnce(const QList<QPair<HarnessUser, QJsonObject>> &calls, const std::function<void()> &whileSent = {})
{
    // The optional function runs while the calls are on their way, which lets a test hold a lock
    // that the calls then meet.
    return rpcAtOnce(QStringLiteral("sefta_record_tuition_payment_v1"), calls, whileSent);
}

} // namespace

// The slots run in the order of declaration. Most tests use students of their own, but
// accountantsOffered has to stay after the forced collision: it gives school C an accountant in
// the settings, after which سعاد, whom the collision test names, is no longer offered there.
class TestTuitionPayments : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void recordByRole_data();
    void recordByRole();
    void paymentRules_data();
    void paymentRules();
    void paymentAndTotalsWrittenTogether();
    void discountFiguresRecomputed();
    void twoPaymentsOfOneStudentAtOnce();
    void racingPaymentsNeverPassTheRemaining();
    void receiptNumbersUnderForcedCollision();
    void receiptYearOfThePaymentDay_data();
    void receiptYearOfThePaymentDay();
    void receiptNumbersOfAYearNeverRepeat();
    void nobodyWritesPaymentsDirectly_data();
    void nobodyWritesPaymentsDirectly();
    void paymentReads_data();
    void paymentReads();
    void accountantsOffered();
    void paidInstallmentCounts();
};

void TestTuitionPayments::initTestCase()
{
    World &w = world();
    w.start();
    w.schoolA = id("pay-school-A");
    w.schoolB = id("pay-school-B");
    w.schoolC = id("pay-school-C");
    w.ownerKeyA = id("pay-owner-A");
    w.ownerKeyB = id("pay-owner-B");
    AccessHarness::seed("schools", w.schoolA, {{"name", "مدرسة النور"}, {"investorKey", w.ownerKeyA}});
    AccessHarness::seed("schools", w.schoolB, {{"name", "مدرسة الفجر"}, {"investorKey", w.ownerKeyB}});
    // This school names its owner under investorId and not investorKey. The payments recorded for
    // it with an accountant of owner A show that the server accepts either field.
    AccessHarness::seed("schools", w.schoolC, {{"name", "مدرسة الرواد"}, {"investorId", w.ownerKeyA}});
    w.accountantSuad = id("acc-suad");
    w.accountantAhmad = id("acc-ahmad");
    w.accountantOld = id("acc-old");
    w.accountantForeign = id("acc-foreign");
    AccessHarness::seed("ostrel_accountants", w.accountantSuad, {{"name", "سعاد"}, {"investorKey", w.ownerKeyA}, {"isActive", true}});
    // The isActive field is left out on purpose: an accountant without it counts as active and is
    // both offered and accepted.
    AccessHarness::seed("ostrel_accountants", w.accountantAhmad, {{"name", "أحمد"}, {"investorKey", w.ownerKeyA}});
    // Only an explicit false takes an accountant out of use.
    AccessHarness::seed("ostrel_accountants", w.accountantOld, {{"name", "قديم"}, {"investorKey", w.ownerKeyA}, {"isActive", false}});
    AccessHarness::seed("ostrel_accountants", w.accountantForeign, {{"name", "غريب"}, {"investorKey", w.ownerKeyB}});
    // The accounts department of A holds schools A and C, the one of B only school B. Schools that
    // later tests create are in neither list, so those tests make users of their own.
    makeAccountsCast(w, QJsonArray{w.schoolA, w.schoolC}, QJsonArray{w.schoolB});
}

void TestTuitionPayments::recordByRole_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<bool>("allowed");
    addMoneyMoverRows();
}

void TestTuitionPayments::recordByRole()
{
    QFETCH(QString, who);
    QFETCH(bool, allowed);
    // Every role pays for its own student, so one role's payment cannot change the totals that the
    // next one is checked against.
    const QString sid = id("pay-role-" + who);
    const QString path = AccessHarness::seed("students", sid, student(world().schoolA, 1000000, 100000));
    const HttpReply r = pay(user(who), sid, 250000);
    QVERIFY2(ok(r) == allowed, r.body.constData());
    const QJsonObject after = AccessHarness::dataOf(path);
    // An allowed payment adds to what was already paid, 100,000 + 250,000 = 350,000; a refused one
    // leaves the 100,000 as it was.
    QCOMPARE(num(after, "tuitionPaid"), allowed ? 350000.0 : 100000.0);
    // The payments are counted besides the total, because a refusal that came after one of the two
    // writes would otherwise go unnoticed.
    QCOMPARE(paymentsOf(sid).size(), allowed ? 1 : 0);
    if (!allowed)
        QVERIFY(!message(r).isEmpty());
    else
        QVERIFY(AccessHarness::exists(QStringLiteral("tuition_payments/") + r.object().value("paymentId").toString()));
}

void TestTuitionPayments::paymentRules_data()
{
    QTest::addColumn<QJsonObject>("start");
    QTest::addColumn<QString>("method");
    QTest::addColumn<double>("cash");
    QTest::addColumn<double>("card");
    // The rows carry a short key and not an id; paymentRules turns it into the id.
    QTest::addColumn<QString>("accountant");   // a key: suad, ahmad, old, foreign, none, caller
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("refusal");      // empty: recorded
    // Compared only for payments that are recorded. The refused rows fill the column as well, but
    // their check ends before it is used.
    QTest::addColumn<double>("remainingAfter");

    const QString a = world().schoolA;
    const QString day = QStringLiteral("2024-05-10T12:00:00+03:00");
    // The largest amount that is allowed: 1,000,000 − 750,000 = 250,000, which brings the
    // remaining amount to exactly 0.
    QTest::newRow("cash of the whole remaining") << student(a, 1000000, 750000) << "cash" << 250000.0 << 0.0 << "suad" << day << "" << 0.0;
    QTest::newRow("card") << student(a, 1000000) << "card" << 0.0 << 300000.0 << "ahmad" << day << "" << 700000.0;
    // A mixed payment may have one part of zero, as long as the sum is above zero.
    QTest::newRow("mixed with an empty card part") << student(a, 1000000) << "mixed" << 100000.0 << 0.0 << "suad" << day << "" << 900000.0;
    QTest::newRow("mixed of both parts") << student(a, 1000000) << "mixed" << 100000.0 << 50000.0 << "suad" << day << "" << 850000.0;
    // One above the limit: 100,000 is still open and 100,001 is offered.
    QTest::newRow("above the remaining") << student(a, 1000000, 900000) << "cash" << 100001.0 << 0.0 << "suad" << day
                                         << "مبلغ التسديد أكبر من المبلغ المتبقي" << 100000.0;
    QTest::newRow("fractional amount") << student(a, 1000000) << "cash" << 100000.5 << 0.0 << "suad" << day
                                       << "اختر أو أدخل مبلغاً صحيحاً ضمن المتبقي" << 1000000.0;
    QTest::newRow("nothing paid") << student(a, 1000000) << "mixed" << 0.0 << 0.0 << "suad" << day
                                  << "اختر أو أدخل مبلغاً صحيحاً ضمن المتبقي" << 1000000.0;
    // The sum of 100,000 would be fine, so this row fails if the server checks only the total and
    // not each part.
    QTest::newRow("negative part") << student(a, 1000000) << "mixed" << 200000.0 << -100000.0 << "suad" << day
                                   << "اختر أو أدخل مبلغاً صحيحاً ضمن المتبقي" << 1000000.0;
    // A part that does not fit the method is refused; it is neither dropped nor added to the
    // amount.
    QTest::newRow("a card part on a cash payment") << student(a, 1000000) << "cash" << 100000.0 << 5.0 << "suad" << day
                                                   << "اختر أو أدخل مبلغاً صحيحاً ضمن المتبقي" << 1000000.0;
    QTest::newRow("unknown method") << student(a, 1000000) << "cheque" << 100000.0 << 0.0 << "suad" << day << "اختر نوع التسديد" << 1000000.0;
    QTest::newRow("no fee") << student(a, 0) << "cash" << 100000.0 << 0.0 << "suad" << day << "حدد قيمة القسط أولاً" << 0.0;
    QTest::newRow("fully paid") << student(a, 1000000, 1000000) << "cash" << 1.0 << 0.0 << "suad" << day << "القسط مسدّد بالكامل" << 0.0;
    QTest::newRow("no accountant") << student(a, 1000000) << "cash" << 1000.0 << 0.0 << "none" << day << "اختر المحاسب المستلم" << 1000000.0;
    QTest::newRow("an inactive accountant") << student(a, 1000000) << "cash" << 1000.0 << 0.0 << "old" << day << "اختر المحاسب المستلم" << 1000000.0;
    QTest::newRow("another owner's accountant") << student(a, 1000000) << "cash" << 1000.0 << 0.0 << "foreign" << day
                                                << "اختر المحاسب المستلم" << 1000000.0;
    // The caller may stand as the accountant only for an owner who has none. Here the owner has
    // active ones, so one of them must be chosen.
    QTest::newRow("the caller while the owner has accountants") << student(a, 1000000) << "cash" << 1000.0 << 0.0 << "caller" << day
                                                                << "اختر المحاسب المستلم" << 1000000.0;
    QTest::newRow("a date that is no date") << student(a, 1000000) << "cash" << 1000.0 << 0.0 << "suad" << "10/05/2024"
                                            << "تاريخ التسديد غير صالح" << 1000000.0;
    // A well-formed date that is refused for its year alone.
    QTest::newRow("a date before 2020") << student(a, 1000000) << "cash" << 1000.0 << 0.0 << "suad" << "2019-06-01T12:00:00Z"
                                        << "تاريخ التسديد غير صالح" << 1000000.0;
}

void TestTuitionPayments::paymentRules()
{
    QFETCH(QJsonObject, start);
    QFETCH(QString, method);
    QFETCH(double, cash);
    QFETCH(double, card);
    QFETCH(QString, accountant);
    QFETCH(QString, date);
    QFETCH(QString, refusal);
    QFETCH(double, remainingAfter);
    const World &w = world();
    // Built here because the ids exist only at run time. The key "none" stands for an empty id,
    // and value() would return the same empty string for a misspelt key, so a typing error in a
    // row looks like a missing accountant.
    const QHash<QString, QString> accountants{{"suad", w.accountantSuad}, {"ahmad", w.accountantAhmad}, {"old", w.accountantOld},
                                              {"foreign", w.accountantForeign}, {"none", QString()}, {"caller", user("accountsA").uid}};
    // The row's name goes into the id, with hyphens for the spaces, so each row works on a fresh
    // student with the starting figures it asked for.
    const QString sid = id(QStringLiteral("pay-rule-") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'));
    const QString path = AccessHarness::seed("students", sid, start);
    const HttpReply r = rpcAs(user("accountsA"), "sefta_record_tuition_payment_v1",
                              payParams(sid, method, cash, card, accountants.value(accountant), date));
    // An empty refusal text means that the payment must be recorded; any other text must be the
    // server's exact message.
    QVERIFY2(ok(r) == refusal.isEmpty(), r.body.constData());
    const QJsonObject after = AccessHarness::dataOf(path);
    const QList<QJsonObject> payments = paymentsOf(sid);
    if (!refusal.isEmpty()) {
        QCOMPARE(message(r), refusal);
        // A refusal must leave no trace: no payment, the paid total as it was, and no time of a
        // last payment on the student.
        QCOMPARE(payments.size(), 0);
        QCOMPARE(num(after, "tuitionPaid"), num(start, "tuitionPaid"));
        QVERIFY(!after.contains("lastPaymentAt"));
        return;
    }
    QCOMPARE(payments.size(), 1);
    const QJsonObject p = payments.first();
    QCOMPARE(p.value("paymentMethod").toString(), method);
    QCOMPARE(num(p, "amount"), cash + card);
    QCOMPARE(num(p, "cashAmount"), cash);
    QCOMPARE(num(p, "cardAmount"), card);
    QCOMPARE(p.value("accountantId").toString(), accountants.value(accountant));
    // The request carries only the accountant's id, so the name must come from the server's own
    // record. Every row that gets this far uses one of these two accountants.
    QCOMPARE(p.value("accountantName").toString(), accountant == QLatin1String("suad") ? QStringLiteral("سعاد") : QStringLiteral("أحمد"));
    QCOMPARE(num(after, "tuitionRemaining"), remainingAfter);
    // The answer must give the same remaining amount as the stored record, since a caller may show
    // it without reading the student again.
    QCOMPARE(r.object().value("remaining").toDouble(), remainingAfter);
}

void TestTuitionPayments::paymentAndTotalsWrittenTogether()
{
    const QString sid = id("pay-fields");
    QJsonObject s = student(world().schoolA, 1500000, 0, QStringLiteral("مريم حسن"));
    // The account id stored on the student comes back in the answer, where it is checked below.
    s.insert("userUid", "app-user-1");
    const QString path = AccessHarness::seed("students", sid, s);
    const HttpReply r = pay(user("accountsA"), sid, 500000);
    QVERIFY2(ok(r), r.body.constData());
    const QJsonObject answer = r.object();
    const QList<QJsonObject> payments = paymentsOf(sid);
    QCOMPARE(payments.size(), 1);
    const QJsonObject p = payments.first();
    auto db = Backend::shared().superuser();
    // paymentsOf leaves out the document id, so it is read straight from the table. This student
    // has just one payment, so the first row is the right one.
    const QString storedId = db->exec("SELECT document_id FROM public.sefta_documents WHERE collection_path = 'tuition_payments'"
                                      " AND data->>'studentId' = $1", {sid.toUtf8()}).text(0, 0);
    // The answer names the payment written: the receipt prints it.
    QCOMPARE(answer.value("paymentId").toString(), storedId);
    // The payment's id consists of exactly 16 digits. It is a different thing from the receipt
    // number, which has five.
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{16}$")).match(storedId).hasMatch());
    QCOMPARE(answer.value("receiptNumber").toString(), p.value("receiptNumber").toString());
    // Five digits with no leading zero, that is 10000 to 99999.
    QVERIFY(QRegularExpression(QStringLiteral("^[1-9]\\d{4}$")).match(p.value("receiptNumber").toString()).hasMatch());
    // The number is one of the school's academic year of the payment's day (August to July).
    QCOMPARE(p.value("receiptYear").toString(), QStringLiteral("2023-2024"));
    QCOMPARE(answer.value("receiptYear").toString(), QStringLiteral("2023-2024"));
    QCOMPARE(p.value("studentName").toString(), QStringLiteral("مريم حسن"));
    QCOMPARE(p.value("schoolId").toString(), world().schoolA);
    QCOMPARE(p.value("schoolName").toString(), QStringLiteral("مدرسة النور"));
    // 12:00 on 10 May in a zone three hours ahead of UTC.
    QCOMPARE(p.value("paymentDate").toString(), QStringLiteral("2024-05-10T09:00:00.000Z"));
    QCOMPARE(p.value("recordedByUid").toString(), user("accountsA").uid);
    QVERIFY(QDateTime::fromString(p.value("createdAt").toString(), Qt::ISODateWithMs).isValid());
    QCOMPARE(answer.value("userUid").toString(), QStringLiteral("app-user-1"));
    const QJsonObject after = AccessHarness::dataOf(path);
    QCOMPARE(num(after, "tuitionPaid"), 500000.0);
    QCOMPARE(num(after, "tuitionRemaining"), 1000000.0);
    // The student's last payment takes the day of the payment, while the two fields after it take
    // the moment of recording.
    QCOMPARE(after.value("lastPaymentAt").toString(), QStringLiteral("2024-05-10T09:00:00.000Z"));
    // The texts must be equal to the millisecond, so the payment and the student's record have to
    // be stamped with one and the same time and not with two readings of the clock.
    QCOMPARE(after.value("paymentReminderClearedAt").toString(), p.value("createdAt").toString());
    QCOMPARE(after.value("tuitionUpdatedAt").toString(), p.value("createdAt").toString());
}

void TestTuitionPayments::discountFiguresRecomputed()
{
    const QString sid = id("pay-discount");
    QJsonObject s = student(world().schoolA, 1000000, 0);
    s.insert("tuitionDiscountEnabled", true);
    s.insert("tuitionDiscountType", "percent");
    s.insert("tuitionDiscountValue", 20);
    const QString path = AccessHarness::seed("students", sid, s);
    // 20 percent of 1,000,000 is 200,000, which leaves 800,000 to pay. One more than that is
    // refused, although the stored remaining amount still says 1,000,000.
    QVERIFY(!ok(pay(user("accountsA"), sid, 800001)));
    const HttpReply r = pay(user("accountsA"), sid, 300000);
    QVERIFY2(ok(r), r.body.constData());
    const QJsonObject after = AccessHarness::dataOf(path);
    QCOMPARE(num(after, "tuitionDiscountBaseAmount"), 1000000.0);
    QCOMPARE(num(after, "tuitionDiscountAppliedAmount"), 200000.0);
    // 800,000 − 300,000 = 500,000. Going by the stored remaining amount, which knows nothing of
    // the discount, would give 700,000.
    QCOMPARE(num(after, "tuitionRemaining"), 500000.0);
}

void TestTuitionPayments::twoPaymentsOfOneStudentAtOnce()
{
    const QString sid = id("pay-concurrent");
    const QString path = AccessHarness::seed("students", sid, student(world().schoolA, 1000000));
    // The student's row is held while both calls arrive, so both wait on it together; both must count.
    auto db = Backend::shared().superuser();
    // The two calls differ in user, method and amount, so a lost payment can be recognised by the
    // total: 200,000 or 300,000 instead of 500,000.
    const QList<HttpReply> replies = atOnce(
        {{user("accountsA"), payParams(sid, "cash", 200000, 0, world().accountantSuad)},
         {user("admin"), payParams(sid, "card", 0, 300000, world().accountantAhmad)}},
        [&] {
            db->exec("BEGIN");
            // The row lock lasts until the transaction ends, so BEGIN has to come first; without
            // it the lock would be gone as soon as this statement finished.
            db->exec("SELECT 1 FROM public.sefta_documents WHERE path = $1 FOR UPDATE", {path.toUtf8()});
            // Gives both calls time to reach the locked row. With a shorter wait one might arrive
            // after the release, and the test would pass without the two ever having met.
            QTest::qWait(700);
            db->exec("COMMIT");
        });
    for (const HttpReply &r : replies)
        QVERIFY2(ok(r), r.body.constData());
    const QJsonObject after = AccessHarness::dataOf(path);
    QCOMPARE(num(after, "tuitionPaid"), 500000.0);
    QCOMPARE(num(after, "tuitionRemaining"), 500000.0);
    const QList<QJsonObject> payments = paymentsOf(sid);
    QCOMPARE(payments.size(), 2);
    // Both payments belong to the same school and academic year, where a receipt number may occur
    // only once.
    QVERIFY(payments[0].value("receiptNumber") != payments[1].value("receiptNumber"));
}

void TestTuitionPayments::racingPaymentsNeverPassTheRemaining()
{
    const QString sid = id("pay-race");
    const QString path = AccessHarness::seed("students", sid, student(world().schoolA, 100000));
    QList<QPair<HarnessUser, QJsonObject>> calls;
    // Each payment of 60,000 fits the open 100,000 when looked at alone, but two together would
    // make 120,000. The server must therefore check the remaining amount anew once the payment
    // before it is in.
    for (int i = 0; i < 4; ++i)
        calls.append({user("accountsA"), payParams(sid, "cash", 60000, 0, world().accountantSuad)});
    const QList<HttpReply> replies = atOnce(calls);
    int recorded = 0;
    for (const HttpReply &r : replies) {
        if (ok(r))
            ++recorded;
        else
            QCOMPARE(message(r), QStringLiteral("مبلغ التسديد أكبر من المبلغ المتبقي"));
    }
    // Which of the four wins is left open; the test asks only that it is exactly one and that the
    // others fail for the amount and for nothing else.
    QCOMPARE(recorded, 1);
    QCOMPARE(num(AccessHarness::dataOf(path), "tuitionPaid"), 60000.0);
    QCOMPARE(paymentsOf(sid).size(), 1);
}

void TestTuitionPayments::receiptNumbersUnderForcedCollision()
{
    // Every number of school C's year 2023-2024 is already taken but two (numbers issued before the year's counter,
    // as an upgraded database holds them): the next two payments of that year get exactly those (none is reused),
    // and the one after is refused with nothing written. The next academic year of the same school has its own
    // numbers, and so has another school.
    const QString school = world().schoolC;
    auto db = Backend::shared().superuser();
    // Fills 89,998 of the 90,000 numbers from 10000 to 99999. Numbers that are already registered
    // are skipped, and the common payment path marks the added rows so that they can be removed
    // again.
    db->exec("INSERT INTO sefta_private.tuition_receipt_numbers (school_id, receipt_year, receipt_number, payment_path)"
             " SELECT $1, '2023-2024', n::text, 'tuition_payments/filler' FROM generate_series(10000, 99999) n"
             " WHERE n NOT IN (12345, 67890) ON CONFLICT DO NOTHING",
             {school.toUtf8()});
    const QString sid = id("pay-collision");
    const QString path = AccessHarness::seed("students", sid, student(school, 1000000));
    // The three payments go one after the other on purpose: the first two must find the free
    // numbers before the third finds none.
    const HttpReply first = pay(user("accountsA"), sid, 1000);
    const HttpReply second = pay(user("accountsA"), sid, 1000);
    const HttpReply third = pay(user("accountsA"), sid, 1000);
    // 1 August 2024 opens the year 2024-2025.
    const HttpReply nextYear = rpcAs(user("accountsA"), "sefta_record_tuition_payment_v1",
                                     payParams(sid, "cash", 1000, 0, world().accountantSuad, "2024-08-01T12:00:00+03:00"));
    // The filler is removed before the first check. A failing check leaves the function at once,
    // and the school's year would otherwise stay full for whatever runs next.
    db->exec("DELETE FROM sefta_private.tuition_receipt_numbers WHERE school_id = $1 AND payment_path = 'tuition_payments/filler'",
             {school.toUtf8()});
    QVERIFY2(ok(first), first.body.constData());
    QVERIFY2(ok(second), second.body.constData());
    // Compared as a set, because the order in which the two free numbers are found is not fixed.
    const QSet<QString> numbers{first.object().value("receiptNumber").toString(), second.object().value("receiptNumber").toString()};
    QCOMPARE(numbers, (QSet<QString>{QStringLiteral("12345"), QStringLiteral("67890")}));
    QVERIFY(!ok(third));
    QCOMPARE(third.status, 409);
    QCOMPARE(message(third), QStringLiteral("لم يبق رقم وصل متاح لهذه المدرسة في هذه السنة الدراسية"));
    QVERIFY2(ok(nextYear), nextYear.body.constData());
    QCOMPARE(nextYear.object().value("receiptYear").toString(), QStringLiteral("2024-2025"));
    // Two payments of the full year and one of the next. The refused one is missing both here and
    // in the paid total of 3 × 1,000.
    QCOMPARE(paymentsOf(sid).size(), 3);
    QCOMPARE(num(AccessHarness::dataOf(path), "tuitionPaid"), 3000.0);
    // Each number registered names its payment, under its year.
    const sefta::pg::PgResult owners = db->exec(
        "SELECT count(*) FROM sefta_private.tuition_receipt_numbers r JOIN public.sefta_documents d ON d.path = r.payment_path"
        " WHERE r.school_id = $1 AND d.data->>'receiptNumber' = r.receipt_number AND d.data->>'receiptYear' = r.receipt_year",
        {school.toUtf8()});
    // The join counts a number only if its payment exists and carries the same number and year, so
    // both places must agree for all three payments.
    QCOMPARE(owners.text(0, 0), QStringLiteral("3"));
}

void TestTuitionPayments::receiptYearOfThePaymentDay_data()
{
    // The day as the client sends it (12:00 local), read in the schools' zone (Asia/Baghdad).
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("year");
    // This row and the next are one day apart and fall in different years: the academic year
    // changes between 31 July and 1 August.
    QTest::newRow("last day of July") << "2025-07-31T12:00:00+03:00" << "2024-2025";
    QTest::newRow("first day of August") << "2025-08-01T12:00:00+03:00" << "2025-2026";
    // The calendar year changes here but the academic year does not: January 2026 still belongs to
    // the year that began in August 2025.
    QTest::newRow("new year's day") << "2026-01-01T12:00:00+03:00" << "2025-2026";
    // 22:30 UTC on 31 July is 01:30 on 1 August in the schools' zone. Reading the day in UTC would
    // give 2024-2025.
    QTest::newRow("UTC evening, next local day") << "2025-07-31T22:30:00Z" << "2025-2026";
}

void TestTuitionPayments::receiptYearOfThePaymentDay()
{
    QFETCH(QString, date);
    QFETCH(QString, year);
    const QString sid = id("pay-year-" + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'));
    AccessHarness::seed("students", sid, student(world().schoolA, 1000000));
    const HttpReply r = rpcAs(user("accountsA"), "sefta_record_tuition_payment_v1",
                              payParams(sid, "cash", 1000, 0, world().accountantSuad, date));
    QVERIFY2(ok(r), r.body.constData());
    QCOMPARE(r.object().value("receiptYear").toString(), year);
    // value(0) returns an empty object when there is no payment, so a missing one fails this
    // comparison instead of reading past the end of the list.
    QCOMPARE(paymentsOf(sid).value(0).value("receiptYear").toString(), year);
}

void TestTuitionPayments::receiptNumbersOfAYearNeverRepeat()
{
    auto db = Backend::shared().superuser();
    // The n-th number of a year's key: every n from 0 to 89,999 gives another five-digit number, so a year holds
    // exactly 90,000 receipts; another key orders them otherwise.
    const sefta::pg::PgResult all = db->exec(
        "WITH k AS (SELECT extensions.gen_random_bytes(32) AS a, extensions.gen_random_bytes(32) AS b),"
        " n AS (SELECT sefta_private.tuition_receipt_number_at(k.a, i) AS x, sefta_private.tuition_receipt_number_at(k.b, i) AS y"
        "       FROM k, generate_series(0, 89999) i)"
        " SELECT count(DISTINCT x), min(x), max(x), count(*) FILTER (WHERE x = y) FROM n");
    // 90,000 different results with 10000 as the lowest and 99999 as the highest leave no gap:
    // each number of the range comes up exactly once.
    QCOMPARE(all.text(0, 0), QStringLiteral("90000"));
    QCOMPARE(all.text(0, 1), QStringLiteral("10000"));
    QCOMPARE(all.text(0, 2), QStringLiteral("99999"));
    // Two unrelated orders of 90,000 numbers agree in about one place on average. The limit of 100
    // leaves plenty of room for chance and still fails if the key has no influence on the order.
    QVERIFY2(all.text(0, 3).toInt() < 100, qPrintable(all.text(0, 3)));
    // Payments of one school and year at once take consecutive places of the year's counter: all different.
    const QString school = id("pay-school-counter");
    // A new school has no receipts yet, so its counter can be compared with the exact number of
    // payments made here. It belongs to owner A because سعاد has to be accepted as its accountant.
    AccessHarness::seed("schools", school, {{"name", "مدرسة العداد"}, {"investorKey", world().ownerKeyA}});
    // The shared accounts user does not hold this school, so the test needs a user of its own.
    const HarnessUser accounts = AccessHarness::makeUser({{"role", "investor"}, {"schoolIds", QJsonArray{school}}, {"fullName", "ع"}});
    QList<QPair<HarnessUser, QJsonObject>> calls;
    // Each call pays for another student, so the calls do not wait for each other on a student's
    // row and meet only at the school's counter.
    for (int i = 0; i < 8; ++i) {
        const QString sid = id(QStringLiteral("pay-counter-%1").arg(i));
        AccessHarness::seed("students", sid, student(school, 1000000));
        calls.append({accounts, payParams(sid, "cash", 1000, 0, world().accountantSuad)});
    }
    QSet<QString> numbers;
    for (const HttpReply &r : atOnce(calls)) {
        QVERIFY2(ok(r), r.body.constData());
        numbers.insert(r.object().value("receiptNumber").toString());
    }
    // A set drops duplicates, so fewer than 8 entries would mean that two receipts had the same
    // number.
    QCOMPARE(numbers.size(), 8);
    // The counter has moved by exactly one for each payment: none was left out and none was
    // counted twice.
    QCOMPARE(db->exec("SELECT issued FROM sefta_private.tuition_receipt_counters WHERE school_id = $1 AND receipt_year = '2023-2024'",
                      {school.toUtf8()}).text(0, 0), QStringLiteral("8"));
}

void TestTuitionPayments::nobodyWritesPaymentsDirectly_data()
{
    QTest::addColumn<QString>("who");
    QTest::newRow("administrator") << "admin";
    QTest::newRow("accounts department") << "accountsA";
    QTest::newRow("manager") << "managerA";
}

void TestTuitionPayments::nobodyWritesPaymentsDirectly()
{
    QFETCH(QString, who);
    const QString existing = id("pay-direct-" + who);
    // Seeded by the harness and not through the recording procedure, so that a payment exists for
    // the user to try to change and remove.
    const QString path = AccessHarness::seed("tuition_payments", existing,
                                             {{"studentId", "s"}, {"schoolId", world().schoolA}, {"amount", 1000}, {"receiptNumber", "11111"}});
    // The same data serves the insert and the update. Its amount differs from the stored 1,000, so
    // a change that got through would be visible.
    const QJsonObject forged{{"studentId", "s"}, {"schoolId", world().schoolA}, {"amount", 999999}, {"receiptNumber", "11111"}};
    QVERIFY(AccessHarness::insert(user(who), "tuition_payments", id("pay-forged-" + who), forged) != Outcome::Allowed);
    QVERIFY(AccessHarness::update(user(who), "tuition_payments", existing, forged) != Outcome::Allowed);
    QVERIFY(AccessHarness::remove(user(who), "tuition_payments", existing) != Outcome::Allowed);
    // The stored payment is read again afterwards, since an outcome other than Allowed does not in
    // itself prove that the data stayed as it was.
    QCOMPARE(num(AccessHarness::dataOf(path), "amount"), 1000.0);
    QVERIFY(!AccessHarness::exists(QStringLiteral("tuition_payments/") + id("pay-forged-" + who)));
}

void TestTuitionPayments::paymentReads_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<Outcome>("expected");
    const auto A = Outcome::Allowed, H = Outcome::Hidden;
    // Those who may not record, such as founders, monitors and managers, may still read. Teachers
    // and another owner's accounts department may not.
    addRoleRows<Outcome>({{"admin", A}, {"accountsA", A}, {"founderA", A}, {"founderRoleA", A}, {"monitorA", A}, {"managerA", A},
                          {"teacherA", H}, {"accountsB", H}});
    QTest::newRow("the paying student") << "student" << A;
    QTest::newRow("another student") << "otherStudent" << H;
}

void TestTuitionPayments::paymentReads()
{
    QFETCH(QString, who);
    QFETCH(Outcome, expected);
    World &w = world();
    const QString sid = id("pay-read");
    // The first row creates the two students, their accounts and the payment; the later rows find
    // the accounts and reuse everything. A second payment would make the search for the payment's
    // id below ambiguous.
    if (!w.users.contains("student")) {
        AccessHarness::seed("students", sid, student(w.schoolA, 1000000));
        AccessHarness::seed("students", id("pay-read-other"), student(w.schoolA, 1000000));
        w.users.insert("student", AccessHarness::makeUser({{"role", "student"}, {"schoolId", w.schoolA}, {"studentId", sid}}));
        w.users.insert("otherStudent", AccessHarness::makeUser({{"role", "student"}, {"schoolId", w.schoolA},
                                                                  {"studentId", id("pay-read-other")}}));
        QVERIFY(ok(pay(user("accountsA"), sid, 1000)));
    }
    // The lambda runs on the spot, so that the id can be const. Without a payment the id stays
    // empty, and the check after it stops the test before anything is read.
    const QString paymentId = paymentsOf(sid).isEmpty() ? QString() : [&] {
        auto db = Backend::shared().superuser();
        return db->exec("SELECT document_id FROM public.sefta_documents WHERE collection_path = 'tuition_payments'"
                        " AND data->>'studentId' = $1", {sid.toUtf8()}).text(0, 0);
    }();
    QVERIFY(!paymentId.isEmpty());
    QCOMPARE(outcomeName(AccessHarness::select(user(who), "tuition_payments", paymentId)), outcomeName(expected));
}

void TestTuitionPayments::accountantsOffered()
{
    // Returns the status along with the names, so the same helper can check the list offered and
    // also a refusal, where only the status counts.
    auto offered = [](const QString &who, const QString &school) {
        const HttpReply r = rpcAs(user(who), "sefta_payment_accountants_v1", {{"p_school_id", school}});
        QStringList names;
        for (const QJsonValue &v : r.array())
            names << v.toObject().value("name").toString();
        return qMakePair(r.status, names);
    };
    const World &w = world();
    // The owner's active accountants, by character codes; never another owner's or an inactive one.
    QCOMPARE(offered("accountsA", w.schoolA).second, (QStringList{QStringLiteral("أحمد"), QStringLiteral("سعاد")}));
    // The settings' accountant comes first and alone.
    AccessHarness::seed("ostrel_payment_schedules", w.schoolC,
                        {{"schoolId", w.schoolC}, {"accountantName", " محاسب الرواد "}, {"accountantId", ""}});
    const HttpReply scheduled = rpcAs(user("accountsA"), "sefta_payment_accountants_v1", {{"p_school_id", w.schoolC}});
    QCOMPARE(scheduled.array().size(), 1);
    // The name in the settings was seeded with spaces around it and is offered without them.
    QCOMPARE(scheduled.array().first().toObject().value("name").toString(), QStringLiteral("محاسب الرواد"));
    // The accountant of the settings is offered under the school's id, and none of the owner's
    // registered accountants appears beside him.
    QCOMPARE(scheduled.array().first().toObject().value("id").toString(), w.schoolC);
    // An owner without accountants: the caller receives the money.
    QCOMPARE(offered("accountsB", w.schoolB).second, (QStringList{QStringLiteral("غريب")}));
    const QString lone = id("pay-school-lone");
    // No accountant is registered for this owner key, which is what makes the server fall back to
    // the caller.
    AccessHarness::seed("schools", lone, {{"name", "مدرسة"}, {"investorKey", id("owner-without-accountants")}});
    const HarnessUser accountsLone = AccessHarness::makeUser({{"role", "investor"}, {"schoolIds", QJsonArray{lone}}, {"fullName", "علي"}});
    // Called directly because the helper above takes the names of shared users, and this one is
    // known only here.
    const HttpReply self = rpcAs(accountsLone, "sefta_payment_accountants_v1", {{"p_school_id", lone}});
    QCOMPARE(self.array().size(), 1);
    QCOMPARE(self.array().first().toObject().value("id").toString(), accountsLone.uid);
    // Only those who record payments of the school ask.
    QVERIFY(offered("accountsB", w.schoolA).first >= 400);
    // A founder reads the payments of the school but does not record them, so the list of
    // accountants is refused to them, as it is to the manager.
    QVERIFY(offered("founderA", w.schoolA).first >= 400);
    QVERIFY(offered("managerA", w.schoolA).first >= 400);
}

void TestTuitionPayments::paidInstallmentCounts()
{
    const World &w = world();
    // A school of its own keeps the payments of all other tests out of the counts, which are
    // compared as a whole.
    const QString school = id("pay-school-counts");
    AccessHarness::seed("schools", school, {{"name", "مدرسة العد"}, {"investorKey", w.ownerKeyA}});
    const HarnessUser accounts = AccessHarness::makeUser({{"role", "investor"}, {"schoolIds", QJsonArray{school}}, {"fullName", "ع"}});
    const HarnessUser founder = AccessHarness::makeUser({{"role", "investor"}, {"isFounder", true}, {"schoolIds", QJsonArray{school}}});
    // The third student never pays and must be missing from the answer altogether, not listed with
    // 0.
    const QString one = id("count-one"), three = id("count-three"), none = id("count-none");
    for (const QString &sid : {one, three, none})
        AccessHarness::seed("students", sid, student(school, 1000000));
    QVERIFY(ok(pay(accounts, one, 1000)));
    for (int i = 0; i < 3; ++i)
        QVERIFY(ok(pay(accounts, three, 1000)));
    // All three callers must get the same counts, including the founder, who may not record
    // payments.
    for (const HarnessUser &who : {accounts, founder, user("admin")}) {
        const HttpReply r = rpcAs(who, "ostrel_paid_installment_counts_v1", {{"p_school_id", school}});
        QVERIFY2(ok(r), r.body.constData());
        // Collected by student, so the order of the rows in the answer makes no difference.
        QHash<QString, int> counts;
        for (const QJsonValue &v : r.array())
            counts.insert(v.toObject().value("student_id").toString(), v.toObject().value("paid_count").toInt());
        QCOMPARE(counts, (QHash<QString, int>{{one, 1}, {three, 3}}));
    }
    // accountsA works for the same owner but does not have this school in its list, so belonging
    // to the owner is not enough.
    for (const char *who : {"accountsB", "teacherA", "accountsA"}) {
        // accountsA's schools do not hold this school.
        const HttpReply r = rpcAs(user(who), "ostrel_paid_installment_counts_v1", {{"p_school_id", school}});
        QVERIFY2(!ok(r), who);
    }
}

// Gives this file a main function of its own, so it builds into a separate test program with its
// own World, and its tests share no objects in memory with those of another file.
QTEST_GUILESS_MAIN(TestTuitionPayments)
#include "test_tuition_payments.moc"
