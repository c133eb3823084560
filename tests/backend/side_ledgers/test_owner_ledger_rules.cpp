// The owner's ledgers on the server (teacher salaries and the payment registry), as real users of every role against
// the local backend: only the owner account writes its own ledger (and the administrator for a named owner), never
// founders, monitors, managers, teachers, students, another owner or a signed-out caller; the values, schools and
// teacher accounts are checked on the stored records; nobody writes the five collections directly; only the owner
// (and the administrator) reads them; the notices reach the teacher and the owner's active monitors.

#include "access_harness.h"

#include "pg/pg_connection.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace sefta::test;

namespace {

// All tests share this state. initTestCase fills it once; the helpers below and the row builders
// read it, so nothing that calls id(), user() or ownerKey() may run before that.
struct World
{
    QString suffix;
    QHash<QString, HarnessUser> users;
    QString schoolA, schoolB;
};

// The function-local static is built on the first call and then shared, so the data functions and
// the tests see the same users and schools.
World &world()
{
    static World w;
    return w;
}

// The suffix must already be set. With a suffix of 77, "ledger-school-A" becomes
// "ledger-school-A-77", which keeps the fixed names of one run apart from those of a run with
// another suffix.
QString id(const QString &name) { return name + QLatin1Char('-') + world().suffix; }
// Pass only names that initTestCase has inserted. operator[] on this non-const hash adds an empty
// user for an unknown name, and such an insertion may also move the entries that earlier returned
// references point to.
const HarnessUser &user(const QString &name) { return world().users[name]; }
// The uid of owner A is the value the ledger records carry in investorKey. It exists only after
// ownerA has been made.
QString ownerKey() { return user("ownerA").uid; }

// Calls a database procedure over HTTP with the caller's own headers, so the server applies that
// user's rights. The reply is returned unjudged, because many tests expect a refusal and look at
// its code or body.
HttpReply rpcAs(const HarnessUser &who, const QString &name, const QJsonObject &params)
{
    return request("POST", Backend::shared().endpoint + "/rest/v1/rpc/" + name,
                   who.caller().headers({{"Content-Type", "application/json"}}), QJsonDocument(params).toJson(QJsonDocument::Compact));
}

// A 2xx status says only that the call was accepted. The delete procedures answer 2xx with the
// body false when they found nothing to delete, so those tests compare the body as well.
bool ok(const HttpReply &r) { return r.status >= 200 && r.status < 300; }
// A body object without this field gives an empty string, so a comparison with an expected code
// then fails instead of passing by accident.
QString code(const HttpReply &r) { return r.object().value(QStringLiteral("code")).toString(); }
QString message(const HttpReply &r) { return r.object().value(QStringLiteral("message")).toString(); }
// A procedure's text answer (a JSON string at the top of the body).
QString answerText(const HttpReply &r) { return QJsonDocument::fromJson("[" + r.body + "]").array().at(0).toString(); }

// An empty recordId asks for a new record, a filled one changes that record. An empty key stands
// for the caller's own ledger. A null QString is sent as an empty JSON string, not as a JSON null.
// On success the answer is the record id, which answerText() reads.
HttpReply saveTeacher(const HarnessUser &who, const QString &key, const QString &recordId, const QString &name, const QString &school)
{
    return rpcAs(who, "sefta_salary_teacher_save_v1",
                 {{"p_investor_key", key}, {"p_record_id", recordId}, {"p_name", name}, {"p_school_id", school}});
}

// The request carries the account's uid but no name, so the name found in the stored record must
// come from the server's own copy of the account. The key is fixed to owner A.
HttpReply syncTeacher(const HarnessUser &who, const QString &recordId, const QString &uid, const QString &school)
{
    return rpcAs(who, "sefta_salary_teacher_sync_v1",
                 {{"p_investor_key", ownerKey()}, {"p_record_id", recordId}, {"p_teacher_uid", uid}, {"p_school_id", school}});
}

// An empty paymentId adds a payment, a filled one edits it. The teacher's name and school are not
// parameters; the payment test checks that the server fills them in.
HttpReply savePayment(const HarnessUser &who, const QString &paymentId, const QString &teacherId, int month, double amount)
{
    return rpcAs(who, "sefta_salary_payment_save_v1",
                 {{"p_investor_key", ownerKey()}, {"p_payment_id", paymentId}, {"p_teacher_id", teacherId}, {"p_month", month},
                  {"p_amount", amount}});
}

// The key is a parameter here because writersByRole() also sends keys that do not belong to the
// caller.
HttpReply addPerson(const HarnessUser &who, const QString &key, const QString &name)
{
    return rpcAs(who, "sefta_payment_person_add_v1", {{"p_investor_key", key}, {"p_name", name}});
}

// This helper names owner A's key whoever calls. A call by owner B is therefore refused for its
// rights (42501), while calls with a blank key search B's own ledger and answer not found (P0002).
// The date travels as text so that a test can send one that cannot be parsed.
HttpReply addEntry(const HarnessUser &who, const QString &person, const QString &type, double amount, const QString &note,
                   const QString &date = QStringLiteral("2025-03-05T09:00:00.000Z"))
{
    return rpcAs(who, "sefta_payment_entry_add_v1",
                 {{"p_investor_key", ownerKey()}, {"p_person_id", person}, {"p_type", type}, {"p_amount", amount},
                  {"p_note", note}, {"p_payment_date", date}});
}

// The ids of the documents of a collection whose data contains the pairs, as the superuser sees them.
QStringList idsWhere(const QString &collection, const QJsonObject &contains)
{
    auto db = Backend::shared().superuser();
    // The @> operator matches documents that hold at least the given pairs, whatever else they
    // contain. Ordering by creation time and then by id keeps the result order stable when two
    // rows share a time. An empty list therefore means that nothing matching is stored, not that a
    // caller may not see it.
    const auto r = db->exec("SELECT document_id FROM public.sefta_documents WHERE collection_path = $1 AND data @> $2::jsonb "
                            "ORDER BY created_at, document_id",
                            {collection.toUtf8(), QJsonDocument(contains).toJson(QJsonDocument::Compact)});
    QStringList out;
    for (int i = 0; i < r.rows(); ++i)
        out << r.text(i, 0);
    return out;
}

// Gives the smallest profile that syncs. The refused rows start from it and add the one field that
// should cause the refusal.
QJsonObject teacherAccount(const QJsonArray &schools, const QString &name)
{
    return {{"role", "teacher"}, {"schoolIds", schools}, {"fullName", name}};
}

} // namespace

