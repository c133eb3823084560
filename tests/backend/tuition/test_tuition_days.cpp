// The accounts department's days on the server, as real users of every role against the local backend: payment
// reminders (who sends, nothing for a student who owes nothing, the notice and its one recipient, the push to the
// student's own account), the student's due dates, the hand-over of a day's open amount (who hands over, local days
// across midnight in a UTC+3 zone, a second hand-over of the same amount refused, also when sent at once, a changed
// amount refused, nobody writes closings directly) and who reads closings, refunds and payment deletions.

#include "rule_world.h"

#include "pg/pg_connection.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>
#include <QtTest>

using namespace sefta::test;

namespace {

// The tests write payment times with a fixed +03:00 offset and send this zone name to the server.
// The two must agree, or a seeded payment would fall on another local day than the one asked for.
const QString kZone = QStringLiteral("Asia/Baghdad");  // UTC+3 all year

// Adds the ids these tests share to the common fixture. They are empty until initTestCase fills
// them, so no test may read them earlier.
struct World : RuleWorld
{
    QString schoolA, schoolB, ownerKeyA;
    QString owingStudent, paidStudent;
};

// The static is built on the first call and the same object serves every test in the program.
// Records left by one test are therefore still there for the next ones, which is why many checks
// below compare counts or use days of their own.
World &world()
{
    static World w;
    return w;
}

QString id(const QString &name) { return world().id(name); }
const HarnessUser &user(const QString &name) { return world().user(name); }

// Builds a student record whose open amount is fee minus paid, unless the caller adds discount
// fields. Fee and paid are neighbouring doubles, so swapping them compiles and silently turns a
// debtor into someone who has overpaid.
QJsonObject student(const QString &school, double fee, double paid, const QString &name)
{
    return {{"fullName", name}, {"schoolId", school}, {"schoolName", "مدرسة النور"}, {"gradeName", "الأول"},
            {"tuitionFee", fee}, {"tuitionPaid", paid}, {"registrationStatus", "active"}};
}

QList<QJsonObject> rowsWhere(const QString &collection, const QString &key, const QString &value)
{
    return AccessHarness::rowsWhere(collection, key, value);
}

// Hands back the raw reply without checking it, so the same helper serves accepted and refused
// reminders. The zone is fixed here; the tests for bad zones call the procedure themselves.
HttpReply remind(const QString &who, const QString &studentId, const QString &day = QStringLiteral("2024-06-15"))
{
    return rpcAs(user(who), "sefta_send_payment_reminder_v1", {{"p_student_id", studentId}, {"p_due_day", day}, {"p_time_zone", kZone}});
}

// The amount is what the caller believes to be open; the server compares it with its own figure
// and refuses a difference. The key of owner A is sent for every caller, also for users who do not
// belong to that owner.
HttpReply handOver(const QString &who, const QString &school, const QString &day, double amount)
{
    return rpcAs(user(who), "sefta_hand_over_day_v1",
                 {{"p_school_id", school}, {"p_day", day}, {"p_time_zone", kZone}, {"p_amount", amount}, {"p_investor_key", world().ownerKeyA}});
}

// A payment written by the service role, as the payment procedure leaves it.
void seedPayment(const QString &school, const QString &docId, double cash, double card, const QJsonObject &times)
{
    // The total is the sum of the two parts, and the method follows from them: 70,000 and 0 gives
    // "cash", 0 and 50,000 gives "card", and two positive parts give "mixed".
    QJsonObject data{{"schoolId", school}, {"studentId", id("day-payer")}, {"studentName", "سارة"}, {"amount", cash + card},
                     {"cashAmount", cash}, {"cardAmount", card}, {"paymentMethod", card > 0 && cash > 0 ? "mixed" : (card > 0 ? "card" : "cash")}};
    // The caller chooses which time fields the payment has: paymentDate, createdAt or both. That
    // lets a test show which of them decides the day. These fields go in last, so one with the
    // name of an earlier field would replace it.
    for (auto it = times.begin(); it != times.end(); ++it)
        data.insert(it.key(), it.value());
    AccessHarness::seed("tuition_payments", docId, data);
}

} // namespace

