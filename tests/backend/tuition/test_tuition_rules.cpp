// The server rules of the tuition accounts, as real users of every role against the local backend: who changes a
// student's fee and discount (only the administrator and the school's own accounts department, never founders,
// monitors, managers or another owner's accounts department), that direct writes of a students record keep the stored
// tuition fields, the fee and discount rules on the stored figures, the intake of new students, the payment settings
// with the re-pricing of a grade (every student of the grade, nothing else), and who reads and writes the settings,
// preferences and accountants of a school.

#include "rule_world.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QtTest>

using namespace sefta::test;

namespace {

// The ids that the data functions and tests share. They stay empty until initTestCase fills them,
// so nothing may read them earlier, for instance from a static initializer.
struct World : RuleWorld
{
    QString schoolA, schoolB, ownerKeyA, ownerKeyB;
};

// The one World of the process, built on the first call. The data functions, the tests and the
// helpers below all reach the same users and ids through it.
World &world()
{
    static World w;
    return w;
}

// Tests call this again with the same name, such as "pending-paid" in editPending, and rely on
// getting the same id back.
QString id(const QString &name) { return world().id(name); }
const HarnessUser &user(const QString &name) { return world().user(name); }

// Builds a student whose remaining amount agrees with its fee and paid amounts: fee 1000000 with
// paid 600000 gives 400000, and a paid amount above the fee gives 0. It sets no tuitionFeeSource
// and no discount field. The tests count on that when they check that a refused save left those
// fields absent or empty.
QJsonObject student(const QString &school, const QString &grade, double fee = 0, double paid = 0)
{
    return {{"fullName", "طالب " + grade}, {"schoolId", school}, {"gradeName", grade}, {"sectionId", "sec-1"},
            {"tuitionFee", fee}, {"tuitionPaid", paid}, {"tuitionRemaining", qMax(0.0, fee - paid)},
            {"registrationStatus", "active"}};
}

// Reads a record back by its path, either the one a seed returned or one joined as collection/id.
// The tests compare this and not only the reply, since a refusal must also leave the stored data
// as it was.
QJsonObject stored(const QString &path) { return AccessHarness::dataOf(path); }

// With useGrade the fee is expected to come from the school's settings, so callers pass 0 for it.
// The reply comes back unjudged, because many tests expect a refusal.
HttpReply setFee(const HarnessUser &who, const QString &studentId, bool useGrade, double fee)
{
    return rpcAs(who, "sefta_tuition_set_fee_v1", {{"p_student_id", studentId}, {"p_use_grade_fee", useGrade}, {"p_fee", fee}});
}

HttpReply setDiscount(const HarnessUser &who, const QString &studentId, bool enabled, const QString &type, double value,
                      const QString &note = {})
{
    return rpcAs(who, "sefta_tuition_set_discount_v1", {{"p_student_id", studentId}, {"p_enabled", enabled}, {"p_type", type},
                                                        {"p_value", value}, {"p_note", note}});
}

// The settings document has the school's own id, so tests on the same school share one document. A
// test that depends on certain grade fees seeds them itself first, because an earlier test may
// have left others.
void seedSchedule(const QString &school, const QJsonObject &fees)
{
    AccessHarness::seed("ostrel_payment_schedules", school,
                        {{"schoolId", school}, {"tuitionByGrade", fees}, {"accountantName", "محاسب"}, {"accountantId", school}});
}

} // namespace

// Qt Test runs the slots in the order declared here, with initTestCase first and each _data
// function just before its test. Most tests seed students under ids of their own, so the rows do
// not disturb each other; the settings and preferences of school A are shared and are seeded again
// where their content matters.
class TestTuitionRules : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void feeByRole_data();
    void feeByRole();
    void feeRules_data();
    void feeRules();
    void feeKeepsStoredPaid();
    void discountRules_data();
    void discountRules();
    void directWritesKeepTuition();
    void recordsWithoutTuitionGainNone_data();
    void recordsWithoutTuitionGainNone();
    void newRecordsStartEmpty_data();
    void newRecordsStartEmpty();
    void intake();
    void editPending();
    void repricingTouchesTheGradeOnly();
    void scheduleSaveByRole_data();
    void scheduleSaveByRole();
    void settingsReads_data();
    void settingsReads();
    void preferencesWrites_data();
    void preferencesWrites();
    void accountantsWrites_data();
    void accountantsWrites();
    void cardAccountMustChangePassword();
};

// Must finish before any data function runs, because several of them read schoolA or the owner
// keys while building rows. If it fails, Qt Test skips the remaining tests. The ids are taken
// after start() and before the schools and users that refer to them.
void TestTuitionRules::initTestCase()
{
    World &w = world();
    w.start();
    w.schoolA = id("school-A");
    w.schoolB = id("school-B");
    w.ownerKeyA = id("owner-A");
    w.ownerKeyB = id("owner-B");
    // The investorKey names the owner of a school. The accountants' records carry the same key,
    // and accountantsWrites checks that the accounts department of one owner cannot write under
    // the key of the other.
    AccessHarness::seed("schools", w.schoolA, {{"name", "مدرسة النور"}, {"investorKey", w.ownerKeyA}});
    AccessHarness::seed("schools", w.schoolB, {{"name", "مدرسة الفجر"}, {"investorKey", w.ownerKeyB}});
    makeAccountsCast(w, QJsonArray{w.schoolA}, QJsonArray{w.schoolB});
    w.make("studentA", {{"role", "student"}, {"schoolId", w.schoolA}});
}

// The columns must exist before addMoneyMoverRows adds its rows to them. "who" is a user name of
// the World, and "allowed" covers both the fee and the discount call.
void TestTuitionRules::feeByRole_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<bool>("allowed");
    addMoneyMoverRows();
    QTest::newRow("student") << "studentA" << false;
}

// Tries both money changes as one role and checks the replies against the stored record, so a
// refusal that still changed something fails as well.
void TestTuitionRules::feeByRole()
{
    QFETCH(QString, who);
    QFETCH(bool, allowed);
    // One student for each role, so that a change made by an allowed role cannot show up in the
    // row of a refused one.
    const QString sid = id("fee-role-" + who);
    const QString path = AccessHarness::seed("students", sid, student(world().schoolA, "الأول", 1000000));
    const HttpReply fee = setFee(user(who), sid, false, 1200000);
    // Both requests go out before the first check, because a failing QCOMPARE leaves the function
    // at once. The discount of 100000 is below both the old and the new fee, so its size is no
    // reason for a refusal.
    const HttpReply discount = setDiscount(user(who), sid, true, "amount", 100000);
    QCOMPARE(ok(fee), allowed);
    QCOMPARE(ok(discount), allowed);
    const QJsonObject after = stored(path);
    QCOMPARE(num(after, "tuitionFee"), allowed ? 1200000.0 : 1000000.0);
    QCOMPARE(after.value("tuitionDiscountEnabled").toBool(), allowed);
    // A refused caller must also get a text to show, not just a failed status.
    if (!allowed)
        QVERIFY2(!message(fee).isEmpty(), fee.body.constData());
}