// Qt Test runs initTestCase first and then the slots in the order declared here. A slot whose name
// ends in _data supplies the rows for the slot of the same name, which then runs once for each
// row.
class TestOwnerLedgerRules : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void writersByRole_data();
    void writersByRole();
    void teacherRecordChecks();
    void syncTakesTheAccountFromTheServer_data();
    void syncTakesTheAccountFromTheServer();
    void paymentsOnePerTeacherAndMonth();
    void pickupNoticeReachesTheTeacherOnly();
    void registryEntriesAndDeletions();
    void nobodyWritesDirectly_data();
    void nobodyWritesDirectly();
    void reads_data();
    void reads();
};

// The order matters: the suffix comes before the school ids, the schools before the accounts that
// name them, and ownerA and ownerB before the monitors that store their uids.
void TestOwnerLedgerRules::initTestCase()
{
    World &w = world();
    w.suffix = uniqueSuffix();
    w.schoolA = id("ledger-school-A");
    w.schoolB = id("ledger-school-B");
    AccessHarness::seed("schools", w.schoolA, {{"name", "مدرسة النور"}});
    AccessHarness::seed("schools", w.schoolB, {{"name", "مدرسة الفجر"}});
    // Creates the account on the backend and files it under a short name, which is how the rows
    // refer to it.
    auto make = [&](const char *name, const QJsonObject &profile) { w.users.insert(QString::fromLatin1(name), AccessHarness::makeUser(profile)); };
    const QJsonArray a{w.schoolA}, b{w.schoolB};
    make("admin", {{"role", "superAdmin"}});
    make("ownerA", {{"role", "investor"}, {"schoolIds", a}});
    // Differs from ownerA only in the isFounder flag, so a refusal for this account can come only
    // from that flag.
    make("founderA", {{"role", "investor"}, {"isFounder", true}, {"schoolIds", a}});
    make("managerA", {{"role", "manager"}, {"schoolId", w.schoolA}});
    make("teacherA", teacherAccount(a, "أحمد علي"));
    make("teacherB", teacherAccount(b, "سعد حسن"));
    make("studentA", {{"role", "student"}, {"schoolId", w.schoolA}});
    make("ownerB", {{"role", "investor"}, {"schoolIds", b}});
    // Has the role and school of ownerA but is switched off, to show that the role alone does not
    // open the ledger.
    make("inactiveOwnerA", {{"role", "investor"}, {"schoolIds", a}, {"isActive", false}});
    // ownerKey() is read here, so this line must stay below the one that makes ownerA; otherwise
    // the monitor would be tied to an empty uid.
    make("monitorA", {{"role", "monitor"}, {"schoolIds", a}, {"monitorInvestorId", ownerKey()}});
    make("quietMonitorA", {{"role", "monitor"}, {"schoolIds", a}, {"monitorInvestorId", ownerKey()}, {"isActive", false}});
    // Sits at owner A's school but belongs to owner B. A notice chosen by school instead of by
    // monitorInvestorId would reach it, and registryEntriesAndDeletions() would notice.
    make("otherMonitor", {{"role", "monitor"}, {"schoolIds", a}, {"monitorInvestorId", user("ownerB").uid}});
}