// Qt Test runs the private slots in the order of their declaration and feeds each test from the
// slot of the same name ending in _data. The order matters here: the last two tests look up a
// closing of school A that the hand-over tests before them have written, so they cannot run alone.
class TestTuitionDays : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void reminderByRole_data();
    void reminderByRole();
    void reminderOnlyWhileOwing_data();
    void reminderOnlyWhileOwing();
    void reminderNoticeAndItsOneRecipient();
    void reminderRefusesBadInput_data();
    void reminderRefusesBadInput();
    void studentDueDates();
    void handOverByRole_data();
    void handOverByRole();
    void handOverCountsLocalDaysAcrossMidnight();
    void secondHandOverOfTheSameAmountRefused();
    void handOverNamesWhoHandedOver_data();
    void handOverNamesWhoHandedOver();
    void handOversSentAtOnceWriteOne();
    void earlierDayConfirmedOnALaterOne();
    void nobodyWritesClosingsDirectly_data();
    void nobodyWritesClosingsDirectly();
    void dayRecordReads_data();
    void dayRecordReads();
};

void TestTuitionDays::initTestCase()
{
    World &w = world();
    w.start();
    w.schoolA = id("day-school-A");
    w.schoolB = id("day-school-B");
    w.ownerKeyA = id("day-owner-A");
    AccessHarness::seed("schools", w.schoolA, {{"name", "مدرسة النور"}, {"investorKey", w.ownerKeyA}});
    AccessHarness::seed("schools", w.schoolB, {{"name", "مدرسة الفجر"}});
    // The settings record is stored under the school's own id. Its two dates are the two that
    // studentDueDates expects, and its accountant name is the one a hand-over falls back to when
    // the user's profile has no name.
    AccessHarness::seed("ostrel_payment_schedules", w.schoolA,
                        {{"schoolId", w.schoolA}, {"accountantName", "سعاد"},
                         {"dates", QJsonArray{"2024-09-01T09:00:00.000Z", "2024-01-15T09:00:00.000Z"}},
                         {"tuitionByGrade", QJsonObject{{"الأول", 1000000}}}});
    // School B has a date of its own, so a student of school A who received three dates instead of
    // two would show that schools are being mixed.
    AccessHarness::seed("ostrel_payment_schedules", w.schoolB, {{"schoolId", w.schoolB}, {"dates", QJsonArray{"2024-03-01T09:00:00.000Z"}}});
    w.owingStudent = id("day-owing");
    w.paidStudent = id("day-paid");
    // This student owes 1,000,000 − 250,000 = 750,000. The spaces around the name are deliberate:
    // the reminder's text is expected to hold the name without them.
    AccessHarness::seed("students", w.owingStudent, student(w.schoolA, 1000000, 250000, "  سارة علي "));
    AccessHarness::seed("students", w.paidStudent, student(w.schoolA, 1000000, 1000000, "علي"));
    makeAccountsCast(w, QJsonArray{w.schoolA}, QJsonArray{w.schoolB});
    // The studentId in the profile is what ties an account to a student record. Through it the
    // reminder finds its recipient, and the reading rules decide whose notices, refunds and
    // deletions an account may see.
    w.make("student", {{"role", "student"}, {"schoolId", w.schoolA}, {"studentId", w.owingStudent}});
    w.make("otherStudent", {{"role", "student"}, {"schoolId", w.schoolA}, {"studentId", w.paidStudent}});
    // Neither fullName nor name is set, which forces the hand-over to take the accountant's name
    // from the school's payment settings.
    w.make("namelessAccountsA", {{"role", "investor"}, {"schoolIds", QJsonArray{w.schoolA}}});
    // A fullName of spaces must count as missing, and the name that is used instead must lose its
    // outer spaces.
    w.make("spacedAccountsA", {{"role", "investor"}, {"schoolIds", QJsonArray{w.schoolA}}, {"fullName", "  "}, {"name", " أمين الصندوق "}});
}

void TestTuitionDays::reminderByRole_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<bool>("allowed");
    // The shared rows fill the two columns declared above, so the names and types of those columns
    // must stay as they are. The student's own row is added because only this test has such an
    // account at hand.
    addMoneyMoverRows();
    QTest::newRow("the student") << "student" << false;
}

