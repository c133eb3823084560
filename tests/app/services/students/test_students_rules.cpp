// The server rules of the student register, as real users of each role against the local backend: who reads,
// writes and deletes which `students` record, what an empty school list gives, how hidden students lose their
// access, and who may see the passwords issued with student app accounts.

#include "rule_world.h"
#include "pg/pg_connection.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace sefta::test;

namespace {

const QString kStudents = QStringLiteral("students");

// The ids and signed-in users shared by the test functions. Everything here is empty until
// initTestCase fills it, so nothing may read it earlier.
struct World
{
    // Appended to each id built in initTestCase, and to the grade and section ids of
    // schoolStructureReads, so one run's records do not collide with another's.
    QString suffix;
    // Keyed by the short names given to make in initTestCase, such as managerA. The data rows
    // refer to users by these keys, so renaming one means changing the rows too.
    QHash<QString, HarnessUser> users;
    QString schoolA, schoolB, secA1, secA2, secB1, subjectSecA2;
    // stHidden is hidden by a flag on its student record, while stSoft has a normal record and is
    // cut off by a flag on the user's profile. Keeping them apart lets each way be tested alone.
    QString stA1, stA2, stB1, stHidden, stSoft;
};

// A function-local static is built on the first call, and each caller gets the same object by
// reference, so what initTestCase writes is what the data functions and tests later read.
World &world()
{
    static World w;
    return w;
}

// Builds a complete record, not a patch. Update and insert tests start from it and change single
// fields, so a refusal can be traced to the field that was changed.
QJsonObject studentDoc(const QString &school, const QString &section, const QString &name)
{
    return {{"fullName", name}, {"schoolId", school}, {"sectionId", section}, {"gradeName", "الأول"}, {"isActive", true}};
}

// Builds the records anew on each call from the current ids, so a test can alter its copy without
// touching what the next row is seeded with.
QHash<QString, QJsonObject> seededStudents()
{
    const World &w = world();
    // The hidden student has an empty section and differs from the others by isDeleted. It stays
    // in school A, so a manager of that school can still be expected to read it.
    QJsonObject hidden = studentDoc(w.schoolA, QString(), "مخفي");
    hidden.insert("isDeleted", true);
    return {{w.stA1, studentDoc(w.schoolA, w.secA1, "أحمد")},
            {w.stA2, studentDoc(w.schoolA, w.secA2, "باسم")},
            {w.stB1, studentDoc(w.schoolB, w.secB1, "جواد")},
            {w.stHidden, hidden},
            {w.stSoft, studentDoc(w.schoolA, w.secA1, "سعد")}};
}

// Asks for the passwords of several students in one call, with the user's own credentials. The
// reply is returned as it came, because callers check the status first and then look up passwords
// in an object keyed by student id.
HttpReply passwordsAs(const HarnessUser &who, const QStringList &ids)
{
    const QJsonObject body{{"p_student_ids", QJsonArray::fromStringList(ids)}};
    return request("POST", Backend::shared().endpoint + "/rest/v1/rpc/sefta_student_platform_passwords_v1",
                   who.caller().headers({{"Content-Type", "application/json"}}),
                   QJsonDocument(body).toJson(QJsonDocument::Compact));
}

} // namespace

// Qt Test runs the private slots in order and treats some names specially: initTestCase runs once
// before everything, init before each data row, and a slot ending in _data supplies the rows of
// the slot it is named after.
class TestStudentsRules : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void access_data();
    void access();
    void passwordLeavesTheDocument();
    void passwordReaders_data();
    void passwordReaders();
    void schoolStructureReads_data();
    void schoolStructureReads();
    void hiddenStudentsLoseAccess_data();
    void hiddenStudentsLoseAccess();
};

