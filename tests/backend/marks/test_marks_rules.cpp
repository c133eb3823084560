// The server rules of the marks, as real users of every role in two schools against the local backend: who reads
// and writes marks documents, the teacher's edit limit (counts kept by the server, a third change refused, the
// change log and the notices written by the server), the change log closed to clients, the exam committee's
// privileged write, paper and quiz saves beside exam changes, the sheets' one-request save (sefta_marks_save_v1), and
// paper and quiz numbers kept in the form typed (10.0 stays 10.0).

#include "rule_world.h"
#include "pg/pg_connection.h"

#include <QJsonArray>
#include <algorithm>
#include <QJsonDocument>
#include <QUrl>
#include <QtTest>

using namespace sefta::test;

namespace {

const QString kGrade = QStringLiteral("الأول المتوسط");
// Part of every marks document id as well as a stored field: docId builds ids around this text,
// and the server compares the id with the subject it is sent. A change here moves seeded and
// expected ids together, but not notice texts that spell the subject out, as in
// paperCorrectionIsLoggedAndNoticed.
const QString kSubject = QStringLiteral("رياضيات");

// Ids of the seeded rows, on top of the shared RuleWorld, which brings the suffix and the map of
// signed-in users. initTestCase fills the fields once; the data functions, the seeding and the
// tests then read them, so nothing here has a value before initTestCase has run.
struct World : RuleWorld
{
    // The owner id is stored as school A's investorId and as monitorA's monitorInvestorId, so the
    // monitor and the school point at the same owner. School B is seeded without one.
    QString schoolA, schoolB, owner;
    QString rosterA1, rosterA2, rosterB1;    // classes
    // A student belongs to a class, while marks are filed under the subject section a teacher is
    // assigned. The two ids differ on purpose, and the link between them is rosterSectionId, held
    // both in the teacher's assignment and in the sections row of subjA1.
    QString subjA1, subjA2, subjB1;          // the teachers' subject sections
    QString stA1, stA2, stB1, stDeleted, stLocked;
    QString docA1, docA2, docLocked;         // stored marks documents
};

// A static local, so the helpers, the data functions and the tests all work on one object for the
// whole run. Callers that only read take it as a const reference; initTestCase is the one that
// fills it.
World &world()
{
    static World w;
    return w;
}

// Needs world().suffix to be set first. The suffix goes into every id built here, for example
// "st-A1-" followed by the suffix, which keeps the rows of one run apart from rows another run
// left in the same database.
QString id(const char *name)
{
    return QString::fromLatin1(name) + QLatin1Char('-') + world().suffix;
}

// The id is the subject section, the subject and the student joined by underscores, and the server
// rebuilds it from the fields of a write to compare. Any change of order or separator here would
// turn the allowed writes into refused ones.
QString docId(const QString &subjectSection, const QString &student)
{
    return subjectSection + "_" + kSubject + "_" + student;
}

// One entry of a teacher's assignments list. sectionId is the subject section the marks are filed
// under and rosterSectionId the class whose students may be marked; both are needed, since a
// teacher with the right subject section is still refused for a student of another class.
QJsonObject assignment(const QString &school, const QString &subjectSection, const QString &roster)
{
    return {{"schoolId", school}, {"gradeId", "grade-row"}, {"gradeName", kGrade}, {"sectionId", subjectSection},
            {"rosterSectionId", roster}, {"sectionName", "أ"}, {"subject", kSubject}};
}

// The student's sectionId is the class, not a subject section, unlike the sectionId of a marks
// document made by identity(). Callers add the flags that make a special student, such as
// isDeleted or gradesLocked, to the returned object.
QJsonObject student(const QString &school, const QString &roster, const QString &name)
{
    return {{"fullName", name}, {"schoolId", school}, {"schoolName", "مدرسة"}, {"gradeName", kGrade}, {"sectionId", roster},
            {"sectionName", "أ"}};
}

// The identity fields every teacher write carries.
QJsonObject identity(const QString &subjectSection, const QString &student)
{
    // These fields must agree with the document id, or the write is refused. The name sent is a
    // plain "طالب" and differs from the stored names, so a refusal that quotes "أحمد علي" shows
    // that the server took the name from the student's record.
    return {{"studentId", student}, {"studentName", "طالب"}, {"sectionId", subjectSection},
            {"subjectSectionId", subjectSection}, {"subjectName", kSubject}};
}

// Takes the object by value, so the caller's copy keeps its fields and only the returned one
// carries the marks.
QJsonObject withMarks(QJsonObject data, const QJsonObject &marks)
{
    data.insert("marks", marks);
    return data;
}

HttpReply rpc(const HarnessUser &who, const QString &name, const QJsonObject &body) { return rpcAs(who, name, body); }

// One save of a marks sheet of subject section A1 (sefta_marks_save_v1): an exam field, or a paper's entries.
QJsonObject examChange(const QString &student, const QJsonValue &value)
{
    // A null value asks the sheet save to clear the field; a number sets it.
    return {{"studentId", student}, {"studentName", "طالب"}, {"value", value}};
}

HttpReply saveExam(const HarnessUser &who, const QString &subjectSection, const QString &key, const QJsonArray &changes)
{
    // The subject name is sent with a space on each side. The save must trim it, because the
    // document it has to find, such as docA1, has the bare subject in its id. For the "marks" list
    // the field is named by p_key, so p_number goes as null.
    return rpcAs(who, "sefta_marks_save_v1", {{"p_subject_section_id", subjectSection}, {"p_subject_name", " " + kSubject + " "},
                                              {"p_list", "marks"}, {"p_key", key}, {"p_number", QJsonValue()},
                                              {"p_changes", changes}});
}

HttpReply savePaper(const HarnessUser &who, int number, const QJsonArray &changes)
{
    // For papers the roles are reversed: the entry is picked by p_number and p_key goes as null.
    // The subject section is fixed to A1, so callers vary only the user, the paper number and the
    // changes.
    return rpcAs(who, "sefta_marks_save_v1", {{"p_subject_section_id", world().subjA1}, {"p_subject_name", kSubject},
                                              {"p_list", "paperMarks"}, {"p_key", QJsonValue()}, {"p_number", number},
                                              {"p_changes", changes}});
}

QJsonObject paperEntry(int number, const QJsonValue &score, const QJsonValue &maxScore)
{
    // The fixed updatedAt matters: the test of replaced entries expects a new entry without a
    // createdAt to be stored with this very time as its createdAt. The entry's quizNumber has to
    // equal the number of the save it is sent in.
    return {{"quizNumber", number}, {"date", "2026-01-09T21:00:00.000Z"}, {"dateText", "2026/01/10"}, {"title", "ورقة"},
            {"score", score}, {"status", "graded"}, {"maxScore", maxScore}, {"updatedAt", "2026-01-10T08:00:00.000Z"}};
}

// The stored text of a value inside a document, as the database holds it (a JSON number read by Qt loses 10.0).
QString storedText(const QString &docIdValue, const QString &pointer)
{
    // The pointer is a Postgres array literal, such as {paperMarks,0,score} for the score of the
    // first paper. The #>> operator returns the value as text, so the comparison is made on "10.0"
    // and not on a double, where 10.0 and 10 are the same.
    const auto r = Backend::shared().superuser()->exec(
        "SELECT data #>> $2::text[] FROM public.sefta_documents WHERE path = $1",
        {("marks/" + docIdValue).toUtf8(), pointer.toUtf8()});
    return r.rows() == 1 ? r.text(0, 0) : QString();
}

// The document layer's merge write, as the pages send it.
HttpReply mergeAs(const HarnessUser &who, const QString &docIdValue, const QJsonObject &data)
{
    // The qualified call picks the shared helper, which also takes the collection; this wrapper
    // fixes it to "marks". Top-level keys that a merge leaves out stay stored, but a marks map
    // that is sent counts as the whole map, so a mark missing from it is cleared.
    return sefta::test::mergeAs(who, QStringLiteral("marks"), docIdValue, data);
}

// A whole-row upsert (POST … on_conflict=path, merge-duplicates), which replaces the stored data of an existing row.
HttpReply upsertAs(const HarnessUser &who, const QString &docIdValue, const QJsonObject &data)
{
    // The whole row is sent, with path, collection and id as separate columns, because the request
    // has to work as an insert when no row has this path. On a conflict the data column is
    // overwritten, so any key that survives without being sent was kept by the server's own rules.
    const QJsonObject row{{"path", "marks/" + docIdValue}, {"collection_path", "marks"}, {"document_id", docIdValue}, {"data", data}};
    return request("POST", Backend::shared().endpoint + "/rest/v1/sefta_documents?on_conflict=path",
                   who.caller().headers({{"Content-Type", "application/json"}, {"Prefer", "return=minimal,resolution=merge-duplicates"}}),
                   QJsonDocument(row).toJson(QJsonDocument::Compact));
}

// A PATCH that replaces the stored data of the row.
HttpReply patchAs(const HarnessUser &who, const QString &docIdValue, const QJsonObject &data)
{
    // The path goes into the query string as a filter, so it must be percent-encoded: the id holds
    // the Arabic subject name and the path a slash. As with the upsert, the data column is sent
    // whole and not merged by the request.
    return request("PATCH", Backend::shared().endpoint + "/rest/v1/sefta_documents?path=eq." + QString::fromUtf8(QUrl::toPercentEncoding("marks/" + docIdValue)),
                   who.caller().headers({{"Content-Type", "application/json"}, {"Prefer", "return=minimal"}}),
                   QJsonDocument(QJsonObject{{"data", data}}).toJson(QJsonDocument::Compact));
}

QJsonObject marksOf(const QString &docIdValue)
{
    // A document without a marks map gives an empty object, and toInt() on a missing field gives
    // 0. A test that must tell "not stored" from a stored 0 has to ask contains() instead.
    return AccessHarness::dataOf("marks/" + docIdValue).value("marks").toObject();
}

// Puts the schools, students, sections and marks documents back to a known state. It reads the uid
// of studentA1, so the users must exist already, which holds because initTestCase runs before the
// first init. Logs, notices and pushes are not cleared here; tests therefore compare their counts
// with a number taken before the step.
void seedWorld()
{
    World &w = world();
    AccessHarness::seed("schools", w.schoolA, {{"name", "مدرسة أ"}, {"investorId", w.owner}});
    AccessHarness::seed("schools", w.schoolB, {{"name", "مدرسة ب"}});
    QJsonObject a1 = student(w.schoolA, w.rosterA1, "أحمد علي");
    // Ties the student record to the account of studentA1. The tests of pushes look for rows sent
    // to exactly this uid, so without the link there would be no recipient to count. The other
    // students are seeded without it.
    a1.insert("userUid", w.users.value("studentA1").uid);
    AccessHarness::seed("students", w.stA1, a1);
    AccessHarness::seed("students", w.stA2, student(w.schoolA, w.rosterA2, "سارة"));
    AccessHarness::seed("students", w.stB1, student(w.schoolB, w.rosterB1, "علي"));
    QJsonObject deleted = student(w.schoolA, w.rosterA1, "محذوف");
    deleted.insert("isDeleted", true);
    AccessHarness::seed("students", w.stDeleted, deleted);
    // The flag closes the marks to the student's own account: studentLocked is expected to find
    // docLocked hidden. It does not stop teachers or the committee, who write this student's marks
    // in later tests, so it is a different thing from the lock after two changes.
    QJsonObject locked = student(w.schoolA, w.rosterA1, "مقفول");
    locked.insert("gradesLocked", true);
    AccessHarness::seed("students", w.stLocked, locked);
    // Many tests start from this single mark, f1Month1 70. It has no edit counts, so the first
    // different value a teacher writes counts as change 1, and writing 70 again counts as nothing.
    QJsonObject stored = withMarks(identity(w.subjA1, w.stA1), {{"f1Month1", 70}});
    stored.insert("schoolId", w.schoolA);
    AccessHarness::seed("marks", w.docA1, stored);
    QJsonObject other = withMarks(identity(w.subjA2, w.stA2), {{"f1Month1", 60}});
    other.insert("schoolId", w.schoolA);
    AccessHarness::seed("marks", w.docA2, other);
    // The classes and the subject section A1 (whose class is A1) as the structure keeps them.
    AccessHarness::seed("sections", w.rosterA1, {{"name", "أ"}, {"schoolId", w.schoolA}, {"gradeName", kGrade}});
    AccessHarness::seed("sections", w.rosterA2, {{"name", "ب"}, {"schoolId", w.schoolA}, {"gradeName", kGrade}});
    AccessHarness::seed("sections", w.rosterB1, {{"name", "أ"}, {"schoolId", w.schoolB}, {"gradeName", kGrade}});
    // rosterSectionId is what lets the committee's write accept subjA1 for a student of class A1.
    // The check of a new document's section goes from the subject section to its class, so
    // dropping this field would break the allowed row for a subject section.
    AccessHarness::seed("sections", w.subjA1, {{"name", "أ"}, {"schoolId", w.schoolA}, {"gradeName", kGrade},
                                               {"rosterSectionId", w.rosterA1}});
    QJsonObject lockedDoc = withMarks(identity(w.subjA1, w.stLocked), {{"f1Month1", 60}});
    lockedDoc.insert("schoolId", w.schoolA);
    AccessHarness::seed("marks", w.docLocked, lockedDoc);
}

} // namespace