// For a refused row, storedFee repeats the fee of the start record and source is empty, since
// nothing may be written. The remaining column is compared for accepted rows only.
void TestTuitionRules::feeRules_data()
{
    QTest::addColumn<QJsonObject>("start");
    QTest::addColumn<bool>("useGrade");
    QTest::addColumn<double>("fee");
    QTest::addColumn<QString>("refusal");   // empty: accepted
    QTest::addColumn<double>("storedFee");
    QTest::addColumn<QString>("source");
    QTest::addColumn<double>("remaining");

    const QString a = world().schoolA;
    // Half of the fee is discounted and 600000 is paid, so the smallest fee that still covers the
    // payment is 1200000. Two rows below sit on either side of that limit.
    QJsonObject discounted = student(a, "الأول", 1000000, 600000);
    discounted.insert("tuitionDiscountEnabled", true);
    discounted.insert("tuitionDiscountType", "percent");
    discounted.insert("tuitionDiscountValue", 50);
    QTest::newRow("manual fee") << student(a, "الأول", 0, 0) << false << 1800000.0 << "" << 1800000.0 << "manual" << 1800000.0;
    // The student's grade carries an extra vowel mark and a trailing blank, yet it must find the
    // 1500000 of the settings. The stored 1800000 is replaced, and the 0 passed as fee is ignored.
    QTest::newRow("grade fee, alef with hamza in the student's grade") << student(a, "الأوّل ", 1800000, 0) << true << 0.0 << ""
                                                                       << 1500000.0 << "grade_default" << 1500000.0;
    // This grade is not in the settings that feeRules seeds, so asking for the grade fee is
    // refused and the fee stays 0.
    QTest::newRow("grade without an approved fee") << student(a, "الخامس", 0, 0) << true << 0.0
                                                   << "لا توجد قيمة معتمدة لهذا الصف في الإعدادات." << 0.0 << "" << 0.0;
    // 500000 is less than the 600000 already paid, and without a discount the fee itself is what
    // gets compared.
    QTest::newRow("fee below paid") << student(a, "الأول", 1000000, 600000) << false << 500000.0
                                    << "قيمة القسط لا يمكن أن تكون أقل من المبلغ المسدّد" << 1000000.0 << "" << 400000.0;
    // The fee alone would cover the payment, but 1000000 less 50 percent is 500000, below the
    // 600000 paid.
    QTest::newRow("fee after the discount below paid") << discounted << false << 1000000.0
                                                       << "القسط بعد الخصم لا يمكن أن يكون أقل من المبلغ المسدد" << 1000000.0 << "" << 400000.0;
    // 1200000 less 50 percent is 600000, exactly what was paid. Equality is accepted and leaves 0
    // remaining, so the check has to be a strict "less than".
    QTest::newRow("fee after the discount equal to paid") << discounted << false << 1200000.0 << "" << 1200000.0 << "manual" << 0.0;
    QTest::newRow("negative fee") << student(a, "الأول", 100, 0) << false << -5.0 << "أدخل قيمة قسط صحيحة" << 100.0 << "" << 100.0;
    // Above 2^53, about 9.007e15, a double can no longer hold every whole number, so 1e17 must be
    // turned down like any other invalid fee.
    QTest::newRow("fee beyond what a double holds exactly") << student(a, "الأول", 100, 0) << false << 1e17 << "أدخل قيمة قسط صحيحة"
                                                            << 100.0 << "" << 100.0;
}