void TestTuitionDays::reminderByRole()
{
    QFETCH(QString, who);
    QFETCH(bool, allowed);
    // Each allowed row leaves a notice for the same student, so the number grows from row to row.
    // Only the difference made by this call can be checked.
    const qsizetype before = rowsWhere("notifications", "studentId", world().owingStudent).size();
    const HttpReply r = remind(who, world().owingStudent);
    // The server's answer is given as the failure text, so a wrong outcome shows its reason in the
    // test log.
    QVERIFY2(ok(r) == allowed, r.body.constData());
    QCOMPARE(rowsWhere("notifications", "studentId", world().owingStudent).size(), before + (allowed ? 1 : 0));
    if (!allowed)
        QCOMPARE(message(r), QStringLiteral("إرسال التذكير متاح لمدير النظام أو الحسابات"));
    else
        QCOMPARE(r.object().value("sent").toBool(), true);
}

void TestTuitionDays::reminderOnlyWhileOwing_data()
{
    QTest::addColumn<QJsonObject>("record");
    QTest::addColumn<bool>("sent");
    // initTestCase has already run when Qt Test calls this slot, so the school's id is filled in.
    const QString a = world().schoolA;
    // The first two rows stand on either side of the limit: 999,999 of 1,000,000 leaves 1 open and
    // is reminded, while 1,000,000 leaves nothing.
    QTest::newRow("owes part of the fee") << student(a, 1000000, 999999, "أ") << true;
    QTest::newRow("paid exactly the net fee") << student(a, 1000000, 1000000, "أ") << false;
    QTest::newRow("no fee") << student(a, 0, 0, "أ") << false;
    // Half of 1,000,000 is 500,000, which is exactly what this student has paid. Without the
    // discount 500,000 would still be open, so the row fails if the server compares with the full
    // fee.
    QJsonObject discounted = student(a, 1000000, 500000, "أ");
    discounted.insert("tuitionDiscountEnabled", true);
    discounted.insert("tuitionDiscountType", "percent");
    discounted.insert("tuitionDiscountValue", 50);
    QTest::newRow("paid the fee after a half discount") << discounted << false;
    // A copy of the record above with nothing but the type of the flag changed. The text "true"
    // switches no discount on, so the full fee holds, 500,000 stays open and the reminder goes
    // out.
    QJsonObject textFlag = discounted;
    textFlag.insert("tuitionDiscountEnabled", "true");
    QTest::newRow("a discount flag stored as text does not count") << textFlag << true;
}

