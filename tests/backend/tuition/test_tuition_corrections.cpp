// Payment corrections on the server, as real users of every role against the local backend: who edits, deletes and
// refunds a payment (the administrator, the school's accounts department and manager; never founders, monitors,
// another school's manager or another owner's accounts department), the edit's split and the paid-above-net rule,
// the deletion record written with the deletion, the refund's kept amount, racing refunds, the kept amount cleared
// once however often it is asked, the notices to the school's monitors and founders (and a deletion that stands when
// the notices fail), the deletion of a pending student and the restore of a deleted one, who reads the records, and
// the refund totals per school (who may ask for them, and that every refund, clearing and removal moves them).

#include "rule_world.h"

#include "pg/pg_connection.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

using namespace sefta::test;

namespace {

// Adds to the rule world the two schools the tests are split over and the uids of their owners.
// initTestCase fills the four strings once, and the tests then read them as fixed values. School A
// is where corrections are tried, while school B and its owner supply users who must stay outside.
struct World : RuleWorld
{
    QString schoolA, schoolB, ownerA, ownerB;
};

// One world serves the whole run: the function-local static is built on the first call and lives
// until the process ends. Users added by one test are therefore still there for the next, which
// recordReads and seedTotalsWorld use to seed their data a single time.
World &world()
{
    static World w;
    return w;
}

// The tests call this repeatedly with the same name and count on getting the same id back.
// recordReads, for example, seeds "corr-read-record" in its first row and asks for it again in the
// later ones.
QString id(const QString &name) { return world().id(name); }
// Used where a data-driven test seeds new documents in each row. The rows share a prefix and then
// count the records of their own payment exactly, so two rows must not end up with the same id.
QString tagId(const char *prefix) { return world().tagId(QString::fromLatin1(prefix)); }
const HarnessUser &user(const QString &name) { return world().user(name); }

// The paid total is whatever the caller passes. Nothing here checks it against stored payments, so
// a test has to seed payments and refunds that add up to it. The remaining amount ignores
// discounts and stops at zero: a fee of 1,000,000 with 300,000 paid gives 700,000, and a paid
// total above the fee gives 0.
QJsonObject student(const QString &school, double fee, double paid, const QString &name = QStringLiteral("سارة علي"))
{
    return {{"fullName", name}, {"schoolId", school}, {"schoolName", "مدرسة النور"}, {"gradeName", "الأول"}, {"sectionId", "sec-1"},
            {"sectionName", "أ"}, {"tuitionFee", fee}, {"tuitionPaid", paid}, {"tuitionRemaining", qMax(0.0, fee - paid)},
            {"registrationStatus", "active"}};
}

// A stored payment (written as the payment procedure writes one) and its path.
QString seedPayment(const QString &paymentId, const QString &studentId, double amount, const QString &date = QStringLiteral("2024-05-10T09:00:00.000Z"),
                    const QJsonObject &extra = {})
{
    // The defaults describe a cash payment in school A whose cash part equals the amount. A test
    // for another school or another split has to override those fields through extra. The
    // student's totals are not touched here.
    QJsonObject p{{"studentId", studentId}, {"studentName", "سارة علي"}, {"schoolId", world().schoolA}, {"schoolName", "مدرسة النور"},
                  {"receiptNumber", "54321"}, {"amount", amount}, {"paymentDate", date}, {"paymentMethod", "cash"},
                  {"cashAmount", amount}, {"cardAmount", 0}, {"accountantId", "acc-1"}, {"accountantName", "سعاد"},
                  {"createdAt", "2024-05-10T09:30:00.000Z"}};
    // Inserting an existing key into a QJsonObject replaces its value, so the fields in extra win
    // over the defaults above. This is how a test gets a mixed split, an empty receipt number or
    // an amount that is text.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        p.insert(it.key(), it.value());
    return AccessHarness::seed("tuition_payments", paymentId, p);
}

// The amount is what was given back and the benefit is what the school kept of the payment. With
// the defaults nothing is kept and the record counts as cleared; a test of clearing passes a
// benefit and false. An empty school means school A. The student's paid total is not lowered here,
// so the caller seeds the student with the refund already taken off.
QString seedRefund(const QString &refundId, const QString &paymentId, const QString &studentId, double amount, double benefit = 0,
                   bool cleared = true, const QString &school = QString())
{
    return AccessHarness::seed("tuition_payment_refunds", refundId,
                               {{"paymentId", paymentId}, {"studentId", studentId}, {"schoolId", school.isEmpty() ? world().schoolA : school},
                                {"amount", amount}, {"benefitAmount", benefit}, {"originalBenefitAmount", benefit},
                                {"benefitCleared", cleared}, {"refundedAt", "2024-06-01T08:00:00.000Z"}});
}

// The default date is noon at +03:00, which is 09:00 UTC. An accepted edit is expected to store it
// as 2024-06-02T09:00:00.000Z, so the offset in the input shows whether the server converts the
// time.
QJsonObject editParams(const QString &paymentId, const QString &method, double cash, double card,
                       const QString &date = QStringLiteral("2024-06-02T12:00:00+03:00"))
{
    return {{"p_payment_id", paymentId}, {"p_method", method}, {"p_cash_amount", cash}, {"p_card_amount", card}, {"p_payment_date", date}};
}

// The caller's identity comes from the user passed to rpcAs. The parameters hold just the payment,
// the amount and the reason, so the server has to work out the school, the student and the kept
// amount by itself.
HttpReply refund(const HarnessUser &who, const QString &paymentId, double amount, const QString &reason = QString())
{
    return rpcAs(who, "sefta_refund_tuition_payment_v1", {{"p_payment_id", paymentId}, {"p_amount", amount}, {"p_reason", reason}});
}

HttpReply removePayment(const HarnessUser &who, const QString &paymentId)
{
    return rpcAs(who, "sefta_delete_tuition_payment_v1", {{"p_payment_id", paymentId}});
}

// Reads as the database superuser, so the result shows what is stored and not what some role may
// see. Rows come in order of creation, with the document id breaking ties; refundRules relies on
// this when it takes the last row as the newest refund. The result holds the document data without
// the document ids.
QList<QJsonObject> rowsWhere(const char *collection, const char *field, const QString &value)
{
    auto db = Backend::shared().superuser();
    // The collection and field names become part of the SQL text, so callers pass literals from
    // this file. The value varies at run time and is bound as $1.
    const sefta::pg::PgResult r = db->exec(QByteArray("SELECT data::text FROM public.sefta_documents WHERE collection_path = '") + collection
                                               + "' AND data->>'" + field + "' = $1 ORDER BY created_at, document_id",
                                           {value.toUtf8()});
    QList<QJsonObject> out;
    for (int i = 0; i < r.rows(); ++i)
        out << QJsonDocument::fromJson(r.value(i, 0)).object();
    return out;
}

// Calls of one procedure sent at once on separate connections; the replies in the order of the calls.
QList<HttpReply> atOnce(const QString &name, const QList<QPair<HarnessUser, QJsonObject>> &calls) { return rpcAtOnce(name, calls); }

} // namespace

// Qt Test runs these slots in the order they are declared, and a slot with a matching _data
// function once per row. The order matters near the end: refundTotalsByRole expects the seeded
// totals of school C, and refundTotalsFollowEveryChange then alters them. That last test also
// recounts school A over whatever the earlier tests left in it.
class TestTuitionCorrections : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void correctionsByRole_data();
    void correctionsByRole();
    void editSplit_data();
    void editSplit();
    void paidAboveNet_data();
    void paidAboveNet();
    void deletionRecordAndTotals();
    void refundRules_data();
    void refundRules();
    void racingRefundsNeverPassThePayment();
    void benefitClearedOnce();
    void benefitClearingByRole_data();
    void benefitClearingByRole();
    void noticesGoToTheSchoolsOverseers();
    void deletionStandsWhenNoticesFail();
    void pendingStudentDeletion_data();
    void pendingStudentDeletion();
    void restoreDeletedStudent_data();
    void restoreDeletedStudent();
    void recordReads_data();
    void recordReads();
    void nobodyWritesRecordsDirectly_data();
    void nobodyWritesRecordsDirectly();
    void refundTotalsByRole_data();
    void refundTotalsByRole();
    void refundTotalsFollowEveryChange();
};

// Runs once before the tests. The world has to be started first, the school ids must exist before
// the profiles that list them, and the users must exist before their uids can be written into the
// schools as owners.
void TestTuitionCorrections::initTestCase()
{
    World &w = world();
    w.start();
    w.schoolA = id("corr-school-A");
    w.schoolB = id("corr-school-B");
    auto make = [&](const char *name, const QJsonObject &profile) { w.make(QString::fromLatin1(name), profile); };
    const QJsonArray a{w.schoolA}, b{w.schoolB};
    make("admin", {{"role", "superAdmin"}, {"fullName", "مدير النظام"}});
    make("accountsA", {{"role", "investor"}, {"schoolIds", a}, {"fullName", "حسابات أ"}});
    make("managerA", {{"role", "manager"}, {"schoolIds", a}, {"fullName", "مدير المدرسة"}});
    // This profile has the same role and school as accountsA and differs from it by the founder
    // flag. Its refusals therefore show that the server looks at the flag and not at the role
    // alone. The next user is a founder by role instead, so both ways of being one are covered.
    make("founderA", {{"role", "investor"}, {"isFounder", true}, {"schoolIds", a}});
    make("founderRoleA", {{"role", "founder"}, {"schoolIds", a}});
    make("monitorA", {{"role", "monitor"}, {"schoolIds", a}});
    make("teacherA", {{"role", "teacher"}, {"schoolIds", a}});
    make("managerB", {{"role", "manager"}, {"schoolIds", b}});
    make("accountsB", {{"role", "investor"}, {"schoolIds", b}});
    // Same role and school as managerA, but switched off. A refusal for this user can only come
    // from the account being inactive.
    make("inactiveManagerA", {{"role", "manager"}, {"schoolIds", a}, {"isActive", false}});
    // The owner uids are known only once the users are made. Each school names its owner in
    // investorId, and the deletion and refund records of school A are later expected to carry that
    // same uid.
    w.ownerA = user("accountsA").uid;
    w.ownerB = user("accountsB").uid;
    AccessHarness::seed("schools", w.schoolA, {{"name", "مدرسة النور"}, {"investorId", w.ownerA}});
    AccessHarness::seed("schools", w.schoolB, {{"name", "مدرسة الفجر"}, {"investorId", w.ownerB}});
}

