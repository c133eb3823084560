// The transport fee of a student as real users over REST: the accounts department of the student's school (and the
// system administrator) stores it through its procedure, only on an existing assignment, only that one field; another
// school's accounts department, a founder (who only reads), the school's manager and monitor, the contractor, the
// driver, the student and a signed-out caller cannot; nobody writes the assignment directly.

#include "access_harness.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace sefta::test;

namespace {

// The ids and signed-in users that every test here shares. initTestCase fills it once. All ids
// carry the same suffix, and users are looked up by the short names given to make.
struct World
{
    QString suffix, schoolA, schoolB, studentA, studentB, contractor, driver;
    QHash<QString, HarnessUser> users;
};

// Built on first use and kept for the whole run. Qt Test runs initTestCase before the data
// functions, so reads_data can already put these ids into its rows.
World &world()
{
    static World w;
    return w;
}

// Calls the stored procedure with the caller's own headers and hands back the raw reply, so a
// refusal is the test's to judge. The fee is a QJsonValue rather than a double because
// refusedAmounts also has to send null and text.
HttpReply setFee(const HarnessUser &who, const QString &studentId, const QJsonValue &fee)
{
    return request("POST", Backend::shared().endpoint + "/rest/v1/rpc/sefta_transport_set_fee_v1",
                   who.caller().headers({{"Content-Type", "application/json"}}),
                   QJsonDocument(QJsonObject{{"p_student_id", studentId}, {"p_fee", fee}}).toJson(QJsonDocument::Compact));
}

bool ok(const HttpReply &r) { return r.status >= 200 && r.status < 300; }

// Reads the contractor and driver ids from world(), so both must be set before it is called. It
// holds no ostrelTransportFee: until a call is accepted, the assignment has no fee at all.
QJsonObject assignment(const QString &school, const QString &name)
{
    return {{"schoolId", school}, {"transportEnabled", true}, {"studentName", name}, {"gradeName", "الأول"}, {"sectionName", "أ"},
            {"contractorId", world().contractor}, {"driverId", world().driver}, {"updatedAt", "2026-01-01T00:00:00Z"}};
}

} // namespace

// Qt Test runs these slots in the order declared, and they share studentA's stored assignment, so
// the fee one test leaves is what the next one finds. A test that needs a known starting fee
// stores it first.
class TestTransportFeeRules : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void callers_data();
    void callers();
    void onlyTheFeeChanges();
    void refusedAmounts_data();
    void refusedAmounts();
    void missingAssignment();
    void assignmentsStayClosedToDirectWrites_data();
    void assignmentsStayClosedToDirectWrites();
    void reads_data();
    void reads();
};

void TestTransportFeeRules::initTestCase()
{
    World &w = world();
    w.suffix = uniqueSuffix();
    w.schoolA = "fee-school-A-" + w.suffix;
    w.schoolB = "fee-school-B-" + w.suffix;
    w.studentA = "fee-st-A-" + w.suffix;
    w.studentB = "fee-st-B-" + w.suffix;
    w.contractor = "fee-ctr-" + w.suffix;
    w.driver = "fee-drv-" + w.suffix;
    AccessHarness::seed("schools", w.schoolA, {{"name", "مدرسة أ"}, {"transportEnabled", true}});
    AccessHarness::seed("schools", w.schoolB, {{"name", "مدرسة ب"}, {"transportEnabled", true}});
    AccessHarness::seed("students", w.studentA, {{"schoolId", w.schoolA}, {"fullName", "طالب أ"}});
    AccessHarness::seed("students", w.studentB, {{"schoolId", w.schoolB}, {"fullName", "طالب ب"}});
    AccessHarness::seed("transport_assignments", w.studentA, assignment(w.schoolA, "طالب أ"));
    AccessHarness::seed("transport_assignments", w.studentB, assignment(w.schoolB, "طالب ب"));
    const QJsonArray a{w.schoolA}, b{w.schoolB};
    auto make = [&](const QString &name, const QJsonObject &profile) { w.users.insert(name, AccessHarness::makeUser(profile)); };
    make("admin", {{"role", "superAdmin"}});
    make("accountsA", {{"role", "investor"}, {"schoolIds", a}});
    make("accountsB", {{"role", "investor"}, {"schoolIds", b}});
    make("founderA", {{"role", "founder"}, {"schoolIds", a}});
    make("managerA", {{"role", "manager"}, {"schoolIds", a}});
    make("monitorA", {{"role", "monitor"}, {"schoolIds", a}});
    make("contractor", {{"role", "contractor"}, {"contractorId", w.contractor}, {"schoolIds", a}});
    make("driver", {{"role", "driver"}, {"driverId", w.driver}, {"schoolIds", a}});
    make("studentA", {{"role", "student"}, {"studentId", w.studentA}, {"schoolId", w.schoolA}});
    // Same role and school as accountsA; only isActive differs, so a refusal in callers can come
    // from that flag alone.
    make("inactiveAccountsA", {{"role", "investor"}, {"schoolIds", a}, {"isActive", false}});
    // Contractor and driver records hold the uid of their account, which exists only once make has
    // run, so they are seeded after the users.
    AccessHarness::seed("transport_contractors", w.contractor, {{"contractorId", w.contractor}, {"uid", w.users["contractor"].uid},
                                                                {"schoolId", w.schoolA}, {"isActive", true}});
    AccessHarness::seed("transport_drivers", w.driver, {{"driverId", w.driver}, {"uid", w.users["driver"].uid},
                                                        {"contractorId", w.contractor}, {"schoolId", w.schoolA}, {"isActive", true}});
}

