// The file-opening fees on the server, as real users of every role against the local backend: who registers (the
// administrator and the school's own accounts department; never founders, monitors, managers, teachers, students or
// another school's accounts department), the amount and student checks on the stored records, one fee per student and
// school, the refund bound to the token that was read, that nobody writes the collection directly, and who reads it.

#include "rule_world.h"

#include "pg/pg_connection.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace sefta::test;

namespace {

// Registers and refunds fees through the server's two functions as different users, then compares
// each reply with the record actually stored. One shared world holds the two schools, the owner
// key and the users; it is filled once, before any rows are built. Tests seed students under names
// of their own, so a fee from one test or row does not collide with another's. Record paths come
// from the database's own id function, so the tests look where the server writes.
struct World : RuleWorld
{
    QString schoolA, schoolB, ownerA;
};

// The world is built on the first call, not during static initialisation, and every helper below
// shares that instance. Its school ids stay empty until initTestCase sets them.
World &world()
{
    static World w;
    return w;
}

QString id(const QString &name) { return world().id(name); }
const HarnessUser &user(const QString &name) { return world().user(name); }
// Gives an empty string when the reply has no code, so comparing it with an SQLSTATE also fails
// for a successful reply.
QString code(const HttpReply &r) { return r.object().value(QStringLiteral("code")).toString(); }

// The amount is a double so that tests can send fractions and values at the edge of exact
// integers. Without a key argument, an empty p_investor_key is sent, not a missing one.
HttpReply registerFee(const HarnessUser &who, const QString &school, const QString &student, double amount, const QString &key = {})
{
    return rpcAs(who, "sefta_register_file_fee_v1",
                 {{"p_school_id", school}, {"p_student_id", student}, {"p_amount", amount}, {"p_investor_key", key}});
}

// The token has to be the recordToken of the stored fee. A token that no longer matches is still a
// successful call, so callers must read the body, "true" or "false", to learn whether anything was
// deleted.
HttpReply refund(const HarnessUser &who, const QString &school, const QString &student, const QString &token)
{
    return rpcAs(who, "sefta_refund_file_fee_v1", {{"p_school_id", school}, {"p_student_id", student}, {"p_record_token", token}});
}

// Asks the database for the id instead of rebuilding it here. The ids travel as query parameters,
// so quotes and backslashes in them reach the function unchanged.
QString recordId(const QString &school, const QString &student)
{
    auto db = Backend::shared().superuser();
    return db->exec("SELECT sefta_private.file_fee_record_id($1, $2)", {school.toUtf8(), student.toUtf8()}).text(0, 0);
}

// For school "s1" and student "st-1" the id is the base64url of ["s1","st-1"], so the path is
// sefta_file_opening_fees/WyJzMSIsInN0LTEiXQ.
QString feePath(const QString &school, const QString &student)
{
    return QStringLiteral("sefta_file_opening_fees/") + recordId(school, student);
}

// The smallest student record the tests use, tied to its school by schoolId alone. Tests add
// schoolIds, currentSchoolId or isDeleted on top; registerByRole expects this name, grade and
// section to reappear in the fee.
QJsonObject student(const QString &school, const QString &name = QStringLiteral("سارة علي"))
{
    return {{"fullName", name}, {"schoolId", school}, {"gradeName", "الأول"}, {"sectionName", "أ"}};
}

// Returns the id the student was stored under, which is what the fee calls expect, not the short
// name.
QString seedStudent(const QString &name, const QJsonObject &data)
{
    AccessHarness::seed("students", id(name), data);
    return id(name);
}

} // namespace

class TestFileFeeRules : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs initTestCase before the other slots, and each _data slot before its test. The
    // _data slots can therefore copy school ids out of the world.
    void initTestCase();
    void recordIdIsTheCompactJsonArrayInBase64Url();
    void registerByRole_data();
    void registerByRole();
    void registrationChecks_data();
    void registrationChecks();
    void oneFeePerStudentAndSchool();
    void refundFollowsTheTokenRead();
    void refundByRole_data();
    void refundByRole();
    void nobodyWritesFeesDirectly_data();
    void nobodyWritesFeesDirectly();
    void feeReads_data();
    void feeReads();
};