// The order matters: the suffix goes into the ids, the ids go into the profiles, and the uid of a
// created user goes into the section records at the end.
void TestStudentsRules::initTestCase()
{
    World &w = world();
    w.suffix = uniqueSuffix();
    // Joins name and suffix with a dash, giving st-A1-<suffix>. The row labels in access_data rely
    // on this shape to cut the suffix off again.
    auto id = [&](const char *name) { return QString::fromLatin1(name) + QLatin1Char('-') + w.suffix; };
    w.schoolA = id("school-A");
    w.schoolB = id("school-B");
    w.secA1 = id("sec-A1");
    w.secA2 = id("sec-A2");
    w.secB1 = id("sec-B1");
    w.subjectSecA2 = id("subj-A2");
    w.stA1 = id("st-A1");
    w.stA2 = id("st-A2");
    w.stB1 = id("st-B1");
    w.stHidden = id("st-hidden");
    w.stSoft = id("st-soft");

    auto make = [&](const char *name, const QJsonObject &profile) { w.users.insert(QString::fromLatin1(name), AccessHarness::makeUser(profile)); };
    make("admin", {{"role", "superAdmin"}});
    // This manager holds one schoolId, while managerB below holds a schoolIds list. Between them
    // the rows cover both ways a profile can name its schools.
    make("managerA", {{"role", "manager"}, {"schoolId", w.schoolA}});
    make("managerB", {{"role", "manager"}, {"schoolIds", QJsonArray{w.schoolB}}});
    make("managerNoSchool", {{"role", "manager"}, {"schoolIds", QJsonArray{}}});
    make("accountsA", {{"role", "investor"}, {"schoolIds", QJsonArray{w.schoolA}}});
    // Same role and schools as accountsA, with isFounder added. The different results of the two
    // users in the rows therefore come from that flag alone.
    make("founderA", {{"role", "investor"}, {"isFounder", true}, {"schoolIds", QJsonArray{w.schoolA}}});
    make("monitorA", {{"role", "monitor"}, {"schoolIds", QJsonArray{w.schoolA}}});
    // Teacher of section A1 through an assignment.
    make("teacherA1", {{"role", "teacher"},
                       {"assignments", QJsonArray{QJsonObject{{"schoolId", w.schoolA}, {"sectionId", w.secA1}}}}});
    // Teacher of a subject section that stands for roster section A2.
    make("teacherA2", {{"role", "teacher"},
                       {"assignments", QJsonArray{QJsonObject{{"schoolId", w.schoolA}, {"sectionId", w.subjectSecA2}}}}});
    // Teacher whose section record names them, with no assignment.
    make("teacherOwner", {{"role", "teacher"}, {"schoolId", w.schoolA}});
    make("studentA1", {{"role", "student"}, {"studentId", w.stA1}, {"schoolId", w.schoolA}});
    make("studentHidden", {{"role", "student"}, {"studentId", w.stHidden}, {"schoolId", w.schoolA}});
    make("studentSoft", {{"role", "student"}, {"studentId", w.stSoft}, {"schoolId", w.schoolA}, {"studentSoftDeleted", true}});
    make("noProfile", {});

    // This link is the one path from teacherA2 to student A2: the assignment names the subject
    // section, its rosterSectionId names section A2, and the student record carries section A2.
    AccessHarness::seed("sections", w.subjectSecA2, {{"schoolId", w.schoolA}, {"rosterSectionId", w.secA2}, {"subject", "علوم"}});
    // Section B1 is stored under school A although its student belongs to school B. That lets
    // teacherOwner be named by the section and still be expected not to see the student, which
    // tests that the student's own school counts.
    AccessHarness::seed("sections", w.secB1, {{"schoolId", w.schoolA}, {"teacherId", w.users["teacherOwner"].uid}});
    AccessHarness::seed("sections", w.secA1, {{"schoolId", w.schoolA}, {"teacherId", w.users["teacherOwner"].uid}});
}

// Runs before each row, since rows update, merge and even delete these students. Without it, a
// row's result would depend on the rows that ran before it.
void TestStudentsRules::init()
{
    const auto students = seededStudents();
    for (auto it = students.begin(); it != students.end(); ++it)
        AccessHarness::seed(kStudents, it.key(), it.value());
}