void TestTuitionCorrections::correctionsByRole_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("allowed");
    const QList<QPair<const char *, bool>> roles{{"admin", true},          {"accountsA", true},       {"managerA", true},
                                                 {"founderA", false},      {"founderRoleA", false},   {"monitorA", false},
                                                 {"teacherA", false},      {"managerB", false},       {"accountsB", false},
                                                 {"inactiveManagerA", false}};
    // Crosses the three operations with the ten users, which gives 30 rows: 9 that must succeed
    // and 21 that must be refused. A new role needs one entry in the list above and is then tried
    // with all three operations.
    for (const char *op : {"edit", "delete", "refund"})
        for (const auto &[who, allowed] : roles)
            QTest::newRow((QByteArray(op) + " by " + who).constData()) << QString::fromLatin1(who) << QString::fromLatin1(op) << allowed;
}

// Each row starts from one student with a single payment of 300,000, makes one call and then
// checks the total, the payment and both kinds of record. A refused call has to leave all of these
// as they were, so the checks after the call run for refused rows too.
void TestTuitionCorrections::correctionsByRole()
{
    QFETCH(QString, who);
    QFETCH(QString, operation);
    QFETCH(bool, allowed);
    const QString sid = tagId("corr-role-");
    const QString path = AccessHarness::seed("students", sid, student(world().schoolA, 1000000, 300000));
    const QString pid = sid + QStringLiteral("-p");
    const QString ppath = seedPayment(pid, sid, 300000);
    HttpReply r;
    // The numbers are chosen so that an edit to 200,000 and a refund of 100,000 both bring the
    // paid total from 300,000 to 200,000, while a deletion brings it to 0. The next checks can
    // then share one expected value for the edit and the refund.
    if (operation == QLatin1String("edit"))
        r = rpcAs(user(who), "sefta_edit_tuition_payment_v1", editParams(pid, "cash", 200000, 0));
    else if (operation == QLatin1String("delete"))
        r = removePayment(user(who), pid);
    else
        r = refund(user(who), pid, 100000);
    QVERIFY2(ok(r) == allowed, r.body.constData());
    const QJsonObject after = AccessHarness::dataOf(path);
    QCOMPARE(num(after, "tuitionPaid"), allowed ? (operation == QLatin1String("delete") ? 0.0 : 200000.0) : 300000.0);
    QCOMPARE(AccessHarness::exists(ppath), !(allowed && operation == QLatin1String("delete")));
    // A refund lowers the student's total but leaves the payment's own amount at 300,000; an edit
    // is the operation that changes it. After a deletion the document is gone, and its amount is
    // expected to read as 0.
    QCOMPARE(num(AccessHarness::dataOf(ppath), "amount"), allowed && operation == QLatin1String("edit") ? 200000.0
                                                          : allowed && operation == QLatin1String("delete") ? 0.0 : 300000.0);
    // An allowed refund leaves exactly one refund record and an allowed deletion exactly one
    // deletion record. In the other rows the count must be 0, which also catches a refused call
    // that wrote its record before failing.
    QCOMPARE(rowsWhere("tuition_payment_refunds", "paymentId", pid).size(), allowed && operation == QLatin1String("refund") ? 1 : 0);
    QCOMPARE(rowsWhere("tuition_payment_deletions", "paymentId", pid).size(), allowed && operation == QLatin1String("delete") ? 1 : 0);
    if (!allowed)
        QVERIFY(!message(r).isEmpty());
}

// The first four rows are accepted edits and the rest are refusals with their exact message; an
// empty refusal means success. The student's fee is 1,000,000, far above these amounts, so no row
// is refused for paying more than the fee.
void TestTuitionCorrections::editSplit_data()
{
    QTest::addColumn<QJsonObject>("stored");   // the payment's method and split
    QTest::addColumn<QString>("method");
    QTest::addColumn<double>("cash");
    QTest::addColumn<double>("card");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("refusal");

    const QString day = QStringLiteral("2024-06-02T12:00:00+03:00");
    const QJsonObject cash250{{"amount", 250000}, {"paymentMethod", "cash"}, {"cashAmount", 250000}, {"cardAmount", 0}};
    const QJsonObject mixed150{{"amount", 150000}, {"paymentMethod", "mixed"}, {"cashAmount", 100000}, {"cardAmount", 50000}};
    QTest::newRow("cash lowered: the cash part follows") << cash250 << "cash" << 200000.0 << 0.0 << day << "";
    QTest::newRow("cash made card: the cash part goes") << cash250 << "card" << 0.0 << 250000.0 << day << "";
    QTest::newRow("mixed with a new split") << mixed150 << "mixed" << 60000.0 << 40000.0 << day << "";
    // A mixed payment may have an empty cash part as long as the other part carries the money. The
    // method stays "mixed" here, with 0 in cash and 150,000 on the card.
    QTest::newRow("mixed made all card") << mixed150 << "mixed" << 0.0 << 150000.0 << day << "";
    // The total of 200,010 would fit the fee, so what is refused is a card part that does not
    // belong to the method "cash".
    QTest::newRow("a card part on a cash payment") << cash250 << "cash" << 200000.0 << 10.0 << day << "أدخل مبلغاً صحيحاً للدفعة";
    QTest::newRow("a fraction") << cash250 << "cash" << 200000.5 << 0.0 << day << "أدخل مبلغاً صحيحاً للدفعة";
    QTest::newRow("nothing") << mixed150 << "mixed" << 0.0 << 0.0 << day << "أدخل مبلغاً صحيحاً للدفعة";
    // The parts add up to 200,000 − 50,000 = 150,000, which is the stored amount. A check of the
    // sum alone would let this through, so the row shows that each part is checked on its own.
    QTest::newRow("a negative part") << mixed150 << "mixed" << 200000.0 << -50000.0 << day << "أدخل مبلغاً صحيحاً للدفعة";
    QTest::newRow("unknown method") << cash250 << "cheque" << 1000.0 << 0.0 << day << "اختر نوع التسديد";
    QTest::newRow("a date that is no date") << cash250 << "cash" << 1000.0 << 0.0 << "02/06/2024" << "تاريخ التسديد غير صالح";
}

// The payment is the student's only one, so the paid total after an accepted edit must equal the
// new amount. For the row with a new split, 150,000 becomes 60,000 + 40,000 = 100,000 paid and
// 900,000 remaining.
void TestTuitionCorrections::editSplit()
{
    QFETCH(QJsonObject, stored);
    QFETCH(QString, method);
    QFETCH(double, cash);
    QFETCH(double, card);
    QFETCH(QString, date);
    QFETCH(QString, refusal);
    const QString sid = tagId("corr-split-");
    const double was = num(stored, "amount");
    const QString path = AccessHarness::seed("students", sid, student(world().schoolA, 1000000, was));
    const QString pid = sid + QStringLiteral("-p");
    const QString ppath = seedPayment(pid, sid, was, QStringLiteral("2024-05-10T09:00:00.000Z"), stored);
    const HttpReply r = rpcAs(user("managerA"), "sefta_edit_tuition_payment_v1", editParams(pid, method, cash, card, date));
    QVERIFY2(ok(r) == refusal.isEmpty(), r.body.constData());
    const QJsonObject p = AccessHarness::dataOf(ppath);
    const QList<QJsonObject> edits = rowsWhere("tuition_payment_edits", "paymentId", pid);
    // A refused edit must change nothing: the payment keeps its split, the student keeps the total
    // and no edit record is written. The return matters, because the checks below describe an
    // accepted edit.
    if (!refusal.isEmpty()) {
        QCOMPARE(message(r), refusal);
        // The lambda copies the payment as read after the call and writes the seeded fields over
        // the copy. The two are equal only if the payment still holds the seeded amount, method,
        // cash part and card part. Its other fields are not compared with their seeded values
        // here.
        QCOMPARE(p, [&] { QJsonObject s = p; for (auto it = stored.begin(); it != stored.end(); ++it) s.insert(it.key(), it.value()); return s; }());
        QCOMPARE(num(AccessHarness::dataOf(path), "tuitionPaid"), was);
        QVERIFY(edits.isEmpty());
        return;
    }
    QCOMPARE(p.value("paymentMethod").toString(), method);
    QCOMPARE(num(p, "amount"), cash + card);
    QCOMPARE(num(p, "cashAmount"), cash);
    QCOMPARE(num(p, "cardAmount"), card);
    // Noon at +03:00 is 09:00 UTC, and dates are stored in UTC with milliseconds. Below, the same
    // string is expected in the student's last payment date, because the edited payment is the
    // only one.
    QCOMPARE(p.value("paymentDate").toString(), QStringLiteral("2024-06-02T09:00:00.000Z"));
    // An edit corrects the money, the method and the date; the number on the receipt already
    // handed out stays with the payment.
    QCOMPARE(p.value("receiptNumber").toString(), QStringLiteral("54321"));
    const QJsonObject after = AccessHarness::dataOf(path);
    QCOMPARE(num(after, "tuitionPaid"), cash + card);
    QCOMPARE(num(after, "tuitionRemaining"), 1000000 - (cash + card));
    QCOMPARE(after.value("lastPaymentAt").toString(), QStringLiteral("2024-06-02T09:00:00.000Z"));
    // The edit is recorded with the old and the new values, who and when.
    QCOMPARE(edits.size(), 1);
    const QJsonObject e = edits.first();
    QCOMPARE(num(e, "oldAmount"), was);
    QCOMPARE(num(e, "newAmount"), cash + card);
    QCOMPARE(e.value("oldPaymentMethod").toString(), stored.value("paymentMethod").toString());
    QCOMPARE(e.value("newPaymentMethod").toString(), method);
    QCOMPARE(num(e, "oldCashAmount"), num(stored, "cashAmount"));
    QCOMPARE(num(e, "newCardAmount"), card);
    QCOMPARE(e.value("oldPaymentDate").toString(), QStringLiteral("2024-05-10T09:00:00.000Z"));
    QCOMPARE(e.value("editedByUid").toString(), user("managerA").uid);
    QCOMPARE(e.value("editedByName").toString(), QStringLiteral("مدير المدرسة"));
    QCOMPARE(e.value("schoolId").toString(), world().schoolA);
    QVERIFY(QDateTime::fromString(e.value("editedAt").toString(), Qt::ISODateWithMs).isValid());
}