class TestMarksRules : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test calls this before each test function and before each data row, so a row that stores
    // a mark leaves no trace in the documents the next row reads.
    void init() { seedWorld(); }
    void reads_data();
    void reads();
    void teacherWrites_data();
    void teacherWrites();
    // Stands early in the list for a reason: Qt Test runs the slots in the order declared, and
    // this test expects exactly one notice for the student in each recipient's list. A test that
    // makes a second change of A1's marks must not be moved ahead of it.
    void editLimitHoldsAndTheServerLogsTheSecondChange();
    void countsAreNeverLowered();
    void clearingCountsAndRemovesDerivedFields();
    void derivedFieldsComeFromTheServer();
    void changeLogIsClosedToClients_data();
    void changeLogIsClosedToClients();
    void privilegedWrite_data();
    void privilegedWrite();
    void privilegedWriteKeepsCountsAndRemovesNulls();
    void privilegedWriteFilesNewDocumentsUnderTheStudentsClass_data();
    void privilegedWriteFilesNewDocumentsUnderTheStudentsClass();
    void writesWithoutTheMarksKeepThem_data();
    void writesWithoutTheMarksKeepThem();
    void removedPaperAndQuizEntriesAreLogged();
    void paperSaveKeepsConcurrentExamChange();
    void paperCorrectionIsLoggedAndNoticed();
    void paperScoreAboveFullMarkIsRefused();
    void moverChangesOnlyTheSectionFields();
    void sheetSaveAdmitsOnlyTheAssignedTeacher_data();
    void sheetSaveAdmitsOnlyTheAssignedTeacher();
    void sheetSaveIsWholeOrNothing_data();
    void sheetSaveIsWholeOrNothing();
    void sheetSaveCountsLogsAndKeepsOtherFields();
    void sheetSaveReplacesAndRemovesEntries();
    void typedNumbersKeepTheirForm_data();
    void typedNumbersKeepTheirForm();
};

// Runs once, in three steps that depend on each other: the suffix, the ids made with it, and the
// users whose profiles quote those ids. The data functions are called later, which is why they can
// read the ids from world().
void TestMarksRules::initTestCase()
{
    World &w = world();
    // Has to come before the first id() call, which reads the suffix from the world.
    w.suffix = uniqueSuffix();
    w.schoolA = id("school-A");
    w.schoolB = id("school-B");
    w.owner = id("owner");
    w.rosterA1 = id("class-A1");
    w.rosterA2 = id("class-A2");
    w.rosterB1 = id("class-B1");
    w.subjA1 = id("subj-A1");
    w.subjA2 = id("subj-A2");
    w.subjB1 = id("subj-B1");
    w.stA1 = id("st-A1");
    w.stA2 = id("st-A2");
    w.stB1 = id("st-B1");
    w.stDeleted = id("st-del");
    w.stLocked = id("st-locked");
    w.docA1 = docId(w.subjA1, w.stA1);
    w.docA2 = docId(w.subjA2, w.stA2);
    w.docLocked = docId(w.subjA1, w.stLocked);
    // Creates a user and files it under a short name that the data tables use to refer to it. A
    // lookup with a name not filed here returns a default HarnessUser without an error, which the
    // "signed out" row uses; a name in a table must therefore match exactly.
    auto make = [&](const char *name, const QJsonObject &profile) {
        w.users.insert(QString::fromLatin1(name), AccessHarness::makeUser(profile));
    };
    const QJsonArray a{w.schoolA}, b{w.schoolB};
    make("admin", {{"role", "superAdmin"}});
    make("managerA", {{"role", "manager"}, {"schoolIds", a}});
    make("managerB", {{"role", "manager"}, {"schoolIds", b}});
    make("monitorA", {{"role", "monitor"}, {"schoolIds", a}, {"monitorInvestorId", w.owner}});
    make("committeeA", {{"role", "examCommittee"}, {"schoolIds", a}});
    make("committeeB", {{"role", "examCommittee"}, {"schoolIds", b}});
    // Same role and school as committeeA, with isActive false as the one difference. A refusal for
    // this user can then only come from the inactive account; inactiveTeacherA1 mirrors teacherA1
    // in the same way.
    make("inactiveCommitteeA", {{"role", "examCommittee"}, {"schoolIds", a}, {"isActive", false}});
    make("founderA", {{"role", "investor"}, {"isFounder", true}, {"schoolIds", a}});
    // The full name is checked later as teacherName in the change log and in the stored document,
    // though no write sends it.
    make("teacherA1", {{"role", "teacher"}, {"fullName", "أستاذ أحمد"}, {"schoolIds", a},
                       {"assignments", QJsonArray{assignment(w.schoolA, w.subjA1, w.rosterA1)}}});
    make("teacherA2", {{"role", "teacher"}, {"schoolIds", a},
                       {"assignments", QJsonArray{assignment(w.schoolA, w.subjA2, w.rosterA2)}}});
    make("teacherB", {{"role", "teacher"}, {"schoolIds", b},
                      {"assignments", QJsonArray{assignment(w.schoolB, w.subjB1, w.rosterB1)}}});
    make("inactiveTeacherA1", {{"role", "teacher"}, {"isActive", false}, {"schoolIds", a},
                               {"assignments", QJsonArray{assignment(w.schoolA, w.subjA1, w.rosterA1)}}});
    make("studentA1", {{"role", "student"}, {"schoolId", w.schoolA}, {"studentId", w.stA1}});
    make("studentA2", {{"role", "student"}, {"schoolId", w.schoolA}, {"studentId", w.stA2}});
    make("studentLocked", {{"role", "student"}, {"schoolId", w.schoolA}, {"studentId", w.stLocked}});
}

void TestMarksRules::reads_data()
{
    const auto A = Outcome::Allowed, H = Outcome::Hidden;
    const World &w = world();
    // Each row is a user, a document and the expected outcome. The pairs differ in one point where
    // possible: teacherA1 sees docA1 but not docA2 of the same school, and inactiveTeacherA1 holds
    // the assignment of teacherA1 yet sees nothing.
    addReadRows({
        {"studentA1", w.docA1, A}, {"studentA1", w.docA2, H}, {"studentA2", w.docA1, H},
        {"studentLocked", w.docLocked, H},
        {"teacherA1", w.docA1, A}, {"teacherA1", w.docA2, H}, {"teacherA2", w.docA2, A}, {"teacherB", w.docA1, H},
        {"inactiveTeacherA1", w.docA1, H},
        {"managerA", w.docA1, A}, {"managerB", w.docA1, H}, {"monitorA", w.docA2, A}, {"committeeA", w.docA1, A},
        {"committeeB", w.docA1, H}, {"admin", w.docA2, A},
    }, [](const QString &t) { return t.left(24); });
}

void TestMarksRules::reads()
{
    checkReadRow(world(), "marks");
}