// In these rows a denied select, update or delete is expected as Hidden, and a denied insert or
// merge as Refused. Moving a record to another school is Refused too: the manager may update the
// stored record, but not into the new school.
void TestStudentsRules::access_data()
{
    const auto A = Outcome::Allowed, H = Outcome::Hidden, R = Outcome::Refused;
    const World &w = world();

    addOperationRows({
        // The school's managers keep their own schools' students, and only those.
        {"managerA", "select", w.stA1, A}, {"managerA", "select", w.stHidden, A}, {"managerA", "select", w.stB1, H},
        {"managerA", "update", w.stA1, A}, {"managerA", "update", w.stB1, H},
        {"managerA", "insert-A", {}, A}, {"managerA", "insert-B", {}, R},
        {"managerA", "move-to-B", w.stA1, R}, {"managerA", "delete", w.stA1, H},
        {"managerB", "select", w.stB1, A}, {"managerB", "select", w.stA1, H},
        // A merge of a few fields (the document layer's merge procedure) is judged by the stored record.
        {"managerA", "merge", w.stA1, A}, {"managerA", "merge", w.stB1, R}, {"accountsA", "merge", w.stA1, A},
        {"founderA", "merge", w.stA1, R}, {"teacherA1", "merge", w.stA1, R}, {"studentA1", "merge", w.stA1, R},
        {"managerNoSchool", "merge", w.stA1, R},
        // An empty school list covers no school.
        {"managerNoSchool", "select", w.stA1, H}, {"managerNoSchool", "insert-A", {}, R},
        // The accounts department keeps its schools' students; founders only read.
        {"accountsA", "select", w.stA1, A}, {"accountsA", "update", w.stA1, A}, {"accountsA", "insert-A", {}, A},
        {"accountsA", "select", w.stB1, H},
        {"founderA", "select", w.stA1, A}, {"founderA", "update", w.stA1, H}, {"founderA", "insert-A", {}, R},
        {"monitorA", "select", w.stA1, A}, {"monitorA", "update", w.stA1, H}, {"monitorA", "select", w.stB1, H},
        // Teachers read the students of their sections only, and write none.
        {"teacherA1", "select", w.stA1, A}, {"teacherA1", "select", w.stA2, H}, {"teacherA1", "update", w.stA1, H},
        {"teacherA1", "insert-A", {}, R},
        {"teacherA2", "select", w.stA2, A}, {"teacherA2", "select", w.stA1, H},
        {"teacherOwner", "select", w.stA1, A}, // the section's record names the teacher
        {"teacherOwner", "select", w.stB1, H}, // a section naming the teacher, but the student is of another school
        // A student reads only their own record and writes nothing.
        {"studentA1", "select", w.stA1, A}, {"studentA1", "select", w.stA2, H}, {"studentA1", "update", w.stA1, H},
        {"studentA1", "insert-A", {}, R},
        {"noProfile", "select", w.stA1, H},
        // The administrator passes everywhere; deleting is theirs alone.
        {"admin", "select", w.stB1, A}, {"admin", "delete", w.stB1, A},
    }, [](const QString &t) { return t.section('-', 0, 1); });
}

void TestStudentsRules::access()
{
    QFETCH(QString, user);
    QFETCH(QString, operation);
    QFETCH(QString, target);
    QFETCH(Outcome, expected);
    const World &w = world();
    const HarnessUser who = w.users.value(user);
    // QHash::value returns a default user for an unknown name. Checking the uid makes a mistyped
    // row fail here instead of passing as Hidden.
    QVERIFY(!who.uid.isEmpty());
    // Hidden is the result when no branch sets another, including a merge that is neither refused
    // nor stored. A new operation name needs its own branch below, or its rows will report Hidden.
    Outcome got = Outcome::Hidden;
    if (operation == "select") {
        got = AccessHarness::select(who, kStudents, target);
    } else if (operation == "update") {
        QJsonObject data = seededStudents().value(target);
        // A fresh note makes the sent record differ from the seeded one, so the update has a real
        // change to carry.
        data.insert("note", "ملاحظة " + uniqueSuffix());
        got = AccessHarness::update(who, kStudents, target, data);
    } else if (operation == "move-to-B") {
        QJsonObject data = seededStudents().value(target);
        // Every other field keeps its seeded value, so the school is the single thing that can
        // cause a refusal.
        data.insert("schoolId", w.schoolB);
        got = AccessHarness::update(who, kStudents, target, data);
    } else if (operation.startsWith("insert-")) {
        // The last letter picks the school: insert-A gives school A and insert-B gives school B.
        // The section stays A1 in both, so the two inserts differ in school alone.
        const QString school = operation.endsWith('A') ? w.schoolA : w.schoolB;
        got = AccessHarness::insert(who, kStudents, "new-" + uniqueSuffix(), studentDoc(school, w.secA1, "جديد"));
    } else if (operation == "merge") {
        const QString note = "ملاحظة " + uniqueSuffix();
        // The path repeats the collection and id that are also sent separately, so all three have
        // to name the same record. The data holds just the note, leaving the rest of the record to
        // the merge.
        const QJsonObject body{{"p_path", kStudents + "/" + target}, {"p_collection_path", kStudents}, {"p_document_id", target},
                               {"p_data", QJsonObject{{"note", note}}}, {"p_updated_at", "2026-01-01T00:00:00Z"}};
        const HttpReply r = request("POST", Backend::shared().endpoint + "/rest/v1/rpc/sefta_merge_document_v1",
                                    who.caller().headers({{"Content-Type", "application/json"}}),
                                    QJsonDocument(body).toJson(QJsonDocument::Compact));
        const QJsonObject after = AccessHarness::dataOf(kStudents + "/" + target);
        // A refusal is taken from the status. Success is taken from the stored record instead: it
        // must hold this call's note and still have its seeded school, so a merge that replaced
        // the whole record would not count as Allowed.
        if (r.status == 401 || r.status == 403)
            got = Outcome::Refused;
        else if (after.value("note").toString() == note && after.value("schoolId") == seededStudents().value(target).value("schoolId"))
            got = Outcome::Allowed;
    } else if (operation == "delete") {
        got = AccessHarness::remove(who, kStudents, target);
    }
    // Comparing names rather than enum values makes a failed row print readable outcomes.
    QCOMPARE(outcomeName(got), outcomeName(expected));
}