void TestTuitionCorrections::paidAboveNet_data()
{
    // The student: fee, discount percent (0: none); the other payments; the payment changed and its refunds; the
    // change (an edit to a new amount, or a deletion); the refusal and the paid and remaining totals afterwards.
    QTest::addColumn<double>("fee");
    // With a percentage of 50 the net fee is 500,000, half of 1,000,000. That net fee, and not the
    // full one, is the limit the paid total is held against.
    QTest::addColumn<double>("discountPercent");
    QTest::addColumn<double>("others");
    QTest::addColumn<double>("payment");
    QTest::addColumn<double>("refunded");
    QTest::addColumn<double>("editTo");     // -1: delete
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<double>("paidAfter");
    QTest::addColumn<double>("remainingAfter");

    const QString above = QStringLiteral("مجموع الدفعات لا يمكن أن يتجاوز قيمة القسط بعد الخصم");
    // The new total would be 900,000 + 150,000 = 1,050,000, above the fee of 1,000,000. The
    // refusal leaves the student at 900,000 + 50,000 = 950,000. The next row lands exactly on the
    // fee with 900,000 + 100,000, which is still accepted.
    QTest::newRow("raised past the net fee") << 1000000.0 << 0.0 << 900000.0 << 50000.0 << 0.0 << 150000.0 << above << 950000.0 << 50000.0;
    QTest::newRow("raised up to the net fee") << 1000000.0 << 0.0 << 900000.0 << 50000.0 << 0.0 << 100000.0 << "" << 1000000.0 << 0.0;
    // A later half discount left 600,000 paid against a net fee of 500,000: lowering or deleting still works.
    QTest::newRow("deleted while paid is above net") << 1000000.0 << 50.0 << 550000.0 << 50000.0 << 0.0 << -1.0 << "" << 550000.0 << 0.0;
    // 550,000 + 40,000 = 590,000 is still above the net fee of 500,000, but it is less than the
    // 600,000 paid before, so the edit goes through. The remaining amount is 0 and not −90,000.
    QTest::newRow("lowered while paid is above net") << 1000000.0 << 50.0 << 550000.0 << 50000.0 << 0.0 << 40000.0 << "" << 590000.0 << 0.0;
    // The total would go from 600,000 to 610,000, further away from the net fee. Together with the
    // row above this fixes the rule: above the net fee, an edit may lower the total but not raise
    // it.
    QTest::newRow("raised while paid is above net") << 1000000.0 << 50.0 << 550000.0 << 50000.0 << 0.0 << 60000.0 << above << 600000.0 << 0.0;
    // 450,000 + 100,000 is above the net fee at first. Once the payment is deleted 450,000 is
    // left, and the remaining amount is counted from the discounted fee: 500,000 − 450,000 =
    // 50,000.
    QTest::newRow("deleted until below net") << 1000000.0 << 50.0 << 450000.0 << 100000.0 << 0.0 << -1.0 << "" << 450000.0 << 50000.0;
    // Refunds: the paid total counts every refund of the student; a refunded payment is neither deleted nor lowered
    // below what was given back.
    QTest::newRow("refunded payment lowered to its refund") << 1000000.0 << 0.0 << 200000.0 << 100000.0 << 30000.0 << 30000.0 << ""
                                                            << 200000.0 << 800000.0;
    // One dinar below the 30,000 already given back. The row before it stops exactly at 30,000 and
    // is accepted, so the two together mark the limit. After the refusal the total stays 200,000 +
    // 100,000 − 30,000 = 270,000.
    QTest::newRow("refunded payment lowered below its refund") << 1000000.0 << 0.0 << 200000.0 << 100000.0 << 30000.0 << 29999.0
                                                               << "قيمة الدفعة بعد التعديل لا يمكن أن تكون أقل من المبلغ المسترجع منها"
                                                               << 270000.0 << 730000.0;
    QTest::newRow("refunded payment deleted") << 1000000.0 << 0.0 << 200000.0 << 100000.0 << 30000.0 << -1.0
                                              << "لا يمكن حذف دفعة مسجل عليها استرجاع. سجل الاسترجاع يجب أن يبقى مرتبطاً بالدفعة الأصلية."
                                              << 270000.0 << 730000.0;
}

// Builds a student with two payments and possibly a refund, makes one change to the second payment
// and compares the totals. The other payment stays stored throughout, so the server has to add up
// several records to reach the expected total.
void TestTuitionCorrections::paidAboveNet()
{
    QFETCH(double, fee);
    QFETCH(double, discountPercent);
    QFETCH(double, others);
    QFETCH(double, payment);
    QFETCH(double, refunded);
    QFETCH(double, editTo);
    QFETCH(QString, refusal);
    QFETCH(double, paidAfter);
    QFETCH(double, remainingAfter);
    const QString sid = tagId("corr-net-");
    // The starting total has to agree with the payments and the refund seeded below. With others
    // 200,000, payment 100,000 and refunded 30,000 the student starts at 270,000 paid.
    QJsonObject s = student(world().schoolA, fee, others + payment - refunded);
    // The discount fields are left out altogether when the percentage is 0, so those rows also
    // cover a student record that knows nothing of discounts.
    if (discountPercent > 0) {
        s.insert("tuitionDiscountEnabled", true);
        s.insert("tuitionDiscountType", "percent");
        s.insert("tuitionDiscountValue", discountPercent);
    }
    const QString path = AccessHarness::seed("students", sid, s);
    seedPayment(sid + "-other", sid, others, QStringLiteral("2024-04-01T09:00:00.000Z"));
    const QString pid = sid + QStringLiteral("-p");
    const QString ppath = seedPayment(pid, sid, payment, QStringLiteral("2024-05-10T09:00:00.000Z"));
    if (refunded > 0)
        seedRefund(sid + "-r", pid, sid, refunded);
    // An editTo of −1 stands for a deletion. The payments are cash, so an edit passes the whole
    // new amount as the cash part and 0 as the card part.
    const HttpReply r = editTo < 0 ? removePayment(user("accountsA"), pid)
                                   : rpcAs(user("accountsA"), "sefta_edit_tuition_payment_v1", editParams(pid, "cash", editTo, 0));
    QVERIFY2(ok(r) == refusal.isEmpty(), r.body.constData());
    if (!refusal.isEmpty())
        QCOMPARE(message(r), refusal);
    const QJsonObject after = AccessHarness::dataOf(path);
    QCOMPARE(num(after, "tuitionPaid"), paidAfter);
    // After a refusal the remaining amount must be the seeded one, which student() counted without
    // the discount. In the row "raised while paid is above net" that is 1,000,000 − 600,000 =
    // 400,000, so the check compares with the seeded student and not with the column.
    QCOMPARE(num(after, "tuitionRemaining"), refusal.isEmpty() ? remainingAfter : num(s, "tuitionRemaining"));
    QCOMPARE(AccessHarness::exists(ppath), !(editTo < 0 && refusal.isEmpty()));
    // The seeded student has neither of these two fields, so finding them shows that the procedure
    // worked out the discount again and stored it. With a fee of 1,000,000 and 50 percent the base
    // is 1,000,000 and the applied amount 500,000. A refused change writes nothing, hence the
    // second condition.
    if (discountPercent > 0 && refusal.isEmpty()) {
        QCOMPARE(num(after, "tuitionDiscountBaseAmount"), fee);
        QCOMPARE(num(after, "tuitionDiscountAppliedAmount"), fee * discountPercent / 100);
    }
}

// Goes through the recording procedure instead of seedPayment, so the deletion is tried on a
// payment exactly as the server stores it, with a real receipt number. The two payments are
// deleted one after the other to see the totals fall in two steps.
void TestTuitionCorrections::deletionRecordAndTotals()
{
    // A payment recorded through the payment procedure, deleted by the school's manager.
    const World &w = world();
    const QString sid = id("corr-delete");
    const QString path = AccessHarness::seed("students", sid, student(w.schoolA, 1000000, 0, QStringLiteral("مريم حسن")));
    // The payments below pass this accountant's id, and the deletion record is expected to hold
    // both the id and the name given here.
    AccessHarness::seed("ostrel_payment_schedules", w.schoolA, {{"schoolId", w.schoolA}, {"accountantName", "سعاد"}, {"accountantId", "acc-suad"}});
    const HttpReply first = rpcAs(user("accountsA"), "sefta_record_tuition_payment_v1",
                                  {{"p_student_id", sid}, {"p_method", "mixed"}, {"p_cash_amount", 100000}, {"p_card_amount", 50000},
                                   {"p_payment_date", "2024-05-10T12:00:00+03:00"}, {"p_accountant_id", "acc-suad"}});
    QVERIFY2(ok(first), first.body.constData());
    // Recorded second but dated earlier, 1 March against 10 May. When the May payment is deleted,
    // the last payment date therefore has to move back to March. That shows it is taken from the
    // payment dates and not from the order of recording.
    const HttpReply second = rpcAs(user("accountsA"), "sefta_record_tuition_payment_v1",
                                   {{"p_student_id", sid}, {"p_method", "cash"}, {"p_cash_amount", 200000}, {"p_card_amount", 0},
                                    {"p_payment_date", "2024-03-01T12:00:00+03:00"}, {"p_accountant_id", "acc-suad"}});
    QVERIFY2(ok(second), second.body.constData());
    const QString pid = first.object().value("paymentId").toString();
    const QString receipt = first.object().value("receiptNumber").toString();
    // Read before the deletion, because the document is gone afterwards and its creation time is
    // needed for the comparison with the deletion record.
    const QJsonObject stored = AccessHarness::dataOf("tuition_payments/" + pid);

    const HttpReply r = removePayment(user("managerA"), pid);
    QVERIFY2(ok(r), r.body.constData());
    QVERIFY(!AccessHarness::exists("tuition_payments/" + pid));
    const QList<QJsonObject> records = rowsWhere("tuition_payment_deletions", "paymentId", pid);
    QCOMPARE(records.size(), 1);
    const QJsonObject d = records.first();
    QCOMPARE(r.object().value("deletionId").toString().isEmpty(), false);
    // The deletion record has to stand alone once the payment is gone, so it copies the payment's
    // money and receipt, the student's class and the school's owner, and adds who deleted it. The
    // May date given as 12:00+03:00 appears here as 09:00 UTC.
    const QHash<QString, QJsonValue> expected{
        {"studentId", sid}, {"studentName", "مريم حسن"}, {"schoolId", w.schoolA}, {"schoolName", "مدرسة النور"},
        {"gradeName", "الأول"}, {"sectionId", "sec-1"}, {"sectionName", "أ"}, {"amount", 150000.0},
        {"originalPaymentDate", "2024-05-10T09:00:00.000Z"}, {"receiptNumber", receipt}, {"paymentMethod", "mixed"},
        {"cashAmount", 100000.0}, {"cardAmount", 50000.0}, {"paymentCreatedAt", stored.value("createdAt")},
        {"deletedByUid", user("managerA").uid}, {"deletedByName", "مدير المدرسة"}, {"deletedByRole", "manager"},
        {"accountantId", "acc-suad"}, {"accountantName", "سعاد"}, {"investorId", w.ownerA}};
    // Compares field by field, so a failure names the key that differs. Extra fields in the record
    // do not fail the test.
    for (auto it = expected.begin(); it != expected.end(); ++it)
        QVERIFY2(d.value(it.key()) == it.value(), qPrintable(it.key()));
    QVERIFY(QDateTime::fromString(d.value("deletedAt").toString(), Qt::ISODateWithMs).isValid());
    // The totals follow the remaining payment, and the receipt number stays taken.
    QJsonObject after = AccessHarness::dataOf(path);
    // The payments were 150,000 and 200,000. Without the first, 200,000 stays paid and 1,000,000 −
    // 200,000 = 800,000 remains.
    QCOMPARE(num(after, "tuitionPaid"), 200000.0);
    QCOMPARE(num(after, "tuitionRemaining"), 800000.0);
    QCOMPARE(after.value("lastPaymentAt").toString(), QStringLiteral("2024-03-01T09:00:00.000Z"));
    // The number table is read directly because the payment that used the number no longer exists.
    // The row has to survive the deletion, otherwise the same number could be given to a second
    // receipt in this school.
    auto db = Backend::shared().superuser();
    QCOMPARE(db->exec("SELECT count(*) FROM sefta_private.tuition_receipt_numbers WHERE school_id = $1 AND receipt_number = $2",
                      {w.schoolA.toUtf8(), receipt.toUtf8()}).text(0, 0), QStringLiteral("1"));
    // Deleting the last payment removes the last payment date; a payment without an accountant names the deleting
    // user in its record.
    const QString last = second.object().value("paymentId").toString();
    auto conn = Backend::shared().superuser();
    // The jsonb minus operator removes a key entirely. That leaves the payment without an
    // accountant, not with an empty one, and no procedure in these tests produces such a record.
    conn->exec("UPDATE public.sefta_documents SET data = data - 'accountantId' - 'accountantName' WHERE path = $1",
               {QByteArray("tuition_payments/") + last.toUtf8()});
    QVERIFY(ok(removePayment(user("accountsA"), last)));
    after = AccessHarness::dataOf(path);
    QCOMPARE(num(after, "tuitionPaid"), 0.0);
    // With no payment left the field has to be missing from the student. A check for an empty text
    // would also pass if the key had been left behind.
    QVERIFY(!after.contains("lastPaymentAt"));
    const QJsonObject d2 = rowsWhere("tuition_payment_deletions", "paymentId", last).value(0);
    QCOMPARE(d2.value("accountantName").toString(), QStringLiteral("حسابات أ"));
    QCOMPARE(d2.value("accountantId").toString(), user("accountsA").uid);
}