// Runs one fee save as the accounts department of school A, who may change fees, so a refusal
// comes from the figures and not from the role.
void TestTuitionRules::feeRules()
{
    QFETCH(QJsonObject, start);
    QFETCH(bool, useGrade);
    QFETCH(double, fee);
    QFETCH(QString, refusal);
    QFETCH(double, storedFee);
    QFETCH(QString, source);
    QFETCH(double, remaining);
    // The same grade stands here in two spellings, the plain alef one with 0 and the hamza one
    // with 1500000. The grade fee row expects 1500000, so the entry with 0 must not win when
    // spellings are matched loosely.
    seedSchedule(world().schoolA, {{"الاول", 0}, {"الأول", 1500000}, {"الثاني", 2000000}});
    // The row name becomes part of the id, with blanks turned into dashes, which gives every row a
    // student of its own.
    const QString sid = id(QStringLiteral("fee-rule-") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'));
    const QString path = AccessHarness::seed("students", sid, start);
    const HttpReply r = setFee(user("accountsA"), sid, useGrade, fee);
    QCOMPARE(ok(r), refusal.isEmpty());
    if (!refusal.isEmpty())
        QCOMPARE(message(r), refusal);
    const QJsonObject after = stored(path);
    QCOMPARE(num(after, "tuitionFee"), storedFee);
    // After a refusal this compares with an empty text: the key is missing from the start record,
    // and a missing value reads as "".
    QCOMPARE(after.value("tuitionFeeSource").toString(), source);
    // The reply must carry the same remaining amount as the record, so that a page can show it
    // without reading the student again.
    if (refusal.isEmpty()) {
        QCOMPARE(num(after, "tuitionRemaining"), remaining);
        QCOMPARE(r.object().value("remaining").toDouble(), remaining);
    }
}

// setFee sends no paid amount, so the server has to take it from the record: 1100000 less the
// stored 700000 leaves 400000.
void TestTuitionRules::feeKeepsStoredPaid()
{
    // The paid total a fee save works with is the stored one, not the copy a page showed.
    const QString sid = id("fee-fresh-paid");
    const QString path = AccessHarness::seed("students", sid, student(world().schoolA, "الأول", 1000000, 700000));
    QVERIFY(ok(setFee(user("accountsA"), sid, false, 1100000)));
    const QJsonObject after = stored(path);
    QCOMPARE(num(after, "tuitionPaid"), 700000.0);
    QCOMPARE(num(after, "tuitionRemaining"), 400000.0);
    // 650000 would pass if the server took the paid total as 0, but it is below the stored 700000
    // and must be refused.
    const HttpReply below = setFee(user("accountsA"), sid, false, 650000);
    QCOMPARE(message(below), QStringLiteral("قيمة القسط لا يمكن أن تكون أقل من المبلغ المسدّد"));
}

// "applied" is the discount in money after any limit, while "value" is the number typed in. The
// remaining amount is the fee less the applied discount less the 600000 paid, but not below 0.
// Refused rows do not compare the last two columns.
void TestTuitionRules::discountRules_data()
{
    QTest::addColumn<double>("fee");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("type");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<double>("applied");
    QTest::addColumn<double>("remaining");

    // Paid is 600000 in every row.
    QTest::newRow("percent below paid is accepted, remaining 0") << 1000000.0 << true << "percent" << 50.0 << "" << 500000.0 << 0.0;
    // 12.5 percent of 1000000 is 125000, which leaves 1000000 - 125000 - 600000 = 275000. The
    // stored value must still be 12.5, so rounding the percentage to a whole number would fail
    // here.
    QTest::newRow("percent 12.5 kept exactly") << 1000000.0 << true << "percent" << 12.5 << "" << 125000.0 << 275000.0;
    QTest::newRow("fixed amount") << 1000000.0 << true << "amount" << 100000.0 << "" << 100000.0 << 300000.0;
    // The applied amount stops at the fee of 1000000, while the stored value keeps the 5000000
    // that was entered. The fee after the discount is 0, below the 600000 paid, and is still
    // accepted: the "below paid" refusal belongs to the fee save, not to the discount save.
    QTest::newRow("fixed amount above the fee counts as the fee") << 1000000.0 << true << "amount" << 5000000.0 << "" << 1000000.0 << 0.0;
    QTest::newRow("percent above 100") << 1000000.0 << true << "percent" << 150.0 << "نسبة الخصم لا يمكن أن تتجاوز 100%" << 0.0 << 400000.0;
    QTest::newRow("zero value") << 1000000.0 << true << "amount" << 0.0 << "أدخل قيمة خصم أكبر من صفر" << 0.0 << 400000.0;
    QTest::newRow("no type") << 1000000.0 << true << "" << 10.0 << "اختر نوع الخصم" << 0.0 << 400000.0;
    // There is no base to discount while the fee is 0, so even a valid percentage is refused.
    QTest::newRow("no fee yet") << 0.0 << true << "percent" << 10.0 << "حدد قيمة القسط أولاً قبل إضافة الخصم" << 0.0 << 0.0;
    // Switching off is accepted even though a type and a value are sent along. Both must be
    // dropped and the remaining amount returns to 1000000 - 600000 = 400000.
    QTest::newRow("switched off") << 1000000.0 << false << "percent" << 10.0 << "" << 0.0 << 400000.0;
}

// Saves a discount as the accounts department and checks every discount field, because the stored
// base, applied and remaining amounts must agree with each other.
void TestTuitionRules::discountRules()
{
    QFETCH(double, fee);
    QFETCH(bool, enabled);
    QFETCH(QString, type);
    QFETCH(double, value);
    QFETCH(QString, refusal);
    QFETCH(double, applied);
    QFETCH(double, remaining);
    const QString sid = id(QStringLiteral("discount-") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'));
    const QString path = AccessHarness::seed("students", sid, student(world().schoolA, "الأول", fee, 600000));
    // The note has blanks on both sides, and the check below expects it stored without them.
    const HttpReply r = setDiscount(user("accountsA"), sid, enabled, type, value, "  خصم أخوة ");
    QCOMPARE(ok(r), refusal.isEmpty());
    const QJsonObject after = stored(path);
    if (!refusal.isEmpty()) {
        QCOMPARE(message(r), refusal);
        // The seed has no discount field at all, so finding this key after a refusal would mean
        // that part of the save went through.
        QVERIFY(!after.contains("tuitionDiscountEnabled"));
        return;
    }
    QCOMPARE(after.value("tuitionDiscountEnabled").toBool(), enabled);
    QCOMPARE(num(after, "tuitionDiscountAppliedAmount"), applied);
    // The base is the fee that the discount was worked out from. It goes back to 0 when the
    // discount is off, as do the type, note and value below.
    QCOMPARE(num(after, "tuitionDiscountBaseAmount"), enabled ? fee : 0.0);
    QCOMPARE(num(after, "tuitionRemaining"), remaining);
    QCOMPARE(num(after, "tuitionPaid"), 600000.0);
    QCOMPARE(after.value("tuitionDiscountType").toString(), enabled ? type : QString());
    QCOMPARE(after.value("tuitionDiscountNote").toString(), enabled ? QStringLiteral("خصم أخوة") : QString());
    QCOMPARE(num(after, "tuitionDiscountValue"), enabled ? value : 0.0);
}

void TestTuitionRules::directWritesKeepTuition()
{
    const QString sid = id("direct-writes");
    const QString path = AccessHarness::seed("students", sid, student(world().schoolA, "الأول", 1000000, 400000));
    // A stale whole record written back by the roster (its copy says nothing was paid) keeps the stored account
    // and changes the rest.
    for (const char *who : {"managerA", "accountsA", "admin"}) {
        // The copy claims a fee of 5 and nothing paid. tuitionRemaining is then taken out, so the
        // write covers both ways to lose a figure: sending a wrong one and leaving one out.
        QJsonObject stale = student(world().schoolA, "الأول", 5, 0);
        stale.insert("fullName", QStringLiteral("اسم جديد ") + QString::fromLatin1(who));
        stale.remove("tuitionRemaining");
        const Outcome o = AccessHarness::update(user(who), "students", sid, stale);
        // Anything but a refusal passes here; the new name read back below is what proves that the
        // write took effect. The name contains the role, so a leftover from the previous turn of
        // the loop cannot pass.
        QVERIFY2(o != Outcome::Refused, who);
        const QJsonObject after = stored(path);
        QCOMPARE(after.value("fullName").toString(), stale.value("fullName").toString());
        QCOMPARE(num(after, "tuitionFee"), 1000000.0);
        QCOMPARE(num(after, "tuitionPaid"), 400000.0);
        QCOMPARE(num(after, "tuitionRemaining"), 600000.0);
    }
    // The document layer's merge keeps them too.
    const HttpReply merged = rpcAs(user("managerA"), "sefta_merge_document_v1",
                                   {{"p_path", path}, {"p_collection_path", "students"}, {"p_document_id", sid},
                                    {"p_data", QJsonObject{{"tuitionPaid", 0}, {"tuitionFee", 1}, {"address", "البصرة"}}},
                                    {"p_updated_at", "2026-01-01T00:00:00Z"}});
    // The merge has to succeed as a whole: the address is taken over while the paid amount of 0
    // and the fee of 1 beside it are left out, without an error.
    QVERIFY2(ok(merged), merged.body.constData());
    const QJsonObject after = stored(path);
    QCOMPARE(after.value("address").toString(), QStringLiteral("البصرة"));
    QCOMPARE(num(after, "tuitionFee"), 1000000.0);
    QCOMPARE(num(after, "tuitionPaid"), 400000.0);
}

// Four sets of extra fields, each sent both as an update and as an upsert, make eight rows. The
// first set is empty and checks that an ordinary write does not add the fields with default
// values.
void TestTuitionRules::recordsWithoutTuitionGainNone_data()
{
    QTest::addColumn<bool>("upsert");
    QTest::addColumn<QJsonObject>("extra");
    for (const bool upsert : {false, true}) {
        const char *way = upsert ? "upsert" : "update";
        QTest::addRow("%s, no tuition field", way) << upsert << QJsonObject{};
        QTest::addRow("%s, a fee", way) << upsert << QJsonObject{{"tuitionFee", 1500000}};
        QTest::addRow("%s, a paid amount and a discount", way) << upsert
                                                               << QJsonObject{{"tuitionPaid", 250000}, {"tuitionDiscountEnabled", true}};
        QTest::addRow("%s, a payment date", way) << upsert << QJsonObject{{"lastPaymentAt", "2026-01-01T09:00:00Z"}};
    }
}

void TestTuitionRules::recordsWithoutTuitionGainNone()
{
    // A stored record without any tuition field, written again by its manager (a plain update, or the upsert of
    // a whole record the store and bulk writes make): the rest of the write is stored, no tuition field is.
    QFETCH(bool, upsert);
    QFETCH(QJsonObject, extra);
    // Every run of characters other than small letters becomes one dash, so "update, a fee" gives
    // "update-a-fee". The two ways differ in their first word, which keeps the ids of all rows
    // apart.
    const QString sid = id(QStringLiteral("no-tuition-") + QString::fromLatin1(QTest::currentDataTag()).replace(QRegularExpression("[^a-z]+"), "-"));
    const QJsonObject base{{"fullName", "طالب بلا حساب"}, {"schoolId", world().schoolA}, {"gradeName", "الأول"}, {"sectionId", "sec-1"}};
    const QString path = AccessHarness::seed("students", sid, base);
    // A whole record as a client would send it back: the stored fields, a new name, and the
    // tuition fields of this row.
    QJsonObject written = base;
    written.insert("fullName", QStringLiteral("اسم جديد"));
    for (auto it = extra.begin(); it != extra.end(); ++it)
        written.insert(it.key(), it.value());
    if (upsert) {
        const QJsonObject row{{"path", path}, {"collection_path", "students"}, {"document_id", sid}, {"data", written}};
        // The path exists already, so merge-duplicates turns this insert into an update. Its
        // tuition fields must therefore be dropped quietly and not refused, as
        // newRecordsStartEmpty expects for a record that is really new. With return=minimal the
        // reply carries no row, so the result is read back separately.
        const HttpReply r = request("POST", Backend::shared().endpoint + "/rest/v1/sefta_documents?on_conflict=path",
                                    user("managerA").caller().headers({{"Content-Type", "application/json"},
                                                                       {"Prefer", "return=minimal,resolution=merge-duplicates"}}),
                                    QJsonDocument(QJsonArray{row}).toJson(QJsonDocument::Compact));
        QVERIFY2(ok(r), r.body.constData());
    } else {
        QVERIFY(AccessHarness::update(user("managerA"), "students", sid, written) != Outcome::Refused);
    }
    const QJsonObject after = stored(path);
    QCOMPARE(after.value("fullName").toString(), QStringLiteral("اسم جديد"));
    // The keys must be absent, not merely 0 or false.
    for (const char *key : {"tuitionFee", "tuitionPaid", "tuitionRemaining", "tuitionDiscountEnabled", "lastPaymentAt"})
        QVERIFY2(!after.contains(QLatin1String(key)), key);
}

// A new record may carry tuition fields only while they say nothing. An insert with a real figure
// is refused openly, unlike a later write to a stored record, where such fields are dropped and
// the rest is kept.
void TestTuitionRules::newRecordsStartEmpty_data()
{
    QTest::addColumn<QJsonObject>("extra");
    QTest::addColumn<Outcome>("expected");
    QTest::newRow("empty account") << QJsonObject{{"tuitionFee", 0}, {"tuitionPaid", 0}, {"tuitionRemaining", 0}} << Outcome::Allowed;
    QTest::newRow("no tuition field") << QJsonObject{} << Outcome::Allowed;
    QTest::newRow("a fee") << QJsonObject{{"tuitionFee", 1500000}} << Outcome::Refused;
    // The amount comes as a text and not as a number. It must count as an amount all the same, or
    // the rule could be passed by changing the type.
    QTest::newRow("a paid amount as text") << QJsonObject{{"tuitionPaid", "250000"}} << Outcome::Refused;
    QTest::newRow("a discount") << QJsonObject{{"tuitionDiscountEnabled", true}} << Outcome::Refused;
    QTest::newRow("a payment date") << QJsonObject{{"lastPaymentAt", "2026-01-01T09:00:00Z"}} << Outcome::Refused;
}

// Inserts as the manager, who may add students but not set their money. The two rows expected to
// be allowed show that the refusals come from the extra fields.
void TestTuitionRules::newRecordsStartEmpty()
{
    QFETCH(QJsonObject, extra);
    QFETCH(Outcome, expected);
    QJsonObject data{{"fullName", "طالب جديد"}, {"schoolId", world().schoolA}, {"gradeName", "الأول"}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        data.insert(it.key(), it.value());
    const QString sid = id(QStringLiteral("new-") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'));
    QCOMPARE(AccessHarness::insert(user("managerA"), "students", sid, data), expected);
}

// Follows a new student from the accounts department to the record waiting for the manager, then
// tries duplicates, blank input and the roles that may not use the intake.
void TestTuitionRules::intake()
{
    const World &w = world();
    seedSchedule(w.schoolA, {{"الأول", 1500000}, {"الثاني", 2000000}});
    // The school is fixed and the phone has blanks around it, which the record must not keep. Only
    // the fields that the checks vary are parameters.
    auto intakeAs = [&](const char *who, const QString &grade, const QString &name, const QString &address = QStringLiteral("البصرة")) {
        return rpcAs(user(QString::fromLatin1(who)), "sefta_tuition_intake_student_v1",
                     {{"p_school_id", w.schoolA}, {"p_grade_name", grade}, {"p_full_name", name},
                      {"p_guardian_phone", " 07700000000 "}, {"p_address", address}});
    };
    // Two blanks stand between the names here, and the stored name must have one.
    const QString name = QStringLiteral("أحمد  علي ") + w.suffix;
    const HttpReply made = intakeAs("accountsA", QStringLiteral("الأول"), name);
    QVERIFY2(ok(made), made.body.constData());
    QCOMPARE(made.object().value("tuitionFee").toDouble(), 1500000.0);
    // The server picks the student's id, so the record can only be found through the reply.
    const QJsonObject rec = stored("students/" + made.object().value("studentId").toString());
    QCOMPARE(rec.value("fullName").toString(), QStringLiteral("أحمد علي ") + w.suffix);
    // Three fields together say that the manager has yet to decide, and the intake has to set all
    // of them.
    QCOMPARE(rec.value("registrationStatus").toString(), QStringLiteral("pending_manager"));
    QCOMPARE(rec.value("managerApprovalStatus").toString(), QStringLiteral("pending"));
    QCOMPARE(rec.value("pendingManagerAssignment").toBool(), true);
    QCOMPARE(rec.value("tuitionFeeSource").toString(), QStringLiteral("grade_default"));
    QCOMPARE(num(rec, "tuitionRemaining"), 1500000.0);
    QCOMPARE(rec.value("schoolName").toString(), QStringLiteral("مدرسة النور"));
    QCOMPARE(rec.value("guardianPhone").toString(), QStringLiteral("07700000000"));
    // The request names no creator, so the name and uid must come from the signed-in caller.
    QCOMPARE(rec.value("createdByName").toString(), QStringLiteral("حسابات أ"));
    QCOMPARE(rec.value("createdByUid").toString(), user("accountsA").uid);

    // The same name written with a plain alef is the same student in the same grade; another grade accepts it.
    const HttpReply again = intakeAs("accountsA", QStringLiteral("الاول"), QStringLiteral("احمد علي ") + w.suffix);
    QCOMPARE(message(again), QStringLiteral("هذا الطالب موجود مسبقاً في نفس الصف"));
    // This grade has no fee in the settings. The intake still takes the student, with a fee of 0
    // and the source "unset", whereas a fee save that asks for the grade fee is refused in the
    // same case.
    const HttpReply other = intakeAs("accountsA", QStringLiteral("الخامس"), name);
    QVERIFY2(ok(other), other.body.constData());
    QCOMPARE(other.object().value("tuitionFee").toDouble(), 0.0);
    QCOMPARE(stored("students/" + other.object().value("studentId").toString()).value("tuitionFeeSource").toString(), QStringLiteral("unset"));

    QCOMPARE(message(intakeAs("accountsA", QStringLiteral("الأول"), QStringLiteral("  "))), QStringLiteral("اكتب اسم الطالب"));
    QCOMPARE(message(intakeAs("accountsA", QStringLiteral("الأول"), QStringLiteral("سعد"), QStringLiteral(" "))), QStringLiteral("اكتب عنوان الطالب"));
    // Each visitor uses a name of its own, so the refusal cannot come from the duplicate check.
    // The manager is among them, although newRecordsStartEmpty lets the same user insert a student
    // directly.
    for (const char *who : {"founderA", "managerA", "monitorA", "accountsB", "studentA"})
        QVERIFY2(!ok(intakeAs(who, QStringLiteral("الأول"), QStringLiteral("زائر ") + QString::fromLatin1(who))), who);
}

// Covers the edit of a student who is not approved yet: correcting a returned one sends it back to
// the manager, the fee follows the grade only while nothing is paid, and an approved student is
// turned away.
void TestTuitionRules::editPending()
{
    const World &w = world();
    seedSchedule(w.schoolA, {{"الأول", 1500000}, {"الثاني", 2000000}});
    // Sent back by the manager with a reason, unpaid, and with its fee taken from the grade. These
    // are the conditions under which an edit may both resend the student and replace the fee.
    QJsonObject returned{{"fullName", "مرجع"}, {"schoolId", w.schoolA}, {"gradeName", "الأول"}, {"sectionId", ""},
                         {"registrationStatus", "returned_to_accounts"}, {"managerApprovalStatus", "returned"},
                         {"managerReturnReason", "الاسم ناقص"}, {"tuitionFee", 1500000}, {"tuitionFeeSource", "grade_default"},
                         {"tuitionPaid", 0}};
    const QString sid = id("pending-returned");
    const QString path = AccessHarness::seed("students", sid, returned);
    // The student's login profile points to the record by studentId and holds its own copy of the
    // name. The edit has to bring the new name and grade there too, or the two would drift apart.
    const QString linked = AccessHarness::seed("users", id("pending-user"), {{"role", "student"}, {"studentId", sid}, {"fullName", "مرجع"}});
    const HttpReply r = rpcAs(user("accountsA"), "sefta_tuition_edit_pending_v1",
                              {{"p_student_id", sid}, {"p_full_name", "مرجع  كامل"}, {"p_grade_name", "الثاني"},
                               {"p_guardian_phone", ""}, {"p_address", "البصرة"}});
    QVERIFY2(ok(r), r.body.constData());
    QCOMPARE(r.object().value("resent").toBool(), true);
    const QJsonObject after = stored(path);
    QCOMPARE(after.value("registrationStatus").toString(), QStringLiteral("pending_manager"));
    QCOMPARE(after.value("managerReturnReason").toString(), QString());
    QVERIFY(after.contains("resubmittedAt"));
    // Nothing was paid and the fee came from the grade, so moving to the second grade changes it
    // from 1500000 to 2000000.
    QCOMPARE(num(after, "tuitionFee"), 2000000.0);
    QCOMPARE(stored(linked).value("fullName").toString(), QStringLiteral("مرجع كامل"));
    QCOMPARE(stored(linked).value("gradeName").toString(), QStringLiteral("الثاني"));

    // With a payment the fee stays when the grade changes; an approved student is no longer edited here.
    QJsonObject paid = returned;
    paid.insert("tuitionPaid", 100000);
    const QString paidPath = AccessHarness::seed("students", id("pending-paid"), paid);
    QVERIFY(ok(rpcAs(user("accountsA"), "sefta_tuition_edit_pending_v1",
                     {{"p_student_id", id("pending-paid")}, {"p_full_name", "مرجع"}, {"p_grade_name", "الثاني"},
                      {"p_guardian_phone", ""}, {"p_address", "البصرة"}})));
    QCOMPARE(num(stored(paidPath), "tuitionFee"), 1500000.0);
    // student() sets the registration status to "active", which here stands for a student the
    // manager has already approved.
    AccessHarness::seed("students", id("approved"), student(w.schoolA, "الأول"));
    const HttpReply approved = rpcAs(user("accountsA"), "sefta_tuition_edit_pending_v1",
                                     {{"p_student_id", id("approved")}, {"p_full_name", "س"}, {"p_grade_name", "الثاني"},
                                      {"p_guardian_phone", ""}, {"p_address", "البصرة"}});
    QCOMPARE(message(approved), QStringLiteral("الطالب ليس بانتظار اعتماد المدير"));
    // The first edit left this student waiting for the manager, a state in which an edit is
    // possible, so the refusal comes from the founder's role.
    QVERIFY(!ok(rpcAs(user("founderA"), "sefta_tuition_edit_pending_v1",
                      {{"p_student_id", sid}, {"p_full_name", "س"}, {"p_grade_name", "الثاني"}, {"p_guardian_phone", ""},
                       {"p_address", "البصرة"}})));
}

// Saves the settings once over a mixed set of students. Five of them must be re-priced and four
// must stay exactly as they were; afterwards the saved settings themselves are checked.
void TestTuitionRules::repricingTouchesTheGradeOnly()
{
    const World &w = world();
    // A school of its own, so that the count is this test's alone.
    const QString school = id("school-reprice");
    AccessHarness::seed("schools", school, {{"name", "مدرسة الإعادة"}, {"investorKey", w.ownerKeyA}});
    // The account covers both schools on purpose. The student of the other school is within its
    // reach, so that record staying the same shows that the re-pricing keeps to the one school
    // being saved.
    const HarnessUser accounts = AccessHarness::makeUser({{"role", "investor"}, {"schoolIds", QJsonArray{school, w.schoolA}}});

    QHash<QString, QString> paths;
    // Seeds a student and keeps its path under a readable name, which the checks below use for
    // lookups and for failure texts.
    auto put = [&](const QString &name, QJsonObject data) { paths.insert(name, AccessHarness::seed("students", id("rp-" + name), data)); };
    put("plain", student(school, "الأول المتوسط", 1000000, 0));
    // The same grade with a plain alef, a leading blank and a double blank inside. It must still
    // be matched to the spelling used in the settings.
    put("hamza and blanks", student(school, " الاول  المتوسط", 0, 0));
    QJsonObject discounted = student(school, "الأول المتوسط", 0, 0);
    discounted.insert("tuitionDiscountEnabled", true);
    discounted.insert("tuitionDiscountType", "percent");
    discounted.insert("tuitionDiscountValue", 10);
    put("discounted", discounted);
    // 2500000 is paid, more than the new fee of 2000000. setFee would refuse that, but the
    // re-pricing of a whole grade must go through and leave 0 remaining.
    QJsonObject overpaid = student(school, "الأول المتوسط", 3000000, 2500000);
    put("overpaid", overpaid);
    QJsonObject manual = student(school, "الأول المتوسط", 1800000, 0);
    // A fee entered by hand outranks the grade fee, so this student must keep 1800000.
    manual.insert("tuitionFeeSource", "manual");
    put("manual", manual);
    QJsonObject deleted = student(school, "الأول المتوسط", 100, 0);
    deleted.insert("isDeleted", true);
    put("deleted", deleted);
    put("other grade", student(school, "الثاني المتوسط", 700, 0));
    put("other school", student(w.schoolA, "الأول المتوسط", 900, 0));
    // This record has its grade only under the key "grade". The re-pricing must find it there when
    // gradeName is missing.
    QJsonObject offByOldName = student(school, "", 0, 0);
    offByOldName.remove("gradeName");
    offByOldName.insert("grade", "الأول المتوسط");
    put("old grade field", offByOldName);

    // A full copy of every record before the save. The untouched students are compared with it
    // field by field, the re-priced ones by their paid amount.
    QHash<QString, QJsonObject> before;
    for (auto it = paths.begin(); it != paths.end(); ++it)
        before.insert(it.key(), stored(it.value()));

    // The input is untidy on purpose: blanks around the name, dates in reverse order, a grade with
    // a fee of 0 and an orientation with a capital letter. The checks at the end show what each
    // one becomes.
    const QJsonObject settings{{"accountantName", " محمد "}, {"dates", QJsonArray{"2026-03-01T09:00:00Z", "2026-01-01T09:00:00Z"}},
                               {"tuitionByGrade", QJsonObject{{"الأول المتوسط", 2000000}, {"الرابع", 0}}},
                               {"receiptA4Orientation", "Landscape"}, {"receiptA5Orientation", "portrait"}};
    const HttpReply r = rpcAs(accounts, "sefta_save_payment_schedule_v1", {{"p_school_id", school}, {"p_settings", settings}});
    QVERIFY2(ok(r), r.body.constData());
    // The five are "plain", "hamza and blanks", "discounted", "overpaid" and "old grade field".
    // The manual, deleted, other grade and other school records must not be counted.
    QCOMPARE(r.object().value("repriced").toInt(), 5);

    for (const QString &name : {QStringLiteral("plain"), QStringLiteral("hamza and blanks"), QStringLiteral("discounted"),
                                QStringLiteral("overpaid"), QStringLiteral("old grade field")}) {
        const QJsonObject after = stored(paths.value(name));
        QVERIFY2(num(after, "tuitionFee") == 2000000.0, qPrintable(name));
        QCOMPARE(after.value("tuitionFeeSource").toString(), QStringLiteral("grade_default"));
        QCOMPARE(num(after, "tuitionPaid"), num(before.value(name), "tuitionPaid"));
    }
    // The grade is noted in the student's own spelling: the leading blank is gone, while the plain
    // alef and the double blank inside stay.
    QCOMPARE(stored(paths.value("hamza and blanks")).value("tuitionFeeGrade").toString(), QStringLiteral("الاول  المتوسط"));
    const QJsonObject disc = stored(paths.value("discounted"));
    // The discount is worked out again from the new fee: 10 percent of 2000000 is 200000, which
    // leaves 1800000. The percentage itself must not change.
    QCOMPARE(num(disc, "tuitionDiscountBaseAmount"), 2000000.0);
    QCOMPARE(num(disc, "tuitionDiscountAppliedAmount"), 200000.0);
    QCOMPARE(num(disc, "tuitionRemaining"), 1800000.0);
    QCOMPARE(num(disc, "tuitionDiscountValue"), 10.0);
    QCOMPARE(num(stored(paths.value("overpaid")), "tuitionRemaining"), 0.0);
    QCOMPARE(num(stored(paths.value("plain")), "tuitionDiscountAppliedAmount"), 0.0);
    // Whole records are compared, so even a changed time stamp on one of these students would fail
    // the test.
    for (const QString &name : {QStringLiteral("manual"), QStringLiteral("deleted"), QStringLiteral("other grade"), QStringLiteral("other school")})
        QVERIFY2(stored(paths.value(name)) == before.value(name), qPrintable(name));

    const QJsonObject schedule = stored("ostrel_payment_schedules/" + school);
    QCOMPARE(schedule.value("accountantName").toString(), QStringLiteral("محمد"));
    QCOMPARE(schedule.value("accountantId").toString(), school);
    QCOMPARE(schedule.value("schoolName").toString(), QStringLiteral("مدرسة الإعادة"));
    // The grade sent with a fee of 0 is not kept, which also leaves a single amount in
    // tuitionOptions.
    QCOMPARE(schedule.value("tuitionByGrade").toObject().keys(), QStringList{"الأول المتوسط"});
    QCOMPARE(schedule.value("tuitionByGrade").toObject().value("الأول المتوسط").toDouble(), 2000000.0);
    QCOMPARE(schedule.value("tuitionOptions").toArray().size(), 1);
    QCOMPARE(schedule.value("tuitionOptions").toArray().first().toDouble(), 2000000.0);
    QCOMPARE(schedule.value("receiptA4Orientation").toString(), QStringLiteral("portrait"));
    QCOMPARE(schedule.value("receiptA5Orientation").toString(), QStringLiteral("portrait"));
    // The later date was sent first, so finding January here shows that the dates are stored in
    // order. Only the day is compared, which leaves the format of the time open.
    QCOMPARE(schedule.value("dates").toArray().first().toString().left(10), QStringLiteral("2026-01-01"));

    // An empty accountant name saves nothing.
    const HttpReply empty = rpcAs(accounts, "sefta_save_payment_schedule_v1",
                                  {{"p_school_id", school}, {"p_settings", QJsonObject{{"accountantName", "  "}}}});
    QCOMPARE(message(empty), QStringLiteral("اكتب اسم المحاسب المسؤول عن المدرسة"));
    QCOMPARE(stored("ostrel_payment_schedules/" + school).value("accountantName").toString(), QStringLiteral("محمد"));
}

void TestTuitionRules::scheduleSaveByRole_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<bool>("allowed");
    addRoleRows<bool>({{"admin", true}, {"accountsA", true}, {"founderA", false}, {"monitorA", false}, {"managerA", false},
                       {"accountsB", false}});
}

// Saves the settings through the server function as each role and uses a student's fee to see
// whether the re-pricing ran.
void TestTuitionRules::scheduleSaveByRole()
{
    QFETCH(QString, who);
    QFETCH(bool, allowed);
    // The role is part of the grade name too, so the save of one row cannot re-price the student
    // seeded for another.
    const QString sid = id("schedule-role-" + who);
    const QString path = AccessHarness::seed("students", sid, student(world().schoolA, "السادس " + who, 10, 0));
    const HttpReply r = rpcAs(user(who), "sefta_save_payment_schedule_v1",
                              {{"p_school_id", world().schoolA},
                               {"p_settings", QJsonObject{{"accountantName", who}, {"tuitionByGrade", QJsonObject{{"السادس " + who, 900}}}}}});
    QCOMPARE(ok(r), allowed);
    // The student starts at 10 and the settings say 900 for the grade, so the fee tells whether
    // the save took effect whatever the reply said.
    QCOMPARE(num(stored(path), "tuitionFee"), allowed ? 900.0 : 10.0);
    // Nobody writes the settings directly, not even the accounts department.
    if (who != QLatin1String("admin"))
        QCOMPARE(AccessHarness::update(user(who), "ostrel_payment_schedules", world().schoolA, {{"accountantName", "x"}}) == Outcome::Allowed, false);
}

// A reader without access is expected to get Hidden and not Refused: the record looks as if it
// were not there.
void TestTuitionRules::settingsReads_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<Outcome>("expected");
    const auto A = Outcome::Allowed, H = Outcome::Hidden;
    addRoleRows<Outcome>({{"accountsA", A}, {"founderA", A}, {"founderRoleA", A}, {"monitorA", A}, {"managerA", A}, {"teacherA", H},
                          {"accountsB", H}});
    QTest::newRow("student") << "studentA" << H;
}

// Settings, preferences and accountants share one expected outcome for each role, so opening just
// one of the three to a new role fails here.
void TestTuitionRules::settingsReads()
{
    QFETCH(QString, who);
    QFETCH(Outcome, expected);
    const World &w = world();
    seedSchedule(w.schoolA, {{"الأول", 1500000}});
    AccessHarness::seed("sefta_account_payment_preferences", w.schoolA,
                        {{"schoolId", w.schoolA}, {"fileOpeningFee", 50000}, {"fixedPaymentAmounts", QJsonArray{50000}}});
    // The accountant belongs to an owner and not to a school: the record has an investorKey and no
    // schoolId, so access has to be worked out through the owner.
    AccessHarness::seed("ostrel_accountants", id("accountant-A"), {{"name", "محاسب أ"}, {"investorKey", w.ownerKeyA}, {"isActive", true}});
    QCOMPARE(AccessHarness::select(user(who), "ostrel_payment_schedules", w.schoolA), expected);
    QCOMPARE(AccessHarness::select(user(who), "sefta_account_payment_preferences", w.schoolA), expected);
    QCOMPARE(AccessHarness::select(user(who), "ostrel_accountants", id("accountant-A")), expected);
}

// The first rows send valid data as different roles. The later ones are sent by the accounts
// department, who may write, and change one thing in the valid data, so each refusal points to a
// single rule.
void TestTuitionRules::preferencesWrites_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<QJsonObject>("data");
    QTest::addColumn<bool>("allowed");
    const QString a = world().schoolA;
    const QJsonObject valid{{"schoolId", a}, {"fileOpeningFee", 60000}, {"fixedPaymentAmounts", QJsonArray{50000, 100000}}};
    QTest::newRow("accounts department") << "accountsA" << valid << true;
    QTest::newRow("administrator") << "admin" << valid << true;
    QTest::newRow("founder") << "founderA" << valid << false;
    QTest::newRow("manager") << "managerA" << valid << false;
    QTest::newRow("monitor") << "monitorA" << valid << false;
    QTest::newRow("another owner's accounts department") << "accountsB" << valid << false;
    QJsonObject repeated = valid;
    repeated.insert("fixedPaymentAmounts", QJsonArray{50000, 50000});
    QTest::newRow("a repeated amount") << "accountsA" << repeated << false;
    QJsonObject fraction = valid;
    fraction.insert("fileOpeningFee", 500.5);
    QTest::newRow("a fee with a fraction") << "accountsA" << fraction << false;
    QJsonObject negative = valid;
    negative.insert("fixedPaymentAmounts", QJsonArray{-5});
    QTest::newRow("a negative amount") << "accountsA" << negative << false;
    // The amounts run from 1000 to 31000 without a repeat, so their number is the only thing wrong
    // with them.
    QJsonArray many;
    for (int i = 1; i <= 31; ++i)
        many.append(i * 1000);
    QJsonObject tooMany = valid;
    tooMany.insert("fixedPaymentAmounts", many);
    QTest::newRow("31 amounts") << "accountsA" << tooMany << false;
    // The document is still that of school A; only the schoolId inside names school B. The two
    // must agree.
    QJsonObject otherSchool = valid;
    otherSchool.insert("schoolId", world().schoolB);
    QTest::newRow("another school's id inside") << "accountsA" << otherSchool << false;
}

void TestTuitionRules::preferencesWrites()
{
    QFETCH(QString, who);
    QFETCH(QJsonObject, data);
    QFETCH(bool, allowed);
    const QString a = world().schoolA;
    // Every row starts again from this record, because an accepted row before it may have replaced
    // it. Its fee of 50000 differs from the 60000 that the rows send, except where a row changes
    // the fee, so old and new data can be told apart.
    AccessHarness::seed("sefta_account_payment_preferences", a,
                        {{"schoolId", a}, {"fileOpeningFee", 50000}, {"fixedPaymentAmounts", QJsonArray{50000}}});
    const Outcome o = AccessHarness::update(user(who), "sefta_account_payment_preferences", a, data);
    QCOMPARE(o == Outcome::Allowed, allowed);
    // An accepted write must store exactly what was sent, with no field added or changed, and a
    // refused one must not have stored it.
    QCOMPARE(stored("sefta_account_payment_preferences/" + a) == data, allowed);
}

// The owner's key inside the new record is what counts for the accounts department: the same user
// is allowed with the key of its own owner and refused with the other. The administrator may use
// either owner's key, shown here with the second.
void TestTuitionRules::accountantsWrites_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<QString>("ownerKey");
    QTest::addColumn<Outcome>("expected");
    QTest::newRow("accounts department, its owner's key") << "accountsA" << world().ownerKeyA << Outcome::Allowed;
    QTest::newRow("accounts department, another owner's key") << "accountsA" << world().ownerKeyB << Outcome::Refused;
    QTest::newRow("founder") << "founderA" << world().ownerKeyA << Outcome::Refused;
    QTest::newRow("manager") << "managerA" << world().ownerKeyA << Outcome::Refused;
    QTest::newRow("monitor") << "monitorA" << world().ownerKeyA << Outcome::Refused;
    QTest::newRow("another owner's accounts department") << "accountsB" << world().ownerKeyA << Outcome::Refused;
    QTest::newRow("administrator") << "admin" << world().ownerKeyB << Outcome::Allowed;
}