// Follows one password through four steps: written with the record, kept out of it, kept by a
// write that omits the key, and removed by an empty text.
void TestStudentsRules::passwordLeavesTheDocument()
{
    const World &w = world();
    QJsonObject data = seededStudents().value(w.stA1);
    data.insert("platformPassword", "482913");
    data.insert("username", "abcde1");
    // Written by a manager of the school: the record keeps the username, never the password.
    QCOMPARE(outcomeName(AccessHarness::update(w.users["managerA"], kStudents, w.stA1, data)), outcomeName(Outcome::Hidden));
    const QJsonObject stored = AccessHarness::dataOf(kStudents + "/" + w.stA1);
    QVERIFY(!stored.contains("platformPassword"));
    QCOMPARE(stored.value("username").toString(), QStringLiteral("abcde1"));
    const HttpReply reply = passwordsAs(w.users["managerA"], {w.stA1});
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.object().value(w.stA1).toString(), QStringLiteral("482913"));
    // A later write without the key keeps the password; an empty text removes it.
    data.remove("platformPassword");
    // The outcome of this write is not checked; the password read that follows decides the test.
    AccessHarness::update(w.users["managerA"], kStudents, w.stA1, data);
    QCOMPARE(passwordsAs(w.users["managerA"], {w.stA1}).object().value(w.stA1).toString(), QStringLiteral("482913"));
    data.insert("platformPassword", "");
    AccessHarness::update(w.users["managerA"], kStudents, w.stA1, data);
    // Checks that the key is gone, not merely that its text is empty.
    QVERIFY(!passwordsAs(w.users["managerA"], {w.stA1}).object().contains(w.stA1));
}

// Denial has two forms. Managers of other schools or of none get status 200 without the student's
// password, while the roles with no right to passwords get 403 for the whole call.
void TestStudentsRules::passwordReaders_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("sees");
    QTest::newRow("manager of the school") << "managerA" << 200 << true;
    QTest::newRow("accounts department of the school") << "accountsA" << 200 << true;
    QTest::newRow("administrator") << "admin" << 200 << true;
    QTest::newRow("manager of another school") << "managerB" << 200 << false;
    QTest::newRow("manager without schools") << "managerNoSchool" << 200 << false;
    QTest::newRow("founder") << "founderA" << 403 << false;
    QTest::newRow("teacher of the section") << "teacherA1" << 403 << false;
    QTest::newRow("the student") << "studentA1" << 403 << false;
    QTest::newRow("monitor") << "monitorA" << 403 << false;
}

void TestStudentsRules::passwordReaders()
{
    QFETCH(QString, user);
    QFETCH(int, status);
    QFETCH(bool, sees);
    const World &w = world();
    QJsonObject data = seededStudents().value(w.stA1);
    data.insert("platformPassword", "771204");
    AccessHarness::seed(kStudents, w.stA1, data);
    QJsonObject hidden = seededStudents().value(w.stHidden);
    hidden.insert("platformPassword", "555555");
    // The hidden student is given a password too, so its absence from the reply cannot be
    // explained by there being none to return.
    AccessHarness::seed(kStudents, w.stHidden, hidden);
    // Seeding goes through the same split as a user's write: the password must not remain in the
    // stored record.
    QVERIFY(!AccessHarness::dataOf(kStudents + "/" + w.stA1).contains("platformPassword"));

    // The request mixes a normal, a hidden and another school's student. A manager of school A
    // still expects 200, so ids outside the caller's reach must not fail the whole call.
    const HttpReply reply = passwordsAs(w.users.value(user), {w.stA1, w.stHidden, w.stB1});
    QCOMPARE(reply.status, status);
    if (status == 200) {
        // Comparing two booleans tests both directions. For managerB the id is missing, the text
        // is empty, the comparison gives false, and false is what the row expects.
        QCOMPARE(reply.object().value(w.stA1).toString() == QLatin1String("771204"), sees);
        QVERIFY(!reply.object().contains(w.stHidden)); // hidden students' passwords are never handed out
    }
}