void TestFileFeeRules::initTestCase()
{
    World &w = world();
    w.start();
    w.schoolA = id("fee-school-A");
    w.schoolB = id("fee-school-B");
    // This id becomes school A's investorKey below, and registrationChecks sends it as the
    // matching owner key. School B is seeded without one.
    w.ownerA = id("fee-owner-A");
    AccessHarness::seed("schools", w.schoolA, {{"name", "مدرسة النور"}, {"investorKey", w.ownerA}});
    AccessHarness::seed("schools", w.schoolB, {{"name", "مدرسة الفجر"}});
    makeAccountsCast(w, QJsonArray{w.schoolA}, QJsonArray{w.schoolB});
    // This school's manager holds it under schoolId alone.
    w.make("managerA", {{"role", "manager"}, {"schoolId", w.schoolA}});
    w.make("studentA", {{"role", "student"}, {"schoolId", w.schoolA}});
}

void TestFileFeeRules::recordIdIsTheCompactJsonArrayInBase64Url()
{
    // ["s1","st-1"] → base64url without padding.
    QCOMPARE(recordId("s1", "st-1"), QString::fromLatin1(QByteArray("[\"s1\",\"st-1\"]").toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)));
    // Arabic as itself in UTF-8, quotes and backslashes escaped, no white space; swapping the ids gives another id.
    const QByteArray arabic = QStringLiteral("[\"مدرسة \\\"١\\\"\",\"a\\\\b\"]").toUtf8();
    // The expected text is JSON after C++ unescaping: the three characters a\b must appear as a\\b
    // inside the array, and the quotes around the Arabic digit as \".
    QCOMPARE(recordId(QStringLiteral("مدرسة \"١\""), QStringLiteral("a\\b")),
             QString::fromLatin1(arabic.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)));
    // The position in the array tells school from student, so two ids in swapped roles cannot
    // share a record.
    QVERIFY(recordId("a", "b") != recordId("b", "a"));
    // Long ids never wrap the base64 text.
    QVERIFY(!recordId(QString(200, QLatin1Char('x')), QString(200, QLatin1Char('y'))).contains(QLatin1Char('\n')));
}

void TestFileFeeRules::registerByRole_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<bool>("allowed");
    // The shared rows fill the two columns declared above, so these must exist first and keep this
    // order: user name, then whether the call is allowed.
    addMoneyMoverRows();
    QTest::newRow("student") << "studentA" << false;
}

void TestFileFeeRules::registerByRole()
{
    QFETCH(QString, who);
    QFETCH(bool, allowed);
    // Each role gets its own student. With a shared one, the second permitted role would be
    // refused as a duplicate and look as if it lacked the right.
    const QString sid = seedStudent("fee-role-" + who, student(world().schoolA));
    const HttpReply r = registerFee(user(who), world().schoolA, sid, 75000);
    QVERIFY2(ok(r) == allowed, r.body.constData());
    // Looks at storage as well as the reply, so a refusal that still left a record behind would
    // fail here.
    QCOMPARE(AccessHarness::exists(feePath(world().schoolA, sid)), allowed);
    if (!allowed) {
        // 42501 is PostgreSQL's insufficient_privilege, which separates a refusal by role from one
        // caused by the amount or the student.
        QCOMPARE(code(r), QStringLiteral("42501"));
        QVERIFY(!message(r).isEmpty());
        return;
    }
    // The call carried only the school, student, amount and an empty key. The name, grade,
    // section, creator, token and time checked below were therefore filled in by the server.
    const QJsonObject stored = AccessHarness::dataOf(feePath(world().schoolA, sid));
    QCOMPARE(stored.value("amount").toDouble(), 75000.0);
    QCOMPARE(stored.value("schoolId").toString(), world().schoolA);
    QCOMPARE(stored.value("studentId").toString(), sid);
    QCOMPARE(stored.value("studentName").toString(), QStringLiteral("سارة علي"));
    QCOMPARE(stored.value("gradeName").toString(), QStringLiteral("الأول"));
    QCOMPARE(stored.value("sectionName").toString(), QStringLiteral("أ"));
    QCOMPARE(stored.value("createdBy").toString(), user(who).uid);
    QCOMPARE(stored.value("recordToken").toString().size(), 12);
    QVERIFY(QDateTime::fromString(stored.value("createdAt").toString(), Qt::ISODateWithMs).isValid());
    // The student's own record is not touched: the fee stays apart from tuition.
    QCOMPARE(AccessHarness::dataOf(QStringLiteral("students/") + sid), student(world().schoolA));
}