void TestOwnerLedgerRules::writersByRole_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<bool>("ownKey");   // the caller names its own key (else the owner A's key)
    QTest::addColumn<bool>("allowed");
    QTest::newRow("the owner, its own key") << "ownerA" << true << true;
    QTest::newRow("administrator, naming the owner") << "admin" << false << true;
    // The administrator must name an owner: its own uid is not accepted as a ledger key, although
    // the row above shows that it may write for owner A.
    QTest::newRow("administrator, naming itself") << "admin" << true << false;
    QTest::newRow("founder") << "founderA" << true << false;
    QTest::newRow("monitor") << "monitorA" << true << false;
    QTest::newRow("manager") << "managerA" << true << false;
    QTest::newRow("teacher") << "teacherA" << true << false;
    QTest::newRow("student") << "studentA" << true << false;
    // The false here is not compared with the result. writersByRole() handles this row in a branch
    // of its own, where both writes succeed but land in owner B's ledger.
    QTest::newRow("another owner, its own key") << "ownerB" << true << false;
    QTest::newRow("another owner, the owner's key") << "ownerB" << false << false;
    QTest::newRow("inactive owner") << "inactiveOwnerA" << true << false;
    // There is no account behind this row, so it names owner A's key; a signed-out caller has no
    // uid to offer as its own.
    QTest::newRow("signed out") << "anonymous" << false << false;
}

// Each row tries both ledgers, one teacher record and one payment person, with the same caller and
// key. For the row founderA, true, false, the founder sends its own uid with school A, and both
// calls must fail.
void TestOwnerLedgerRules::writersByRole()
{
    QFETCH(QString, who);
    QFETCH(bool, ownKey);
    QFETCH(bool, allowed);
    // The signed-out caller is not in the shared hash, so looking it up there would add an empty
    // entry.
    const HarnessUser caller = who == QLatin1String("anonymous") ? AccessHarness::anonymous() : user(who);
    const QString key = ownKey ? caller.uid : ownerKey();
    // The owner B writes at its own school; everybody else names the owner A's school.
    const QString school = who == QLatin1String("ownerB") && ownKey ? world().schoolB : world().schoolA;
    const HttpReply teacher = saveTeacher(caller, key, {}, QStringLiteral("مدرس يدوي ") + who, school);
    const HttpReply person = addPerson(caller, key, QStringLiteral("شخص ") + who);
    if (who == QLatin1String("ownerB") && ownKey) {
        // Another owner writes its own ledger, never the owner A's.
        QVERIFY2(ok(teacher) && ok(person), teacher.body.constData());
        QCOMPARE(AccessHarness::dataOf("teacher_salary_teachers/" + answerText(teacher)).value("investorKey").toString(), caller.uid);
        return;
    }
    QVERIFY2(ok(teacher) == allowed, teacher.body.constData());
    QVERIFY2(ok(person) == allowed, person.body.constData());
    if (!allowed) {
        // A signed-out caller may be stopped at the HTTP layer with 401. A signed-in one reaches
        // the procedure, which answers 42501, PostgreSQL's code for insufficient privilege.
        QVERIFY(teacher.status == 401 || code(teacher) == QLatin1String("42501"));
        return;
    }
    const QJsonObject record = AccessHarness::dataOf("teacher_salary_teachers/" + answerText(teacher));
    // Compared with owner A's key rather than the caller's uid, because the administrator also
    // gets here: its record must belong to the owner it named.
    QCOMPARE(record.value("investorKey").toString(), ownerKey());
    QCOMPARE(record.value("name").toString(), QStringLiteral("مدرس يدوي ") + who);
    QCOMPARE(record.value("schoolId").toString(), world().schoolA);
    // A record typed in by hand has no link to an account. The sync procedure and the pickup
    // notice are what set teacherUid in these tests.
    QVERIFY(!record.contains("teacherUid"));
    const QJsonObject stored = AccessHarness::dataOf("investor_payment_people/" + answerText(person));
    QCOMPARE(stored.value("investorKey").toString(), ownerKey());
    QCOMPARE(stored.value("isActive"), QJsonValue(true));
    // Person ids are the text of a positive number. toLongLong() gives 0 for text that is not a
    // number, so an id of another form fails here too.
    QVERIFY(answerText(person).toLongLong() > 0);
}

