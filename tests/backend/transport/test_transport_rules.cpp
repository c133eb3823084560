// The server side of school transport as real users of every role in three schools against the local backend:
// who reads the transport collections, that nobody writes them directly, and what the procedures accept and refuse
// (a contractor acting for another contractor or school, a driver acting as another driver, a student reading
// another student's line, a manager of another school, a signed-out caller), and one day's trips end to end.

#include "access_harness.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace sefta::test;

namespace {

// State shared by the test slots. initTestCase fills it, and the later slots read the ids and act
// as the users stored here. What those slots change in the backend stays changed for the slots
// after them, so this holds the starting ids, not a picture of the current state.
struct World
{
    // Part of the school, contractor and student ids seeded in initTestCase, and of the usernames
    // made by username(). It must be set before any of them is built.
    QString suffix;
    // Signed-in users by the short names the tests pass around, such as "managerA", "studentA1" or
    // "driver2". "anonymous" is not a key; the slots that use it build that caller from the
    // harness.
    QHash<QString, HarnessUser> users;
    // Contractor A is linked to schoolA and schoolOff, contractor B to schoolA and schoolB.
    // Sharing school A lets a test show that a refusal comes from the contractor and not from the
    // school.
    QString schoolA, schoolB, schoolOff;
    QString contractorA, contractorB;
    // A1 and A2 get a line with driver 1 in initTestCase. A3 stays without one and serves as the
    // student off the roster. B1 belongs to school B.
    QString studentA1, studentA2, studentA3, studentB1;
    QString driver1, driver2;   // contractor A's drivers in school A
    // The username as the backend returned it, used again to try a duplicate.
    QString driver1Username;
    // Kept so that createDriverRules can search the stored documents for it.
    QString driver1Password;
};

// One object for the whole run, built on first use. The reference is not const because
// initTestCase writes through it; most other slots bind it as const.
World &world()
{
    static World w;
    return w;
}

// The name must already have been inserted: operator[] on a non-const QHash adds a default user
// for an unknown key. The reference holds until the next insertion into the hash.
const HarnessUser &user(const QString &name)
{
    return world().users[name];
}

// Posts one procedure call with the given user's own headers, so the backend judges the call by
// that user's token. The keys of params are the procedure's argument names. The reply comes back
// whatever its status, and the test decides whether it should have succeeded.
HttpReply rpcAs(const HarnessUser &who, const QString &name, const QJsonObject &params)
{
    return request("POST", Backend::shared().endpoint + "/rest/v1/rpc/" + name,
                   who.caller().headers({{"Content-Type", "application/json"}}), QJsonDocument(params).toJson(QJsonDocument::Compact));
}

// Covers the whole 2xx range, so a success without a body, such as 204, counts too.
bool ok(const HttpReply &r) { return r.status >= 200 && r.status < 300; }
// The text the backend gives with a refusal. It is empty when the body has no "message" field, so
// comparing it with an expected text also fails if the call went through.
QString message(const HttpReply &r) { return r.object().value("message").toString(); }

// Status and raw body for the failure output of QVERIFY2, for example "409 {...}", so a broken run
// shows the backend's answer.
QString failText(const HttpReply &r)
{
    return QString::number(r.status) + " " + QString::fromUtf8(r.body);
}

// One step of a driver's day. driverUser picks whose token is sent, driverId which driver the call
// claims to be. They are separate so that a test can send driver 2's token with driver 1's id and
// expect a refusal.
HttpReply trip(const QString &driverUser, const QString &driverId, const QString &action, const QJsonObject &payload = {})
{
    return rpcAs(user(driverUser), "sefta_driver_trip_action_v1", {{"p_driver_id", driverId}, {"p_action", action}, {"p_payload", payload}});
}

// Creates a driver as the user "who" on behalf of "contractor"; the two differ in the tests where
// one acts for another. The account id goes out empty, and the one in the reply is used from then
// on.
HttpReply createDriver(const QString &who, const QString &contractor, const QString &school, const QString &name,
                       const QString &username, const QString &password = "123456")
{
    // The blanks around the name and the phone are deliberate: createDriverRules expects them
    // stored trimmed, " 0770 " as "0770". A name of blanks stays blank here and must be refused.
    return rpcAs(user(who), "sefta_transport_create_driver",
                 {{"p_school_id", school}, {"p_contractor_id", contractor}, {"p_full_name", "  " + name + " "},
                  {"p_phone", " 0770 "}, {"p_vehicle_number", "12345"}, {"p_vehicle_type", "كيا"}, {"p_photo_url", ""},
                  {"p_uid", ""}, {"p_username", username}, {"p_password", password}});
}

// Turns the reply of a successful creation into a user that can sign calls. The token is obtained
// from the uid, without going through the username and password. Call it after checking the reply,
// since a refusal carries no uid.
HarnessUser driverUser(const QJsonObject &created)
{
    const QString uid = created.value("uid").toString();
    return HarnessUser{uid, Backend::shared().accessTokenFor(uid)};
}

// A login made of "dr", the tag and the cleaned suffix. The same tag gives the same name within a
// run, so each driver meant to be new needs its own tag.
QString username(const QString &tag)
{
    // Lowercasing comes before the filter, which would otherwise drop capital letters. With tag
    // "a" and a suffix "AB-12" the result is "draab12". remove() edits the lowered copy, so the
    // stored suffix keeps its form, and left(20) bounds the length.
    return "dr" + tag + world().suffix.toLower().remove(QRegularExpression("[^a-z0-9]")).left(20);
}

} // namespace

// Qt Test runs the slots in the order they are declared, and they share one backend state, so the
// order is part of the test. The read and caller checks need driver 1 and its two students in
// place, cancelDropsTheCycle needs the completed cycle of tripDay, and driverRemoval then takes
// both drivers away. Move or add a slot only after checking what it leaves behind.
class TestTransportRules : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void contractorSchools();
    void createDriverRules();
    void assignRules();
    // Qt calls a _data slot just before its test slot and after initTestCase, so the rows can be
    // built from the ids in world().
    void readRules_data();
    void readRules();
    void directWritesAreClosed_data();
    void directWritesAreClosed();
    void procedureCallers_data();
    void procedureCallers();
    void tripDay();
    // Expects session number 2 and one ride in the history, which holds only after tripDay has
    // finished exactly one cycle.
    void cancelDropsTheCycle();
    void pushRecipient();
    // Deletes drivers 1 and 2, so slots that act as them belong above this one.
    void driverRemoval();
    void transportSwitchAndLinks();
    void contractorAccounts();
};