void TestTuitionDays::reminderOnlyWhileOwing()
{
    QFETCH(QJsonObject, record);
    QFETCH(bool, sent);
    // The row's name becomes part of the student's id, for example "day-owe-no-fee". Every row
    // thus has a student without earlier notices, and the count at the end can be compared with 0
    // or 1 directly.
    const QString sid = id(QStringLiteral("day-owe-") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'));
    AccessHarness::seed("students", sid, record);
    const HttpReply r = remind("accountsA", sid);
    // Owing nothing is no error: the call succeeds in every row, and only the "sent" field of the
    // answer tells whether a notice was written.
    QVERIFY2(ok(r), r.body.constData());
    QCOMPARE(r.object().value("sent").toBool(), sent);
    QCOMPARE(rowsWhere("notifications", "studentId", sid).size(), sent ? 1 : 0);
}

void TestTuitionDays::reminderNoticeAndItsOneRecipient()
{
    const World &w = world();
    const HttpReply first = remind("accountsA", w.owingStudent, "2024-06-15");
    QVERIFY2(ok(first), first.body.constData());
    const QJsonObject answer = first.object();
    // The recipient is the student's own account, and nobody else.
    QCOMPARE(answer.value("externalId").toString(), user("student").uid);
    // The search goes by event id and not by student, because the role test has already left
    // notices for this student.
    const QList<QJsonObject> notices = rowsWhere("notifications", "eventId", answer.value("eventId").toString());
    QCOMPARE(notices.size(), 1);
    const QJsonObject n = notices.first();
    QCOMPARE(n.value("type").toString(), QStringLiteral("seftaPaymentReminder"));
    QCOMPARE(n.value("userUid").toString(), user("student").uid);
    QCOMPARE(n.value("title").toString(), QStringLiteral("تذكير بتسديد القسط"));
    QCOMPARE(n.value("message").toString(),
             QStringLiteral("عزيزي الطالب سارة علي، مطلوب تسديد دفعة جديدة. يرجى التسديد في موعد أقصاه 2024/06/15. يمكنك مراجعة مواعيد التسديد من قسم المدفوعات."));
    // Local midnight of the chosen day in UTC+3 is 21:00 UTC the day before.
    QCOMPARE(n.value("dueDate").toString(), QStringLiteral("2024-06-14T21:00:00.000Z"));
    QCOMPARE(n.value("schoolName").toString(), QStringLiteral("مدرسة النور"));
    // The default of true makes a missing field fail as well: the notice has to store isRead as
    // false.
    QCOMPARE(n.value("isRead").toBool(true), false);
    // The student reads it; another student does not.
    const QString noticeId = n.value("_documentId").toString();
    // The outcomes are compared by name so that a failure prints readable words for both sides.
    QCOMPARE(outcomeName(AccessHarness::select(user("student"), "notifications", noticeId)), outcomeName(Outcome::Allowed));
    QCOMPARE(outcomeName(AccessHarness::select(user("otherStudent"), "notifications", noticeId)), outcomeName(Outcome::Hidden));
    // A second reminder has its own event id.
    const HttpReply second = remind("accountsA", w.owingStudent, "2024-06-15");
    QVERIFY(ok(second));
    // The same student and the same day are sent twice, so the event id cannot be derived from
    // those two alone. Otherwise the second reminder would share the first one's id.
    QVERIFY(second.object().value("eventId").toString() != answer.value("eventId").toString());
    // The push to the account the server named goes through send-notification.
    const QJsonObject push{{"external_id", answer.value("externalId").toString()},
                           {"title", answer.value("title").toString()},
                           {"message", answer.value("message").toString()},
                           {"data", QJsonObject{{"type", "seftaPaymentReminder"}, {"eventId", answer.value("eventId").toString()},
                                                {"studentId", w.owingStudent}, {"schoolId", w.schoolA}}}};
    // The accounts user passes on the recipient, title and text exactly as the reminder's answer
    // gave them, which checks that the answer is complete enough for the push.
    const HttpReply pushed = AccessHarness::function(user("accountsA"), "send-notification", push);
    QVERIFY2(ok(pushed), pushed.body.constData());
    // A student without an app account gets the notice without a recipient.
    const QString lone = id("day-lone");
    // No account is made with this student's id, so there is nobody to address. The student still
    // owes 500,000, and the notice must be written all the same.
    AccessHarness::seed("students", lone, student(w.schoolA, 500000, 0, "لينا"));
    const HttpReply alone = remind("accountsA", lone);
    QVERIFY(ok(alone));
    QCOMPARE(alone.object().value("externalId").toString(), QString());
    // The field has to be absent, not merely empty, which is why the test asks for the key and not
    // for its value.
    QVERIFY(!rowsWhere("notifications", "studentId", lone).first().contains("userUid"));
}

void TestTuitionDays::reminderRefusesBadInput_data()
{
    QTest::addColumn<QString>("day");
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("a day that is no date") << "15/06/2024" << kZone << "اختر آخر موعد صالح للتسديد";
    // This one has the right form but names a day the calendar does not have, so checking the
    // pattern alone would let it through.
    QTest::newRow("the 31st of June") << "2024-06-31" << kZone << "اختر آخر موعد صالح للتسديد";
    QTest::newRow("an unknown zone") << "2024-06-15" << "Mars/Olympus" << "المنطقة الزمنية للجهاز غير معروفة";
    // A zone containing a quote and a statement must be treated as plain text and get the same
    // refusal as any unknown name.
    QTest::newRow("a zone that is an expression") << "2024-06-15" << "UTC'; SELECT 1; --" << "المنطقة الزمنية للجهاز غير معروفة";
}

void TestTuitionDays::reminderRefusesBadInput()
{
    QFETCH(QString, day);
    QFETCH(QString, zone);
    QFETCH(QString, refusal);
    // Earlier tests left notices for this student, so the proof that a refused call writes nothing
    // is an unchanged count and not an empty list.
    const qsizetype before = rowsWhere("notifications", "studentId", world().owingStudent).size();
    const HttpReply r = rpcAs(user("accountsA"), "sefta_send_payment_reminder_v1",
                              {{"p_student_id", world().owingStudent}, {"p_due_day", day}, {"p_time_zone", zone}});
    QVERIFY(!ok(r));
    QCOMPARE(message(r), refusal);
    QCOMPARE(rowsWhere("notifications", "studentId", world().owingStudent).size(), before);
}

void TestTuitionDays::studentDueDates()
{
    // The call takes no parameters: the school follows from the signed-in student, here school A
    // with its two dates.
    const HttpReply own = rpcAs(user("student"), "sefta_student_due_dates_v1", {});
    QVERIFY2(ok(own), own.body.constData());
    QCOMPARE(own.array().size(), 2);
    // Staff get nothing through it, and the student does not read the settings record itself.
    QCOMPARE(rpcAs(user("accountsA"), "sefta_student_due_dates_v1", {}).array().size(), 0);
    QCOMPARE(outcomeName(AccessHarness::select(user("student"), "ostrel_payment_schedules", world().schoolA)), outcomeName(Outcome::Hidden));
}

void TestTuitionDays::handOverByRole_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<bool>("allowed");
    // The accounts user of another owner and the inactive one of the right owner are both refused,
    // so the role alone is not enough.
    addRoleRows<bool>({{"admin", true}, {"accountsA", true}, {"founderA", false}, {"monitorA", false}, {"managerA", false},
                       {"accountsB", false}, {"inactiveAccountsA", false}});
    QTest::newRow("student") << "student" << false;
}