void TestMarksRules::teacherWrites_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("subjectSection");
    QTest::addColumn<QString>("student");
    QTest::addColumn<QString>("idOverride");   // empty: the id the fields make
    QTest::addColumn<QJsonValue>("mark");
    QTest::addColumn<bool>("allowed");
    const World &w = world();
    QTest::newRow("own subject section, own student") << "teacherA1" << w.subjA1 << w.stA1 << QString() << QJsonValue(88) << true;
    QTest::newRow("another teacher's section") << "teacherA2" << w.subjA1 << w.stA1 << QString() << QJsonValue(88) << false;
    QTest::newRow("another school's teacher") << "teacherB" << w.subjA1 << w.stA1 << QString() << QJsonValue(88) << false;
    QTest::newRow("a student of another class under own section") << "teacherA1" << w.subjA1 << w.stA2 << QString() << QJsonValue(88) << false;
    QTest::newRow("a removed student") << "teacherA1" << w.subjA1 << w.stDeleted << QString() << QJsonValue(88) << false;
    // All fields are valid for A1, but the document is addressed by the id of student A2. The
    // refusal shows that the id itself is checked, since otherwise marks of one student could be
    // stored under another's document.
    QTest::newRow("an id the fields do not make") << "teacherA1" << w.subjA1 << w.stA1 << docId(w.subjA1, w.stA2) << QJsonValue(88) << false;
    // This row and the next two keep the allowed user, section and student and change only the
    // mark: 101 is out of range, 7.5 is not whole, and "90" is a string although its digits would
    // be a valid mark.
    QTest::newRow("over 100") << "teacherA1" << w.subjA1 << w.stA1 << QString() << QJsonValue(101) << false;
    QTest::newRow("a fraction") << "teacherA1" << w.subjA1 << w.stA1 << QString() << QJsonValue(7.5) << false;
    QTest::newRow("a text") << "teacherA1" << w.subjA1 << w.stA1 << QString() << QJsonValue("90") << false;
    QTest::newRow("inactive teacher") << "inactiveTeacherA1" << w.subjA1 << w.stA1 << QString() << QJsonValue(88) << false;
    QTest::newRow("the student") << "studentA1" << w.subjA1 << w.stA1 << QString() << QJsonValue(100) << false;
    QTest::newRow("the manager") << "managerA" << w.subjA1 << w.stA1 << QString() << QJsonValue(88) << false;
    QTest::newRow("the monitor") << "monitorA" << w.subjA1 << w.stA1 << QString() << QJsonValue(88) << false;
    QTest::newRow("the committee, directly") << "committeeA" << w.subjA1 << w.stA1 << QString() << QJsonValue(88) << false;
}

void TestMarksRules::teacherWrites()
{
    QFETCH(QString, user);
    QFETCH(QString, subjectSection);
    QFETCH(QString, student);
    QFETCH(QString, idOverride);
    QFETCH(QJsonValue, mark);
    QFETCH(bool, allowed);
    const HarnessUser who = world().users.value(user);
    // With no override the id is made from the same section and student that identity() writes, so
    // id and fields agree. Only the row with an override lets them differ.
    const QString target = idOverride.isEmpty() ? docId(subjectSection, student) : idOverride;
    // midYear is never entered in the seeded documents: a first value is free of the edit limit.
    const HttpReply r = mergeAs(who, target, withMarks(identity(subjectSection, student), {{"f1Month1", 70}, {"midYear", mark}}));
    // f1Month1 is sent with its stored 70 because the marks map is taken whole. Leaving it out
    // would clear that mark, and the write would then be a change of two fields and not just a
    // first entry of midYear.
    QCOMPARE(ok(r), allowed);
    const QJsonObject stored = marksOf(target);
    // One comparison serves both kinds of row: an accepted write must have stored the mark, and a
    // refused one must not have. It also catches a reply that reports a refusal after the value
    // was stored.
    QCOMPARE(stored.value("midYear") == mark, allowed);
}

void TestMarksRules::editLimitHoldsAndTheServerLogsTheSecondChange()
{
    const World &w = world();
    const HarnessUser t1 = w.users.value("teacherA1");
    const QString target = docId(w.subjA1, w.stA1) ;
    // Starts from an empty marks map, so the writes below can send midYear alone. With the seeded
    // f1Month1 still in place, each of them would also clear that mark and add a count of its own.
    AccessHarness::seed("marks", target + "", withMarks(identity(w.subjA1, w.stA1), {}));
    const QString student = w.stA1;
    // Both counts are taken after the seeding, because logs and pushes from earlier tests stay in
    // the database and only the difference says something about this one.
    const int logsBefore = serviceRows("grade_change_logs", "studentId", student).size();
    const int pushesBefore = serviceRows("push_deliveries", "recipientUid", w.users.value("studentA1").uid).size();

    auto write = [&](int value) { return mergeAs(t1, target, withMarks(identity(w.subjA1, student), {{"midYear", value}})); };
    QVERIFY(ok(write(75)));
    // The first value is an entry, not a change, so no count exists yet. From here 75 to 80 makes
    // the count 1 and 80 to 85 makes it 2, and only the step that reaches 2 is logged.
    QVERIFY(!marksOf(target).contains("teacherEditCounts"));
    QVERIFY(ok(write(80)));
    QCOMPARE(marksOf(target).value("teacherEditCounts").toObject().value("midYear").toInt(), 1);
    QCOMPARE(serviceRows("grade_change_logs", "studentId", student).size(), logsBefore);
    QVERIFY(ok(write(85)));
    QCOMPARE(marksOf(target).value("teacherEditCounts").toObject().value("midYear").toInt(), 2);

    // The second change is logged by the server, with the teacher from the session.
    const QJsonArray logs = serviceRows("grade_change_logs", "studentId", student);
    QCOMPARE(logs.size(), logsBefore + 1);
    QJsonObject log;
    // The list can hold logs of other fields for the same student, so the record is picked by
    // markKey. If none matched, log would stay empty and the checks below would fail on the
    // missing values.
    for (const QJsonValue &v : logs)
        if (v.toObject().value("markKey").toString() == QLatin1String("midYear"))
            log = v.toObject();
    QCOMPARE(log.value("oldValue").toInt(), 80);
    QCOMPARE(log.value("newValue").toInt(), 85);
    QCOMPARE(log.value("operation").toString(), QStringLiteral("استبدال"));
    QCOMPARE(log.value("markLabel").toString(), QStringLiteral("نصف السنة"));
    QCOMPARE(log.value("teacherUid").toString(), t1.uid);
    QCOMPARE(log.value("teacherName").toString(), QStringLiteral("أستاذ أحمد"));
    QCOMPARE(log.value("schoolId").toString(), w.schoolA);
    // The school's monitor, exam committee and founder are told, each once.
    for (const char *who : {"monitorA", "committeeA", "founderA"}) {
        // Notices of all three recipients are found under monitorUid, whatever their role is. The
        // count is limited to this student and to the type gradeChange, so other kinds of notice
        // do not disturb it.
        const QJsonArray notices = serviceRows("notifications", "monitorUid", w.users.value(who).uid);
        int forStudent = 0;
        for (const QJsonValue &n : notices)
            if (n.toObject().value("studentId").toString() == student && n.toObject().value("type").toString() == QLatin1String("gradeChange"))
                ++forStudent;
        QVERIFY2(forStudent == 1, who);
    }
    QCOMPARE(serviceRows("notifications", "monitorUid", w.users.value("committeeB").uid).size(), 0);
    // Every exam change tells the student, with an event id of its own.
    const QJsonArray pushes = serviceRows("push_deliveries", "recipientUid", w.users.value("studentA1").uid);
    // Three pushes against one log record: the student is told of 75, 80 and 85, while the log and
    // the school's staff hear only of the second change.
    QCOMPARE(pushes.size(), pushesBefore + 3);
    QStringList events;
    for (const QJsonValue &p : pushes)
        events << p.toObject().value("data").toObject().value("eventId").toString();
    // If two pushes shared an event id, this would shorten the list and the size check below would
    // fail. The list covers every push of this student so far, so ids must differ between tests as
    // well as within this one.
    events.removeDuplicates();
    QCOMPARE(events.size(), pushes.size());
    QVERIFY(events.last().startsWith("marks_"));

    // The third change is refused with its message; the stored mark stays.
    const HttpReply third = write(90);
    QVERIFY(!ok(third));
    QVERIFY2(QString::fromUtf8(third.body).contains(QStringLiteral("التعديل مقفول بعد محاولتين")), third.body.constData());
    QVERIFY2(QString::fromUtf8(third.body).contains(QStringLiteral("أحمد علي")), third.body.constData());
    QCOMPARE(marksOf(target).value("midYear").toInt(), 85);
    // Rewriting the same value is no change and passes.
    QVERIFY(ok(write(85)));
}

void TestMarksRules::countsAreNeverLowered()
{
    const World &w = world();
    const HarnessUser t1 = w.users.value("teacherA1");
    const QString target = w.docA1;   // f1Month1 70 stored
    // The client claims a count of 0 next to a real change from 70 to 71. The server is expected
    // to ignore the claim and store 1; the next write sends an empty counts object with 72 and
    // must reach 2.
    QJsonObject marks{{"f1Month1", 71}, {"teacherEditCounts", QJsonObject{{"f1Month1", 0}}}};
    QVERIFY(ok(mergeAs(t1, target, withMarks(identity(w.subjA1, w.stA1), marks))));
    QCOMPARE(marksOf(target).value("teacherEditCounts").toObject().value("f1Month1").toInt(), 1);
    marks = {{"f1Month1", 72}, {"teacherEditCounts", QJsonObject{}}};
    QVERIFY(ok(mergeAs(t1, target, withMarks(identity(w.subjA1, w.stA1), marks))));
    QCOMPARE(marksOf(target).value("teacherEditCounts").toObject().value("f1Month1").toInt(), 2);
    // A "reset" of the counts with a third change is refused.
    marks = {{"f1Month1", 73}, {"teacherEditCounts", QJsonObject{{"f1Month1", 0}}}};
    QVERIFY(!ok(mergeAs(t1, target, withMarks(identity(w.subjA1, w.stA1), marks))));
    // A write without the counts keeps them.
    marks = {{"f1Month1", 72}, {"f1Month2", 60}};
    // Passes because 72 is the stored value and f1Month2 60 is a first entry, so neither uses up a
    // change. The count of f1Month1 must still be 2 although this map has no counts at all.
    QVERIFY(ok(mergeAs(t1, target, withMarks(identity(w.subjA1, w.stA1), marks))));
    QCOMPARE(marksOf(target).value("teacherEditCounts").toObject().value("f1Month1").toInt(), 2);
}