// Schools, profiles, contractors and students are seeded through the harness, while drivers and
// lines are made through the real procedures as contractor A, which tests those on the way. If a
// check fails here, Qt Test skips the remaining slots, so no later failure is caused by a
// half-built world.
void TestTransportRules::initTestCase()
{
    World &w = world();
    // Comes first because the ids below and username() are made from it.
    w.suffix = uniqueSuffix();
    w.schoolA = "tr-school-A-" + w.suffix;
    w.schoolB = "tr-school-B-" + w.suffix;
    w.schoolOff = "tr-school-off-" + w.suffix;
    AccessHarness::seed("schools", w.schoolA, {{"name", "مدرسة النقل أ"}, {"transportEnabled", true}});
    AccessHarness::seed("schools", w.schoolB, {{"name", "مدرسة النقل ب"}, {"transportEnabled", true}});
    AccessHarness::seed("schools", w.schoolOff, {{"name", "مدرسة بلا نقل"}, {"transportEnabled", "true"}});  // text: off
    w.contractorA = "ctr-A-" + w.suffix;
    w.contractorB = "ctr-B-" + w.suffix;

    // Creates an account with the given profile and files it under the short name that user()
    // looks up.
    auto make = [&](const QString &name, const QJsonObject &profile) { w.users.insert(name, AccessHarness::makeUser(profile)); };
    const QJsonArray a{w.schoolA}, b{w.schoolB};
    make("admin", {{"role", "superAdmin"}});
    make("managerA", {{"role", "manager"}, {"schoolIds", a}});
    make("managerB", {{"role", "manager"}, {"schoolIds", b}});
    make("monitorA", {{"role", "monitor"}, {"schoolIds", a}});
    make("teacherA", {{"role", "teacher"}, {"schoolIds", a}});
    // Linked to school A and to the school without transport, but not to school B. The tests use
    // all three cases: allowed, linked but switched off, and not linked.
    make("contractorA", {{"role", "contractor"}, {"contractorId", w.contractorA}, {"fullName", "متعهد أ"},
                         {"schoolIds", QJsonArray{w.schoolA, w.schoolOff}}});
    // Belongs to school A as well, so it passes a check on the school alone and has to be stopped
    // by a check on the contractor.
    make("contractorB", {{"role", "contractor"}, {"contractorId", w.contractorB}, {"schoolIds", QJsonArray{w.schoolA, w.schoolB}}});
    // A contractor profile naming contractor A's id without being its account.
    make("fakeContractor", {{"role", "contractor"}, {"contractorId", w.contractorA}, {"schoolIds", a}});
    // The uid ties this record to contractor A's account, so the account has to be made first. It
    // is also what sets the real contractor apart from fakeContractor, whose profile carries the
    // same contractorId.
    AccessHarness::seed("transport_contractors", w.contractorA,
                        {{"contractorId", w.contractorA}, {"uid", user("contractorA").uid}, {"fullName", "متعهد أ"},
                         {"schoolId", w.schoolA}, {"schoolIds", QJsonArray{w.schoolA, w.schoolOff}}, {"isActive", true}});
    AccessHarness::seed("transport_contractors", w.contractorB,
                        {{"contractorId", w.contractorB}, {"uid", user("contractorB").uid}, {"fullName", "متعهد ب"},
                         {"schoolId", w.schoolA}, {"schoolIds", QJsonArray{w.schoolA, w.schoolB}}, {"isActive", true}});

    // Seeds the student document, then an account whose studentId points to it. The key names
    // both: "A1" gives the id "tr-st-A1-" plus the suffix and the user "studentA1". The document
    // id is returned for use in procedure calls.
    auto student = [&](const QString &key, const QString &school, const QString &name) {
        const QString id = "tr-st-" + key + "-" + w.suffix;
        AccessHarness::seed("students", id, {{"schoolId", school}, {"fullName", name}, {"gradeName", "الأول"}, {"sectionName", "أ"}});
        make("student" + key, {{"role", "student"}, {"studentId", id}, {"schoolId", school}});
        return id;
    };
    w.studentA1 = student("A1", w.schoolA, "علي");
    w.studentA2 = student("A2", w.schoolA, "زينب");
    w.studentA3 = student("A3", w.schoolA, "حسن");
    w.studentB1 = student("B1", w.schoolB, "مريم");

    // Uses a password other than the default, so that a search for it in the stored documents
    // concerns this driver.
    const HttpReply d1 = createDriver("contractorA", w.contractorA, w.schoolA, "سائق واحد", username("a"), "654321");
    QVERIFY2(ok(d1), qPrintable(failText(d1)));
    w.driver1 = d1.object().value("driverId").toString();
    w.driver1Username = d1.object().value("username").toString();
    w.driver1Password = "654321";
    // Inserted only after the reply was checked, because the uid is taken from it.
    w.users.insert("driver1", driverUser(d1.object()));
    const HttpReply d2 = createDriver("contractorA", w.contractorA, w.schoolA, "سائق اثنان", username("b"));
    QVERIFY2(ok(d2), qPrintable(failText(d2)));
    w.driver2 = d2.object().value("driverId").toString();
    w.users.insert("driver2", driverUser(d2.object()));

    // Gives driver 1 a roster of two. Student A3 is left out on purpose, and driver 2 starts with
    // nobody.
    for (const QString &s : {w.studentA1, w.studentA2}) {
        const HttpReply r = rpcAs(user("contractorA"), "sefta_contractor_assign_student_v1",
                                  {{"p_school_id", w.schoolA}, {"p_contractor_id", w.contractorA}, {"p_student_id", s}, {"p_driver_id", w.driver1}});
        QVERIFY2(ok(r), qPrintable(failText(r)));
    }
}

// Contractor A is linked to two schools, and the list must hold only the one where transport is
// on.
void TestTransportRules::contractorSchools()
{
    const World &w = world();
    const HttpReply r = rpcAs(user("contractorA"), "sefta_contractor_schools_v1", {{"p_contractor_id", w.contractorA}});
    QVERIFY2(ok(r), qPrintable(failText(r)));
    const QJsonArray rows = r.array();
    QCOMPARE(rows.size(), 1);  // the school whose transportEnabled is a text counts as off
    QCOMPARE(rows[0].toObject()["schoolId"].toString(), w.schoolA);
    QCOMPARE(rows[0].toObject()["schoolName"].toString(), QString("مدرسة النقل أ"));
}