void TestTuitionDays::handOverByRole()
{
    QFETCH(QString, who);
    QFETCH(bool, allowed);
    // Each row its own day: 2025-02-01, 2025-02-02, ...
    static int row = 0;
    // The counter is static to survive from row to row and is padded to two digits, so the first
    // row gets 2025-02-01. Refused rows leave their 70,000 open, and on a shared day the next
    // row's amount would no longer match. February 2025 has room for 28 rows.
    const QString day = QStringLiteral("2025-02-%1").arg(++row, 2, 10, QLatin1Char('0'));
    seedPayment(world().schoolA, id("day-role-pay-" + who), 70000, 0, {{"paymentDate", day + "T12:00:00+03:00"}});
    const HttpReply r = handOver(who, world().schoolA, day, 70000);
    QVERIFY2(ok(r) == allowed, r.body.constData());
    int closings = 0;
    // The closings of earlier rows and tests belong to the same school, so only those of this
    // row's day are counted; the comparison adds 1 or 0.
    for (const QJsonObject &c : rowsWhere("ostrel_accountant_daily_closings", "schoolId", world().schoolA))
        closings += c.value("date").toString() == day;
    QCOMPARE(closings, allowed ? 1 : 0);
    if (!allowed)
        QCOMPARE(message(r), QStringLiteral("تسليم الأموال للمؤسسة متاح لمدير النظام أو الحسابات"));
}