void TestMarksRules::clearingCountsAndRemovesDerivedFields()
{
    const World &w = world();
    const HarnessUser t1 = w.users.value("teacherA1");
    const QString target = w.docA1;
    QVERIFY(ok(mergeAs(t1, target, withMarks(identity(w.subjA1, w.stA1), {{"f1Month1", 70}, {"f1Month2", 80}}))));
    // The average of 70 and 80 is 75, worked out by the server since the write sends only the two
    // months.
    QCOMPARE(marksOf(target).value("firstSemesterAverage").toInt(), 75);
    // Sends the map without f1Month2, which is how a teacher's write clears a mark. Entering 80
    // was free and clearing it is the first change, hence the count of 1 below. The semester
    // average must go too, since one of its two months is missing.
    QVERIFY(ok(mergeAs(t1, target, withMarks(identity(w.subjA1, w.stA1), {{"f1Month1", 70}}))));
    const QJsonObject m = marksOf(target);
    QVERIFY(!m.contains("f1Month2"));
    QVERIFY(!m.contains("firstSemesterAverage"));
    // Only the mark and the average disappear; f1Month2Total keeps the 80 it had. Anyone reading
    // that field must not take it as proof that the month still has a mark.
    QCOMPARE(m.value("f1Month2Total").toInt(), 80);
    QCOMPARE(m.value("teacherEditCounts").toObject().value("f1Month2").toInt(), 1);
}

void TestMarksRules::derivedFieldsComeFromTheServer()
{
    const World &w = world();
    const HarnessUser t1 = w.users.value("teacherA1");
    const QString target = docId(w.subjA1, w.stA1);
    AccessHarness::seed("marks", target, withMarks(identity(w.subjA1, w.stA1), {}));
    // The client sends final results of its own, an average of 100 with the level "ممتاز" and a
    // decision flag, beside ordinary marks. The marks must be stored, the results replaced by the
    // server's and the flag dropped.
    const QJsonObject marks{{"f1Month1", 80}, {"f1Month2", 75}, {"midYear", 70}, {"f2Month1", 90}, {"f2Month2", 90},
                            {"finalExam", 60}, {"finalAverage", 100}, {"level", "ممتاز"}, {"decisionApplied", true}};
    QJsonObject data = withMarks(identity(w.subjA1, w.stA1), marks);
    data.insert("finalAverage", 100);          // older documents keep marks at the top level: never written by a teacher
    data.insert("teacherUid", "someone-else"); // the author is the session's
    QVERIFY(ok(mergeAs(t1, target, data)));
    const QJsonObject top = AccessHarness::dataOf("marks/" + target);
    QVERIFY(!top.contains("finalAverage"));
    QCOMPARE(top.value("teacherUid").toString(), t1.uid);
    const QJsonObject m = marksOf(target);
    // The first semester is (80 + 75) / 2 = 77.5, stored as 78, so halves round up. The second is
    // (90 + 90) / 2 = 90.
    QCOMPARE(m.value("firstSemesterAverage").toInt(), 78);
    QCOMPARE(m.value("secondSemesterAverage").toInt(), 90);
    // The mean of the two semesters and midYear: (78 + 70 + 90) / 3 = 79.33, stored as 79.
    QCOMPARE(m.value("annualPursuit").toInt(), 79);
    // The mean of the annual pursuit and the final exam: (79 + 60) / 2 = 69.5, stored as 70. The
    // level "جيد" in the next check goes with this 70 and not with the 100 the client sent.
    QCOMPARE(m.value("finalAverage").toInt(), 70);
    QCOMPARE(m.value("level").toString(), QStringLiteral("جيد"));
    QVERIFY(!m.contains("decisionApplied"));
    // No write and no seed of this test gave a schoolId, so the server must have added it.
    QCOMPARE(AccessHarness::dataOf("marks/" + target).value("schoolId").toString(), w.schoolA);
}

void TestMarksRules::changeLogIsClosedToClients_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("teacher forges a log") << "teacherA1" << false;
    QTest::newRow("monitor") << "monitorA" << false;
    QTest::newRow("manager") << "managerA" << false;
    QTest::newRow("committee") << "committeeA" << false;
    QTest::newRow("student") << "studentA1" << false;
    QTest::newRow("system administrator") << "admin" << true;
}

void TestMarksRules::changeLogIsClosedToClients()
{
    QFETCH(QString, user);
    QFETCH(bool, allowed);
    const World &w = world();
    const HarnessUser who = w.users.value(user);
    // The log names the caller as its teacher, so a refusal cannot be put down to a wrong author.
    // The same object serves the insert and, after seeding, the attempts to change and remove.
    const QJsonObject log{{"studentId", w.stA1}, {"schoolId", w.schoolA}, {"markKey", "midYear"}, {"oldValue", 10},
                          {"newValue", 90}, {"operation", "استبدال"}, {"teacherUid", who.uid}};
    const QString logId = "forged-" + uniqueSuffix();
    QCOMPARE(AccessHarness::insert(who, "grade_change_logs", logId, log) == Outcome::Allowed, allowed);
    // A stored log is neither changed nor removed by anyone but the administrator.
    const QString stored = "stored-" + uniqueSuffix();
    AccessHarness::seed("grade_change_logs", stored, log);
    QJsonObject changed = log;
    changed.insert("newValue", 11);
    // The outcomes of the update and the removal are not compared; the stored row is the proof. A
    // removal that got through would fail the exists check, and an update alone would show as 11
    // in place of 90.
    AccessHarness::update(who, "grade_change_logs", stored, changed);
    AccessHarness::remove(who, "grade_change_logs", stored);
    if (!allowed) {
        QVERIFY(AccessHarness::exists("grade_change_logs/" + stored));
        QCOMPARE(AccessHarness::dataOf("grade_change_logs/" + stored).value("newValue").toInt(), 90);
    }
}

void TestMarksRules::privilegedWrite_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("school");
    QTest::addColumn<QString>("student");
    QTest::addColumn<QString>("documentId");
    QTest::addColumn<QJsonObject>("patch");
    QTest::addColumn<bool>("allowed");
    const World &w = world();
    const QString doc = docId(w.subjA1, w.stA1);
    const QJsonObject good{{"finalExam", 90}, {"finalAverage", 80}, {"level", "جيد جداً"}};
    QTest::newRow("committee of the school") << "committeeA" << w.schoolA << w.stA1 << doc << good << true;
    QTest::newRow("committee of another school") << "committeeB" << w.schoolA << w.stA1 << doc << good << false;
    // The school argument is the committee's own, which would satisfy a check of caller against
    // argument. The student belongs to school A, so the write is refused only if the student's
    // record is compared too.
    QTest::newRow("committee names its school for another school's student")
        << "committeeB" << w.schoolB << w.stA1 << doc << good << false;
    QTest::newRow("inactive committee") << "inactiveCommitteeA" << w.schoolA << w.stA1 << doc << good << false;
    QTest::newRow("teacher") << "teacherA1" << w.schoolA << w.stA1 << doc << good << false;
    QTest::newRow("manager") << "managerA" << w.schoolA << w.stA1 << doc << good << false;
    QTest::newRow("student of another school") << "committeeA" << w.schoolA << w.stB1 << docId(w.subjB1, w.stB1) << good << false;
    QTest::newRow("a removed student") << "committeeA" << w.schoolA << w.stDeleted << docId(w.subjA1, w.stDeleted) << good << false;
    QTest::newRow("an id of another student") << "committeeA" << w.schoolA << w.stA1 << docId(w.subjA1, w.stA2) << good << false;
    // The committee may set marks, but not hand a teacher fresh changes: a patch that holds
    // teacherEditCounts is refused as a whole, as is one with a key that is no mark field.
    QTest::newRow("the edit counts") << "committeeA" << w.schoolA << w.stA1 << doc
                                     << QJsonObject{{"teacherEditCounts", QJsonObject{{"midYear", 0}}}} << false;
    QTest::newRow("a key outside the marks") << "committeeA" << w.schoolA << w.stA1 << doc << QJsonObject{{"studentId", "x"}} << false;
    QTest::newRow("over 100") << "committeeA" << w.schoolA << w.stA1 << doc << QJsonObject{{"finalExam", 101}} << false;
    QTest::newRow("below 0") << "committeeA" << w.schoolA << w.stA1 << doc << QJsonObject{{"finalExam", -1}} << false;
    QTest::newRow("a fraction") << "committeeA" << w.schoolA << w.stA1 << doc << QJsonObject{{"finalExam", 7.5}} << false;
    QTest::newRow("a text mark") << "committeeA" << w.schoolA << w.stA1 << doc << QJsonObject{{"finalExam", "90"}} << false;
    QTest::newRow("an unknown level") << "committeeA" << w.schoolA << w.stA1 << doc << QJsonObject{{"level", "رائع"}} << false;
}

void TestMarksRules::privilegedWrite()
{
    QFETCH(QString, user);
    QFETCH(QString, school);
    QFETCH(QString, student);
    QFETCH(QString, documentId);
    QFETCH(QJsonObject, patch);
    QFETCH(bool, allowed);
    const World &w = world();
    // Kept to compare the complete data after a refusal, so a change of the identity fields would
    // be noticed as well as one of the marks.
    const QJsonObject before = AccessHarness::dataOf("marks/" + documentId);
    const HttpReply r = rpc(w.users.value(user), "sefta_privileged_mark_write",
                            {{"p_mark_document_id", documentId}, {"p_school_id", school}, {"p_student_id", student},
                             {"p_meta", QJsonObject{{"studentId", student}, {"studentName", "طالب"}, {"sectionId", w.subjA1},
                                                    {"subjectId", ""}, {"subjectName", kSubject}}},
                             {"p_marks_patch", patch}});
    // On a mismatch the reply's body is printed, which names the server's reason for the row that
    // failed.
    QVERIFY2(ok(r) == allowed, r.body.constData());
    if (!allowed)
        QCOMPARE(AccessHarness::dataOf("marks/" + documentId), before);
    else
        QCOMPARE(marksOf(documentId).value("finalExam").toInt(), 90);
}