// The payment is 100,000, so the rest that can still be given back is 100,000 minus the earlier
// refund. The kept benefit is what is left of that rest after the new refund.
void TestTuitionCorrections::refundRules_data()
{
    QTest::addColumn<QJsonObject>("payment");   // fields over the stored payment of 100,000
    QTest::addColumn<double>("earlier");        // an earlier refund of the payment
    QTest::addColumn<bool>("withStudent");
    QTest::addColumn<double>("amount");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<double>("benefit");

    QTest::newRow("the whole rest") << QJsonObject{} << 40000.0 << true << 60000.0 << "" << 0.0;
    // The rest is 100,000 − 40,000 = 60,000. Giving back 50,000 of it leaves 10,000 as the kept
    // amount. The row above gives back all 60,000 and so keeps nothing.
    QTest::newRow("part of the rest") << QJsonObject{} << 40000.0 << true << 50000.0 << "" << 10000.0;
    // One dinar more than the rest of 60,000, so the row marks the upper limit that "the whole
    // rest" just reaches.
    QTest::newRow("more than the rest") << QJsonObject{} << 40000.0 << true << 60001.0 << "مبلغ الاسترجاع أكبر من المبلغ المتاح حالياً" << 0.0;
    QTest::newRow("nothing") << QJsonObject{} << 0.0 << true << 0.0 << "مبلغ الاسترجاع غير صالح" << 0.0;
    QTest::newRow("a fraction") << QJsonObject{} << 0.0 << true << 10.5 << "مبلغ الاسترجاع غير صالح" << 0.0;
    // With nothing left to give back, the answer is a message of its own and not the one for
    // asking too much, although 1 is also more than the rest of 0.
    QTest::newRow("already fully refunded") << QJsonObject{} << 100000.0 << true << 1.0 << "تم استرجاع كامل قيمة هذه الدفعة سابقاً" << 0.0;
    QTest::newRow("a payment without an amount") << QJsonObject{{"amount", "غير معروف"}} << 0.0 << true << 1000.0
                                                 << "قيمة الدفعة غير صالحة للاسترجاع" << 0.0;
    QTest::newRow("a payment without a student") << QJsonObject{{"studentId", ""}} << 0.0 << true << 1000.0
                                                 << "تعذر تحديد الطالب المرتبط بالدفعة" << 0.0;
    // The payment still names a student, but the test seeds no such document. The refund is
    // refused because there would be no paid total to lower.
    QTest::newRow("a student no longer there") << QJsonObject{} << 0.0 << false << 1000.0 << "تعذر العثور على بيانات الطالب" << 0.0;
    // The refund record has to name a receipt even so, and the test expects the payment's id in
    // its place. The benefit is 100,000 − 30,000 = 70,000.
    QTest::newRow("no receipt number") << QJsonObject{{"receiptNumber", ""}} << 0.0 << true << 30000.0 << "" << 70000.0;
}

// Seeds a student with payments of 100,000 and 200,000, tries one refund on the first, and checks
// the new record together with the student's totals. The second payment shows that the limit comes
// from the refunded payment alone while the total counts both.
void TestTuitionCorrections::refundRules()
{
    QFETCH(QJsonObject, payment);
    QFETCH(double, earlier);
    QFETCH(bool, withStudent);
    QFETCH(double, amount);
    QFETCH(QString, refusal);
    QFETCH(double, benefit);
    const QString sid = tagId("corr-refund-");
    // Payments of 100,000 (this one) and 200,000; the earlier refund counted in the paid total.
    const QString path = withStudent ? AccessHarness::seed("students", sid, student(world().schoolA, 1000000, 300000 - earlier)) : QString();
    seedPayment(sid + "-other", sid, 200000);
    const QString pid = sid + QStringLiteral("-p");
    seedPayment(pid, sid, 100000, QStringLiteral("2024-05-10T09:00:00.000Z"), payment);
    if (earlier > 0)
        seedRefund(sid + "-r0", pid, sid, earlier);
    // The spaces around the reason are deliberate: the stored reason is expected without them.
    const HttpReply r = refund(user("accountsA"), pid, amount, QStringLiteral("  انسحاب  "));
    QVERIFY2(ok(r) == refusal.isEmpty(), r.body.constData());
    const QList<QJsonObject> refunds = rowsWhere("tuition_payment_refunds", "paymentId", pid);
    // An earlier refund must still be there afterwards, and a refused request must not add a
    // record. The count is therefore 0, 1 or 2 depending on the row.
    QCOMPARE(refunds.size(), (earlier > 0 ? 1 : 0) + (refusal.isEmpty() ? 1 : 0));
    if (!refusal.isEmpty()) {
        QCOMPARE(message(r), refusal);
        if (withStudent)
            QCOMPARE(num(AccessHarness::dataOf(path), "tuitionPaid"), 300000 - earlier);
        return;
    }
    // rowsWhere sorts by creation, so the last row is the refund just made and an earlier seeded
    // one comes before it.
    const QJsonObject f = refunds.last();
    QCOMPARE(num(f, "amount"), amount);
    QCOMPARE(num(f, "benefitAmount"), benefit);
    QCOMPARE(num(f, "originalBenefitAmount"), benefit);
    // When nothing was kept there is nothing left to clear, so such a refund is stored as cleared
    // from the start.
    QCOMPARE(f.value("benefitCleared").toBool(), benefit == 0);
    QCOMPARE(f.value("reason").toString(), QStringLiteral("انسحاب"));
    QCOMPARE(f.value("receiptNumber").toString(), payment.contains("receiptNumber") ? pid : QStringLiteral("54321"));
    QCOMPARE(num(f, "originalPaymentAmount"), 100000.0);
    QCOMPARE(f.value("refundedByUid").toString(), user("accountsA").uid);
    QCOMPARE(f.value("refundedByName").toString(), QStringLiteral("حسابات أ"));
    QCOMPARE(f.value("investorId").toString(), world().ownerA);
    QCOMPARE(f.value("refundedAt"), f.value("createdAt"));
    // The id in the reply must be that of the newest refund of this payment. It needs its own
    // query because rowsWhere returns the document data without the ids.
    QCOMPARE(r.object().value("refundId").toString(), [&] {
        auto db = Backend::shared().superuser();
        return db->exec("SELECT document_id FROM public.sefta_documents WHERE collection_path = 'tuition_payment_refunds'"
                        " AND data->>'paymentId' = $1 ORDER BY created_at DESC LIMIT 1", {pid.toUtf8()}).text(0, 0);
    }());
    // The kept amount stays paid: the paid total falls by what was given back only.
    const QJsonObject after = AccessHarness::dataOf(path);
    // For "part of the rest" this is 300,000 − 40,000 − 50,000 = 210,000 paid and 790,000
    // remaining. The kept 10,000 is still inside the 210,000 and leaves it only when the benefit
    // is cleared.
    QCOMPARE(num(after, "tuitionPaid"), 300000 - earlier - amount);
    QCOMPARE(num(after, "tuitionRemaining"), 1000000 - (300000 - earlier - amount));
    QVERIFY(!after.contains("lastPaymentAt"));
}

// Four requests of 60,000 reach a payment of 100,000 at once. Any one of them fits, but two would
// give back 120,000. If each request checked the rest before seeing the others' records, more than
// one would pass.
void TestTuitionCorrections::racingRefundsNeverPassThePayment()
{
    const QString sid = id("corr-refund-race");
    const QString path = AccessHarness::seed("students", sid, student(world().schoolA, 1000000, 100000));
    const QString pid = sid + QStringLiteral("-p");
    seedPayment(pid, sid, 100000);
    QList<QPair<HarnessUser, QJsonObject>> calls;
    // One user appears twice, so the calls compete both between different users and between two
    // connections of the same user.
    for (const char *who : {"accountsA", "managerA", "admin", "accountsA"})
        calls.append({user(who), {{"p_payment_id", pid}, {"p_amount", 60000}, {"p_reason", ""}}});
    int refunded = 0;
    // The losers must fail with the ordinary message about the available amount, since after the
    // winner only 40,000 is left. A deadlock or serialization error reaching the user would fail
    // the comparison.
    for (const HttpReply &r : atOnce("sefta_refund_tuition_payment_v1", calls)) {
        if (ok(r))
            ++refunded;
        else
            QCOMPARE(message(r), QStringLiteral("مبلغ الاسترجاع أكبر من المبلغ المتاح حالياً"));
    }
    QCOMPARE(refunded, 1);
    QCOMPARE(rowsWhere("tuition_payment_refunds", "paymentId", pid).size(), 1);
    QCOMPARE(num(AccessHarness::dataOf(path), "tuitionPaid"), 40000.0);
}