void TestFileFeeRules::registrationChecks_data()
{
    QTest::addColumn<QJsonObject>("studentData");   // empty: no student record
    QTest::addColumn<QString>("studentId");         // empty: the seeded one
    QTest::addColumn<double>("amount");
    QTest::addColumn<QString>("investorKey");       // "ownerA": the school's owner key
    QTest::addColumn<QString>("refusal");           // empty: registered

    const QString a = world().schoolA, b = world().schoolB;
    // The student's schoolId names school B, and school A appears only in the schoolIds list. That
    // is enough for school A to register the fee.
    QJsonObject listed = student(b);
    listed.insert("schoolIds", QJsonArray{b, a});
    // Spaces around schoolId are ignored when it is compared with the school, whereas the
    // listedWithSpaces student below is refused for a single leading space inside schoolIds.
    QJsonObject spaced = student(QStringLiteral("  ") + a + QStringLiteral(" "));
    QJsonObject otherKey = student(b);
    otherKey.insert("currentSchoolId", a);
    QJsonObject listedWithSpaces = student(b);
    listedWithSpaces.insert("schoolIds", QJsonArray{QStringLiteral(" ") + a});
    QJsonObject deleted = student(a);
    deleted.insert("isDeleted", true);
    const QString invalid = QStringLiteral("بيانات فتح الفايل غير صالحة");
    const QString moved = QStringLiteral("مدرسة الطالب تغيّرت. حدّث القائمة");
    QTest::newRow("a whole amount") << student(a) << "" << 50000.0 << "" << "";
    // 9007199254740991 is 2^53 - 1, the top of the range in which a double holds every whole
    // number exactly. The refused row with 2^53 is also exact as a double, so the two amounts stay
    // distinct on their way to the server.
    QTest::newRow("the largest amount") << student(a) << "" << 9007199254740991.0 << "" << "";
    QTest::newRow("the school's owner key") << student(a) << "" << 50000.0 << "ownerA" << "";
    QTest::newRow("the school listed in schoolIds") << listed << "" << 50000.0 << "" << "";
    QTest::newRow("schoolId with spaces around") << spaced << "" << 50000.0 << "" << "";
    QTest::newRow("currentSchoolId") << otherKey << "" << 50000.0 << "" << "";
    QTest::newRow("zero") << student(a) << "" << 0.0 << "" << invalid;
    QTest::newRow("negative") << student(a) << "" << -5000.0 << "" << invalid;
    QTest::newRow("a fraction") << student(a) << "" << 1500.5 << "" << invalid;
    QTest::newRow("above 2^53 - 1") << student(a) << "" << 9007199254740992.0 << "" << invalid;
    // The spaces replace the id in the call only; a valid student is still seeded, so the blank id
    // is the sole reason for refusal.
    QTest::newRow("blank student id") << student(a) << "   " << 50000.0 << "" << invalid;
    QTest::newRow("no student record") << QJsonObject{} << "" << 50000.0 << "" << QStringLiteral("الطالب غير موجود. حدّث القائمة");
    QTest::newRow("student marked deleted") << deleted << "" << 50000.0 << "" << QStringLiteral("لا يمكن تسجيل فتح فايل لطالب محذوف");
    // Nothing in this record mentions school A, in contrast to the accepted rows where schoolIds
    // or currentSchoolId does.
    QTest::newRow("student moved to another school") << student(b) << "" << 50000.0 << "" << moved;
    QTest::newRow("schoolIds entries are not trimmed") << listedWithSpaces << "" << 50000.0 << "" << moved;
    QTest::newRow("another owner's key") << student(a) << "" << 50000.0 << "someone-else" << QStringLiteral("مفتاح الحسابات لا يخص هذا الحساب");
}

void TestFileFeeRules::registrationChecks()
{
    QFETCH(QJsonObject, studentData);
    QFETCH(QString, studentId);
    QFETCH(double, amount);
    QFETCH(QString, investorKey);
    QFETCH(QString, refusal);
    // The counter lives across rows, because the function runs once per row: the ids come from
    // fee-check-1, fee-check-2 and so on. Accepted rows thus never meet a fee registered by an
    // earlier one.
    static int n = 0;
    QString sid = id(QStringLiteral("fee-check-") + QString::number(++n));
    if (!studentData.isEmpty())
        AccessHarness::seed("students", sid, studentData);
    // Replaces the id only after seeding; the other order would store a student under the blank
    // id.
    if (!studentId.isEmpty())
        sid = studentId;
    // Only "ownerA" is translated into the school's real key. Other text, including the empty
    // string, is sent as written, so "someone-else" reaches the server as a foreign key.
    const QString key = investorKey == QLatin1String("ownerA") ? world().ownerA : investorKey;
    const HttpReply r = registerFee(user("accountsA"), world().schoolA, sid, amount, key);
    QVERIFY2(ok(r) == refusal.isEmpty(), r.body.constData());
    QCOMPARE(AccessHarness::exists(feePath(world().schoolA, sid)), refusal.isEmpty());
    if (!refusal.isEmpty()) {
        QCOMPARE(message(r), refusal);
        return;
    }
    const QJsonObject stored = AccessHarness::dataOf(feePath(world().schoolA, sid));
    QCOMPARE(stored.value("amount").toDouble(), amount);
    // For rows without a key this holds whether the stored field is empty or absent, since
    // toString gives an empty string for both.
    QCOMPARE(stored.value("investorKey").toString(), key);
}