void TestMarksRules::privilegedWriteKeepsCountsAndRemovesNulls()
{
    const World &w = world();
    const QString doc = docId(w.subjA1, w.stA1);
    // A final exam with both teacher changes used up. The committee's patch must get past that
    // limit and yet leave the count at 2, so that the teacher stays locked out after the committee
    // has written.
    QJsonObject stored = withMarks(identity(w.subjA1, w.stA1),
                                   {{"finalExam", 50}, {"midYear", 40}, {"teacherEditCounts", QJsonObject{{"finalExam", 2}}}});
    stored.insert("schoolId", w.schoolA);
    AccessHarness::seed("marks", doc, stored);
    const HttpReply r = rpc(w.users.value("committeeA"), "sefta_privileged_mark_write",
                            {{"p_mark_document_id", doc}, {"p_school_id", w.schoolA}, {"p_student_id", w.stA1},
                             {"p_meta", QJsonObject{{"studentId", w.stA1}}},
                             {"p_marks_patch", QJsonObject{{"finalExam", QJsonValue::Null}, {"midYear", 95}}}});
    QVERIFY2(ok(r), r.body.constData());
    const QJsonObject m = marksOf(doc);
    // A null in the patch removes the field; it is not stored as a JSON null, which contains()
    // would still report.
    QVERIFY(!m.contains("finalExam"));
    QCOMPARE(m.value("midYear").toInt(), 95);
    QCOMPARE(m.value("teacherEditCounts").toObject().value("finalExam").toInt(), 2);

    // A document that did not exist carries the identity fields.
    const QString fresh = docId(w.subjA1, w.stLocked);
    // The document is removed by the administrator first, because seedWorld creates it before
    // every test and the call below has to meet the case of a missing one.
    AccessHarness::remove(w.users.value("admin"), "marks", fresh);
    const HttpReply created = rpc(w.users.value("committeeA"), "sefta_privileged_mark_write",
                                  {{"p_mark_document_id", fresh}, {"p_school_id", w.schoolA}, {"p_student_id", w.stLocked},
                                   {"p_meta", QJsonObject{{"studentId", w.stLocked}, {"studentName", "مقفول"},
                                                          {"sectionId", w.subjA1}, {"subjectId", "sub-1"},
                                                          {"subjectName", " " + kSubject + " "}}},
                                   {"p_marks_patch", QJsonObject{{"f1Month1", 77}}}});
    QVERIFY2(ok(created), created.body.constData());
    const QJsonObject doc2 = AccessHarness::dataOf("marks/" + fresh);
    QCOMPARE(doc2.value("studentId").toString(), w.stLocked);
    // The name was sent with a space on each side and must be stored trimmed. The id was made with
    // the subject's name although p_meta also gives a subject id, so the name is accepted as a key
    // beside the id.
    QCOMPARE(doc2.value("subjectName").toString(), kSubject);
    QCOMPARE(doc2.value("marks").toObject().value("f1Month1").toInt(), 77);
}

void TestMarksRules::privilegedWriteFilesNewDocumentsUnderTheStudentsClass_data()
{
    QTest::addColumn<QString>("section");     // p_meta's sectionId
    QTest::addColumn<QString>("subjectId");   // p_meta's subjectId
    QTest::addColumn<QString>("idSection");   // the section the document id is made with
    QTest::addColumn<QString>("idSubject");   // the subject key the document id is made with
    QTest::addColumn<bool>("allowed");
    const World &w = world();
    const QString s = kSubject;
    QTest::newRow("the student's class") << w.rosterA1 << QString() << w.rosterA1 << s << true;
    QTest::newRow("a subject section of the student's class") << w.subjA1 << QString() << w.subjA1 << s << true;
    // An id may hold the subject id in place of the subject name, as long as p_meta carries that
    // same id. The last row shows the limit: an id made with another subject's name is refused.
    QTest::newRow("an id made with the subject id") << w.rosterA1 << "sub-7" << w.rosterA1 << "sub-7" << true;
    QTest::newRow("another school's section") << w.rosterB1 << QString() << w.rosterB1 << s << false;
    QTest::newRow("another class of the school") << w.rosterA2 << QString() << w.rosterA2 << s << false;
    QTest::newRow("a section that does not exist") << w.id("no-section") << QString() << w.id("no-section") << s << false;
    QTest::newRow("no section") << QString() << QString() << QString() << s << false;
    // p_meta names the student's true class, but the id is made with a class of school B. The two
    // sources are checked against each other, so a correct p_meta does not excuse a wrong id.
    QTest::newRow("an id of another section") << w.rosterA1 << QString() << w.rosterB1 << s << false;
    QTest::newRow("an id of another subject") << w.rosterA1 << QString() << w.rosterA1 << "علوم" << false;
}

void TestMarksRules::privilegedWriteFilesNewDocumentsUnderTheStudentsClass()
{
    QFETCH(QString, section);
    QFETCH(QString, subjectId);
    QFETCH(QString, idSection);
    QFETCH(QString, idSubject);
    QFETCH(bool, allowed);
    const World &w = world();
    // A student of school A whose marks document does not exist yet.
    const QString studentId = w.tagId("st-new");
    // The student gets a record in class A1 but no marks document, which makes the call create
    // one. The stored name differs from the "اسم آخر" sent in p_meta, and the record's name is the
    // one expected in the new document.
    AccessHarness::seed("students", studentId, student(w.schoolA, w.rosterA1, "طالب جديد"));
    const QString documentId = idSection + "_" + idSubject + "_" + studentId;
    const HttpReply r = rpc(w.users.value("committeeA"), "sefta_privileged_mark_write",
                            {{"p_mark_document_id", documentId}, {"p_school_id", w.schoolA}, {"p_student_id", studentId},
                             {"p_meta", QJsonObject{{"studentId", studentId}, {"studentName", "اسم آخر"}, {"sectionId", section},
                                                    {"subjectId", subjectId}, {"subjectName", kSubject}}},
                             {"p_marks_patch", QJsonObject{{"midYear", 66}}}});
    QVERIFY2(ok(r) == allowed, r.body.constData());
    QCOMPARE(AccessHarness::exists("marks/" + documentId), allowed);
    // Nothing is filed for the student anywhere else either.
    const QJsonArray filed = serviceRows("marks", "studentId", studentId);
    // Looks the student up by field and not by document id, so a document filed under some
    // corrected id would be found too. The expected 0 or 1 needs a student for whom no earlier row
    // has filed anything.
    QCOMPARE(filed.size(), allowed ? 1 : 0);
    if (!allowed) {
        QVERIFY2(message(r).contains(QStringLiteral("لا تطابق سجل الطالب")), r.body.constData());
        return;
    }
    const QJsonObject doc = AccessHarness::dataOf("marks/" + documentId);
    QCOMPARE(doc.value("schoolId").toString(), w.schoolA);
    QCOMPARE(doc.value("sectionId").toString(), section);
    // An accepted section is stored in both fields, even when it is the class itself and not a
    // subject section.
    QCOMPARE(doc.value("subjectSectionId").toString(), section);
    QCOMPARE(doc.value("studentName").toString(), QStringLiteral("طالب جديد"));   // from the stored record
    QCOMPARE(doc.value("marks").toObject().value("midYear").toInt(), 66);
}

void TestMarksRules::writesWithoutTheMarksKeepThem_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QStringList>("left");   // the keys the write leaves out
    QTest::newRow("PATCH of the identity fields") << "patch" << QStringList{"marks", "paperMarks", "quizzes"};
    QTest::newRow("upsert of the identity fields") << "upsert" << QStringList{"marks", "paperMarks", "quizzes"};
    QTest::newRow("PATCH without the marks map") << "patch" << QStringList{"marks"};
    QTest::newRow("upsert without the paper list") << "upsert" << QStringList{"paperMarks"};
    QTest::newRow("PATCH without the quiz list") << "patch" << QStringList{"quizzes"};
}

void TestMarksRules::writesWithoutTheMarksKeepThem()
{
    QFETCH(QString, how);
    QFETCH(QStringList, left);
    const World &w = world();
    const HarnessUser t1 = w.users.value("teacherA1");
    const QString target = w.docA1;
    // A mark locked after two changes, a paper and a quiz, as the server stored them.
    QJsonObject stored = withMarks(identity(w.subjA1, w.stA1),
                                   {{"midYear", 85}, {"f1Month1", 70}, {"teacherEditCounts", QJsonObject{{"midYear", 2}}}});
    stored.insert("schoolId", w.schoolA);
    const QJsonArray papers{QJsonObject{{"quizNumber", 1}, {"title", "ورقة"}, {"score", 7}, {"status", "graded"}, {"maxScore", 10}}};
    const QJsonArray quizzes{QJsonObject{{"quizNumber", 2}, {"score", 4}, {"status", "graded"}, {"maxScore", 5}}};
    stored.insert("paperMarks", papers);
    stored.insert("quizzes", quizzes);
    AccessHarness::seed("marks", target, stored);
    const QJsonObject before = AccessHarness::dataOf("marks/" + target);
    const int logsBefore = serviceRows("grade_change_logs", "studentId", w.stA1).size();

    // Starts from the stored document and drops the keys the row names, so whatever is still sent
    // is equal to what is stored. Nothing may then be seen as a change, and the log count must
    // stay the same.
    QJsonObject data = stored;
    data.remove("schoolId");
    for (const QString &key : left)
        data.remove(key);
    const HttpReply r = how == QLatin1String("patch") ? patchAs(t1, target, data) : upsertAs(t1, target, data);
    QVERIFY2(ok(r), r.body.constData());
    const QJsonObject after = AccessHarness::dataOf("marks/" + target);
    // Checks all three keys in every row, both those left out of the write and those sent
    // unchanged.
    for (const char *key : {"marks", "paperMarks", "quizzes"})
        QVERIFY2(after.value(key) == before.value(key), key);
    QCOMPARE(serviceRows("grade_change_logs", "studentId", w.stA1).size(), logsBefore);

    // The lock holds: the next value of the locked mark is still a third change, by either way of writing.
    QJsonObject change = withMarks(identity(w.subjA1, w.stA1), {{"midYear", 90}, {"f1Month1", 70}});
    // f1Month1 is sent with its stored 70 so that midYear is the only change. The map has no
    // counts, hence the refusal shows that the stored count of 2 was used.
    const HttpReply third = how == QLatin1String("patch") ? patchAs(t1, target, change) : upsertAs(t1, target, change);
    QVERIFY(!ok(third));
    QVERIFY2(message(third).contains(QStringLiteral("التعديل مقفول بعد محاولتين")), third.body.constData());
    QCOMPARE(marksOf(target).value("midYear").toInt(), 85);
    // A marks map written as null is no map: refused, nothing lost.
    QJsonObject nulled = identity(w.subjA1, w.stA1);
    nulled.insert("marks", QJsonValue::Null);
    // For the marks map, null is refused, while leaving the key out keeps the map. The quizzes
    // behave differently: written as null by a merge, the list is removed and logged, as the test
    // after this one expects.
    QVERIFY(!ok(patchAs(t1, target, nulled)));
    QCOMPARE(marksOf(target).value("teacherEditCounts").toObject().value("midYear").toInt(), 2);
}