// Follows one record through its life: refused saves, creation by sync, a change by its owner,
// attempts by another owner, and deletion. The key is left blank throughout, so each caller works
// on its own ledger.
void TestOwnerLedgerRules::teacherRecordChecks()
{
    const HarnessUser &owner = user("ownerA");
    // Another owner's school, a blank name: refused.
    QCOMPARE(code(saveTeacher(owner, {}, {}, "مدرس", world().schoolB)), QStringLiteral("42501"));
    // A name of blanks only counts as empty. The school is the owner's own here, so the refusal
    // can come only from the name.
    QCOMPARE(code(saveTeacher(owner, {}, {}, "   ", world().schoolA)), QStringLiteral("22023"));
    // No school at all is allowed (an owner without schools).
    QVERIFY(ok(saveTeacher(owner, {}, {}, "بلا مدرسة", {})));
    // A change keeps the link fields and the creation time.
    const QString linked = answerText(syncTeacher(owner, {}, user("teacherA").uid, world().schoolA));
    // An error body is a JSON object, which answerText() turns into an empty string, so this check
    // also catches a refused sync before its id is used below.
    QVERIFY(!linked.isEmpty());
    // Taken before the change, so that the link and the creation time can be compared with what
    // the save leaves behind.
    const QJsonObject before = AccessHarness::dataOf("teacher_salary_teachers/" + linked);
    QVERIFY(ok(saveTeacher(owner, {}, linked, "اسم جديد", world().schoolA)));
    const QJsonObject after = AccessHarness::dataOf("teacher_salary_teachers/" + linked);
    QCOMPARE(after.value("name").toString(), QStringLiteral("اسم جديد"));
    QCOMPARE(after.value("teacherUid"), before.value("teacherUid"));
    QCOMPARE(after.value("syncedFromUsers"), QJsonValue(true));
    QCOMPARE(after.value("createdAt"), before.value("createdAt"));
    // The owner B cannot change or delete the owner A's record: it is not found for it.
    const HttpReply foreign = saveTeacher(user("ownerB"), {}, linked, "سرقة", world().schoolB);
    // Owner B is told that the record does not exist, not that it is forbidden, so the answer does
    // not reveal another owner's record.
    QCOMPARE(code(foreign), QStringLiteral("P0002"));
    const HttpReply foreignDelete = rpcAs(user("ownerB"), "sefta_salary_teacher_delete_v1", {{"p_investor_key", ""}, {"p_record_id", linked}});
    QVERIFY(ok(foreignDelete));
    // The delete is accepted but reports false, since owner B's ledger holds no such record. The
    // status alone would not show that nothing was removed, hence this comparison and the one
    // below.
    QCOMPARE(foreignDelete.body.trimmed(), QByteArray("false"));
    QVERIFY(AccessHarness::exists("teacher_salary_teachers/" + linked));
    // Its owner deletes it.
    const HttpReply deleted = rpcAs(owner, "sefta_salary_teacher_delete_v1", {{"p_investor_key", ""}, {"p_record_id", linked}});
    QCOMPARE(deleted.body.trimmed(), QByteArray("true"));
    QVERIFY(!AccessHarness::exists("teacher_salary_teachers/" + linked));
}

// An empty storedName marks a refusal; any other text is the exact name the record must get. Each
// refused row breaks one condition, so a failure points to the rule concerned.
void TestOwnerLedgerRules::syncTakesTheAccountFromTheServer_data()
{
    QTest::addColumn<QJsonObject>("account");  // the teacher account's profile
    QTest::addColumn<QString>("school");       // "A" or "B"
    QTest::addColumn<QString>("storedName");   // empty: refused
    // The owner's school comes second in the longer list, so a check that looked only at the first
    // school of the account would fail the two-schools row.
    const QJsonArray a{world().schoolA}, ab{world().schoolB, world().schoolA};
    QJsonObject archived = teacherAccount(a, "مؤرشف");
    archived.insert("archivedSchoolIds", QJsonArray{world().schoolA});
    QJsonObject inactive = teacherAccount(a, "معطل");
    inactive.insert("isActive", false);
    // This account has a schoolId but no schoolIds list. The sync goes by the list alone and
    // refuses it.
    QJsonObject onlySchoolId{{"role", "teacher"}, {"schoolId", world().schoolA}, {"fullName", "بمدرسة واحدة"}};
    QJsonObject nameless{{"role", "teacher"}, {"schoolIds", a}};
    QJsonObject byName{{"role", "teacher"}, {"schoolIds", a}, {"name", "باسمه"}};
    QJsonObject manager{{"role", "manager"}, {"schoolIds", a}, {"fullName", "مدير"}};
    // The blanks around the name are removed before it is stored.
    QTest::newRow("a teacher of the owner's school") << teacherAccount(a, " علي حسين ") << "A" << "علي حسين";
    QTest::newRow("a teacher of two schools, the owner's one") << teacherAccount(ab, "مدرسان") << "A" << "مدرسان";
    QTest::newRow("without a full name: the name") << byName << "A" << "باسمه";
    // An account with neither fullName nor name still syncs and gets this fixed text as its name.
    QTest::newRow("without any name") << nameless << "A" << "مدرس بدون اسم";
    // The teacher does work at school B, but the school is not one of owner A's, so the refusal
    // comes from the owner's side.
    QTest::newRow("another owner's school") << teacherAccount(ab, "بعيد") << "B" << "";
    QTest::newRow("archived at the school") << archived << "A" << "";
    QTest::newRow("disabled account") << inactive << "A" << "";
    QTest::newRow("school only in schoolId") << onlySchoolId << "A" << "";
    QTest::newRow("not a teacher") << manager << "A" << "";
}