// Checks what the creation in initTestCase stored, then tries one wrong thing at a time. The count
// of drivers at the end shows that the refused attempts left nothing behind.
void TestTransportRules::createDriverRules()
{
    const World &w = world();
    // The driver record, the profile and the account exist; the password is in no document.
    const QJsonObject driver = AccessHarness::dataOf("transport_drivers/" + w.driver1);
    // The name was sent with blanks around it, so this also checks the trimming.
    QCOMPARE(driver["fullName"].toString(), QString("سائق واحد"));
    QCOMPARE(driver["phone"].toString(), QString("0770"));
    QCOMPARE(driver["contractorId"].toString(), w.contractorA);
    const QJsonObject profile = AccessHarness::dataOf("users/" + user("driver1").uid);
    QCOMPARE(profile["role"].toString(), QString("driver"));
    QCOMPARE(profile["driverId"].toString(), w.driver1);
    // Searches the whole serialised document instead of one field, so the password is found under
    // whatever key it might sit.
    QVERIFY(!QJsonDocument(profile).toJson().contains(w.driver1Password.toUtf8()));
    QVERIFY(!QJsonDocument(driver).toJson().contains(w.driver1Password.toUtf8()));

    // The same username again, another contractor, a school not linked, a school without transport, a manager, a
    // forged contractor profile, a client-made account id: all refused, and nothing is created.
    QCOMPARE(createDriver("contractorA", w.contractorA, w.schoolA, "نسخة", w.driver1Username).status / 100, 4);
    // The same attempt once more, this time for the text shown to the user. Repeating it is
    // harmless, as a refused creation must not change anything.
    QCOMPARE(message(createDriver("contractorA", w.contractorA, w.schoolA, "نسخة", w.driver1Username)),
             QString("اسم المستخدم مستخدم مسبقاً"));
    // Contractor B is linked to school A, so the refusal must come from naming contractor A's id.
    QVERIFY(!ok(createDriver("contractorB", w.contractorA, w.schoolA, "س", username("c"))));
    QVERIFY(!ok(createDriver("contractorA", w.contractorA, w.schoolB, "س", username("d"))));
    // Contractor A is linked to this school, so the link does not stand in the way and the message
    // must be the one about transport being off.
    const HttpReply off = createDriver("contractorA", w.contractorA, w.schoolOff, "س", username("e"));
    QCOMPARE(message(off), QString("النقل المدرسي غير مفعّل في هذه المدرسة"));
    QCOMPARE(off.status, 409);   // the school's state refuses it: a 4xx with its message, never a server error
    QVERIFY(!ok(createDriver("managerA", w.contractorA, w.schoolA, "س", username("f"))));
    QVERIFY(!ok(createDriver("fakeContractor", w.contractorA, w.schoolA, "س", username("g"))));
    QCOMPARE(message(createDriver("contractorA", w.contractorA, w.schoolA, "   ", username("h"))), QString("اكتب اسم السائق"));
    // Built by hand because createDriver() leaves p_uid empty. Here it names the teacher's
    // existing account, which a driver must not be attached to.
    const HttpReply withUid = rpcAs(user("contractorA"), "sefta_transport_create_driver",
                                    {{"p_school_id", w.schoolA}, {"p_contractor_id", w.contractorA}, {"p_full_name", "س"},
                                     {"p_phone", ""}, {"p_vehicle_number", ""}, {"p_vehicle_type", ""}, {"p_photo_url", ""},
                                     {"p_uid", user("teacherA").uid}, {"p_username", username("i")}, {"p_password", "123456"}});
    QVERIFY(!ok(withUid));
    // Still the two drivers from initTestCase: none of the attempts above added one for contractor
    // A in school A.
    const HttpReply drivers = rpcAs(user("contractorA"), "sefta_contractor_drivers_v1", {{"p_school_id", w.schoolA}, {"p_contractor_id", w.contractorA}});
    QVERIFY2(ok(drivers), qPrintable(failText(drivers)));
    QCOMPARE(drivers.array().size(), 2);
    // Looks at the raw reply, so it covers field names as well as values.
    QVERIFY(!QString::fromUtf8(drivers.body).contains("password"));
}

// Each refusal is followed up in the stored assignment where it matters, since a refused call that
// had still changed the line would otherwise pass.
void TestTransportRules::assignRules()
{
    const World &w = world();
    // The signing user and the claimed contractor are separate arguments, so a call can carry a
    // consistent set of ids and still come from the wrong person.
    auto assign = [&](const QString &who, const QString &contractor, const QString &school, const QString &student, const QString &driver) {
        return rpcAs(user(who), "sefta_contractor_assign_student_v1",
                     {{"p_school_id", school}, {"p_contractor_id", contractor}, {"p_student_id", student}, {"p_driver_id", driver}});
    };
    // Contractor B may not take contractor A's student, nor use contractor A's driver.
    QCOMPARE(message(assign("contractorB", w.contractorB, w.schoolA, w.studentA1, w.driver1)),
             QString("السائق لا يتبع هذا المتعهد في هذه المدرسة"));
    // A student of another school, a student id with a slash, a driver of another school.
    QVERIFY(!ok(assign("contractorA", w.contractorA, w.schoolA, w.studentB1, w.driver1)));
    // The student id is also the id of the student's document in transport_assignments, so a value
    // with a slash cannot be accepted as one.
    QVERIFY(!ok(assign("contractorA", w.contractorA, w.schoolA, "x/y", w.driver1)));
    // Student, school, contractor and driver fit together here; what is wrong is that the driver
    // signs the call instead of the contractor.
    QVERIFY(!ok(assign("driver1", w.contractorA, w.schoolA, w.studentA3, w.driver1)));

    // Contractor B is linked to school A and may list its students, including those that ride with
    // someone else.
    const HttpReply school = rpcAs(user("contractorB"), "sefta_transport_school_students", {{"p_school_id", w.schoolA}, {"p_contractor_id", w.contractorB}});
    QVERIFY2(ok(school), qPrintable(failText(school)));
    // Without this flag the loop would pass on a list that lacks student A1, having compared
    // nothing.
    bool seen = false;
    for (const QJsonValue &row : school.array()) {
        if (row["studentId"].toString() != w.studentA1)
            continue;
        seen = true;
        // Contractor B learns that the student is taken, and by which contractor, so it does not
        // count the student as free.
        QCOMPARE(row["transportEnabled"].toBool(), true);
        QCOMPARE(row["assignmentContractorId"].toString(), w.contractorA);
        QCOMPARE(row["driverName"].toString(), QString());  // another contractor's driver stays unnamed
    }
    QVERIFY(seen);
    // Removing another contractor's student is refused; the line stays.
    QVERIFY(!ok(rpcAs(user("contractorB"), "sefta_transport_remove_student",
                      {{"p_school_id", w.schoolA}, {"p_contractor_id", w.contractorB}, {"p_student_id", w.studentA1}})));
    QCOMPARE(AccessHarness::dataOf("transport_assignments/" + w.studentA1)["driverId"].toString(), w.driver1);
    // An unassign with a driver that is no longer the student's is refused.
    QVERIFY(!ok(rpcAs(user("contractorA"), "sefta_contractor_unassign_student_v1",
                      {{"p_contractor_id", w.contractorA}, {"p_school_id", w.schoolA}, {"p_student_id", w.studentA1},
                       {"p_expected_driver_id", w.driver2}})));
    QCOMPARE(AccessHarness::dataOf("transport_assignments/" + w.studentA1)["transportEnabled"].toBool(), true);
}