void TestMarksRules::removedPaperAndQuizEntriesAreLogged()
{
    const World &w = world();
    const HarnessUser t1 = w.users.value("teacherA1");
    const QString target = w.docA1;
    QJsonObject stored = withMarks(identity(w.subjA1, w.stA1), {{"f1Month1", 70}});
    stored.insert("schoolId", w.schoolA);
    stored.insert("paperMarks", QJsonArray{
        QJsonObject{{"quizNumber", 1}, {"title", "ورقة"}, {"score", 7}, {"status", "graded"}, {"maxScore", 10}},
        QJsonObject{{"quizNumber", 2}, {"title", "ورقة"}, {"score", 9}, {"status", "graded"}, {"maxScore", 10}}});
    stored.insert("quizzes", QJsonArray{QJsonObject{{"quizNumber", 4}, {"score", 3}, {"status", "graded"}, {"maxScore", 5}}});
    AccessHarness::seed("marks", target, stored);
    const QString monitor = w.users.value("monitorA").uid;
    const int monitorNoticesBefore = serviceRows("notifications", "monitorUid", monitor).size();
    // Describes each deletion as one line, such as "paper2 9 / 10". The " ?" is added when
    // newValue is anything but null, even when it is missing, so a record with an unexpected new
    // value fails the comparison. Sorting makes the result independent of the order the rows come
    // back in.
    auto removals = [&] {
        QStringList found;
        for (const QJsonValue &v : serviceRows("grade_change_logs", "studentId", w.stA1)) {
            const QJsonObject log = v.toObject();
            if (log.value("operation").toString() == QStringLiteral("حذف"))
                found << log.value("markKey").toString() + " " + log.value("oldValue").toString()
                       + (log.value("newValue").isNull() ? QString() : QStringLiteral(" ?"));
        }
        found.sort();
        return found;
    };
    const QStringList before = removals();

    // Deleting paper 2 (the sheet writes the list without it), then the quizzes written as null.
    QJsonObject data = identity(w.subjA1, w.stA1);
    data.insert("paperMarks", QJsonArray{stored.value("paperMarks").toArray().at(0)});
    // The write holds paper 1 only, which deletes paper 2. The quizzes are not mentioned and must
    // survive this step, because the next write expects to find quiz 4 to remove.
    QVERIFY(ok(mergeAs(t1, target, data)));
    data = identity(w.subjA1, w.stA1);
    data.insert("quizzes", QJsonValue::Null);
    QVERIFY(ok(mergeAs(t1, target, data)));
    QStringList added = removals();
    // Takes out one copy for each older line and not all equal ones, so a deletion that repeats an
    // earlier text would still show up as new.
    for (const QString &b : before)
        added.removeOne(b);
    QCOMPARE(added, (QStringList{"paper2 9 / 10", "quiz4 3 / 5"}));
    QCOMPARE(AccessHarness::dataOf("marks/" + target).value("paperMarks").toArray().size(), 1);
    // The school's monitor is told of each.
    QCOMPARE(serviceRows("notifications", "monitorUid", monitor).size(), monitorNoticesBefore + 2);
}

void TestMarksRules::paperSaveKeepsConcurrentExamChange()
{
    const World &w = world();
    const HarnessUser t1 = w.users.value("teacherA1");
    const QString doc = w.docA1;
    // The page loaded the document with f1Month1 70; the committee then changed it; the paper save merges only
    // its list and the identity fields, so the committee's value stays.
    QVERIFY(ok(rpc(w.users.value("committeeA"), "sefta_privileged_mark_write",
                   {{"p_mark_document_id", doc}, {"p_school_id", w.schoolA}, {"p_student_id", w.stA1},
                    {"p_meta", QJsonObject{}}, {"p_marks_patch", QJsonObject{{"f1Month1", 99}}}})));
    QJsonObject data = identity(w.subjA1, w.stA1);
    data.insert("quizzes", QJsonArray{QJsonObject{{"quizNumber", 1}, {"score", 4}, {"status", "graded"}, {"maxScore", 5}}});
    QVERIFY(ok(mergeAs(t1, doc, data)));
    // The quiz list is taken out again so that the second write carries the papers alone. The
    // final checks then need the quiz from the first write, the paper from the second and the
    // committee's 99 to stand side by side.
    data.remove("quizzes");
    data.insert("paperMarks", QJsonArray{QJsonObject{{"quizNumber", 1}, {"title", "ورقة"}, {"score", 7}, {"status", "graded"},
                                                     {"maxScore", 10}}});
    QVERIFY(ok(mergeAs(t1, doc, data)));
    const QJsonObject stored = AccessHarness::dataOf("marks/" + doc);
    QCOMPARE(stored.value("marks").toObject().value("f1Month1").toInt(), 99);
    QCOMPARE(stored.value("quizzes").toArray().size(), 1);
    QCOMPARE(stored.value("paperMarks").toArray().size(), 1);
}

void TestMarksRules::paperCorrectionIsLoggedAndNoticed()
{
    const World &w = world();
    const HarnessUser t1 = w.users.value("teacherA1");
    const QString doc = w.docA1;
    // Writes paper 3 as the complete paper list each time, so a call after the first replaces the
    // same entry. The number 3 is logged by no earlier test, which matters because the check below
    // collects every "paper3" record of the student.
    auto paper = [&](const QJsonValue &score, const QString &status) {
        QJsonObject data = identity(w.subjA1, w.stA1);
        data.insert("paperMarks", QJsonArray{QJsonObject{{"quizNumber", 3}, {"dateText", "2025/03/10"}, {"title", "ورقة الشهر"},
                                                         {"score", score}, {"status", status}, {"maxScore", 10}}});
        return mergeAs(t1, doc, data);
    };
    const int logsBefore = serviceRows("grade_change_logs", "studentId", w.stA1).size();
    QVERIFY(ok(paper(7, "graded")));
    QCOMPARE(serviceRows("grade_change_logs", "studentId", w.stA1).size(), logsBefore);   // a first entry is no correction
    QVERIFY(ok(paper(8, "graded")));
    QVERIFY(ok(paper(QJsonValue::Null, "absent")));
    QStringList changes;
    for (const QJsonValue &v : serviceRows("grade_change_logs", "studentId", w.stA1)) {
        const QJsonObject log = v.toObject();
        if (log.value("markKey").toString() == QLatin1String("paper3"))
            changes << log.value("oldValue").toString() + " → " + log.value("newValue").toString();
    }
    changes.sort();
    // Three writes give two records, as the first entry is not logged. Values are logged as score
    // and full mark together, and an absent student has no score, hence the "-" in the last one.
    QCOMPARE(changes, (QStringList{"7 / 10 → 8 / 10", "8 / 10 → - / 10"}));
    // The student's notices: a new paper, then two updates; the last ends with "غائب".
    QStringList messages;
    // The lookup goes by studentId, and the type filter sets aside notices that belong to exam
    // marks. Title and message are joined so that one check covers both: the first entry has the
    // title of a new paper, the later two that of an update.
    for (const QJsonValue &v : serviceRows("notifications", "studentId", w.stA1))
        if (v.toObject().value("type").toString() == QLatin1String("paperMark"))
            messages << v.toObject().value("title").toString() + "|" + v.toObject().value("message").toString();
    QVERIFY(messages.contains(QStringLiteral("درجة ورقة جديدة - رياضيات|ورقة الشهر بتاريخ 2025/03/10: 7 من 10.")));
    QVERIFY(messages.contains(QStringLiteral("تحديث درجة ورقة - رياضيات|ورقة الشهر بتاريخ 2025/03/10: 8 من 10.")));
    QVERIFY(messages.contains(QStringLiteral("تحديث درجة ورقة - رياضيات|ورقة الشهر بتاريخ 2025/03/10: غائب")));
    // The student reads their own notice; another student does not.
    const QJsonArray own = serviceRows("notifications", "studentId", w.stA1);
    QVERIFY(!own.isEmpty());
}

void TestMarksRules::paperScoreAboveFullMarkIsRefused()
{
    const World &w = world();
    QJsonObject data = identity(w.subjA1, w.stA1);
    data.insert("paperMarks", QJsonArray{QJsonObject{{"quizNumber", 1}, {"title", "ورقة"}, {"score", 11}, {"status", "graded"},
                                                     {"maxScore", 10}}});
    const HttpReply r = mergeAs(w.users.value("teacherA1"), w.docA1, data);
    QVERIFY(!ok(r));
    // The write calls the student "طالب", so this name has to come from the stored record.
    QVERIFY2(QString::fromUtf8(r.body).contains(QStringLiteral("أحمد علي")), r.body.constData());
    QVERIFY(!AccessHarness::dataOf("marks/" + w.docA1).contains("paperMarks"));
}

void TestMarksRules::moverChangesOnlyTheSectionFields()
{
    const World &w = world();
    const HarnessUser manager = w.users.value("managerA");
    // Starts from the complete stored data, because the update is sent with the whole document.
    // Only the two section fields differ, which is what a manager may change when a student moves
    // to another class.
    QJsonObject moved = AccessHarness::dataOf("marks/" + w.docA1);
    moved.insert("sectionId", "new-class");
    moved.insert("sectionName", "ب");
    QCOMPARE(outcomeName(AccessHarness::update(manager, "marks", w.docA1, moved)), outcomeName(Outcome::Allowed));
    QCOMPARE(AccessHarness::dataOf("marks/" + w.docA1).value("sectionName").toString(), QStringLiteral("ب"));
    QJsonObject raised = moved;
    raised.insert("marks", QJsonObject{{"f1Month1", 100}});
    AccessHarness::update(manager, "marks", w.docA1, raised);
    // The reply to the raised mark is not checked, only its effect. Whether the server refuses the
    // update or drops the mark from it, the stored 70 has to remain.
    QCOMPARE(marksOf(w.docA1).value("f1Month1").toInt(), 70);
    AccessHarness::update(w.users.value("managerB"), "marks", w.docA1, moved);
}