void TestOwnerLedgerRules::syncTakesTheAccountFromTheServer()
{
    QFETCH(QJsonObject, account);
    QFETCH(QString, school);
    QFETCH(QString, storedName);
    // A fresh account for each row keeps the search by teacherUid below from finding a record made
    // by another row.
    const HarnessUser teacher = AccessHarness::makeUser(account);
    const QString schoolId = school == QLatin1String("A") ? world().schoolA : world().schoolB;
    const HttpReply r = syncTeacher(user("ownerA"), {}, teacher.uid, schoolId);
    QVERIFY2(ok(r) == !storedName.isEmpty(), r.body.constData());
    if (storedName.isEmpty()) {
        // A refusal must also leave nothing behind, so the collection is searched for this
        // account's uid.
        QVERIFY(idsWhere("teacher_salary_teachers", {{"teacherUid", teacher.uid}}).isEmpty());
        return;
    }
    const QJsonObject record = AccessHarness::dataOf("teacher_salary_teachers/" + answerText(r));
    QCOMPARE(record.value("name").toString(), storedName);
    QCOMPARE(record.value("teacherUid").toString(), teacher.uid);
    // The record carries the account's uid under two names, teacherUid and userUid, and both must
    // be filled.
    QCOMPARE(record.value("userUid").toString(), teacher.uid);
    QCOMPARE(record.value("schoolId").toString(), schoolId);
    QCOMPARE(record.value("syncedFromUsers"), QJsonValue(true));
    QCOMPARE(record.value("investorKey").toString(), ownerKey());
    // A second run on the matched record keeps its id.
    const HttpReply again = syncTeacher(user("ownerA"), answerText(r), teacher.uid, schoolId);
    // Passing the id of the first run makes the second one an update; a new id here would mean a
    // duplicate record for the same teacher.
    QCOMPARE(answerText(again), answerText(r));
}

// The rule under test is one payment for each teacher and month. The steps build on one another:
// the payment made for month 3 is edited, outlives its teacher record, moves to month 4 and is
// deleted at the end.
void TestOwnerLedgerRules::paymentsOnePerTeacherAndMonth()
{
    const HarnessUser &owner = user("ownerA");
    const QString teacher = answerText(saveTeacher(owner, {}, {}, "مدرس الرواتب", world().schoolA));
    const QString other = answerText(saveTeacher(owner, {}, {}, "مدرس آخر", world().schoolA));
    // The half shows that amounts are not rounded to whole numbers, and it is exact in binary, so
    // the stored value can be compared directly.
    const HttpReply first = savePayment(owner, {}, teacher, 3, 900000.5);
    QVERIFY2(ok(first), first.body.constData());
    const QString paymentId = answerText(first);
    const QJsonObject stored = AccessHarness::dataOf("teacher_salary_payments/" + paymentId);
    // Neither the name nor the school was sent with the payment; the server copied both from the
    // teacher record.
    QCOMPARE(stored.value("teacherName").toString(), QStringLiteral("مدرس الرواتب"));
    QCOMPARE(stored.value("schoolId").toString(), world().schoolA);
    QCOMPARE(stored.value("month").toInt(), 3);
    QCOMPARE(stored.value("amount").toDouble(), 900000.5);
    // The same month again: refused with the editor's words; editing the payment itself in its month saves.
    const HttpReply twice = savePayment(owner, {}, teacher, 3, 100);
    // 23505 is PostgreSQL's code for a unique violation. The amount differs from the first call,
    // so only teacher and month count as the duplicate.
    QCOMPARE(code(twice), QStringLiteral("23505"));
    QCOMPARE(message(twice), QStringLiteral("يوجد راتب مسجل لهذا المدرس في الشهر 3. عدّل الدفعة الموجودة."));
    // With its own id given, the payment does not count as a duplicate of itself.
    QVERIFY(ok(savePayment(owner, paymentId, teacher, 3, 950000)));
    // Month 3 is taken for the first teacher only; another teacher may still be paid for it.
    QVERIFY(ok(savePayment(owner, {}, other, 3, 100)));
    // Month and amount checks.
    const std::pair<int, double> refused[] = {{0, 10.0}, {13, 10.0}, {4, 0.0}, {4, -5.0}};
    for (const auto &[month, amount] : refused)
        QCOMPARE(code(savePayment(owner, {}, teacher, month, amount)), QStringLiteral("22023"));
    // The teacher record goes: its payment stays, and an edit keeps its stored teacher.
    QVERIFY(ok(rpcAs(owner, "sefta_salary_teacher_delete_v1", {{"p_investor_key", ""}, {"p_record_id", teacher}})));
    QVERIFY(AccessHarness::exists("teacher_salary_payments/" + paymentId));
    // The edit moves the payment from month 3 to month 4 although its teacher record is gone. It
    // works because the payment holds its own copy of the teacher's name, checked on the next
    // line.
    QVERIFY(ok(savePayment(owner, paymentId, teacher, 4, 1000)));
    QCOMPARE(AccessHarness::dataOf("teacher_salary_payments/" + paymentId).value("teacherName").toString(), QStringLiteral("مدرس الرواتب"));
    // A new payment for the gone teacher, or another owner's payment, is refused.
    QCOMPARE(code(savePayment(owner, {}, teacher, 5, 1000)), QStringLiteral("P0002"));
    // The blank key makes the server look in owner B's ledger, where this payment id does not
    // exist.
    const HttpReply foreign = rpcAs(user("ownerB"), "sefta_salary_payment_save_v1",
                                    {{"p_investor_key", ""}, {"p_payment_id", paymentId}, {"p_teacher_id", other}, {"p_month", 6}, {"p_amount", 1.0}});
    QCOMPARE(code(foreign), QStringLiteral("P0002"));
    // Deleting: the owner only.
    const HttpReply foreignDelete = rpcAs(user("ownerB"), "sefta_salary_payment_delete_v1", {{"p_investor_key", ""}, {"p_payment_id", paymentId}});
    QCOMPARE(foreignDelete.body.trimmed(), QByteArray("false"));
    QVERIFY(ok(rpcAs(owner, "sefta_salary_payment_delete_v1", {{"p_investor_key", ""}, {"p_payment_id", paymentId}})));
    QVERIFY(!AccessHarness::exists("teacher_salary_payments/" + paymentId));
}