// Each row names a user, a document as "collection/id" and the outcome expected. The three
// documents belong together: student A1's line, its driver and its contractor.
void TestTransportRules::readRules_data()
{
    const World &w = world();
    QTest::addColumn<QString>("who");
    QTest::addColumn<QString>("path");
    QTest::addColumn<Outcome>("expected");
    // An assignment is stored under the student's id, so a student has at most one line.
    const QString a1 = "transport_assignments/" + w.studentA1;
    const QString d1 = "transport_drivers/" + w.driver1;
    const QString cA = "transport_contractors/" + w.contractorA;
    QTest::newRow("student reads own line") << "studentA1" << a1 << Outcome::Allowed;
    QTest::newRow("other student") << "studentA2" << a1 << Outcome::Hidden;
    QTest::newRow("its driver") << "driver1" << a1 << Outcome::Allowed;
    QTest::newRow("other driver") << "driver2" << a1 << Outcome::Hidden;
    QTest::newRow("its contractor") << "contractorA" << a1 << Outcome::Allowed;
    QTest::newRow("other contractor") << "contractorB" << a1 << Outcome::Hidden;
    // This profile carries contractor A's id and school A, yet its uid is not the one in the
    // contractor record. Reading must depend on the record, not on what a profile says about
    // itself.
    QTest::newRow("forged contractor") << "fakeContractor" << a1 << Outcome::Hidden;
    QTest::newRow("school manager") << "managerA" << a1 << Outcome::Allowed;
    QTest::newRow("other school manager") << "managerB" << a1 << Outcome::Hidden;
    // The teacher belongs to the same school as the student, so being in the school is not enough
    // to read a line.
    QTest::newRow("teacher") << "teacherA" << a1 << Outcome::Hidden;
    QTest::newRow("signed out") << "anonymous" << a1 << Outcome::Refused;
    QTest::newRow("driver reads itself") << "driver1" << d1 << Outcome::Allowed;
    QTest::newRow("driver reads another") << "driver2" << d1 << Outcome::Hidden;
    QTest::newRow("contractor reads its driver") << "contractorA" << d1 << Outcome::Allowed;
    QTest::newRow("other contractor's driver") << "contractorB" << d1 << Outcome::Hidden;
    QTest::newRow("manager reads school driver") << "managerA" << d1 << Outcome::Allowed;
    QTest::newRow("monitor reads school driver") << "monitorA" << d1 << Outcome::Allowed;
    QTest::newRow("student reads driver") << "studentA1" << d1 << Outcome::Hidden;
    QTest::newRow("contractor reads itself") << "contractorA" << cA << Outcome::Allowed;
    QTest::newRow("contractor reads another") << "contractorB" << cA << Outcome::Hidden;
    QTest::newRow("manager reads contractor") << "managerA" << cA << Outcome::Allowed;
    QTest::newRow("other manager reads contractor") << "managerB" << cA << Outcome::Hidden;
    // Driver 1 works for this contractor and still may not read its record.
    QTest::newRow("driver reads contractor") << "driver1" << cA << Outcome::Hidden;
    QTest::newRow("admin") << "admin" << cA << Outcome::Allowed;
}

void TestTransportRules::readRules()
{
    QFETCH(QString, who);
    QFETCH(QString, path);
    QFETCH(Outcome, expected);
    // "anonymous" has no entry in the users table, so it is replaced before user() is called.
    const HarnessUser caller = who == "anonymous" ? AccessHarness::anonymous() : user(who);
    // Splits at the first slash: "transport_drivers/x1" gives the collection "transport_drivers"
    // and the id "x1".
    const int slash = path.indexOf('/');
    const Outcome got = AccessHarness::select(caller, path.left(slash), path.mid(slash + 1));
    // For a signed-out caller both answers keep the data back, so Hidden is accepted where Refused
    // was expected. The reverse is not: a signed-in user expected to see nothing must get Hidden,
    // not Refused.
    QVERIFY2(got == expected || (expected == Outcome::Refused && got == Outcome::Hidden),
             qPrintable(outcomeName(got) + " instead of " + outcomeName(expected)));
}

// Four users times six collections, 24 rows. The users are those closest to the data, some of whom
// may read these documents, which shows that reading gives no right to write.
void TestTransportRules::directWritesAreClosed_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<QString>("collection");
    for (const char *who : {"contractorA", "driver1", "studentA1", "managerA"}) {
        for (const char *collection : {"transport_assignments", "transport_drivers", "transport_contractors", "transport_locations",
                                       "transport_trip_days", "transport_student_trips"})
            QTest::newRow(qPrintable(QString("%1 %2").arg(who, collection))) << who << collection;
    }
}

// Tries an insert, an update and a delete on one collection, then compares the stored document
// with its earlier state.
void TestTransportRules::directWritesAreClosed()
{
    QFETCH(QString, who);
    QFETCH(QString, collection);
    const World &w = world();
    // Three collections already hold a document of this world. The other three use a probe id,
    // filled in just below.
    const QString id = collection == "transport_assignments" ? w.studentA1
                       : collection == "transport_drivers"   ? w.driver1
                       : collection == "transport_contractors" ? w.contractorA
                                                               : "tr-probe-" + w.suffix;
    // An update or delete aimed at a missing document would fail to touch anything for the wrong
    // reason, so the target must exist. Its fields name driver 1, contractor A and school A, which
    // are the callers' own. The first user's row seeds it and the following rows find it there.
    if (!AccessHarness::exists(collection + "/" + id))
        AccessHarness::seed(collection, id, {{"driverId", w.driver1}, {"contractorId", w.contractorA}, {"schoolId", w.schoolA}});
    const QJsonObject before = AccessHarness::dataOf(collection + "/" + id);
    // Both Hidden and Refused count as closed; the one outcome ruled out is Allowed.
    QVERIFY(AccessHarness::insert(user(who), collection, "tr-new-" + w.suffix, {{"schoolId", w.schoolA}}) != Outcome::Allowed);
    QVERIFY(AccessHarness::update(user(who), collection, id, {{"driverId", "forged"}}) != Outcome::Allowed);
    QVERIFY(AccessHarness::remove(user(who), collection, id) != Outcome::Allowed);
    // Compares the whole document, so a change to any field would show even if the calls above
    // reported a refusal.
    QCOMPARE(AccessHarness::dataOf(collection + "/" + id), before);
}