void TestTransportFeeRules::callers_data()
{
    // A key of World::users; the empty string stands for a caller who is not signed in.
    QTest::addColumn<QString>("who");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("the school's accounts department") << "accountsA" << true;
    QTest::newRow("the system administrator") << "admin" << true;
    QTest::newRow("another school's accounts department") << "accountsB" << false;
    QTest::newRow("a founder of the school (reads only)") << "founderA" << false;
    QTest::newRow("an inactive accounts account") << "inactiveAccountsA" << false;
    QTest::newRow("the school's manager") << "managerA" << false;
    QTest::newRow("the school's monitor") << "monitorA" << false;
    QTest::newRow("the student's contractor") << "contractor" << false;
    QTest::newRow("the student's driver") << "driver" << false;
    QTest::newRow("the student") << "studentA" << false;
    QTest::newRow("signed out") << "" << false;
}

void TestTransportFeeRules::callers()
{
    QFETCH(QString, who);
    QFETCH(bool, allowed);
    const World &w = world();
    const HarnessUser caller = who.isEmpty() ? AccessHarness::anonymous() : w.users.value(who);
    // A fee nobody else writes in this test, so a refused call is seen to leave the stored one alone.
    const double before = AccessHarness::dataOf("transport_assignments/" + w.studentA).value("ostrelTransportFee").toDouble(-1);
    // bounded leaves out its upper limit, so the fee is a whole number from 100000 to 199999, away
    // from the fixed amounts the other tests send.
    const double fee = 100000 + QRandomGenerator::global()->bounded(100000);
    const HttpReply r = setFee(caller, w.studentA, fee);
    const double after = AccessHarness::dataOf("transport_assignments/" + w.studentA).value("ostrelTransportFee").toDouble(-1);
    if (allowed) {
        QVERIFY2(ok(r), qPrintable(QString::number(r.status) + " " + QString::fromUtf8(r.body)));
        QCOMPARE(after, fee);
    } else {
        QVERIFY2(!ok(r), qPrintable("accepted: " + QString::fromUtf8(r.body)));
        QCOMPARE(after, before);
    }
}

// Compares the whole assignment with the fee taken out of both sides, since an earlier test may or
// may not have stored one. The updatedAt field stays in the comparison, so a call that refreshed
// it would fail here too.
void TestTransportFeeRules::onlyTheFeeChanges()
{
    const World &w = world();
    const QString path = "transport_assignments/" + w.studentA;
    const QJsonObject before = AccessHarness::dataOf(path);
    // The spaces around the id are deliberate: a padded id must reach the same assignment.
    const HttpReply r = setFee(w.users["accountsA"], "  " + w.studentA + " ", 0);
    QVERIFY2(ok(r), r.body.constData());
    QJsonObject after = AccessHarness::dataOf(path);
    // Zero is a stored fee like any other.
    QCOMPARE(after.value("ostrelTransportFee"), QJsonValue(0));
    after.remove("ostrelTransportFee");
    QJsonObject expected = before;
    expected.remove("ostrelTransportFee");
    QCOMPARE(after, expected);

    // A fraction must come back unrounded; 1250.5 has an exact binary form, so the comparison is
    // not blurred by conversion.
    QVERIFY(ok(setFee(w.users["accountsA"], w.studentA, 1250.5)));
    QCOMPARE(AccessHarness::dataOf(path).value("ostrelTransportFee").toDouble(), 1250.5);
}

void TestTransportFeeRules::refusedAmounts_data()
{
    QTest::addColumn<QJsonValue>("fee");
    QTest::newRow("negative") << QJsonValue(-1);
    // The key is still sent, with a JSON null as its value.
    QTest::newRow("missing") << QJsonValue(QJsonValue::Null);
    QTest::newRow("text that is no number") << QJsonValue("خمسون");
    // JSON has no NaN number, so it can only arrive as text. PostgreSQL's numeric types accept
    // that text and rank it above every other number, so a check for negative amounts alone would
    // let it through.
    QTest::newRow("NaN as text") << QJsonValue("NaN");
    QTest::newRow("beyond any fee") << QJsonValue(1e15);
}