void TestTuitionCorrections::benefitClearedOnce()
{
    // Payments of 500 in all; refunds of 150 and of 50 with 50 kept (this one); clearing it leaves 250 paid, and
    // asking again, one after another or several at once, changes nothing more.
    const QString sid = id("corr-clear");
    // Starts at 300 paid: payments of 300 + 200, less the refunds of 150 and 50. The kept 50 of
    // the second refund still counts as paid at this point.
    const QString path = AccessHarness::seed("students", sid, student(world().schoolA, 1000, 300));
    seedPayment(sid + "-p1", sid, 300);
    seedPayment(sid + "-p2", sid, 200);
    seedRefund(sid + "-r1", sid + "-p1", sid, 150);
    const QString rid = sid + QStringLiteral("-r2");
    const QString rpath = seedRefund(rid, sid + "-p2", sid, 50, 50, false);
    const HttpReply r = rpcAs(user("accountsA"), "sefta_clear_refund_benefit_v1", {{"p_refund_id", rid}});
    QVERIFY2(ok(r), r.body.constData());
    QCOMPARE(r.object().value("cleared").toBool(), true);
    QJsonObject refundAfter = AccessHarness::dataOf(rpath);
    // Clearing moves the kept 50 into the refunded amount, 50 + 50 = 100, and sets the benefit to
    // 0. The original benefit stays at 50, so the record still shows what had been kept. The paid
    // total becomes 500 − 150 − 100 = 250.
    QCOMPARE(num(refundAfter, "amount"), 100.0);
    QCOMPARE(num(refundAfter, "benefitAmount"), 0.0);
    QCOMPARE(num(refundAfter, "originalBenefitAmount"), 50.0);
    QCOMPARE(refundAfter.value("benefitCleared").toBool(), true);
    QCOMPARE(refundAfter.value("benefitClearedWithoutStudent").toBool(), false);
    QCOMPARE(refundAfter.value("benefitClearedByUid").toString(), user("accountsA").uid);
    QCOMPARE(refundAfter.value("benefitClearedByName").toString(), QStringLiteral("حسابات أ"));
    QCOMPARE(num(AccessHarness::dataOf(path), "tuitionPaid"), 250.0);
    QCOMPARE(num(AccessHarness::dataOf(path), "tuitionRemaining"), 750.0);

    // The second request comes from another user and succeeds, but its answer says that nothing
    // was cleared. A repeated click is thus not an error, and the 50 is not added a second time.
    const HttpReply again = rpcAs(user("admin"), "sefta_clear_refund_benefit_v1", {{"p_refund_id", rid}});
    QVERIFY2(ok(again), again.body.constData());
    QCOMPARE(again.object().value("cleared").toBool(), false);
    QCOMPARE(num(AccessHarness::dataOf(rpath), "amount"), 100.0);
    QCOMPARE(num(AccessHarness::dataOf(path), "tuitionPaid"), 250.0);

    // A second refund with a kept amount, cleared by four calls at once: counted once.
    const QString rid3 = sid + QStringLiteral("-r3");
    // This refund fits its payment exactly: 150 from the first refund, 100 here and 50 kept make
    // 300. Seeding it does not change the student, whose stored total stays 250 until the next
    // clearing adds up the records again.
    seedRefund(rid3, sid + "-p1", sid, 100, 50, false);
    // An id that belongs to no refund is refused. This differs from a refund already cleared,
    // which is answered with success.
    QVERIFY(ok(rpcAs(user("admin"), "sefta_clear_refund_benefit_v1", {{"p_refund_id", "missing-" + rid3}})) == false);
    QList<QPair<HarnessUser, QJsonObject>> calls;
    for (int i = 0; i < 4; ++i)
        calls.append({user(i % 2 ? "admin" : "accountsA"), {{"p_refund_id", rid3}}});
    int cleared = 0;
    for (const HttpReply &reply : atOnce("sefta_clear_refund_benefit_v1", calls)) {
        // All four calls have to succeed, while the sum below allows just one of them to report
        // that it did the clearing. Adding the kept 50 more than once would show as an amount
        // above 150.
        QVERIFY2(ok(reply), reply.body.constData());
        cleared += reply.object().value("cleared").toBool() ? 1 : 0;
    }
    QCOMPARE(cleared, 1);
    QCOMPARE(num(AccessHarness::dataOf("tuition_payment_refunds/" + rid3), "amount"), 150.0);
    // 500 paid − 150 − 100 − 150.
    QCOMPARE(num(AccessHarness::dataOf(path), "tuitionPaid"), 100.0);

    // A refund whose student is gone is cleared alone.
    const QString orphan = id("corr-clear-orphan");
    // Neither the payment nor the student named here is ever seeded. The kept amount still moves
    // over, 70 + 30 = 100, and the record is marked as cleared without a student because no total
    // could be brought up to date.
    const QString opath = seedRefund(orphan, "no-payment", id("corr-clear-gone"), 70, 30, false);
    const HttpReply alone = rpcAs(user("accountsA"), "sefta_clear_refund_benefit_v1", {{"p_refund_id", orphan}});
    QVERIFY2(ok(alone), alone.body.constData());
    QCOMPARE(AccessHarness::dataOf(opath).value("benefitClearedWithoutStudent").toBool(), true);
    QCOMPARE(num(AccessHarness::dataOf(opath), "amount"), 100.0);
}

// The rule is narrower than for refunds: the school's manager may give money back but may not
// clear what was kept. For that reason these roles have a table of their own and do not share the
// one of correctionsByRole.
void TestTuitionCorrections::benefitClearingByRole_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("administrator") << "admin" << true;
    QTest::newRow("the school's accounts department") << "accountsA" << true;
    QTest::newRow("the school's manager") << "managerA" << false;
    QTest::newRow("founder") << "founderA" << false;
    QTest::newRow("founder role") << "founderRoleA" << false;
    QTest::newRow("monitor") << "monitorA" << false;
    QTest::newRow("another owner's accounts department") << "accountsB" << false;
}

// A payment of 200 with 100 given back and 100 kept leaves 100 paid. Clearing raises the refund to
// 200 and the total falls to 0. After a refusal the record stays uncleared and the total stays
// 100.
void TestTuitionCorrections::benefitClearingByRole()
{
    QFETCH(QString, who);
    QFETCH(bool, allowed);
    const QString sid = tagId("corr-clear-role-");
    const QString path = AccessHarness::seed("students", sid, student(world().schoolA, 1000, 100));
    seedPayment(sid + "-p", sid, 200);
    const QString rpath = seedRefund(sid + "-r", sid + "-p", sid, 100, 100, false);
    const HttpReply r = rpcAs(user(who), "sefta_clear_refund_benefit_v1", {{"p_refund_id", sid + "-r"}});
    QVERIFY2(ok(r) == allowed, r.body.constData());
    QCOMPARE(AccessHarness::dataOf(rpath).value("benefitCleared").toBool(), allowed);
    QCOMPARE(num(AccessHarness::dataOf(path), "tuitionPaid"), allowed ? 0.0 : 100.0);
}