// The ids in each parameter set belong together, such as driver 1 with contractor A and school A.
// Each row then sends them as somebody who is not entitled to that procedure, 50 rows in all.
void TestTransportRules::procedureCallers_data()
{
    const World &w = world();
    QTest::addColumn<QString>("who");
    QTest::addColumn<QString>("procedure");
    QTest::addColumn<QJsonObject>("params");
    const QJsonObject schoolsA{{"p_contractor_id", w.contractorA}};
    const QJsonObject driversA{{"p_school_id", w.schoolA}, {"p_contractor_id", w.contractorA}};
    const QJsonObject roster{{"p_driver_id", w.driver1}};
    const QJsonObject info{{"p_school_id", w.schoolA}, {"p_student_id", w.studentA1}};
    const QJsonObject history{{"p_school_id", w.schoolA}, {"p_student_id", w.studentA1}, {"p_limit", 20}};
    const QJsonObject home{{"p_school_id", w.schoolA}, {"p_student_id", w.studentA1}, {"p_latitude", 33.3}, {"p_longitude", 44.4}};
    const QJsonObject location{{"p_school_id", w.schoolA}, {"p_contractor_id", w.contractorA}, {"p_driver_id", w.driver1},
                               {"p_latitude", 33.3}, {"p_longitude", 44.4}, {"p_accuracy", 5}, {"p_speed", 0}, {"p_heading", 0},
                               {"p_trip_type", "to_school"}};
    const QJsonObject followup{{"p_contractor_id", w.contractorA}, {"p_date", "2025-01-01"}};
    // fakeContractor is included because its profile does carry the contractorId that is sent.
    for (const char *who : {"contractorB", "fakeContractor", "driver1", "studentA1", "managerA", "anonymous"})
        QTest::newRow(qPrintable(QString("contractor schools as %1").arg(who))) << who << "sefta_contractor_schools_v1" << schoolsA;
    // Four callers times four procedures. Contractor B is linked to school A, so here it must be
    // refused for naming contractor A.
    for (const char *who : {"contractorB", "driver1", "managerA", "anonymous"}) {
        QTest::newRow(qPrintable(QString("drivers as %1").arg(who))) << who << "sefta_contractor_drivers_v1" << driversA;
        QTest::newRow(qPrintable(QString("school students as %1").arg(who))) << who << "sefta_transport_school_students" << driversA;
        QTest::newRow(qPrintable(QString("locations as %1").arg(who))) << who << "sefta_transport_contractor_driver_locations" << driversA;
        QTest::newRow(qPrintable(QString("follow-up as %1").arg(who))) << who << "sefta_contractor_followup_v1" << followup;
    }
    // Contractor A is among the refused: employing the driver does not let it read the driver's
    // roster or report a position in the driver's place.
    for (const char *who : {"driver2", "contractorA", "studentA1", "managerA", "anonymous"}) {
        QTest::newRow(qPrintable(QString("roster as %1").arg(who))) << who << "sefta_driver_roster_v1" << roster;
        QTest::newRow(qPrintable(QString("location as %1").arg(who))) << who << "sefta_transport_driver_location_update" << location;
    }
    // Another student of the same school, the student's own driver, its contractor and its
    // school's manager are all refused here, although the last three may read the assignment
    // document itself.
    for (const char *who : {"studentA2", "studentB1", "driver1", "contractorA", "managerA", "anonymous"}) {
        QTest::newRow(qPrintable(QString("info as %1").arg(who))) << who << "sefta_transport_student_info" << info;
        QTest::newRow(qPrintable(QString("history as %1").arg(who))) << who << "sefta_transport_student_trip_history" << history;
        QTest::newRow(qPrintable(QString("home as %1").arg(who))) << who << "sefta_transport_set_student_home" << home;
    }
}

void TestTransportRules::procedureCallers()
{
    QFETCH(QString, who);
    QFETCH(QString, procedure);
    QFETCH(QJsonObject, params);
    const HarnessUser caller = who == "anonymous" ? AccessHarness::anonymous() : user(who);
    const HttpReply r = rpcAs(caller, procedure, params);
    QVERIFY2(!ok(r), qPrintable(failText(r)));
    // The refusal must be a plain client error. A 5xx fails the row, since a procedure that breaks
    // has not checked the caller, and so does a 409, which speaks of the state and not of who is
    // asking.
    QVERIFY2(r.status == 400 || r.status == 401 || r.status == 403 || r.status == 404, qPrintable(failText(r)));
}