void TestFileFeeRules::oneFeePerStudentAndSchool()
{
    const QString a = world().schoolA, b = world().schoolB;
    // The student belongs to both schools, so the registration at school B further down passes the
    // school check and tests only whether the records are separate.
    QJsonObject both = student(a);
    both.insert("schoolIds", QJsonArray{a, b});
    const QString sid = seedStudent("fee-once", both);
    QVERIFY(ok(registerFee(user("accountsA"), a, sid, 50000)));
    // Keeps the whole record, token and creation time included. A second registration that
    // replaced it would show up even if the amount were the same.
    const QJsonObject first = AccessHarness::dataOf(feePath(a, sid));
    // The second registration collides and leaves the first as it was.
    const HttpReply again = registerFee(user("admin"), a, sid, 90000);
    QVERIFY(!ok(again));
    // 23505 is PostgreSQL's unique_violation. The second call comes from the administrator with
    // 90000 instead of 50000, so neither a different caller nor a different amount gets round the
    // existing fee.
    QCOMPARE(code(again), QStringLiteral("23505"));
    QCOMPARE(message(again), QStringLiteral("فتح الفايل مسجّل لهذا الطالب. استرجعه قبل تسجيل مبلغ جديد"));
    QCOMPARE(AccessHarness::dataOf(feePath(a, sid)), first);
    // The same student at another school is another record.
    QVERIFY(ok(registerFee(user("accountsB"), b, sid, 30000)));
    QVERIFY(AccessHarness::exists(feePath(b, sid)));
}

void TestFileFeeRules::refundFollowsTheTokenRead()
{
    const QString a = world().schoolA;
    const QString sid = seedStudent("fee-refund", student(a));
    QVERIFY(ok(registerFee(user("accountsA"), a, sid, 50000)));
    // Kept past the refund below, to play the part of a client that still shows the old record.
    const QString oldToken = AccessHarness::dataOf(feePath(a, sid)).value("recordToken").toString();
    // Refunded, then registered again: a new token.
    HttpReply r = refund(user("accountsA"), a, sid, oldToken);
    QVERIFY2(ok(r), r.body.constData());
    // The body has to be checked too, because a refund that deletes nothing also succeeds, with
    // "false".
    QCOMPARE(r.body.trimmed(), QByteArray("true"));
    QVERIFY(!AccessHarness::exists(feePath(a, sid)));
    QVERIFY(ok(registerFee(user("accountsA"), a, sid, 60000)));
    const QJsonObject renewed = AccessHarness::dataOf(feePath(a, sid));
    // The new fee has the same school and student, hence the same path. Only the token tells the
    // two apart, and if it were repeated, a late refund of the 50000 fee would delete the 60000
    // one.
    QVERIFY(renewed.value("recordToken").toString() != oldToken);
    // A refund with the token of the earlier record deletes nothing.
    r = refund(user("accountsA"), a, sid, oldToken);
    QVERIFY2(ok(r), r.body.constData());
    QCOMPARE(r.body.trimmed(), QByteArray("false"));
    QCOMPARE(AccessHarness::dataOf(feePath(a, sid)), renewed);
    // A record without token or ids is refused before anything is deleted.
    r = refund(user("accountsA"), a, sid, QString());
    // An empty token is an error with a message, unlike an outdated token, which gives a plain
    // "false".
    QCOMPARE(message(r), QStringLiteral("سجل غير صالح للاسترجاع"));
    QVERIFY(AccessHarness::exists(feePath(a, sid)));
}

void TestFileFeeRules::refundByRole_data()
{
    // Refunding is held to the same rows as registering, so a role added there is tested for both.
    registerByRole_data();
}

void TestFileFeeRules::refundByRole()
{
    QFETCH(QString, who);
    QFETCH(bool, allowed);
    const QString a = world().schoolA;
    const QString sid = seedStudent("fee-refund-role-" + who, student(a));
    // The administrator registers the fee in every row and the token below is the current one, so
    // the refund can differ only by who asks for it.
    QVERIFY(ok(registerFee(user("admin"), a, sid, 50000)));
    const QString token = AccessHarness::dataOf(feePath(a, sid)).value("recordToken").toString();
    const HttpReply r = refund(user(who), a, sid, token);
    QVERIFY2(ok(r) == allowed, r.body.constData());
    // The expectation is the reverse of registration: a permitted refund removes the record, a
    // refused one leaves it.
    QCOMPARE(AccessHarness::exists(feePath(a, sid)), !allowed);
    if (!allowed)
        QCOMPARE(code(r), QStringLiteral("42501"));
}