void TestTransportFeeRules::refusedAmounts()
{
    QFETCH(QJsonValue, fee);
    const World &w = world();
    // Each row starts from a stored 7000 and so does not depend on the rows before it. If a
    // refused null had erased the field, the last line would read 0 instead of 7000.
    QVERIFY(ok(setFee(w.users["accountsA"], w.studentA, 7000)));
    const HttpReply r = setFee(w.users["accountsA"], w.studentA, fee);
    QVERIFY2(!ok(r), r.body.constData());
    QCOMPARE(AccessHarness::dataOf("transport_assignments/" + w.studentA).value("ostrelTransportFee").toDouble(), 7000.0);
}

void TestTransportFeeRules::missingAssignment()
{
    const World &w = world();
    // A student of the school without an assignment gets none made for them; a soft-deleted one is not revived.
    const QString id = "fee-none-" + w.suffix;
    // The student exists and belongs to the caller's school, so the missing assignment is what is
    // left to refuse.
    AccessHarness::seed("students", id, {{"schoolId", w.schoolA}});
    QVERIFY(!ok(setFee(w.users["accountsA"], id, 5000)));
    QVERIFY(!AccessHarness::exists("transport_assignments/" + id));
    const QString gone = "fee-gone-" + w.suffix;
    AccessHarness::seed("transport_assignments", gone, {{"schoolId", w.schoolA}, {"transportEnabled", true}, {"_deleted", true}});
    QVERIFY(!ok(setFee(w.users["accountsA"], gone, 5000)));
    // The soft-deleted document is still stored, so the check is on the field, not on whether the
    // document exists.
    QVERIFY(!AccessHarness::dataOf("transport_assignments/" + gone).contains("ostrelTransportFee"));
    // An id that is no id.
    QVERIFY(!ok(setFee(w.users["accountsA"], "a/b", 5000)));
    // Padding is accepted around a real id, so an id of nothing but spaces needs its own check.
    QVERIFY(!ok(setFee(w.users["accountsA"], "  ", 5000)));
}

void TestTransportFeeRules::assignmentsStayClosedToDirectWrites_data()
{
    QTest::addColumn<QString>("who");
    QTest::newRow("accounts department") << "accountsA";
    QTest::newRow("manager") << "managerA";
    QTest::newRow("student") << "studentA";
}

// accountsA may set this fee through the procedure, yet its direct update must fail as well. The
// payload repeats the stored school and transportEnabled, leaving the fee as the value that would
// change. Hidden and Refused both pass.
void TestTransportFeeRules::assignmentsStayClosedToDirectWrites()
{
    QFETCH(QString, who);
    const World &w = world();
    const Outcome o = AccessHarness::update(w.users[who], "transport_assignments", w.studentA,
                                            {{"schoolId", w.schoolA}, {"transportEnabled", true}, {"ostrelTransportFee", 1}});
    QVERIFY2(o != Outcome::Allowed, qPrintable(outcomeName(o)));
    // No other test sends a fee of 1, so finding it would mean this write got through. An
    // assignment without a fee reads as 0 and passes.
    QVERIFY(AccessHarness::dataOf("transport_assignments/" + w.studentA).value("ostrelTransportFee").toDouble() != 1);
}

void TestTransportFeeRules::reads_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<QString>("student");
    QTest::addColumn<Outcome>("expected");
    const World &w = world();
    // The positive row shows that studentA's assignment can be read, so Hidden for the other
    // callers is not just a missing document.
    QTest::newRow("accounts reads its school's") << "accountsA" << w.studentA << Outcome::Allowed;
    QTest::newRow("accounts reads no other school's") << "accountsA" << w.studentB << Outcome::Hidden;
    QTest::newRow("another school's accounts") << "accountsB" << w.studentA << Outcome::Hidden;
    QTest::newRow("signed out") << "" << w.studentA << Outcome::Hidden;
}

void TestTransportFeeRules::reads()
{
    QFETCH(QString, who);
    QFETCH(QString, student);
    QFETCH(Outcome, expected);
    const HarnessUser caller = who.isEmpty() ? AccessHarness::anonymous() : world().users.value(who);
    const Outcome o = AccessHarness::select(caller, "transport_assignments", student);
    // Refused also passes where Hidden is expected, since neither gives the caller the assignment.
    // The leniency runs one way: a row expecting Allowed accepts nothing else.
    QVERIFY2(o == expected || (expected == Outcome::Hidden && o == Outcome::Refused), qPrintable(outcomeName(o)));
}

// Runs without a GUI application. The moc output is included below because the Q_OBJECT class is
// declared in this source file, not in a header.
QTEST_GUILESS_MAIN(TestTransportFeeRules)
#include "test_transport_fee_rules.moc"