// Follows one full cycle: start_outbound, arrived, boarded or absent, arrive_school, start_return,
// delivered_home, end_return. The backend keeps the state between calls, so the steps cannot be
// reordered. Before most steps a premature or wrong one is tried and must fail without spoiling
// the step that follows. Student A1 rides and A2 is absent, which takes both paths through the
// day.
void TestTransportRules::tripDay()
{
    const World &w = world();
    const HttpReply roster = rpcAs(user("driver1"), "sefta_driver_roster_v1", {{"p_driver_id", w.driver1}});
    QVERIFY2(ok(roster), qPrintable(failText(roster)));
    // Students A1 and A2, as assigned in initTestCase.
    QCOMPARE(roster.array().size(), 2);
    QCOMPARE(roster.array()[0].toObject()["schoolName"].toString(), QString("مدرسة النقل أ"));

    // Driver 2 has no students: it cannot start; nor may it act as driver 1.
    QVERIFY(!ok(trip("driver2", w.driver2, "start_outbound")));
    // Driver 2's token with driver 1's id: the id alone must not be enough.
    QVERIFY(!ok(trip("driver2", w.driver1, "start_outbound")));
    // No position outside a trip.
    const QJsonObject position{{"p_school_id", w.schoolA}, {"p_contractor_id", w.contractorA}, {"p_driver_id", w.driver1},
                               {"p_latitude", 33.31}, {"p_longitude", 44.36}, {"p_accuracy", 4.5}, {"p_speed", 3}, {"p_heading", 90},
                               {"p_trip_type", "to_school"}};
    // The same position is accepted a few lines below, once the trip has started, so the missing
    // trip is the reason for this refusal.
    QVERIFY(!ok(rpcAs(user("driver1"), "sefta_transport_driver_location_update", position)));

    HttpReply r = trip("driver1", w.driver1, "start_outbound");
    QVERIFY2(ok(r), qPrintable(failText(r)));
    // The first cycle of the day. cancelDropsTheCycle later counts on the next one being number 2.
    QCOMPARE(r.object()["sessionNo"].toInt(), 1);
    QCOMPARE(r.object()["outboundStarted"].toBool(), true);
    r = rpcAs(user("driver1"), "sefta_transport_driver_location_update", position);
    QVERIFY2(ok(r), qPrintable(failText(r)));
    QJsonObject bad = position;
    // Latitudes run from -90 to 90. The rest is a copy of the accepted position, so this value
    // alone causes the refusal.
    bad["p_latitude"] = 123.0;
    QVERIFY(!ok(rpcAs(user("driver1"), "sefta_transport_driver_location_update", bad)));

    // The student sees the live bus while the trip runs; a student without a line sees no driver.
    r = rpcAs(user("studentA1"), "sefta_transport_student_info", {{"p_school_id", w.schoolA}, {"p_student_id", w.studentA1}});
    QVERIFY2(ok(r), qPrintable(failText(r)));
    QCOMPARE(r.object()["registered"].toBool(), true);
    QCOMPARE(r.object()["driverName"].toString(), QString("سائق واحد"));
    QCOMPARE(r.object()["driverLocationActive"].toBool(), true);
    // The latitude sent by the driver above, now read back by the student.
    QCOMPARE(r.object()["driverLatitude"].toDouble(), 33.31);
    r = rpcAs(user("studentA3"), "sefta_transport_student_info", {{"p_school_id", w.schoolA}, {"p_student_id", w.studentA3}});
    QVERIFY2(ok(r), qPrintable(failText(r)));
    QCOMPARE(r.object()["registered"].toBool(), false);
    // For a student without a line the key itself must be missing, which is stricter than an empty
    // value.
    QVERIFY(!r.object().contains("driverLatitude"));
    r = rpcAs(user("studentA1"), "sefta_transport_student_trip_status", {{"p_school_id", w.schoolA}, {"p_student_id", w.studentA1}});
    QCOMPARE(r.object()["phase"].toString(), QString("outbound_active"));

    // The contractor sees the position; contractor B (same school) sees none of A's drivers.
    r = rpcAs(user("contractorA"), "sefta_transport_contractor_driver_locations", {{"p_school_id", w.schoolA}, {"p_contractor_id", w.contractorA}});
    QVERIFY2(ok(r), qPrintable(failText(r)));
    // Contractor A has two drivers here, but driver 2 has sent no position, so one row is
    // expected.
    QCOMPARE(r.array().size(), 1);
    QCOMPARE(r.array()[0].toObject()["isActive"].toBool(), true);
    r = rpcAs(user("contractorB"), "sefta_transport_contractor_driver_locations", {{"p_school_id", w.schoolA}, {"p_contractor_id", w.contractorB}});
    QCOMPARE(r.array().size(), 0);

    // Boarding before arriving, a student not on the roster, arriving at school with a student waiting.
    QCOMPARE(message(trip("driver1", w.driver1, "outbound_event", {{"studentId", w.studentA1}, {"event", "boarded"}})),
             QString("mark driver arrival first"));
    // Student A3 goes to the same school but has no line with driver 1.
    QVERIFY(!ok(trip("driver1", w.driver1, "outbound_event", {{"studentId", w.studentA3}, {"event", "arrived"}})));
    // The arrival has to be recorded first; the same "boarded" event that was refused above then
    // goes through.
    QVERIFY(ok(trip("driver1", w.driver1, "outbound_event", {{"studentId", w.studentA1}, {"event", "arrived"}})));
    QVERIFY(ok(trip("driver1", w.driver1, "outbound_event", {{"studentId", w.studentA1}, {"event", "boarded"}})));
    // Student A1 has boarded, but A2 is still undecided, and that alone holds up the arrival at
    // school.
    QCOMPARE(message(trip("driver1", w.driver1, "arrive_school")),
             QString("حدد كل طالب: ركب أو غائب، وبعدها أكد الوصول إلى المدرسة."));
    // An absence needs no arrival before it. With it both students are settled, so the next
    // arrive_school succeeds.
    QVERIFY(ok(trip("driver1", w.driver1, "outbound_event", {{"studentId", w.studentA2}, {"event", "absent"}})));
    r = trip("driver1", w.driver1, "arrive_school");
    QVERIFY2(ok(r), qPrintable(failText(r)));
    QCOMPARE(r.object()["outboundEnded"].toBool(), true);
    r = rpcAs(user("studentA1"), "sefta_transport_student_info", {{"p_school_id", w.schoolA}, {"p_student_id", w.studentA1}});
    QCOMPARE(r.object()["driverLocationActive"].toBool(), false);  // arrival ends the sharing
    // isNull() is false for a missing key, so the field must be present and null. A student with a
    // line keeps the field after the sharing ends, unlike the unregistered student above.
    QVERIFY(r.object()["driverLatitude"].isNull());

    // The return: the absent student cannot be named, nor delivered; ending needs every rider delivered.
    QVERIFY(!ok(trip("driver1", w.driver1, "start_return", {{"notBoardedIds", QJsonArray{w.studentA2}}})));
    // An empty list means that all who boarded in the morning ride home, here student A1.
    r = trip("driver1", w.driver1, "start_return", {{"notBoardedIds", QJsonArray{}}});
    QVERIFY2(ok(r), qPrintable(failText(r)));
    // Student A2 was absent in the morning and so is not a rider on the return.
    QVERIFY(!ok(trip("driver1", w.driver1, "delivered_home", {{"studentId", w.studentA2}})));
    // Student A1 is still on board, so the trip cannot end until the delivery below is recorded.
    QCOMPARE(message(trip("driver1", w.driver1, "end_return")), QString("باقي طلاب راكبين. سجل نزولهم أولًا ثم أنهِ الرحلة."));
    QVERIFY(ok(trip("driver1", w.driver1, "delivered_home", {{"studentId", w.studentA1}})));
    r = trip("driver1", w.driver1, "end_return");
    QVERIFY2(ok(r), qPrintable(failText(r)));
    QCOMPARE(r.object()["returnEnded"].toBool(), true);
    // The state of each direction is an object with student ids as keys, so the absence from the
    // morning is still there after the return has ended.
    QCOMPARE(r.object()["outbound"].toObject()[w.studentA2].toString(), QString("absent"));
    QCOMPARE(r.object()["return"].toObject()[w.studentA1].toString(), QString("delivered"));

    // The student's history holds the ride with its times; the absent student's shows the absence.
    r = rpcAs(user("studentA1"), "sefta_transport_student_trip_history",
              {{"p_school_id", w.schoolA}, {"p_student_id", w.studentA1}, {"p_limit", 20}});
    QVERIFY2(ok(r), qPrintable(failText(r)));
    // Both directions of one cycle make a single ride.
    QCOMPARE(r.array().size(), 1);
    const QJsonObject ride = r.array()[0].toObject();
    QCOMPARE(ride["outboundState"].toString(), QString("boarded"));
    QCOMPARE(ride["returnState"].toString(), QString("delivered"));
    // Checks that each moment of the ride was recorded. The key doubles as the failure text, so a
    // missing time is named.
    for (const char *key : {"outboundArrivedAt", "schoolArrivedAt", "returnStartedAt", "deliveredHomeAt"})
        QVERIFY2(!ride[key].toString().isEmpty(), key);
    r = rpcAs(user("studentA2"), "sefta_transport_student_trip_history",
              {{"p_school_id", w.schoolA}, {"p_student_id", w.studentA2}, {"p_limit", 20}});
    QCOMPARE(r.array()[0].toObject()["outboundState"].toString(), QString("absent"));

    // The contractor's follow-up of the day lists both rides; contractor B's lists none of them.
    const QString today = r.array()[0].toObject()["date"].toString();
    // The date comes from the history row above and not from this machine's clock, so a different
    // time zone or a run around midnight does not make the two disagree.
    r = rpcAs(user("contractorA"), "sefta_contractor_followup_v1", {{"p_contractor_id", w.contractorA}, {"p_date", today}});
    QVERIFY2(ok(r), qPrintable(failText(r)));
    // One row for A1, who rode, and one for A2, who was absent: an absence is listed as well.
    QCOMPARE(r.array().size(), 2);
    r = rpcAs(user("contractorB"), "sefta_contractor_followup_v1", {{"p_contractor_id", w.contractorB}, {"p_date", today}});
    QCOMPARE(r.array().size(), 0);
}