void TestTuitionCorrections::noticesGoToTheSchoolsOverseers()
{
    // The owner's monitors and the founders naming the school, each once; not an inactive monitor, another owner's
    // monitor, a founder of another school or a founder without schools.
    World &w = world();
    // A school and an owner made for this test keep the number of recipients exact. The monitors
    // and founders of school A from the shared world cannot turn up in the counts.
    const QString school = id("corr-notice-school");
    const HarnessUser owner = AccessHarness::makeUser({{"role", "investor"}, {"schoolIds", QJsonArray{school}}, {"fullName", "المالك"}});
    // The school has no name, and neither the student nor the payments below carry one. The notice
    // text then has to fall back to the plain word for the school, which the message checks
    // further down expect.
    AccessHarness::seed("schools", school, {{"name", ""}, {"investorId", owner.uid}});
    const QJsonArray scope{school};
    const HarnessUser monitor = AccessHarness::makeUser({{"role", "monitor"}, {"monitorInvestorId", owner.uid}, {"schoolIds", scope}});
    // This user qualifies twice, as the owner's monitor and as a founder naming the school, and
    // must still get a single notice.
    const HarnessUser both = AccessHarness::makeUser({{"role", "monitor"}, {"monitorInvestorId", owner.uid}, {"isFounder", true}, {"schoolIds", scope}});
    // Names the school in the single schoolId field, while the next founder names it second in a
    // schoolIds list. Both forms have to be found.
    const HarnessUser founder = AccessHarness::makeUser({{"role", "investor"}, {"isFounder", true}, {"schoolId", school}});
    const HarnessUser listed = AccessHarness::makeUser({{"role", "founder"}, {"schoolIds", QJsonArray{"elsewhere", school}}});
    const HarnessUser inactive = AccessHarness::makeUser({{"role", "monitor"}, {"monitorInvestorId", owner.uid}, {"isActive", false}, {"schoolIds", scope}});
    // Lists the school in its own scope but belongs to another owner. Having the school in
    // schoolIds is therefore not enough for a monitor; the owner has to match as well.
    const HarnessUser foreignMonitor = AccessHarness::makeUser({{"role", "monitor"}, {"monitorInvestorId", w.ownerB}, {"schoolIds", scope}});
    const HarnessUser otherFounder = AccessHarness::makeUser({{"role", "investor"}, {"isFounder", true}, {"schoolIds", QJsonArray{w.schoolB}}});
    const HarnessUser noSchools = AccessHarness::makeUser({{"role", "investor"}, {"isFounder", true}});

    const QString sid = id("corr-notice-student");
    QJsonObject s = student(school, 1000000, 300000, QStringLiteral("علي حسين"));
    s.insert("schoolName", "");
    AccessHarness::seed("students", sid, s);
    seedPayment(sid + "-p1", sid, 250000, QStringLiteral("2024-05-10T09:00:00.000Z"), {{"schoolId", school}, {"schoolName", ""}});
    seedPayment(sid + "-p2", sid, 50000, QStringLiteral("2024-05-11T09:00:00.000Z"), {{"schoolId", school}, {"schoolName", ""}});

    const HttpReply refunded = refund(owner, sid + "-p1", 120000);
    QVERIFY2(ok(refunded), refunded.body.constData());
    const HttpReply deleted = removePayment(owner, sid + "-p2");
    QVERIFY2(ok(deleted), deleted.body.constData());
    // Four recipients: the monitor, the user who is monitor and founder, and the two founders by
    // schoolId and by list. The other four users made above must not be counted.
    QCOMPARE(refunded.object().value("notified").toInt(), 4);
    QCOMPARE(deleted.object().value("notified").toInt(), 4);

    const QList<QJsonObject> notices = rowsWhere("notifications", "studentId", sid);
    QHash<QString, QList<QJsonObject>> byType;
    for (const QJsonObject &n : notices)
        byType[n.value("type").toString()] << n;
    const QSet<QString> expected{monitor.uid, both.uid, founder.uid, listed.uid};
    for (const char *type : {"tuitionPaymentRefunded", "tuitionPaymentDeleted"}) {
        const QList<QJsonObject> list = byType.value(QString::fromLatin1(type));
        QSet<QString> to;
        QSet<QString> bases;
        for (const QJsonObject &n : list) {
            to << n.value("userUid").toString();
            // The field monitorUid carries the recipient's uid for founders as well, so it must
            // equal userUid in every notice.
            QCOMPARE(n.value("monitorUid").toString(), n.value("userUid").toString());
            QCOMPARE(n.value("isRead").toBool(), false);
            const QString event = n.value("eventId").toString();
            QVERIFY2(event.endsWith("_" + sid + "_" + n.value("userUid").toString()), qPrintable(event));
            // An event id ends with the student's id and then the recipient's uid. Cutting the uid
            // and its underscore off leaves the part shared by the notices of one event. If it
            // differed between recipients, the set would hold more than one entry.
            bases << event.left(event.size() - n.value("userUid").toString().size() - 1);
        }
        // The list size is compared as well as the set, because a set hides duplicates: a user
        // notified twice would pass the comparison of the sets alone.
        QCOMPARE(list.size(), expected.size());
        QCOMPARE(to, expected);
        QCOMPARE(bases.size(), 1);
    }
    const QJsonObject refundNotice = byType.value("tuitionPaymentRefunded").first();
    QCOMPARE(refundNotice.value("title").toString(), QStringLiteral("استرجاع مبلغ طالب"));
    QCOMPARE(refundNotice.value("message").toString(), QStringLiteral("تم استرجاع 120,000 دينار للطالب علي حسين في المدرسة."));
    QVERIFY(refundNotice.value("eventId").toString().startsWith("tuitionRefund_"));
    const QJsonObject deleteNotice = byType.value("tuitionPaymentDeleted").first();
    QCOMPARE(deleteNotice.value("title").toString(), QStringLiteral("حذف دفعة طالب"));
    QCOMPARE(deleteNotice.value("message").toString(), QStringLiteral("تم حذف دفعة بقيمة 50,000 دينار للطالب علي حسين في المدرسة."));
    QVERIFY(deleteNotice.value("eventId").toString().startsWith("tuitionDelete_"));
    // One push per recipient and event, the refund's with its amount.
    const QList<QJsonObject> pushes = rowsWhere("push_deliveries", "recipientUid", monitor.uid);
    // One push for the refund and one for the deletion. The user was made in this test, so no
    // other event can have added a delivery.
    QCOMPARE(pushes.size(), 2);
    for (const QJsonObject &p : pushes) {
        const QJsonObject data = p.value("data").toObject();
        QCOMPARE(data.value("studentId").toString(), sid);
        QCOMPARE(data.value("schoolId").toString(), school);
        QCOMPARE(data.contains("amount"), data.value("type").toString() == QLatin1String("tuitionPaymentRefunded"));
    }
    // These four accounts are new too, so a single notification addressed to one of them would
    // mean the choice of recipients is too wide.
    for (const HarnessUser &none : {inactive, foreignMonitor, otherFounder, noSchools})
        QVERIFY(rowsWhere("notifications", "userUid", none.uid).isEmpty());
    // Each recipient reads its own notice; the student does not.
    QCOMPARE(outcomeName(AccessHarness::select(monitor, "notifications", [&] {
                 auto db = Backend::shared().superuser();
                 return db->exec("SELECT document_id FROM public.sefta_documents WHERE collection_path = 'notifications'"
                                 " AND data->>'userUid' = $1 LIMIT 1", {monitor.uid.toUtf8()}).text(0, 0);
             }())),
             outcomeName(Outcome::Allowed));
}

void TestTuitionCorrections::deletionStandsWhenNoticesFail()
{
    // The recipients' lookup is made to fail: the deletion, its record and the totals stand, and the answer says
    // that nobody was told.
    auto db = Backend::shared().superuser();
    // Keeps the present definition of the function as SQL text. pg_get_functiondef returns a
    // complete CREATE OR REPLACE statement, so running this text later puts the function back. The
    // check that follows comes before the replacement, so a failed lookup ends the test with the
    // function untouched.
    const QByteArray original = db->exec("SELECT pg_get_functiondef('sefta_private.correction_notice_recipients(text, text)'::regprocedure)").value(0, 0);
    QVERIFY(original.contains("CREATE OR REPLACE FUNCTION"));
    // The replacement keeps the argument types and the return type, so callers still find it, and
    // its body does nothing but raise an error. The error then arises inside the deletion call,
    // after which the deletion has to stand all the same.
    db->exec("CREATE OR REPLACE FUNCTION sefta_private.correction_notice_recipients(p_owner text, p_school_id text) RETURNS text[]"
             " LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$ BEGIN"
             " RAISE EXCEPTION 'recipients unavailable'; END $$");
    const QString sid = id("corr-notice-fails");
    const QString path = AccessHarness::seed("students", sid, student(world().schoolA, 1000000, 90000));
    seedPayment(sid + "-p", sid, 90000);
    const HttpReply r = removePayment(user("accountsA"), sid + "-p");
    // The function is put back before the first check on the result. A failing QVERIFY returns
    // from the test at once, and the broken function would then stay in place for the tests that
    // follow.
    db->exec(original);
    QVERIFY2(ok(r), r.body.constData());
    // An answer of 0 tells the caller that nobody was notified although the deletion succeeded.
    // The checks below confirm both halves: the payment is gone with its record written, and no
    // notice exists.
    QCOMPARE(r.object().value("notified").toInt(), 0);
    QVERIFY(!AccessHarness::exists("tuition_payments/" + sid + "-p"));
    QCOMPARE(rowsWhere("tuition_payment_deletions", "paymentId", sid + "-p").size(), 1);
    QCOMPARE(num(AccessHarness::dataOf(path), "tuitionPaid"), 0.0);
    QVERIFY(rowsWhere("notifications", "studentId", sid).isEmpty());
}

// A pending student may be deleted when no money is really held: paid, less refunded, less a kept
// amount not yet cleared, must come to nothing. An empty refusal means success, "*" means refused
// with any message, and other texts must match exactly.
void TestTuitionCorrections::pendingStudentDeletion_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<QJsonObject>("state");       // fields over a pending student
    QTest::addColumn<QJsonArray>("money");        // [paid, refund amount, kept, kept cleared]
    QTest::addColumn<QString>("refusal");

    const QString placed = QStringLiteral("لا يمكن حذف الطالب من الحسابات بعد اعتماد المدير وإضافته إلى شعبة");
    QTest::newRow("nothing paid") << "accountsA" << QJsonObject{} << QJsonArray{0, 0, 0, false} << "";
    QTest::newRow("paid and refunded") << "accountsA" << QJsonObject{} << QJsonArray{300000, 300000, 0, true} << "";
    // 300,000 − 250,000 leaves 50,000, and the kept 50,000 that has not been cleared accounts for
    // it, so nothing is held.
    QTest::newRow("paid, partly refunded, the rest kept") << "admin" << QJsonObject{} << QJsonArray{300000, 250000, 50000, false} << "";
    // The refund leaves 0.005 of a dinar, which must count as settled. Comparing the sums for
    // exact equality would block the deletion over such a remainder.
    QTest::newRow("within a fils") << "accountsA" << QJsonObject{} << QJsonArray{300000, 299999.995, 0, true} << "";
    // A cleared benefit has already been added to the refund's amount, so it must not be
    // subtracted again. That leaves 300,000 − 250,000 = 50,000 held, the sum named in the message.
    QTest::newRow("a cleared kept amount counts once") << "accountsA" << QJsonObject{} << QJsonArray{300000, 250000, 50000, true}
                                                       << "لا يمكن حذف سعيد لأن لديه مبلغاً مدفوعاً فعلياً قدره 50,000 د.ع. يجب تسوية المبلغ أولاً باسترجاعه أو تسجيل المستفاد من الاسترجاع.";
    QTest::newRow("returned to the accounts") << "accountsA" << QJsonObject{{"registrationStatus", "returned_to_accounts"}}
                                              << QJsonArray{0, 0, 0, false} << "";
    QTest::newRow("approved meanwhile") << "accountsA" << QJsonObject{{"managerApprovalStatus", "approved"}} << QJsonArray{0, 0, 0, false} << placed;
    QTest::newRow("placed in a section") << "accountsA" << QJsonObject{{"sectionId", "sec-9"}} << QJsonArray{0, 0, 0, false} << placed;
    // The flag for a pending assignment is still set, yet the student is active. The registration
    // status has to decide, so the flag alone does not make the deletion possible.
    QTest::newRow("active") << "accountsA" << QJsonObject{{"registrationStatus", "active"}, {"pendingManagerAssignment", true}}
                            << QJsonArray{0, 0, 0, false} << placed;
    QTest::newRow("by the manager") << "managerA" << QJsonObject{} << QJsonArray{0, 0, 0, false} << "*";
    QTest::newRow("by a founder") << "founderA" << QJsonObject{} << QJsonArray{0, 0, 0, false} << "*";
    QTest::newRow("by another owner's accounts") << "accountsB" << QJsonObject{} << QJsonArray{0, 0, 0, false} << "*";
}

// Seeds a pending student, an app account linked to it and the money of the row, then tries the
// deletion. The account is checked along with the student, since leaving it active would keep a
// login for a student who no longer exists.
void TestTuitionCorrections::pendingStudentDeletion()
{
    QFETCH(QString, who);
    QFETCH(QJsonObject, state);
    QFETCH(QJsonArray, money);
    QFETCH(QString, refusal);
    const QString sid = tagId("corr-pending-");
    QJsonObject s{{"fullName", "سعيد"}, {"schoolId", world().schoolA}, {"gradeName", "الأول"}, {"registrationStatus", "pending_manager"},
                  {"managerApprovalStatus", "pending"}, {"pendingManagerAssignment", true}, {"sectionId", ""}};
    for (auto it = state.begin(); it != state.end(); ++it)
        s.insert(it.key(), it.value());
    const QString path = AccessHarness::seed("students", sid, s);
    const HarnessUser app = AccessHarness::makeUser({{"role", "student"}, {"studentId", sid}, {"schoolId", world().schoolA}});
    // A payment or refund of 0 is not seeded at all, so the rows without money run against a
    // student who has no such records.
    if (money[0].toDouble() > 0)
        seedPayment(sid + "-p", sid, money[0].toDouble());
    if (money[1].toDouble() > 0)
        seedRefund(sid + "-r", sid + "-p", sid, money[1].toDouble(), money[2].toDouble(), money[3].toBool());
    const HttpReply r = rpcAs(user(who), "sefta_tuition_delete_pending_student_v1", {{"p_student_id", sid}});
    QVERIFY2(ok(r) == refusal.isEmpty(), r.body.constData());
    if (!refusal.isEmpty() && refusal != QLatin1String("*"))
        QCOMPARE(message(r), refusal);
    QCOMPARE(AccessHarness::exists(path), !refusal.isEmpty());
    const QJsonObject account = AccessHarness::dataOf("users/" + app.uid);
    QCOMPARE(account.value("studentId").toString(), refusal.isEmpty() ? QString() : sid);
    // A missing isActive counts as active here, so after an accepted deletion the field has to be
    // stored as false. The link to the student must be gone too, and the account is marked as
    // belonging to a deleted pending student.
    QCOMPARE(account.value("isActive").toBool(true), !refusal.isEmpty());
    QCOMPARE(account.value("pendingStudentDeleted").toBool(), refusal.isEmpty());
    // The money records stay.
    if (money[0].toDouble() > 0)
        QVERIFY(AccessHarness::exists("tuition_payments/" + sid + "-p"));
}