// The notice goes from an owner to a teacher account, chosen by uid, and also links the ledger
// record to that account. The refusals run first, so the check that nothing was written holds
// before the first real notice is sent.
void TestOwnerLedgerRules::pickupNoticeReachesTheTeacherOnly()
{
    const HarnessUser &owner = user("ownerA");
    // Saved by hand and therefore without teacherUid; that makes the link checked after sending
    // the work of the notice procedure.
    const QString record = answerText(saveTeacher(owner, {}, {}, "أحمد علي", world().schoolA));
    // The blank key lets each caller act under its own identity, so the manager below is refused
    // for its role rather than for naming a foreign key.
    auto notice = [&](const HarnessUser &who, const QString &recordId, const QString &account) {
        return rpcAs(who, "sefta_salary_pickup_notice_v1", {{"p_investor_key", ""}, {"p_record_id", recordId}, {"p_user_id", account}});
    };
    // A teacher of another owner's school, a student, an unknown id: refused, nothing written.
    QCOMPARE(code(notice(owner, record, user("teacherB").uid)), QStringLiteral("42501"));
    QCOMPARE(code(notice(owner, record, user("studentA").uid)), QStringLiteral("42501"));
    QCOMPARE(code(notice(owner, record, QStringLiteral("nobody"))), QStringLiteral("42501"));
    QCOMPARE(code(notice(user("managerA"), record, user("teacherA").uid)), QStringLiteral("42501"));
    // Must stay above the successful call, which writes a notification with exactly this type and
    // name.
    QVERIFY(idsWhere("notifications", {{"type", "salaryPickupNotice"}, {"teacherName", "أحمد علي"}}).isEmpty());

    const HttpReply sent = notice(owner, record, user("teacherA").uid);
    QVERIFY2(ok(sent), sent.body.constData());
    const QJsonObject answer = sent.object();
    // The answer repeats what was sent: recipient, title, text and event id. The event id then
    // serves to find the stored notification.
    QCOMPARE(answer.value("userUid").toString(), user("teacherA").uid);
    QCOMPARE(answer.value("title").toString(), QStringLiteral("إشعار استلام الراتب"));
    QCOMPARE(answer.value("message").toString(),
             QStringLiteral("مرحباً أستاذ أحمد علي، نتمنى لك يوماً طيباً. يرجى التفضل بمراجعة قسم الحسابات لاستلام راتبك. مع خالص التقدير من إدارة سفتا الأهلية."));
    QVERIFY(answer.value("eventId").toString().startsWith("salaryPickup_"));
    // The record is linked to the account; the teacher reads the notice, the owner's other staff do not.
    QCOMPARE(AccessHarness::dataOf("teacher_salary_teachers/" + record).value("teacherUid").toString(), user("teacherA").uid);
    const QStringList ids = idsWhere("notifications", {{"eventId", answer.value("eventId").toString()}});
    // A failed QCOMPARE leaves the test function at once, so ids.first() below is never reached
    // with an empty list.
    QCOMPARE(ids.size(), 1);
    const QJsonObject stored = AccessHarness::dataOf("notifications/" + ids.first());
    QCOMPARE(stored.value("type").toString(), QStringLiteral("salaryPickupNotice"));
    QCOMPARE(stored.value("teacherUid").toString(), user("teacherA").uid);
    QCOMPARE(stored.value("schoolId").toString(), world().schoolA);
    QCOMPARE(stored.value("isRead"), QJsonValue(false));
    QCOMPARE(AccessHarness::select(user("teacherA"), "notifications", ids.first()), Outcome::Allowed);
    // The manager belongs to the same school as the teacher, so this shows that the notice is
    // personal and not visible by school.
    QVERIFY(AccessHarness::select(user("managerA"), "notifications", ids.first()) != Outcome::Allowed);
    // Pressing again sends another notice with another event id.
    const HttpReply again = notice(owner, record, user("teacherA").uid);
    QVERIFY(again.object().value("eventId") != answer.value("eventId"));
}