// Starts a second cycle on the same day, cancels it, and checks that the finished first cycle is
// what remains.
void TestTransportRules::cancelDropsTheCycle()
{
    const World &w = world();
    HttpReply r = trip("driver1", w.driver1, "start_outbound");
    QVERIFY2(ok(r), qPrintable(failText(r)));
    // tripDay completed number 1, so a new start on the same day continues the count.
    QCOMPARE(r.object()["sessionNo"].toInt(), 2);
    // Records something in the second cycle, so that the cancel has a ride to discard.
    QVERIFY(ok(trip("driver1", w.driver1, "outbound_event", {{"studentId", w.studentA1}, {"event", "arrived"}})));
    r = trip("driver1", w.driver1, "cancel");
    QVERIFY2(ok(r), qPrintable(failText(r)));
    // The reply describes the cycle that is current after the cancel, not the one just dropped.
    QCOMPARE(r.object()["sessionNo"].toInt(), 1);
    QCOMPARE(r.object()["returnEnded"].toBool(), true);  // back at the completed first cycle
    r = rpcAs(user("studentA1"), "sefta_transport_student_trip_history",
              {{"p_school_id", w.schoolA}, {"p_student_id", w.studentA1}, {"p_limit", 20}});
    QCOMPARE(r.array().size(), 1);  // the cancelled cycle's ride is gone
    QVERIFY(!ok(trip("driver1", w.driver1, "cancel")));  // nothing runs any more
}

// Asks who should get a push message about a student. Only the student's current driver, under its
// own id, gets an answer.
void TestTransportRules::pushRecipient()
{
    const World &w = world();
    auto recipient = [&](const QString &who, const QString &driver, const QString &student) {
        return rpcAs(user(who), "sefta_transport_push_recipient_v1", {{"p_driver_id", driver}, {"p_student_id", student}});
    };
    HttpReply r = recipient("driver1", w.driver1, w.studentA1);
    QVERIFY2(ok(r), qPrintable(failText(r)));
    // The address is the uid of the student's account, not the id of the student document that was
    // sent.
    QCOMPARE(r.object()["externalId"].toString(), user("studentA1").uid);
    // The profile given in initTestCase says nothing about transport pushes, and without a setting
    // they count as on.
    QCOMPARE(r.object()["enabled"].toBool(), true);
    // The family switched transport pushes off on the student's own account.
    QJsonObject account = AccessHarness::dataOf("users/" + user("studentA1").uid);
    // Changes one field of the document as read, so that role, studentId and schoolId are sent
    // back with it.
    account["transportNotificationsEnabled"] = false;
    AccessHarness::seed("users", user("studentA1").uid, account);
    QCOMPARE(recipient("driver1", w.driver1, w.studentA1).object()["enabled"].toBool(), false);
    // Another driver, a student off the roster, a contractor and a student are answered nothing.
    QVERIFY(!ok(recipient("driver2", w.driver2, w.studentA1)));
    // Driver 2 claims to be driver 1. The ids match a real line, so the token has to decide.
    QVERIFY(!ok(recipient("driver2", w.driver1, w.studentA1)));
    QVERIFY(!ok(recipient("driver1", w.driver1, w.studentA3)));
    // Driver 1's own contractor is refused as well: employing the driver is not enough.
    QVERIFY(!ok(recipient("contractorA", w.driver1, w.studentA1)));
    QVERIFY(!ok(recipient("studentA2", w.driver1, w.studentA1)));
}

// Runs through the two ways to remove a driver, with and without moving the students, and the
// cases where neither may happen. Afterwards drivers 1 and 2 are gone and students A1 and A2 have
// no line.
void TestTransportRules::driverRemoval()
{
    World &w = world();
    // A driver of two schools is not removed here.
    const HttpReply d3 = createDriver("contractorA", w.contractorA, w.schoolA, "سائق ثالث", username("m"));
    QVERIFY2(ok(d3), qPrintable(failText(d3)));
    const QString driver3 = d3.object()["driverId"].toString();
    // The driver was created for one school, so the second is added to its stored record directly.
    QJsonObject record = AccessHarness::dataOf("transport_drivers/" + driver3);
    record["schoolIds"] = QJsonArray{w.schoolA, w.schoolB};
    AccessHarness::seed("transport_drivers", driver3, record);
    HttpReply r = rpcAs(user("contractorA"), "sefta_transport_manage_driver",
                        {{"p_action", "delete"}, {"p_school_id", w.schoolA}, {"p_contractor_id", w.contractorA},
                         {"p_driver_id", driver3}, {"p_target_driver_id", QJsonValue::Null}});
    QCOMPARE(message(r), QString("السائق مرتبط بمدارس متعددة؛ تُدار إزالته من إدارة النظام للحفاظ على طلابه."));
    // The other route to removal must refuse this driver too, even though the target, driver 2, is
    // a valid one.
    QVERIFY(!ok(rpcAs(user("contractorA"), "sefta_transport_transfer_students_delete_driver",
                      {{"p_school_id", w.schoolA}, {"p_contractor_id", w.contractorA}, {"p_source_driver_id", driver3},
                       {"p_target_driver_id", w.driver2}})));
    // Neither of the two refused calls may have removed the record.
    QVERIFY(AccessHarness::exists("transport_drivers/" + driver3));

    // Contractor B cannot remove contractor A's driver.
    QVERIFY(!ok(rpcAs(user("contractorB"), "sefta_transport_manage_driver",
                      {{"p_action", "delete"}, {"p_school_id", w.schoolA}, {"p_contractor_id", w.contractorB},
                       {"p_driver_id", w.driver1}, {"p_target_driver_id", QJsonValue::Null}})));
    // Moving driver 1's two students to driver 2, then removing driver 1: its account can no longer act.
    r = rpcAs(user("contractorA"), "sefta_transport_transfer_students_delete_driver",
              {{"p_school_id", w.schoolA}, {"p_contractor_id", w.contractorA}, {"p_source_driver_id", w.driver1},
               {"p_target_driver_id", w.driver2}});
    QVERIFY2(ok(r), qPrintable(failText(r)));
    // Students A1 and A2, the whole roster of driver 1.
    QCOMPARE(r.object()["movedStudents"].toInt(), 2);
    QCOMPARE(AccessHarness::dataOf("transport_assignments/" + w.studentA1)["driverId"].toString(), w.driver2);
    QVERIFY(!AccessHarness::exists("transport_drivers/" + w.driver1));
    // The user entry and its token from initTestCase are still used here; the call fails because
    // the driver is gone.
    QVERIFY(!ok(rpcAs(user("driver1"), "sefta_driver_roster_v1", {{"p_driver_id", w.driver1}})));

    // A plain delete unlinks the students: they wait for a line again.
    r = rpcAs(user("contractorA"), "sefta_transport_manage_driver",
              {{"p_action", "delete"}, {"p_school_id", w.schoolA}, {"p_contractor_id", w.contractorA},
               {"p_driver_id", w.driver2}, {"p_target_driver_id", QJsonValue::Null}});
    QVERIFY2(ok(r), qPrintable(failText(r)));
    // Driver 2 had no students of its own, so these are the two just moved to it.
    QCOMPARE(r.object()["affectedStudents"].toInt(), 2);
    QCOMPARE(AccessHarness::dataOf("transport_assignments/" + w.studentA1)["transportEnabled"].toBool(), false);
}