void TestStudentsRules::schoolStructureReads_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("collection");
    QTest::addColumn<QString>("id");
    QTest::addColumn<Outcome>("expected");
    const World &w = world();
    QTest::newRow("manager reads a section of the school") << "managerA" << "select" << "sections" << w.secA1 << Outcome::Allowed;
    QTest::newRow("other school's manager") << "managerB" << "select" << "sections" << w.secA1 << Outcome::Hidden;
    QTest::newRow("empty school list") << "managerNoSchool" << "select" << "sections" << w.secA1 << Outcome::Hidden;
    QTest::newRow("student reads the school's sections") << "studentA1" << "select" << "sections" << w.secA1 << Outcome::Allowed;
    QTest::newRow("manager reads own school record") << "managerA" << "select" << "schools" << w.schoolA << Outcome::Allowed;
    QTest::newRow("manager reads another school record") << "managerA" << "select" << "schools" << w.schoolB << Outcome::Hidden;
    QTest::newRow("manager reads a grade of the school") << "managerA" << "select" << "grades" << "grade-" + w.suffix << Outcome::Allowed;
    // The new section is placed in school A, which this monitor may read, so the refusal concerns
    // writing and not the school.
    QTest::newRow("reads give no writes") << "monitorA" << "insert" << "sections" << "new-sec-" + w.suffix << Outcome::Refused;
}

void TestStudentsRules::schoolStructureReads()
{
    QFETCH(QString, user);
    QFETCH(QString, operation);
    QFETCH(QString, collection);
    QFETCH(QString, id);
    QFETCH(Outcome, expected);
    const World &w = world();
    // Both schools and the grade are stored before the read, so a Hidden result concerns a record
    // that exists. The grade id must match the one built in the data function.
    AccessHarness::seed("schools", w.schoolA, {{"name", "أ"}});
    AccessHarness::seed("schools", w.schoolB, {{"name", "ب"}});
    AccessHarness::seed("grades", "grade-" + w.suffix, {{"name", "الأول"}, {"schoolId", w.schoolA}});
    const HarnessUser who = w.users.value(user);
    // Any operation other than select runs as an insert, so a row with a third operation would
    // need a branch of its own.
    const Outcome got = operation == "select" ? AccessHarness::select(who, collection, id)
                                              : AccessHarness::insert(who, collection, id, {{"schoolId", w.schoolA}});
    QCOMPARE(outcomeName(got), outcomeName(expected));
}

// Covers both ways of losing access, through the student record and through the profile. The
// active student's row is the counterpart: it shows that reading one's own profile normally works,
// so the Hidden rows mean something.
void TestStudentsRules::hiddenStudentsLoseAccess_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("collection");
    QTest::addColumn<QString>("id");
    QTest::addColumn<Outcome>("expected");
    const World &w = world();
    QTest::newRow("hidden record: own student record") << "studentHidden" << kStudents << w.stHidden << Outcome::Hidden;
    QTest::newRow("hidden record: own profile") << "studentHidden" << "users" << w.users["studentHidden"].uid << Outcome::Hidden;
    QTest::newRow("soft-deleted profile: own record") << "studentSoft" << kStudents << w.stSoft << Outcome::Hidden;
    QTest::newRow("active student: own profile") << "studentA1" << "users" << w.users["studentA1"].uid << Outcome::Allowed;
}

void TestStudentsRules::hiddenStudentsLoseAccess()
{
    QFETCH(QString, user);
    QFETCH(QString, collection);
    QFETCH(QString, id);
    QFETCH(Outcome, expected);
    QCOMPARE(outcomeName(AccessHarness::select(world().users.value(user), collection, id)), outcomeName(expected));
}

// Supplies a main without a GUI application. The moc output is included after it because the
// Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestStudentsRules)
#include "test_students_rules.moc"