// Follows one person and one entry through checks, notices, deletion and archiving. The order
// matters: the entry must be added before the person is archived, since an archived person takes
// none.
void TestOwnerLedgerRules::registryEntriesAndDeletions()
{
    const HarnessUser &owner = user("ownerA");
    // The blanks around the name are removed by the server, as the next comparison shows.
    const QString person = answerText(addPerson(owner, {}, "  خالد  "));
    QCOMPARE(AccessHarness::dataOf("investor_payment_people/" + person).value("name").toString(), QStringLiteral("خالد"));
    QCOMPARE(code(addPerson(owner, {}, "   ")), QStringLiteral("22023"));

    // Values are checked.
    QCOMPARE(code(addEntry(owner, person, "gift", 10, "x")), QStringLiteral("22023"));
    // Zero is refused as well as an unknown type, so an entry must have a positive amount; the
    // direction is given by the type and not by a sign.
    QCOMPARE(code(addEntry(owner, person, "received", 0, "x")), QStringLiteral("22023"));
    QCOMPARE(code(addEntry(owner, person, "received", 10, "  ")), QStringLiteral("22023"));
    QCOMPARE(code(addEntry(owner, person, "received", 10, "x", "2019-06-01T09:00:00Z")), QStringLiteral("22023"));
    QCOMPARE(code(addEntry(owner, person, "received", 10, "x", "غداً")), QStringLiteral("22023"));
    QCOMPARE(code(addEntry(user("ownerB"), person, "received", 10, "x")), QStringLiteral("42501"));

    const HttpReply added = addEntry(owner, person, "received", 1500.4, " قرطاسية ");
    QVERIFY2(ok(added), added.body.constData());
    // Unlike the teacher save, which answers with a bare id, this procedure answers with an object
    // that holds the entry id and the notices it sent.
    const QString entry = added.object().value("entryId").toString();
    const QJsonObject stored = AccessHarness::dataOf("investor_payment_entries/" + entry);
    QCOMPARE(stored.value("note").toString(), QStringLiteral("قرطاسية"));
    QCOMPARE(stored.value("personName").toString(), QStringLiteral("خالد"));
    QCOMPARE(stored.value("paymentDate").toString(), QStringLiteral("2025-03-05T09:00:00.000Z"));
    QCOMPARE(stored.value("amount").toDouble(), 1500.4);
    // The owner's active monitor is told, neither the inactive one nor another owner's monitor.
    const QJsonArray notices = added.object().value("notices").toArray();
    // Three monitors work at owner A's school, but one is inactive and one belongs to owner B, so
    // exactly one notice remains.
    QCOMPARE(notices.size(), 1);
    const QJsonObject n = notices.at(0).toObject();
    QCOMPARE(n.value("userUid").toString(), user("monitorA").uid);
    QCOMPARE(n.value("title").toString(), QStringLiteral("إضافة وارد - السجل المالي"));
    // The text shows the amount rounded to whole units with a thousands separator: 1500.4 becomes
    // 1,500, while the stored entry keeps 1500.4.
    QCOMPARE(n.value("message").toString(), QStringLiteral("وارد بقيمة 1,500 د.ع للشخص خالد. البيان: قرطاسية"));
    // The person's id closes the event id, so a notice can be traced back to the person it
    // concerns.
    QVERIFY(n.value("eventId").toString().startsWith("investorLedger_") && n.value("eventId").toString().endsWith("_" + person));
    const QStringList noticeIds = idsWhere("notifications", {{"eventId", n.value("eventId").toString()}});
    QCOMPARE(noticeIds.size(), 1);
    QCOMPARE(AccessHarness::dataOf("notifications/" + noticeIds.first()).value("monitorUid").toString(), user("monitorA").uid);
    QCOMPARE(AccessHarness::select(user("monitorA"), "notifications", noticeIds.first()), Outcome::Allowed);
    // Searched by person and recipient in the stored notifications, because the list in the answer
    // would not show a notice written without being reported.
    QVERIFY(idsWhere("notifications", {{"personId", person}, {"userUid", user("quietMonitorA").uid}}).isEmpty());
    QVERIFY(idsWhere("notifications", {{"personId", person}, {"userUid", user("otherMonitor").uid}}).isEmpty());

    // Deleting writes the audit record under the entry's id; the entry stays as it was.
    QCOMPARE(code(rpcAs(user("ownerB"), "sefta_payment_entry_delete_v1", {{"p_investor_key", ""}, {"p_entry_id", entry}})), QStringLiteral("P0002"));
    const HttpReply deleted = rpcAs(owner, "sefta_payment_entry_delete_v1", {{"p_investor_key", ""}, {"p_entry_id", entry}});
    QVERIFY2(ok(deleted), deleted.body.constData());
    QCOMPARE(deleted.object().value("personId").toString(), person);
    // The audit record uses the entry's own id, so the two are found through one key. It copies
    // type, amount and note.
    const QJsonObject audit = AccessHarness::dataOf("investor_payment_entry_deletions/" + entry);
    QCOMPARE(audit.value("deletedEntryId").toString(), entry);
    QCOMPARE(audit.value("entryType").toString(), QStringLiteral("received"));
    QCOMPARE(audit.value("amount").toDouble(), 1500.4);
    QCOMPARE(audit.value("note").toString(), QStringLiteral("قرطاسية"));
    // The whole document is compared with the copy taken after adding, so even a small mark left
    // on the entry by the deletion would fail.
    QCOMPARE(AccessHarness::dataOf("investor_payment_entries/" + entry), stored);
    QCOMPARE(deleted.object().value("notices").toArray().at(0).toObject().value("title").toString(), QStringLiteral("حذف وارد - السجل المالي"));

    // Archiving and restoring; an archived person takes no entry.
    QCOMPARE(code(rpcAs(user("ownerB"), "sefta_payment_person_set_active_v1", {{"p_investor_key", ""}, {"p_person_id", person}, {"p_active", false}})),
             QStringLiteral("P0002"));
    QVERIFY(ok(rpcAs(owner, "sefta_payment_person_set_active_v1", {{"p_investor_key", ""}, {"p_person_id", person}, {"p_active", false}})));
    // Read again after the change; the JSON object is a copy and does not follow the stored
    // document.
    QJsonObject p = AccessHarness::dataOf("investor_payment_people/" + person);
    QCOMPARE(p.value("isActive"), QJsonValue(false));
    QVERIFY(p.value("archivedAt").isString());
    // The values are valid apart from the archived person, so this 22023 comes from the person's
    // state.
    QCOMPARE(code(addEntry(owner, person, "expense", 10, "x")), QStringLiteral("22023"));
    QVERIFY(ok(rpcAs(owner, "sefta_payment_person_set_active_v1", {{"p_investor_key", ""}, {"p_person_id", person}, {"p_active", true}})));
    p = AccessHarness::dataOf("investor_payment_people/" + person);
    QCOMPARE(p.value("isActive"), QJsonValue(true));
    // isNull() is true for a JSON null but not for a missing field, so restoring must keep
    // archivedAt and set it to null.
    QVERIFY(p.value("archivedAt").isNull());
}