void TestTuitionDays::handOverCountsLocalDaysAcrossMidnight()
{
    const World &w = world();
    const QString s = w.schoolA;
    // 10 May 2024 in UTC+3 runs from 2024-05-09T21:00Z to 2024-05-10T21:00Z.
    seedPayment(s, id("mid-1"), 100000, 0, {{"createdAt", "2024-05-09T22:30:00.000Z"}});     // 01:30 on the 10th: counts
    // Both times are set and point to different days: paymentDate to the 10th, createdAt to the
    // 11th. The payment must count on the 10th, so paymentDate goes before createdAt. It is also
    // the card payment among these, which shows that card money is part of the open amount.
    seedPayment(s, id("mid-2"), 0, 50000, {{"paymentDate", "2024-05-10T12:00:00+03:00"}, {"createdAt", "2024-05-11T08:00:00.000Z"}});
    seedPayment(s, id("mid-3"), 40000, 0, {{"createdAt", "2024-05-09T20:59:59.000Z"}});      // 23:59 on the 9th: not
    seedPayment(s, id("mid-4"), 30000, 0, {{"createdAt", "2024-05-10T21:00:00.000Z"}});      // 00:00 on the 11th: not
    seedPayment(w.schoolB, id("mid-5"), 90000, 0, {{"createdAt", "2024-05-10T09:00:00.000Z"}});  // another school
    // At 01:30 local time on the 10th, this refund takes its amount of 20,000 from the day. The
    // benefitAmount of 5,000 is not taken off as well, or the day would come to 125,000.
    AccessHarness::seed("tuition_payment_refunds", id("mid-r1"),
                        {{"schoolId", s}, {"amount", 20000}, {"benefitAmount", 5000}, {"refundedAt", "2024-05-09T22:30:00.000Z"}});
    // 20:00 UTC is 23:00 local time on the 9th, so this refund lowers the 9th and leaves the 10th
    // alone.
    AccessHarness::seed("tuition_payment_refunds", id("mid-r2"), {{"schoolId", s}, {"amount", 11000}, {"refundedAt", "2024-05-09T20:00:00.000Z"}});
    // Open on the 10th: 100,000 + 50,000 − 20,000 = 130,000.
    const HttpReply wrong = handOver("accountsA", s, "2024-05-10", 150000);
    // 150,000 is the day's payments before the refund. Its refusal shows that the refund is
    // counted and that a figure which does not match is never simply accepted.
    QVERIFY(!ok(wrong));
    QCOMPARE(message(wrong), QStringLiteral("تغيّر المبلغ المعلّق للتسليم، راجع السجل اليومي ثم أعد المحاولة"));
    const HttpReply r = handOver("accountsA", s, "2024-05-10", 130000);
    QVERIFY2(ok(r), r.body.constData());
    const QList<QJsonObject> rows = rowsWhere("ostrel_accountant_daily_closings", "date", "2024-05-10");
    // One row also proves that the refused attempt before it wrote nothing.
    QCOMPARE(rows.size(), 1);
    const QJsonObject c = rows.first();
    QCOMPARE(c.value("deliveredAmount").toDouble(), 130000.0);
    QCOMPARE(c.value("schoolId").toString(), s);
    // The accountant's id in a closing is the school's id, while the name beside it is that of the
    // user who handed the money over.
    QCOMPARE(c.value("accountantId").toString(), s);
    QCOMPARE(c.value("accountantName").toString(), QStringLiteral("حسابات أ"));
    QCOMPARE(c.value("schoolName").toString(), QStringLiteral("مدرسة النور"));
    QCOMPARE(c.value("delivered").toBool(), true);
    QCOMPARE(c.value("investorKey").toString(), w.ownerKeyA);
    // The 9th keeps its own open amount: 40,000 − 11,000.
    QVERIFY2(ok(handOver("accountsA", s, "2024-05-09", 29000)), "the 9th's own amount");
}

// The hand-over record names the signed-in user who handed the money over, from the server's own copy of their profile;
// a profile without a name falls back to the school's accountant of the payment settings.
void TestTuitionDays::handOverNamesWhoHandedOver_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<QString>("day");
    QTest::addColumn<QString>("accountantName");
    QTest::newRow("the accounts department") << "accountsA" << "2024-08-03" << "حسابات أ";
    QTest::newRow("the system administrator") << "admin" << "2024-08-04" << "مدير النظام";
    // Together with the profile made in initTestCase this fixes the order of the names: fullName
    // if it is not blank, then name, then the settings' accountant.
    QTest::newRow("name when fullName is blank") << "spacedAccountsA" << "2024-08-05" << "أمين الصندوق";
    QTest::newRow("no name: the school's accountant") << "namelessAccountsA" << "2024-08-06" << "سعاد";
}

void TestTuitionDays::handOverNamesWhoHandedOver()
{
    QFETCH(QString, who);
    QFETCH(QString, day);
    QFETCH(QString, accountantName);
    const QString s = world().schoolA;
    // Each row has a day with a single payment, so the open amount is 61,000 whatever the other
    // rows did.
    seedPayment(s, id("named-" + day), 61000, 0, {{"paymentDate", day + "T12:00:00+03:00"}});
    const HttpReply r = handOver(who, s, day, 61000);
    QVERIFY2(ok(r), r.body.constData());
    QList<QJsonObject> rows = rowsWhere("ostrel_accountant_daily_closings", "date", day);
    // The search went by date alone and would also return another school's closing of that day.
    rows.removeIf([&](const QJsonObject &c) { return c.value("schoolId").toString() != s; });
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().value("accountantName").toString(), accountantName);
    QCOMPARE(rows.first().value("handedOverByUid").toString(), user(who).uid);
}