// The first row restores from the deletedPrevious fields, the second from a grade still on the
// record, and the fourth has neither and is refused. Only the fields listed as expected are
// compared after the call.
void TestTuitionCorrections::restoreDeletedStudent_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<QJsonObject>("state");
    QTest::addColumn<QString>("refusal");         // "*": refused, any message
    QTest::addColumn<QJsonObject>("expected");    // fields after the call

    const QJsonObject saved{{"isDeleted", true}, {"isActive", false}, {"gradeId", ""}, {"gradeName", ""}, {"sectionId", ""},
                            {"sectionName", ""}, {"deletedPreviousGradeId", "g-1"}, {"deletedPreviousGradeName", "الثاني"},
                            {"deletedPreviousSectionId", "sec-2"}, {"deletedPreviousSectionName", "ب"}};
    // The saved class returns to the live fields and the saved copies stay. The restoring user has
    // the role "investor", but the record is expected to say "accounts".
    QTest::newRow("into the saved class") << "accountsA" << saved << ""
                                          << QJsonObject{{"isDeleted", false}, {"isActive", true}, {"gradeId", "g-1"}, {"gradeName", "الثاني"},
                                                         {"sectionId", "sec-2"}, {"sectionName", "ب"}, {"restoredByRole", "accounts"},
                                                         {"deletedPreviousGradeName", "الثاني"}};
    QTest::newRow("only the grade still on the record") << "admin" << QJsonObject{{"isDeleted", true}, {"gradeName", "الثالث"}} << ""
                                                        << QJsonObject{{"isDeleted", false}, {"gradeName", "الثالث"}};
    // Restoring a student who is not deleted is answered with success and changes nothing. The
    // test tells it from a real restore by the "restored" value of the answer.
    QTest::newRow("not deleted") << "accountsA" << QJsonObject{{"isDeleted", false}, {"gradeName", "الأول"}} << ""
                                 << QJsonObject{{"isDeleted", false}, {"gradeName", "الأول"}};
    QTest::newRow("no class saved") << "accountsA" << QJsonObject{{"isDeleted", true}} << "لا توجد معلومات صف سابقة محفوظة لهذا الطالب"
                                    << QJsonObject{{"isDeleted", true}};
    QTest::newRow("by the manager") << "managerA" << saved << "*" << QJsonObject{{"isDeleted", true}};
    QTest::newRow("by a founder") << "founderRoleA" << saved << "*" << QJsonObject{{"isDeleted", true}};
}

// Checks the student and the linked app account together. The account starts inactive and marked
// as soft-deleted, and has to follow the student exactly: reopened by a real restore, left closed
// otherwise.
void TestTuitionCorrections::restoreDeletedStudent()
{
    QFETCH(QString, who);
    QFETCH(QJsonObject, state);
    QFETCH(QString, refusal);
    QFETCH(QJsonObject, expected);
    const QString sid = tagId("corr-restore-");
    QJsonObject s{{"fullName", "ليلى"}, {"schoolId", world().schoolA}};
    for (auto it = state.begin(); it != state.end(); ++it)
        s.insert(it.key(), it.value());
    const QString path = AccessHarness::seed("students", sid, s);
    const HarnessUser app = AccessHarness::makeUser({{"role", "student"}, {"studentId", sid}, {"schoolId", world().schoolA},
                                                     {"isActive", false}, {"studentSoftDeleted", true}});
    const HttpReply r = rpcAs(user(who), "sefta_tuition_restore_student_v1", {{"p_student_id", sid}});
    QVERIFY2(ok(r) == refusal.isEmpty(), r.body.constData());
    if (!refusal.isEmpty() && refusal != QLatin1String("*"))
        QCOMPARE(message(r), refusal);
    const QJsonObject after = AccessHarness::dataOf(path);
    for (auto it = expected.begin(); it != expected.end(); ++it)
        QVERIFY2(after.value(it.key()) == it.value(), qPrintable(it.key()));
    // Success alone does not mean that something was restored, since the row "not deleted"
    // succeeds too. Both the answer's flag and the state of the account depend on the student
    // having been deleted before.
    const bool restored = refusal.isEmpty() && state.value("isDeleted").toBool();
    QCOMPARE(r.object().value("restored").toBool(), restored);
    // When the record had no section, the restore must not add an empty one. This applies to the
    // row that has just a grade name.
    if (restored && !state.contains("sectionId"))
        QVERIFY(!after.contains("sectionId"));
    const QJsonObject account = AccessHarness::dataOf("users/" + app.uid);
    QCOMPARE(account.value("isActive").toBool(), restored);
    QCOMPARE(account.value("studentSoftDeleted").toBool(), !restored);
    // The section also has to reach the account, not only the student document. "sec-2" is the
    // saved previous section from the table.
    if (restored && state.contains("deletedPreviousSectionId"))
        QCOMPARE(account.value("sectionId").toString(), QStringLiteral("sec-2"));
}

// Reading is wider than correcting: founders and monitors may not change a payment but do see
// these records. With nine staff users and two students for each of three collections there are 33
// rows.
void TestTuitionCorrections::recordReads_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<QString>("collection");
    QTest::addColumn<Outcome>("expected");
    const QList<QPair<const char *, Outcome>> staff{{"admin", Outcome::Allowed},    {"accountsA", Outcome::Allowed}, {"founderA", Outcome::Allowed},
                                                    {"founderRoleA", Outcome::Allowed}, {"monitorA", Outcome::Allowed}, {"managerA", Outcome::Allowed},
                                                    {"teacherA", Outcome::Hidden},  {"accountsB", Outcome::Hidden},  {"managerB", Outcome::Hidden}};
    for (const char *collection : {"tuition_payment_deletions", "tuition_payment_refunds", "tuition_payment_edits"}) {
        for (const auto &[who, outcome] : staff)
            QTest::newRow((QByteArray(collection) + " by " + who).constData()) << QString::fromLatin1(who) << QString::fromLatin1(collection) << outcome;
        // A student sees the deletions and refunds of their own payments but not the edit records,
        // which stay with the staff. The other student of the same school sees none of the three.
        const bool own = QByteArray(collection) != "tuition_payment_edits";
        QTest::newRow((QByteArray(collection) + " by the student").constData()) << "student" << QString::fromLatin1(collection)
                                                                              << (own ? Outcome::Allowed : Outcome::Hidden);
        QTest::newRow((QByteArray(collection) + " by another student").constData()) << "otherStudent" << QString::fromLatin1(collection)
                                                                                    << Outcome::Hidden;
    }
}

void TestTuitionCorrections::recordReads()
{
    QFETCH(QString, who);
    QFETCH(QString, collection);
    QFETCH(Outcome, expected);
    World &w = world();
    const QString sid = id("corr-read");
    // The block runs in the first row only, since the users it adds stay in the shared world. It
    // has to come before the read below, where user() looks up "student" and "otherStudent" by
    // name. The three records share one id, each in its own collection.
    if (!w.users.contains("student")) {
        AccessHarness::seed("students", sid, student(w.schoolA, 1000000, 0));
        AccessHarness::seed("students", id("corr-read-other"), student(w.schoolA, 1000000, 0));
        w.users.insert("student", AccessHarness::makeUser({{"role", "student"}, {"schoolId", w.schoolA}, {"studentId", sid}}));
        w.users.insert("otherStudent", AccessHarness::makeUser({{"role", "student"}, {"schoolId", w.schoolA}, {"studentId", id("corr-read-other")}}));
        for (const char *c : {"tuition_payment_deletions", "tuition_payment_refunds", "tuition_payment_edits"})
            AccessHarness::seed(QString::fromLatin1(c), id("corr-read-record"), {{"studentId", sid}, {"schoolId", w.schoolA}, {"amount", 1000}});
    }
    // Comparing the names of the outcomes puts a readable word into the failure message in place
    // of an enum number.
    QCOMPARE(outcomeName(AccessHarness::select(user(who), collection, id("corr-read-record"))), outcomeName(expected));
}

// The three users tried here may all correct payments through the procedures. Their refusal shows
// that the right to correct does not include writing the records by hand.
void TestTuitionCorrections::nobodyWritesRecordsDirectly_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<QString>("collection");
    for (const char *collection : {"tuition_payment_deletions", "tuition_payment_refunds", "tuition_payment_edits"})
        for (const char *who : {"admin", "accountsA", "managerA"})
            QTest::newRow((QByteArray(collection) + " by " + who).constData()) << QString::fromLatin1(who) << QString::fromLatin1(collection);
}

// Tries to add, change and remove a record through direct access and then reads it as stored. The
// stored state is checked as well as the outcome, so a write that was reported as refused but
// still took effect would be noticed.
void TestTuitionCorrections::nobodyWritesRecordsDirectly()
{
    QFETCH(QString, who);
    QFETCH(QString, collection);
    const QString existing = tagId("corr-direct-");
    const QString path = AccessHarness::seed(collection, existing, {{"studentId", "s"}, {"schoolId", world().schoolA}, {"amount", 1000},
                                                                    {"benefitAmount", 500}, {"benefitCleared", false}});
    // This is what a forged record would look like: a smaller amount and the kept 500 marked as
    // cleared. The same fields serve for the insert and for the update.
    const QJsonObject forged{{"studentId", "s"}, {"schoolId", world().schoolA}, {"amount", 1}, {"benefitAmount", 0}, {"benefitCleared", true}};
    QVERIFY(AccessHarness::insert(user(who), collection, existing + "-forged", forged) != Outcome::Allowed);
    QVERIFY(AccessHarness::update(user(who), collection, existing, forged) != Outcome::Allowed);
    QVERIFY(AccessHarness::remove(user(who), collection, existing) != Outcome::Allowed);
    QCOMPARE(num(AccessHarness::dataOf(path), "amount"), 1000.0);
    QVERIFY(!AccessHarness::exists(collection + "/" + existing + "-forged"));
}