// The owner and the administrator are included on purpose: they may write through the procedures
// but, like the rest, not straight into the collections.
void TestOwnerLedgerRules::nobodyWritesDirectly_data()
{
    QTest::addColumn<QString>("who");
    QTest::newRow("the owner") << "ownerA";
    QTest::newRow("administrator") << "admin";
    QTest::newRow("founder") << "founderA";
    QTest::newRow("monitor") << "monitorA";
    QTest::newRow("teacher") << "teacherA";
}

// For each collection the caller first tries to insert a new document, then to change and remove
// one that the harness has stored.
void TestOwnerLedgerRules::nobodyWritesDirectly()
{
    QFETCH(QString, who);
    // The data names owner A's key, so for the owner the refusal cannot be explained by a foreign
    // ledger.
    const QJsonObject data{{"investorKey", ownerKey()}, {"name", "مباشر"}, {"personId", "p"}, {"amount", 5}};
    for (const QString collection : {"teacher_salary_teachers", "teacher_salary_payments", "investor_payment_people",
                                     "investor_payment_entries", "investor_payment_entry_deletions"}) {
        // Role and collection are both part of the id, so the existence check is not disturbed by
        // documents seeded for other rows.
        const QString docId = id("direct-" + who + "-" + collection);
        QVERIFY2(AccessHarness::insert(user(who), collection, docId, data) != Outcome::Allowed, qPrintable(collection));
        QVERIFY(!AccessHarness::exists(collection + "/" + docId));
        AccessHarness::seed(collection, docId, data);
        QJsonObject changed = data;
        changed.insert("amount", 1);
        QVERIFY(AccessHarness::update(user(who), collection, docId, changed) != Outcome::Allowed);
        QVERIFY(AccessHarness::remove(user(who), collection, docId) != Outcome::Allowed);
        // Comparing the whole document covers both attempts at once: an update would have changed
        // the amount from 5 to 1, and a removal would have left nothing to compare.
        QCOMPARE(AccessHarness::dataOf(collection + "/" + docId), data);
    }
}

// The founder, the monitor and the manager all belong to owner A's school and still see nothing;
// reading follows the owner's key and not the school.
void TestOwnerLedgerRules::reads_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<bool>("visible");
    QTest::newRow("the owner") << "ownerA" << true;
    QTest::newRow("administrator") << "admin" << true;
    QTest::newRow("founder") << "founderA" << false;
    QTest::newRow("monitor") << "monitorA" << false;
    QTest::newRow("manager") << "managerA" << false;
    QTest::newRow("teacher") << "teacherA" << false;
    QTest::newRow("student") << "studentA" << false;
    QTest::newRow("another owner") << "ownerB" << false;
    QTest::newRow("inactive owner") << "inactiveOwnerA" << false;
    QTest::newRow("signed out") << "anonymous" << false;
}

void TestOwnerLedgerRules::reads()
{
    QFETCH(QString, who);
    QFETCH(bool, visible);
    const HarnessUser caller = who == QLatin1String("anonymous") ? AccessHarness::anonymous() : user(who);
    for (const QString collection : {"teacher_salary_teachers", "teacher_salary_payments", "investor_payment_people",
                                     "investor_payment_entries", "investor_payment_entry_deletions"}) {
        // The id is the same for every role, so each row seeds the same documents again before it
        // reads them.
        const QString docId = id("read-" + collection);
        AccessHarness::seed(collection, docId, {{"investorKey", ownerKey()}, {"name", "مقروء"}});
        // Any outcome other than Allowed counts as not visible; how the server turns the reader
        // away is left open here.
        QVERIFY2((AccessHarness::select(caller, collection, docId) == Outcome::Allowed) == visible, qPrintable(collection));
    }
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestOwnerLedgerRules)
#include "test_owner_ledger_rules.moc"