// Two rights that lie with different people: a school's manager turns its transport on or off, and
// the administrator decides which schools a contractor serves.
void TestTransportRules::transportSwitchAndLinks()
{
    const World &w = world();
    // Sends a real boolean. The school seeded with the text "true" has shown that a text does not
    // count as on.
    auto setEnabled = [&](const QString &who, const QString &school, bool on) {
        return rpcAs(user(who), "sefta_set_transport_enabled", {{"p_school_id", school}, {"p_enabled", on}});
    };
    QVERIFY(!ok(setEnabled("managerB", w.schoolA, false)));
    QVERIFY(!ok(setEnabled("contractorA", w.schoolA, false)));
    QVERIFY(!ok(setEnabled("studentA1", w.schoolA, false)));
    QVERIFY(ok(setEnabled("managerA", w.schoolA, false)));
    // The default of true makes a missing or non-boolean field fail, so the stored value must be
    // an actual false.
    QCOMPARE(AccessHarness::dataOf("schools/" + w.schoolA)["transportEnabled"].toBool(true), false);
    HttpReply r = rpcAs(user("contractorA"), "sefta_contractor_schools_v1", {{"p_contractor_id", w.contractorA}});
    // Contractor A's other school never had transport on, so switching off school A leaves the
    // list empty.
    QCOMPARE(r.array().size(), 0);
    // Switched back on because contractorAccounts expects a new contractor of school A to see the
    // school in its list.
    QVERIFY(ok(setEnabled("managerA", w.schoolA, true)));

    // Links: the administrator only, and only to schools that exist.
    const QJsonObject link{{"p_contractor_id", w.contractorB}, {"p_school_ids", QJsonArray{w.schoolB}}};
    // Contractor B may not change its own links, not even to a school it already serves.
    QVERIFY(!ok(rpcAs(user("contractorB"), "sefta_contractor_link_schools_v1", link)));
    QVERIFY(!ok(rpcAs(user("managerA"), "sefta_contractor_link_schools_v1", link)));
    QVERIFY(!ok(rpcAs(user("admin"), "sefta_contractor_link_schools_v1",
                      {{"p_contractor_id", w.contractorB}, {"p_school_ids", QJsonArray{"no-such-school-" + w.suffix}}})));
    r = rpcAs(user("admin"), "sefta_contractor_link_schools_v1", link);
    QVERIFY2(ok(r), qPrintable(failText(r)));
    // Contractor B was linked to schools A and B; now B alone is left, so the given list replaces
    // the old one. The contractor record and the account's profile each hold a copy of the links,
    // and both must change together.
    QCOMPARE(AccessHarness::dataOf("transport_contractors/" + w.contractorB)["schoolIds"].toArray(), QJsonArray{w.schoolB});
    QCOMPARE(AccessHarness::dataOf("users/" + user("contractorB").uid)["schoolIds"].toArray(), QJsonArray{w.schoolB});
    r = rpcAs(user("contractorB"), "sefta_transport_school_students", {{"p_school_id", w.schoolA}, {"p_contractor_id", w.contractorB}});
    // The same call succeeded in assignRules, so the refusal comes from the changed link.
    QVERIFY(!ok(r));  // no longer linked to school A
}

// A manager creates a contractor for the school, the new account is used at once, and then it is
// renamed. Each step is first tried by people who may not do it.
void TestTransportRules::contractorAccounts()
{
    const World &w = world();
    auto create = [&](const QString &who, const QString &school, const QString &name, const QString &login) {
        return rpcAs(user(who), "sefta_transport_create_contractor_v1",
                     {{"p_school_id", school}, {"p_full_name", name}, {"p_username", login}, {"p_password", "246810"}});
    };
    // Replaces the leading "dr" of the driver logins with "tr", so the tag "k" gives a name
    // starting with "trk".
    const QString login = "tr" + username("k").mid(2);
    // The refused attempts use the same login as the successful one below, which therefore also
    // shows that a refusal does not reserve the username.
    QVERIFY(!ok(create("managerB", w.schoolA, "متعهد", login)));
    QVERIFY(!ok(create("contractorA", w.schoolA, "متعهد", login)));
    QVERIFY(!ok(create("studentA1", w.schoolA, "متعهد", login)));
    QCOMPARE(message(create("managerA", w.schoolA, "  ", login)), QString("اكتب اسم المتعهد"));
    // The blanks around the name must be gone in the stored record, which is compared further
    // down.
    const HttpReply r = create("managerA", w.schoolA, " متعهد جديد ", login);
    QVERIFY2(ok(r), qPrintable(failText(r)));
    QCOMPARE(message(create("managerA", w.schoolA, "نسخة", login)), QString("اسم المستخدم مستخدم مسبقاً"));
    const QString id = r.object()["contractorId"].toString();
    const QJsonObject record = AccessHarness::dataOf("transport_contractors/" + id);
    QCOMPARE(record["fullName"].toString(), QString("متعهد جديد"));
    QVERIFY(!QJsonDocument(record).toJson().contains("246810"));
    // The profile is a separate document from the contractor record, so it is searched for the
    // password as well.
    QVERIFY(!QJsonDocument(AccessHarness::dataOf("users/" + r.object()["uid"].toString())).toJson().contains("246810"));
    // The new account works as a contractor of its school.
    const HarnessUser fresh{r.object()["uid"].toString(), Backend::shared().accessTokenFor(r.object()["uid"].toString())};
    // Acts with the new account's own token, which proves that record, profile and account were
    // linked correctly.
    const HttpReply schools = rpcAs(fresh, "sefta_contractor_schools_v1", {{"p_contractor_id", id}});
    QVERIFY2(ok(schools), qPrintable(failText(schools)));
    // School A, where it was created and where transport is on again.
    QCOMPARE(schools.array().size(), 1);
    // Renaming: the school's manager only.
    const QJsonObject rename{{"p_action", "rename"}, {"p_school_id", w.schoolA}, {"p_contractor_id", id},
                             {"p_target_contractor_id", QJsonValue::Null}, {"p_new_name", "اسم ثان"}};
    QVERIFY(!ok(rpcAs(user("managerB"), "sefta_manage_transport_contractor", rename)));
    QJsonObject wrongSchool = rename;
    // Manager B now names its own school, where it does have rights, but the contractor belongs to
    // school A. Managing the school named in the call must not be enough to rename a contractor of
    // another.
    wrongSchool["p_school_id"] = w.schoolB;
    QVERIFY(!ok(rpcAs(user("managerB"), "sefta_manage_transport_contractor", wrongSchool)));
    QVERIFY(ok(rpcAs(user("managerA"), "sefta_manage_transport_contractor", rename)));
    QCOMPARE(AccessHarness::dataOf("transport_contractors/" + id)["fullName"].toString(), QString("اسم ثان"));
}

// Runs the tests with a QCoreApplication, so no display is needed. The .moc include below belongs
// to it: a Q_OBJECT class defined in a .cpp file needs its generated code included there.
QTEST_GUILESS_MAIN(TestTransportRules)
#include "test_transport_rules.moc"