void TestTuitionDays::secondHandOverOfTheSameAmountRefused()
{
    const QString s = world().schoolA;
    seedPayment(s, id("twice-1"), 80000, 0, {{"paymentDate", "2024-07-01T12:00:00+03:00"}});
    // This closing uses up the whole 80,000. The repeat is then told that nothing is open, which
    // is another refusal than the one for an amount that has changed.
    QVERIFY(ok(handOver("accountsA", s, "2024-07-01", 80000)));
    const HttpReply again = handOver("accountsA", s, "2024-07-01", 80000);
    QVERIFY(!ok(again));
    QCOMPARE(message(again), QStringLiteral("لا يوجد مبلغ معلّق للتسليم حالياً"));
    // A later payment that day opens just its own amount.
    seedPayment(s, id("twice-2"), 15000, 0, {{"paymentDate", "2024-07-01T12:00:00+03:00"}});
    // The open amount is what was paid less what was handed over: 80,000 + 15,000 − 80,000 =
    // 15,000. Another user may hand over the rest, so the day can have several closings.
    QVERIFY(ok(handOver("admin", s, "2024-07-01", 15000)));
    double total = 0;
    for (const QJsonObject &c : rowsWhere("ostrel_accountant_daily_closings", "date", "2024-07-01"))
        total += c.value("deliveredAmount").toDouble();
    // The closings of the day add up to exactly its payments, 80,000 + 15,000, so no money was
    // handed over twice or left out.
    QCOMPARE(total, 95000.0);
}

void TestTuitionDays::handOversSentAtOnceWriteOne()
{
    const QString s = world().schoolA;
    seedPayment(s, id("race-1"), 60000, 0, {{"paymentDate", "2024-08-02T12:00:00+03:00"}});
    // All four calls carry this same body. Each would be right on its own, so only the server's
    // handling of simultaneous calls can keep three of them from being accepted.
    const QJsonObject body{{"p_school_id", s}, {"p_day", "2024-08-02"}, {"p_time_zone", kZone}, {"p_amount", 60000}, {"p_investor_key", ""}};
    int accepted = 0;
    for (const HttpReply &r : rpcAtOnce("sefta_hand_over_day_v1", QList<QPair<HarnessUser, QJsonObject>>(4, {user("accountsA"), body})))
        accepted += ok(r);
    QCOMPARE(accepted, 1);
    QCOMPARE(rowsWhere("ostrel_accountant_daily_closings", "date", "2024-08-02").size(), 1);
}

void TestTuitionDays::earlierDayConfirmedOnALaterOne()
{
    const QString s = world().schoolA;
    // Today is taken in the schools' zone. From 21:00 UTC on, the local date is already one day
    // ahead, and the UTC date would make "yesterday" wrong for three hours each day.
    const QDate today = QDateTime::currentDateTimeUtc().toTimeZone(QTimeZone(kZone.toUtf8())).date();
    const QString yesterday = today.addDays(-1).toString(Qt::ISODate), todayKey = today.toString(Qt::ISODate);
    seedPayment(s, id("late-1"), 45000, 0, {{"paymentDate", yesterday + "T12:00:00+03:00"}});
    // Today has exactly 5,000 open, so the refusal below can only concern the day and not the
    // amount.
    seedPayment(s, id("late-2"), 5000, 0, {{"paymentDate", todayKey + "T12:00:00+03:00"}});
    // Sends what handOver leaves out: the mark that an earlier day is being confirmed later,
    // together with an owner key that does not belong to the caller.
    auto confirm = [&](const QString &day, double amount) {
        return rpcAs(user("accountsA"), "sefta_hand_over_day_v1",
                     {{"p_school_id", s}, {"p_day", day}, {"p_time_zone", kZone}, {"p_amount", amount}, {"p_investor_key", "someone-else"},
                      {"p_confirmed_next_day", true}});
    };
    // Today is no earlier day.
    const HttpReply early = confirm(todayKey, 5000);
    QVERIFY(!ok(early));
    QCOMPARE(message(early), QStringLiteral("يوم التسليم غير صالح"));
    const HttpReply r = confirm(yesterday, 45000);
    QVERIFY2(ok(r), r.body.constData());
    const QList<QJsonObject> rows = rowsWhere("ostrel_accountant_daily_closings", "date", yesterday);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().value("confirmedNextDay").toBool(), true);
    // An owner key that is not the caller's own is not kept: the caller's id stands for it.
    QCOMPARE(rows.first().value("investorKey").toString(), user("accountsA").uid);
    // Confirming later gives no way round the rule against a second hand-over: the 45,000 is used
    // up after the first.
    QVERIFY(!ok(confirm(yesterday, 45000)));
}

void TestTuitionDays::nobodyWritesClosingsDirectly_data()
{
    QTest::addColumn<QString>("who");
    QTest::newRow("administrator") << "admin";
    QTest::newRow("accounts department") << "accountsA";
    QTest::newRow("founder") << "founderA";
}