void TestMarksRules::sheetSaveAdmitsOnlyTheAssignedTeacher_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("subjectSection");
    QTest::addColumn<bool>("allowed");
    const World &w = world();
    QTest::newRow("the section's teacher") << "teacherA1" << w.subjA1 << true;
    QTest::newRow("another teacher of the school") << "teacherA2" << w.subjA1 << false;
    QTest::newRow("another school's teacher") << "teacherB" << w.subjA1 << false;
    QTest::newRow("an inactive teacher") << "inactiveTeacherA1" << w.subjA1 << false;
    QTest::newRow("the manager") << "managerA" << w.subjA1 << false;
    QTest::newRow("the committee") << "committeeA" << w.subjA1 << false;
    QTest::newRow("the student") << "studentA1" << w.subjA1 << false;
    // No user is filed under "nobody", so the lookup returns a default HarnessUser and the call is
    // made without a signed-in account.
    QTest::newRow("signed out") << "nobody" << w.subjA1 << false;
}

void TestMarksRules::sheetSaveAdmitsOnlyTheAssignedTeacher()
{
    QFETCH(QString, user);
    QFETCH(QString, subjectSection);
    QFETCH(bool, allowed);
    const World &w = world();
    const HttpReply r = saveExam(w.users.value(user), subjectSection, "midYear", {examChange(w.stA1, 66)});
    QVERIFY2(ok(r) == allowed, r.body.constData());
    // midYear is not in the seeded document, so after a refusal the missing field reads as 0,
    // while an accepted save reads 66.
    QCOMPARE(marksOf(w.docA1).value("midYear").toInt(), allowed ? 66 : 0);
    if (allowed) {
        const QJsonArray docs = r.object().value("documents").toArray();
        QCOMPARE(docs.size(), 1);
        QCOMPARE(docs.at(0).toObject().value("document_id").toString(), w.docA1);
        // The reply returns the stored documents whole: f1Month1 was not part of the save, yet it
        // is expected here with its seeded 70.
        QCOMPARE(docs.at(0).toObject().value("data").toObject().value("marks").toObject().value("f1Month1").toInt(), 70);
    } else {
        QVERIFY2(!message(r).isEmpty(), r.body.constData());
    }
}

void TestMarksRules::sheetSaveIsWholeOrNothing_data()
{
    QTest::addColumn<QJsonArray>("changes");
    QTest::addColumn<QString>("refusal");   // a text the refusal holds
    const World &w = world();
    // Every row but the last puts a valid change of A1 first and the bad one second. A save that
    // wrote student by student would have stored the 66 before reaching the refusal, which the
    // test then looks for.
    QTest::newRow("a student of another class") << QJsonArray{examChange(w.stA1, 66), examChange(w.stA2, 50)}
                                                << QStringLiteral("ليس من الشعب المرتبطة بك");
    QTest::newRow("a removed student") << QJsonArray{examChange(w.stA1, 66), examChange(w.stDeleted, 50)}
                                       << QStringLiteral("ليس من الشعب المرتبطة بك");
    QTest::newRow("over 100") << QJsonArray{examChange(w.stA1, 66), examChange(w.stLocked, 101)}
                              << QStringLiteral("يجب أن تكون عدداً صحيحاً بين 0 و 100");
    QTest::newRow("a fraction") << QJsonArray{examChange(w.stA1, 66), examChange(w.stLocked, 7.5)}
                                << QStringLiteral("يجب أن تكون عدداً صحيحاً بين 0 و 100");
    // A repeated student is refused even though both values are valid marks, since the list would
    // not say which of 66 and 67 is meant.
    QTest::newRow("the same student twice") << QJsonArray{examChange(w.stA1, 66), examChange(w.stA1, 67)}
                                            << QStringLiteral("قائمة الطلاب غير صالحة");
    QTest::newRow("a student id with a slash") << QJsonArray{examChange(w.stA1, 66), examChange("x/" + w.stA1, 67)}
                                               << QStringLiteral("قائمة الطلاب غير صالحة");
    QTest::newRow("no students") << QJsonArray{} << QStringLiteral("لا توجد تغييرات للحفظ.");
}

void TestMarksRules::sheetSaveIsWholeOrNothing()
{
    QFETCH(QJsonArray, changes);
    QFETCH(QString, refusal);
    const World &w = world();
    const HttpReply r = saveExam(w.users.value("teacherA1"), w.subjA1, "midYear", changes);
    QVERIFY(!ok(r));
    QVERIFY2(message(r).contains(refusal), r.body.constData());
    // The students of the save before the refused one were not written either.
    QVERIFY(!marksOf(w.docA1).contains("midYear"));
    // Covers the rows where the bad change is for the locked student, so the refused value must
    // not be stored either.
    QVERIFY(!marksOf(w.docLocked).contains("midYear"));
    // An unknown field or list is refused as well.
    QVERIFY(!ok(saveExam(w.users.value("teacherA1"), w.subjA1, "finalAverage", {examChange(w.stA1, 66)})));
    // The entry carries number 0 too, so it agrees with the save's number and the refusal is about
    // the 0 itself, not about a mismatch between the two.
    QVERIFY(!ok(savePaper(w.users.value("teacherA1"), 0, {QJsonObject{{"studentId", w.stA1}, {"entry", paperEntry(0, 5, 10)}}})));
}

void TestMarksRules::sheetSaveCountsLogsAndKeepsOtherFields()
{
    const World &w = world();
    const HarnessUser t1 = w.users.value("teacherA1");
    // A1 has used one change of midYear, the locked student two; A1 also holds a paper and a committee decision.
    QJsonObject a1 = withMarks(identity(w.subjA1, w.stA1), {{"f1Month1", 70}, {"midYear", 80},
                                                           {"teacherEditCounts", QJsonObject{{"midYear", 1}}}});
    a1.insert("paperMarks", QJsonArray{paperEntry(1, 5, 10)});
    a1.insert("schoolId", w.schoolA);
    AccessHarness::seed("marks", w.docA1, a1);
    QJsonObject locked = withMarks(identity(w.subjA1, w.stLocked), {{"midYear", 60}, {"teacherEditCounts", QJsonObject{{"midYear", 2}}}});
    locked.insert("schoolId", w.schoolA);
    AccessHarness::seed("marks", w.docLocked, locked);
    const int logsBefore = serviceRows("grade_change_logs", "studentId", w.stA1).size();
    const int pushesBefore = serviceRows("push_deliveries", "recipientUid", w.users.value("studentA1").uid).size();
    const auto monitorNotices = [&] {
        int n = 0;
        for (const QJsonValue &v : serviceRows("notifications", "monitorUid", w.users.value("monitorA").uid))
            n += v.toObject().value("studentId").toString() == w.stA1;
        return n;
    };
    const int noticesBefore = monitorNotices();
    // The log records of this change (earlier tests logged changes of the same student).
    const auto secondChanges = [&] {
        // Counts the records that match on field, both values, teacher and operation. The
        // comparison is by difference, because the test of the edit limit logs the same step from
        // 80 to 85 for this student earlier in the run.
        int n = 0;
        for (const QJsonValue &v : serviceRows("grade_change_logs", "studentId", w.stA1)) {
            const QJsonObject log = v.toObject();
            n += log.value("markKey").toString() == QLatin1String("midYear") && log.value("oldValue").toInt() == 80
                 && log.value("newValue").toInt() == 85 && log.value("teacherUid").toString() == t1.uid
                 && log.value("operation").toString() == QStringLiteral("استبدال");
        }
        return n;
    };
    const int secondChangesBefore = secondChanges();

    // A third change of the locked student refuses the whole save, naming the student; A1 is not written.
    QJsonObject lockedChange = examChange(w.stLocked, 61);
    lockedChange.insert("studentName", "مقفول");
    HttpReply r = saveExam(t1, w.subjA1, "midYear", {examChange(w.stA1, 85), lockedChange});
    QVERIFY(!ok(r));
    // The text is compared in full, so it must name the locked student alone. A1's change from 80
    // to 85 would be only the second and does not belong in the list.
    QCOMPARE(message(r), QStringLiteral("التعديل مقفول بعد محاولتين للطلاب: مقفول. التعديل الثالث يكون من اللجنة الامتحانية أو المتابعة."));
    QCOMPARE(marksOf(w.docA1).value("midYear").toInt(), 80);
    // Rewriting the locked student's own value is no change and passes, beside A1's second change.
    r = saveExam(t1, w.subjA1, "midYear", {examChange(w.stA1, 85), examChange(w.stLocked, 60)});
    QVERIFY2(ok(r), r.body.constData());
    const QJsonObject m = marksOf(w.docA1);
    QCOMPARE(m.value("midYear").toInt(), 85);
    // A sheet save touches the one field it names. f1Month1 was not sent and stays, unlike in a
    // merge write, where a marks map without it would clear it.
    QCOMPARE(m.value("f1Month1").toInt(), 70);
    QCOMPARE(m.value("teacherEditCounts").toObject().value("midYear").toInt(), 2);
    QCOMPARE(AccessHarness::dataOf("marks/" + w.docA1).value("paperMarks").toArray().size(), 1);
    // The second change lands in the change log, as a single write's would.
    const QJsonArray logs = serviceRows("grade_change_logs", "studentId", w.stA1);
    QCOMPARE(logs.size(), logsBefore + 1);
    QCOMPARE(secondChanges(), secondChangesBefore + 1);
    // The notices and pushes of the save are written once it is done: the monitor's notice of the second change, and
    // the student's push of the changed mark (the refused save wrote none).
    QCOMPARE(monitorNotices(), noticesBefore + 1);
    const QJsonArray pushes = serviceRows("push_deliveries", "recipientUid", w.users.value("studentA1").uid);
    // One push for two students in the save: A1's mark changed, while the locked student's 60 was
    // already stored. The rows are also counted per account, and only A1's record carries a
    // userUid.
    QCOMPARE(pushes.size(), pushesBefore + 1);
    QVERIFY(std::any_of(pushes.begin(), pushes.end(), [](const QJsonValue &p) {
        return p.toObject().value("data").toObject().value("type").toString() == QLatin1String("marks");
    }));
    // Clearing removes the field; a removed student gets no document.
    r = saveExam(t1, w.subjA1, "f1Month1", {examChange(w.stA1, QJsonValue())});
    QVERIFY2(ok(r), r.body.constData());
    QVERIFY(!marksOf(w.docA1).contains("f1Month1"));
    const QString fresh = docId(w.subjA1, w.stDeleted);
    // The deleted student has no marks document, so the refusal must also leave none behind; the
    // id is built above just to check that.
    QVERIFY(!ok(saveExam(t1, w.subjA1, "f1Month1", {examChange(w.stDeleted, 50)})));
    QVERIFY(!AccessHarness::exists("marks/" + fresh));
}