void TestFileFeeRules::nobodyWritesFeesDirectly_data()
{
    // There is no column for the expected result because every row must be refused, even the
    // administrator and the accounts department, who may register through the server's function.
    QTest::addColumn<QString>("who");
    QTest::newRow("administrator") << "admin";
    QTest::newRow("the school's accounts department") << "accountsA";
    QTest::newRow("founder") << "founderA";
    QTest::newRow("manager") << "managerA";
    QTest::newRow("student") << "studentA";
}

void TestFileFeeRules::nobodyWritesFeesDirectly()
{
    QFETCH(QString, who);
    const QString a = world().schoolA;
    const QString sid = seedStudent("fee-direct-" + who, student(a));
    QVERIFY(ok(registerFee(user("admin"), a, sid, 50000)));
    const QString docId = recordId(a, sid);
    const QString path = QStringLiteral("sefta_file_opening_fees/") + docId;
    const QJsonObject before = AccessHarness::dataOf(path);
    QJsonObject changed = before;
    changed.insert("amount", 1);
    // Anything but Allowed passes, since a blocked write may be reported in more than one way. The
    // comparison with the earlier copy below proves that the amount is still 50000 and not 1.
    QVERIFY(AccessHarness::update(user(who), "sefta_file_opening_fees", docId, changed) != Outcome::Allowed);
    QVERIFY(AccessHarness::remove(user(who), "sefta_file_opening_fees", docId) != Outcome::Allowed);
    QCOMPARE(AccessHarness::dataOf(path), before);
    // A new record written directly, for another student.
    const QString other = seedStudent("fee-direct-new-" + who, student(a));
    // Starts from a record the server itself made and changes only the student, then uses the id
    // that belongs to that student. The refusal is thus not owed to missing fields or a mismatched
    // id.
    QJsonObject fresh = before;
    fresh.insert("studentId", other);
    QVERIFY(AccessHarness::insert(user(who), "sefta_file_opening_fees", recordId(a, other), fresh) != Outcome::Allowed);
    QVERIFY(!AccessHarness::exists(feePath(a, other)));
}

void TestFileFeeRules::feeReads_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<bool>("visible");
    // Reading is wider than registering: both kinds of founder see the fee although they cannot
    // create one, while the monitor and the school's own manager do not see it.
    QTest::newRow("administrator") << "admin" << true;
    QTest::newRow("the school's accounts department") << "accountsA" << true;
    QTest::newRow("founder (investor marked founder)") << "founderA" << true;
    QTest::newRow("founder role") << "founderRoleA" << true;
    QTest::newRow("monitor") << "monitorA" << false;
    QTest::newRow("manager") << "managerA" << false;
    QTest::newRow("teacher") << "teacherA" << false;
    QTest::newRow("student") << "studentA" << false;
    QTest::newRow("another school's accounts department") << "accountsB" << false;
    QTest::newRow("inactive accounts department") << "inactiveAccountsA" << false;
    QTest::newRow("anonymous") << "anonymous" << false;
}

void TestFileFeeRules::feeReads()
{
    QFETCH(QString, who);
    QFETCH(bool, visible);
    const QString a = world().schoolA;
    // The initialiser runs once, on the first row, and later rows read the same fee; registering
    // it again per row would collide. The reply is not checked there, so the existence check below
    // catches a failed setup before a hidden record could be mistaken for a correct refusal.
    static const QString sid = [] {
        const QString s = seedStudent("fee-read", student(world().schoolA));
        registerFee(user("admin"), world().schoolA, s, 50000);
        return s;
    }();
    QVERIFY(AccessHarness::exists(feePath(a, sid)));
    const HarnessUser caller = who == QLatin1String("anonymous") ? AccessHarness::anonymous() : user(who);
    const Outcome got = AccessHarness::select(caller, "sefta_file_opening_fees", recordId(a, sid));
    // Nobody but the readers sees the record (hidden by the rule, or refused outright for the anonymous caller).
    QCOMPARE(got == Outcome::Allowed, visible);
}

QTEST_GUILESS_MAIN(TestFileFeeRules)
#include "test_file_fee_rules.moc"