void TestTuitionRules::accountantsWrites()
{
    QFETCH(QString, who);
    QFETCH(QString, ownerKey);
    QFETCH(Outcome, expected);
    // Commas are replaced as well as blanks, since some row names contain both. Each row needs an
    // id of its own because it inserts a new record.
    const QString aid = id(QStringLiteral("accountant-new-") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-').replace(',', '-'));
    QCOMPARE(AccessHarness::insert(user(who), "ostrel_accountants", aid, {{"name", "محاسب"}, {"investorKey", ownerKey}, {"isActive", true}}),
             expected);
}

// Creates a login for a student through the server's function, then checks the profile, the link
// between profile and student, and that the issued password is not stored where it could be read
// later.
void TestTuitionRules::cardAccountMustChangePassword()
{
    const World &w = world();
    const QString sid = id("card-account");
    QJsonObject pending = student(w.schoolA, "الأول");
    pending.insert("registrationStatus", "pending_manager");
    AccessHarness::seed("students", sid, pending);
    // Each call asks for the same student and the same user name, so the callers differ only in
    // their role.
    auto create = [&](const char *who, const QString &username) {
        const QJsonObject body{{"studentId", sid}, {"username", username}, {"email", username + "@accounts.sefta.local"},
                               {"password", "482913"}, {"mustChangePassword", true}};
        return request("POST", Backend::shared().endpoint + "/functions/v1/create-student-account",
                       user(QString::fromLatin1(who)).caller().headers({{"Content-Type", "application/json"}}),
                       QJsonDocument(body).toJson(QJsonDocument::Compact));
    };
    const QString name = QStringLiteral("card") + w.suffix.right(8).toLower();
    // The refused roles go first, while the student has no account yet, so an account that exists
    // already cannot be the reason for a refusal.
    for (const char *who : {"founderA", "monitorA", "accountsB"})
        QVERIFY2(!ok(create(who, name)), who);
    const HttpReply r = create("accountsA", name);
    QVERIFY2(ok(r), r.body.constData());
    const QString uid = r.object().value("uid").toString();
    const QJsonObject profile = stored("users/" + uid);
    QCOMPARE(profile.value("mustChangePassword").toBool(), true);
    // The request does not send this status; it has to be copied from the student's record, which
    // is still waiting for the manager.
    QCOMPARE(profile.value("registrationStatus").toString(), QStringLiteral("pending_manager"));
    QCOMPARE(profile.value("studentId").toString(), sid);
    const QJsonObject rec = stored("students/" + sid);
    // The link goes both ways: the profile holds the studentId and the student holds the uid.
    QCOMPARE(rec.value("userUid").toString(), uid);
    QVERIFY(!rec.contains("platformPassword"));
    // The issued password is not kept for login sheets.
    const HttpReply kept = rpcAs(user("accountsA"), "sefta_student_platform_passwords_v1", {{"p_student_ids", QJsonArray{sid}}});
    // The call itself must succeed. Otherwise an error reply, which has no entry for the student
    // either, would pass the next check.
    QVERIFY2(ok(kept), kept.body.constData());
    QVERIFY(!kept.object().contains(sid));
}

// Runs the tests with a QCoreApplication and no GUI, so no display is needed. The .moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestTuitionRules)
#include "test_tuition_rules.moc"