void TestTuitionDays::nobodyWritesClosingsDirectly()
{
    QFETCH(QString, who);
    const QString docId = id("direct-" + who);
    const QJsonObject data{{"schoolId", world().schoolA}, {"date", "2024-09-09"}, {"deliveredAmount", 1000}, {"delivered", true}};
    // Anything but Allowed will do, since the rule may either raise an error or hide the row. The
    // next check makes sure that nothing was stored.
    QVERIFY(AccessHarness::insert(user(who), "ostrel_accountant_daily_closings", docId, data) != Outcome::Allowed);
    QVERIFY(!AccessHarness::exists("ostrel_accountant_daily_closings/" + docId));
    // Nor changes or removes one written by the day register.
    const QString existing = rowsWhere("ostrel_accountant_daily_closings", "schoolId", world().schoolA).first().value("_documentId").toString();
    QVERIFY(AccessHarness::update(user(who), "ostrel_accountant_daily_closings", existing, {{"deliveredAmount", 1}}) != Outcome::Allowed);
    QVERIFY(AccessHarness::remove(user(who), "ostrel_accountant_daily_closings", existing) != Outcome::Allowed);
    QVERIFY(AccessHarness::exists("ostrel_accountant_daily_closings/" + existing));
}

void TestTuitionDays::dayRecordReads_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<Outcome>("closing");
    QTest::addColumn<Outcome>("refund");
    QTest::addColumn<Outcome>("ownDeletion");
    QTest::newRow("accounts department") << "accountsA" << Outcome::Allowed << Outcome::Allowed << Outcome::Allowed;
    QTest::newRow("founder") << "founderA" << Outcome::Allowed << Outcome::Allowed << Outcome::Allowed;
    QTest::newRow("monitor") << "monitorA" << Outcome::Allowed << Outcome::Allowed << Outcome::Allowed;
    QTest::newRow("manager") << "managerA" << Outcome::Allowed << Outcome::Allowed << Outcome::Allowed;
    QTest::newRow("teacher") << "teacherA" << Outcome::Hidden << Outcome::Hidden << Outcome::Hidden;
    QTest::newRow("another owner's accounts department") << "accountsB" << Outcome::Hidden << Outcome::Hidden << Outcome::Hidden;
    // A student reads their own refunds and payment deletions, never the closings.
    QTest::newRow("the student") << "student" << Outcome::Hidden << Outcome::Allowed << Outcome::Allowed;
    QTest::newRow("another student") << "otherStudent" << Outcome::Hidden << Outcome::Hidden << Outcome::Hidden;
}

void TestTuitionDays::dayRecordReads()
{
    QFETCH(QString, who);
    QFETCH(Outcome, closing);
    QFETCH(Outcome, refund);
    QFETCH(Outcome, ownDeletion);
    const World &w = world();
    const QString refundId = id("read-refund"), deletionId = id("read-deletion");
    // The records are made by the first row and reused by the later ones. The deletion is always
    // seeded together with the refund, so looking for the refund covers both.
    if (!AccessHarness::exists("tuition_payment_refunds/" + refundId)) {
        // Both records name the student whose account is "student"; for "otherStudent" they belong
        // to someone else at the same school. That is the whole difference between those two rows.
        AccessHarness::seed("tuition_payment_refunds", refundId, {{"schoolId", w.schoolA}, {"studentId", w.owingStudent}, {"amount", 1000}});
        AccessHarness::seed("tuition_payment_deletions", deletionId, {{"schoolId", w.schoolA}, {"studentId", w.owingStudent}, {"amount", 1000}});
    }
    const QString closingId = rowsWhere("ostrel_accountant_daily_closings", "schoolId", w.schoolA).first().value("_documentId").toString();
    QCOMPARE(outcomeName(AccessHarness::select(user(who), "ostrel_accountant_daily_closings", closingId)), outcomeName(closing));
    QCOMPARE(outcomeName(AccessHarness::select(user(who), "tuition_payment_refunds", refundId)), outcomeName(refund));
    QCOMPARE(outcomeName(AccessHarness::select(user(who), "tuition_payment_deletions", deletionId)), outcomeName(ownDeletion));
}

// Runs the tests with a QCoreApplication and no display. The moc include after it is needed
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestTuitionDays)
#include "test_tuition_days.moc"