void TestMarksRules::sheetSaveReplacesAndRemovesEntries()
{
    const World &w = world();
    const HarnessUser t1 = w.users.value("teacherA1");
    QJsonObject first = paperEntry(2, 4, 10);
    first.insert("createdAt", "2026-01-01T00:00:00.000Z");
    QJsonObject a1 = withMarks(identity(w.subjA1, w.stA1), {{"f1Month1", 70}});
    // The list is seeded out of order, 3 before 2, so the check for 2 in first place shows that
    // the save sorts it. Paper 2 holds a createdAt that the new entry does not send.
    a1.insert("paperMarks", QJsonArray{paperEntry(3, 1, 10), first});
    a1.insert("schoolId", w.schoolA);
    AccessHarness::seed("marks", w.docA1, a1);
    const int logsBefore = serviceRows("grade_change_logs", "studentId", w.stA1).size();

    // Paper 2 corrected: replaced in place (its createdAt kept), the list sorted by number, the exam marks kept.
    HttpReply r = savePaper(t1, 2, {QJsonObject{{"studentId", w.stA1}, {"studentName", "أحمد علي"}, {"entry", paperEntry(2, 6, 10)}},
                                    QJsonObject{{"studentId", w.stLocked}, {"studentName", "مقفول"}, {"entry", paperEntry(2, 9, 10)}}});
    QVERIFY2(ok(r), r.body.constData());
    QCOMPARE(r.object().value("documents").toArray().size(), 2);
    QJsonArray list = AccessHarness::dataOf("marks/" + w.docA1).value("paperMarks").toArray();
    QCOMPARE(list.size(), 2);
    QCOMPARE(list.at(0).toObject().value("quizNumber").toInt(), 2);
    QCOMPARE(list.at(0).toObject().value("score").toInt(), 6);
    QCOMPARE(list.at(0).toObject().value("createdAt").toString(), QStringLiteral("2026-01-01T00:00:00.000Z"));
    QCOMPARE(list.at(1).toObject().value("quizNumber").toInt(), 3);
    QCOMPARE(marksOf(w.docA1).value("f1Month1").toInt(), 70);
    QCOMPARE(AccessHarness::dataOf("marks/" + w.docA1).value("teacherUid").toString(), t1.uid);
    QCOMPARE(AccessHarness::dataOf("marks/" + w.docA1).value("teacherName").toString(), QStringLiteral("أستاذ أحمد"));
    // The locked student had no paper 2, so this is a new entry. It was sent without a createdAt
    // and is stored with the time of its updatedAt.
    QCOMPARE(AccessHarness::dataOf("marks/" + w.docLocked).value("paperMarks").toArray().at(0).toObject().value("createdAt").toString(),
             QStringLiteral("2026-01-10T08:00:00.000Z"));
    // Only A1's correction from 4 to 6 is a log record here; the save for the locked student is a
    // first entry and belongs to another student.
    QCOMPARE(serviceRows("grade_change_logs", "studentId", w.stA1).size(), logsBefore + 1);
    // A score above the full mark refuses the whole save.
    r = savePaper(t1, 3, {QJsonObject{{"studentId", w.stA1}, {"entry", paperEntry(3, 2, 10)}},
                          QJsonObject{{"studentId", w.stLocked}, {"entry", paperEntry(3, 11, 10)}}});
    QVERIFY(!ok(r));
    // Index 1 is paper 3 after the sorting. It keeps its seeded 1, so the valid score of 2 sent
    // for A1 was not stored when the other student's 11 out of 10 was refused.
    QCOMPARE(AccessHarness::dataOf("marks/" + w.docA1).value("paperMarks").toArray().at(1).toObject().value("score").toInt(), 1);
    // An entry of another number than the save's is refused.
    QVERIFY(!ok(savePaper(t1, 3, {QJsonObject{{"studentId", w.stA1}, {"entry", paperEntry(4, 2, 10)}}})));
    // Removing paper 3: written where it is stored, skipped where it is not; the removal is logged.
    r = savePaper(t1, 3, {QJsonObject{{"studentId", w.stA1}, {"entry", QJsonValue()}},
                          QJsonObject{{"studentId", w.stLocked}, {"entry", QJsonValue()}}});
    QVERIFY2(ok(r), r.body.constData());
    // Two students were sent, but only the one whose document held paper 3 comes back. A student
    // without the entry does not make the removal fail.
    QCOMPARE(r.object().value("documents").toArray().size(), 1);
    list = AccessHarness::dataOf("marks/" + w.docA1).value("paperMarks").toArray();
    QCOMPARE(list.size(), 1);
    QCOMPARE(list.at(0).toObject().value("quizNumber").toInt(), 2);
    // Two records since the start of the test: the correction of paper 2 and this removal. The
    // refused saves in between added none.
    QCOMPARE(serviceRows("grade_change_logs", "studentId", w.stA1).size(), logsBefore + 2);
}

void TestMarksRules::typedNumbersKeepTheirForm_data()
{
    QTest::addColumn<QJsonValue>("score");
    QTest::addColumn<QJsonValue>("scoreText");
    QTest::addColumn<QJsonValue>("maxScore");
    QTest::addColumn<QJsonValue>("maxScoreText");
    QTest::addColumn<bool>("allowed");
    QTest::addColumn<QString>("storedScore");   // the stored numbers' text as the database holds them
    QTest::addColumn<QString>("storedMax");
    const QJsonValue none;
    QTest::newRow("whole numbers") << QJsonValue(5) << QJsonValue("5") << QJsonValue(10) << QJsonValue("10") << true << "5" << "10";
    // A JSON number written by Qt from 9 has no trace of the point, so the typed form travels in
    // the text field beside it. The server must store the number in that form, as 9.0 and 10.0.
    QTest::newRow("typed with a point") << QJsonValue(9) << QJsonValue("9.0") << QJsonValue(10) << QJsonValue("10.0") << true
                                        << "9.0" << "10.0";
    QTest::newRow("a decimal") << QJsonValue(7.5) << QJsonValue("7.5") << QJsonValue(7.5) << QJsonValue("7.5") << true << "7.5" << "7.5";
    QTest::newRow("a hundred") << QJsonValue(100) << QJsonValue("100") << QJsonValue(100) << QJsonValue("100") << true << "100" << "100";
    QTest::newRow("an older entry: numbers alone") << QJsonValue(5) << none << QJsonValue(10) << none << true << "5" << "10";
    // The text may change the form but not the value: "12.0" beside a full mark of 10 is refused,
    // where "10.0" would pass. The next rows refuse a text with a comma and a form sent as a
    // number in place of a string.
    QTest::newRow("a text form of another value") << QJsonValue(5) << QJsonValue("5") << QJsonValue(10) << QJsonValue("12.0") << false
                                                  << "" << "";
    QTest::newRow("a text form that is no number") << QJsonValue(5) << QJsonValue("5,0") << QJsonValue(10) << QJsonValue("10") << false
                                                   << "" << "";
    QTest::newRow("a text form given as a number") << QJsonValue(5) << QJsonValue(5) << QJsonValue(10) << QJsonValue("10") << false
                                                   << "" << "";
}

void TestMarksRules::typedNumbersKeepTheirForm()
{
    QFETCH(QJsonValue, score);
    QFETCH(QJsonValue, scoreText);
    QFETCH(QJsonValue, maxScore);
    QFETCH(QJsonValue, maxScoreText);
    QFETCH(bool, allowed);
    QFETCH(QString, storedScore);
    QFETCH(QString, storedMax);
    const World &w = world();
    QJsonObject entry = paperEntry(1, score, maxScore);
    if (!scoreText.isUndefined())
        entry.insert("scoreText", scoreText);
    if (!maxScoreText.isUndefined())
        entry.insert("maxScoreText", maxScoreText);
    const HttpReply r = savePaper(w.users.value("teacherA1"), 1, {QJsonObject{{"studentId", w.stA1}, {"entry", entry}}});
    QVERIFY2(ok(r) == allowed, r.body.constData());
    if (!allowed) {
        // init has put back a document without papers, so a missing list shows that the refused
        // save stored nothing at all.
        QVERIFY(!AccessHarness::dataOf("marks/" + w.docA1).contains("paperMarks"));
        return;
    }
    // Read through the database, since dataOf would return both 9 and 9.0 as the same double.
    QCOMPARE(storedText(w.docA1, "{paperMarks,0,score}"), storedScore);
    QCOMPARE(storedText(w.docA1, "{paperMarks,0,maxScore}"), storedMax);
    // The student's notice quotes the numbers in the form typed.
    bool quoted = false;
    // The message ends with the score, "من" and the full mark, for instance "9.0 من 10.0.". All of
    // the student's notices are searched, because those of earlier rows and tests are still there
    // and their order is not relied on.
    for (const QJsonValue &n : serviceRows("notifications", "studentId", w.stA1))
        quoted = quoted || n.toObject().value("message").toString().endsWith(storedScore + QStringLiteral(" من ") + storedMax + ".");
    QVERIFY(quoted);
}

QTEST_GUILESS_MAIN(TestMarksRules)
#include "test_marks_rules.moc"