namespace {

const char *const kTotalsRefused = "لا تملك صلاحية عرض المبالغ المسترجعة";

// The refund totals school C and its neighbours start with: three live refunds of C (one amount stored as text),
// a soft-deleted one that counts for nothing, and one of school B.
void seedTotalsWorld()
{
    // Both totals tests call this, the first one once per row, so the first user made here marks
    // the seeding as done. Seeding again would also put back refunds that
    // refundTotalsFollowEveryChange has removed.
    World &w = world();
    if (w.users.contains("accountsC"))
        return;
    const QString c = id("corr-totals-C");
    const QJsonArray cs{c}, both{c, w.schoolB};
    w.make("accountsC", {{"role", "investor"}, {"schoolIds", cs}});
    // The one user here with two schools. Their answer has to hold the totals of both, while the
    // other users of school C see C alone.
    w.make("founderC", {{"role", "investor"}, {"isFounder", true}, {"schoolIds", both}});
    w.make("founderRoleC", {{"role", "founder"}, {"schoolIds", cs}});
    w.make("monitorC", {{"role", "monitor"}, {"schoolIds", cs}});
    w.make("managerC", {{"role", "manager"}, {"schoolIds", cs}});
    w.make("teacherC", {{"role", "teacher"}, {"schoolIds", cs}});
    w.make("committeeC", {{"role", "examCommittee"}, {"schoolIds", cs}});
    w.make("inactiveMonitorC", {{"role", "monitor"}, {"schoolIds", cs}, {"isActive", false}});
    AccessHarness::seed("students", id("corr-totals-st"), student(c, 1000000, 0));
    w.users.insert("studentC", AccessHarness::makeUser({{"role", "student"}, {"schoolId", c}, {"studentId", id("corr-totals-st")}}));
    // School C starts with 1,000 + 2,500 + 500 = 4,000 over three refunds, which the table shows
    // as "3 4000". School B has this one refund of 7,000, so a test that adds a refund for B
    // earlier in the run would break the rows expecting "1 7000".
    seedRefund(id("corr-totals-r1"), "p1", id("corr-totals-st"), 1000, 0, true, c);
    seedRefund(id("corr-totals-r2"), "p2", "s2", 2500, 0, true, c);
    AccessHarness::seed("tuition_payment_refunds", id("corr-totals-r3"), {{"schoolId", c}, {"studentId", "s3"}, {"amount", " 500 "}});
    AccessHarness::seed("tuition_payment_refunds", id("corr-totals-r4"), {{"schoolId", c}, {"studentId", "s4"}, {"amount", 9000}, {"_deleted", true}});
    seedRefund(id("corr-totals-rB"), "pB", "sB", 7000, 0, true, w.schoolB);
}

// Returns the answer as an object keyed by school id. A refusal is better judged from the raw
// reply, which the caller gets through the optional pointer.
QJsonObject totalsAs(const HarnessUser &who, const QStringList &schools, HttpReply *reply = nullptr)
{
    const HttpReply r = rpcAs(who, "sefta_refund_totals_v1", {{"p_school_ids", QJsonArray::fromStringList(schools)}});
    if (reply)
        *reply = r;
    return r.object();
}

// The totals as a recount of the stored live refunds of the school gives them.
QPair<qint64, double> recount(const QString &school)
{
    auto db = Backend::shared().superuser();
    // Counts straight from the stored documents, independently of the totals procedure. Amounts
    // pass through the server's own number function, so an amount stored as text counts as well. A
    // missing _deleted counts as false, and without rows the sum is 0 and not null.
    const sefta::pg::PgResult r = db->exec(
        "SELECT count(*), coalesce(sum(sefta_private.tuition_number(data -> 'amount')), 0) FROM public.sefta_documents "
        "WHERE collection_path = 'tuition_payment_refunds' AND data ->> 'schoolId' = $1 AND coalesce(data -> '_deleted', 'false') <> 'true'",
        {school.toUtf8()});
    return {r.value(0, 0).toLongLong(), r.value(0, 1).toDouble()};
}

} // namespace

void TestTuitionCorrections::refundTotalsByRole_data()
{
    // Who asks, and the totals of C and of B the answer holds ("-" when left out); empty both: refused.
    QTest::addColumn<QString>("who");
    QTest::addColumn<QString>("c");
    QTest::addColumn<QString>("b");
    QTest::newRow("accounts department") << "accountsC" << "3 4000" << "-";
    QTest::newRow("founder of both schools") << "founderC" << "3 4000" << "1 7000";
    QTest::newRow("founder role") << "founderRoleC" << "3 4000" << "-";
    QTest::newRow("monitor") << "monitorC" << "3 4000" << "-";
    QTest::newRow("manager") << "managerC" << "3 4000" << "-";
    QTest::newRow("administrator") << "admin" << "3 4000" << "1 7000";
    // This user may ask for totals but has neither school in scope. The answer is a success with
    // both schools left out, unlike the roles below, which are refused outright.
    QTest::newRow("another school's accounts") << "accountsA" << "-" << "-";
    QTest::newRow("teacher refused") << "teacherC" << "" << "";
    QTest::newRow("committee refused") << "committeeC" << "" << "";
    QTest::newRow("student refused") << "studentC" << "" << "";
    QTest::newRow("disabled monitor refused") << "inactiveMonitorC" << "" << "";
}

void TestTuitionCorrections::refundTotalsByRole()
{
    QFETCH(QString, who);
    QFETCH(QString, c);
    QFETCH(QString, b);
    seedTotalsWorld();
    const QString school = id("corr-totals-C");
    HttpReply reply;
    // School C is asked for twice and an empty id is added. Neither may change the result: C must
    // not be counted double, and the size check at the end would notice an extra entry.
    const QJsonObject answer = totalsAs(user(who), {school, world().schoolB, school, ""}, &reply);
    if (c.isEmpty()) {
        QVERIFY2(!ok(reply), reply.body.constData());
        // A disabled account gets the message about the account itself, although its role would be
        // allowed. The other refused users get the message about the missing permission.
        QVERIFY2(message(reply) == QString::fromUtf8(who.startsWith("inactive") ? "هذا الحساب معطل" : kTotalsRefused), reply.body.constData());
        return;
    }
    QVERIFY2(ok(reply), reply.body.constData());
    // Turns one school's entry into the form of the table, such as "3 4000", or "-" when the
    // school is missing. QString::number writes a double with six significant digits, so an amount
    // of 1,000,000 would appear as 1e+06; seeded totals should stay below that.
    auto shown = [&](const QString &id) {
        if (!answer.contains(id))
            return QStringLiteral("-");
        const QJsonObject t = answer.value(id).toObject();
        return QString::number(t.value("count").toInteger()) + " " + QString::number(t.value("amount").toDouble());
    };
    QCOMPARE(shown(school), c);
    QCOMPARE(shown(world().schoolB), b);
    // The answer must contain the expected schools and nothing else: 2 entries for a user who sees
    // both, 0 for one who sees neither.
    QCOMPARE(answer.size(), int(c != "-") + int(b != "-"));
}

// Each step changes one refund and asks for the totals again. Starting from the seeded 3 refunds
// and 4,000, the steps give 4 and 104,000, then 4 and 304,000, then 3 and 301,500, and finally 2
// and 300,500.
void TestTuitionCorrections::refundTotalsFollowEveryChange()
{
    // A refund by the procedure, the clearing of its kept amount, a refund record soft-deleted and one removed by
    // the database owner: the totals move with each, and end equal to a recount of the stored refunds.
    seedTotalsWorld();
    World &w = world();
    const QString school = id("corr-totals-C");
    // Asks the server anew on every call, as a monitor who may read the totals but does not make
    // the refunds.
    auto totals = [&] {
        const QJsonObject t = totalsAs(user("monitorC"), {school}).value(school).toObject();
        return qMakePair(t.value("count").toInteger(), t.value("amount").toDouble());
    };
    // Later steps are measured against this starting point and not against fixed numbers. It must
    // already agree with a recount, otherwise the differences below would prove little.
    const QPair<qint64, double> before = totals();
    QCOMPARE(before, recount(school));
    const QString sid = id("corr-totals-payer");
    AccessHarness::seed("students", sid, student(school, 1000000, 300000));
    const QString pid = sid + QStringLiteral("-p");
    seedPayment(pid, sid, 300000, QStringLiteral("2024-05-10T09:00:00.000Z"), {{"schoolId", school}});
    // Gives back 100,000 of 300,000, so 200,000 is kept. Only the 100,000 enters the totals at
    // first, together with one more refund in the count.
    const HttpReply r = refund(user("accountsC"), pid, 100000);
    QVERIFY2(ok(r), r.body.constData());
    QCOMPARE(totals(), qMakePair(before.first + 1, before.second + 100000));
    const QString rid = r.object().value("refundId").toString();
    const HttpReply cleared = rpcAs(user("accountsC"), "sefta_clear_refund_benefit_v1", {{"p_refund_id", rid}});
    QVERIFY2(ok(cleared), cleared.body.constData());
    // The kept 200,000 is refunded as well: the same refund, its amount raised.
    QCOMPARE(totals(), qMakePair(before.first + 1, before.second + 300000));
    auto db = Backend::shared().superuser();
    // Merges the deletion mark into the stored document, bypassing the procedures. The refund of
    // 2,500 must leave both the count and the sum, although its document still exists.
    db->exec("UPDATE public.sefta_documents SET data = data || '{\"_deleted\": true}' WHERE path = $1",
             {("tuition_payment_refunds/" + id("corr-totals-r2")).toUtf8()});
    QCOMPARE(totals(), qMakePair(before.first, before.second + 300000 - 2500));
    // Here the document itself is removed, taking its 1,000 along. With the 2,500 from the step
    // before, the sum is down by 3,500, and the count ends one below the start: one refund added
    // and two gone.
    db->exec("DELETE FROM public.sefta_documents WHERE path = $1", {("tuition_payment_refunds/" + id("corr-totals-r1")).toUtf8()});
    QCOMPARE(totals(), qMakePair(before.first - 1, before.second + 300000 - 3500));
    QCOMPARE(totals(), recount(school));
    // Every school's totals agree with its stored refunds, whatever the tests before wrote.
    QCOMPARE(qMakePair(qint64(totalsAs(user("admin"), {w.schoolA}).value(w.schoolA).toObject().value("count").toInteger()),
                       totalsAs(user("admin"), {w.schoolA}).value(w.schoolA).toObject().value("amount").toDouble()),
             recount(w.schoolA));
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file has to be included
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestTuitionCorrections)
#include "test_tuition_corrections.moc"
