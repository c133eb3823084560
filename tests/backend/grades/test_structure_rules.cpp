// The server rules of the grade levels and sections, as real users of every school role in two schools against the
// local backend: who reads and writes `grades` and `sections`, the deletes that only the school's manager runs (in
// one transaction, refused while a section holds students), the renumbering and renaming of sections, and the one
// way a teacher's assignments change (moving an existing entry onto the teacher's subject section).

#include "rule_world.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace sefta::test;

namespace {

// Ids shared by every test of the run. initTestCase fills them once, and they stay constant
// afterwards; only the documents behind the grade and section ids are written again between tests.
// The first two section ids are classes of the first school, both under the same grade header.
struct World
{
    QString suffix;
    // Signed-in users by the short name that the data tables use, such as "managerA". A name that
    // is not in the hash gives a default-constructed user, so a new table row needs a matching
    // make() call in initTestCase.
    QHash<QString, HarnessUser> users;
    QString schoolA, schoolB;
    QString headerA, mathA, scienceA, headerB;
    QString secA1, secA2, secB1;
};

// The function-local static is built on first use, so the helpers below can reach it without
// depending on the order in which globals are initialised.
World &world()
{
    static World w;
    return w;
}

// One name serves the header and the subject rows, so rows of the same grade are told apart by
// subject and isGradeHeader, not by name.
const QString kGrade = QStringLiteral("الأول المتوسط");

// Appends the suffix of the run, so "gh-A" with suffix "x1" becomes "gh-A-x1". The suffix must be
// set before the first call; otherwise the id ends in a bare hyphen and would be shared between
// runs.
QString id(const char *name)
{
    return QString::fromLatin1(name) + QLatin1Char('-') + world().suffix;
}

// A grade's header row: the flag is set and the subject is empty. Roster sections point to this
// row through gradeId, while subject sections point to a subject row.
QJsonObject header(const QString &school)
{
    return {{"name", kGrade}, {"subject", ""}, {"isGradeHeader", true}, {"schoolId", school}, {"sortOrder", 9999}};
}

// A subject taught in the grade, stored in the same collection as the header but with the flag off
// and a subject of its own.
QJsonObject subjectRow(const QString &school, const QString &subject)
{
    return {{"name", kGrade}, {"subject", subject}, {"isGradeHeader", false}, {"schoolId", school}, {"sortOrder", 1}};
}

// A class as such, holding students and belonging to no subject. It has no rosterSectionId; that
// field marks a subject section and names the class it belongs to.
QJsonObject rosterSection(const QString &school, const QString &gradeId, const QString &name, int order = 0)
{
    return {{"name", name}, {"isNoSection", false}, {"subject", ""}, {"gradeId", gradeId}, {"gradeName", kGrade},
            {"schoolId", school}, {"sortOrder", order}};
}

// Puts the shared grades and classes back to their starting values under the same ids. It touches
// neither users nor the extra documents that single tests seed, so tests that change a profile or
// need a section to delete create their own.
void seedWorld()
{
    const World &w = world();
    AccessHarness::seed("grades", w.headerA, header(w.schoolA));
    AccessHarness::seed("grades", w.mathA, subjectRow(w.schoolA, "رياضيات"));
    AccessHarness::seed("grades", w.scienceA, subjectRow(w.schoolA, "علوم"));
    AccessHarness::seed("grades", w.headerB, header(w.schoolB));
    AccessHarness::seed("sections", w.secA1, rosterSection(w.schoolA, w.headerA, "أ"));
    AccessHarness::seed("sections", w.secA2, rosterSection(w.schoolA, w.headerA, "ب", 1));
    AccessHarness::seed("sections", w.secB1, rosterSection(w.schoolB, w.headerB, "أ"));
}


// An assignment joins two branches of the structure: gradeId is the subject row, while sectionId
// is a class whose own gradeId is the header. The values must agree with the seeded maths row and
// class names, because the server call that moves an entry is tested against them.
QJsonObject teacherAssignment(const QString &sectionId, const QString &sectionName)
{
    const World &w = world();
    return {{"schoolId", w.schoolA}, {"schoolName", "مدرسة أ"}, {"gradeId", w.mathA}, {"gradeName", kGrade},
            {"sectionId", sectionId}, {"sectionName", sectionName}, {"subject", "رياضيات"}};
}

} // namespace

// Holds no state of its own; everything shared lives in world(). Qt Test runs initTestCase first,
// then each remaining test slot in the order declared here, with its _data slot called once before
// its rows.
class TestStructureRules : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test calls this before every test function and every data row. The access table needs
    // that: the administrator's row deletes the second school's class, and later rows expect to
    // read the same class again.
    void init() { seedWorld(); }
    void access_data();
    void access();
    void subjectNamesRefuseSlash();
    void sectionDelete_data();
    void sectionDelete();
    void sectionWithStudentsIsKept();
    void cascadeIsOneTransaction();
    void cascadeRefusedForStudentsAndStrangers_data();
    void cascadeRefusedForStudentsAndStrangers();
    void reorderAndRename();
    void teacherSubjectSection();
    void teacherCannotWriteAssignments();
    void onlyTheTeacherMovesTheirAssignment_data();
    void onlyTheTeacherMovesTheirAssignment();
};

// Creates the ids and users once for the whole run. If it fails, Qt Test skips the other tests, so
// nothing below runs against a half-built world.
void TestStructureRules::initTestCase()
{
    World &w = world();
    // Must come before the first id() call, since every id below is built from this suffix.
    w.suffix = uniqueSuffix();
    w.schoolA = id("school-A");
    w.schoolB = id("school-B");
    w.headerA = id("gh-A");
    w.mathA = id("gs-math-A");
    w.scienceA = id("gs-science-A");
    w.headerB = id("gh-B");
    w.secA1 = id("sec-A1");
    w.secA2 = id("sec-A2");
    w.secB1 = id("sec-B1");

    // Stores the user under the short name that the tables refer to. The profile decides what the
    // server lets that user do.
    auto make = [&](const char *name, const QJsonObject &profile) { w.users.insert(QString::fromLatin1(name), AccessHarness::makeUser(profile)); };
    const QJsonArray a{w.schoolA}, b{w.schoolB};
    make("admin", {{"role", "superAdmin"}});
    make("managerA", {{"role", "manager"}, {"schoolIds", a}});
    make("managerB", {{"role", "manager"}, {"schoolIds", b}});
    make("accountsA", {{"role", "investor"}, {"schoolIds", a}});
    make("founderA", {{"role", "investor"}, {"isFounder", true}, {"schoolIds", a}});
    make("monitorA", {{"role", "monitor"}, {"schoolIds", a}});
    make("inquiryA", {{"role", "inquiry"}, {"schoolIds", a}});
    make("committeeA", {{"role", "examCommittee"}, {"schoolIds", a}});
    // Students carry a single schoolId, whereas the staff profiles list their schools in
    // schoolIds.
    make("studentA", {{"role", "student"}, {"schoolId", w.schoolA}});
    make("studentB", {{"role", "student"}, {"schoolId", w.schoolB}});
    // The second entry is deliberately a plain string, so the rules are exercised on an
    // assignments list in which not everything is a map. Other tests rely on the list having
    // exactly these two entries.
    make("teacherA", {{"role", "teacher"}, {"schoolIds", a},
                      {"assignments", QJsonArray{teacherAssignment(w.secA1, "أ"), QStringLiteral("not a map")}}});
    // This teacher belongs to the second school but has no assignments. The access rows expect
    // even that school's header and class to be hidden, so membership alone gives a teacher
    // nothing to read.
    make("teacherB", {{"role", "teacher"}, {"schoolIds", b}});
    // Differs from managerA only in isActive, so a different result for this user comes from that
    // flag.
    make("inactiveManagerA", {{"role", "manager"}, {"schoolIds", a}, {"isActive", false}});
    make("accountsB", {{"role", "investor"}, {"schoolIds", b}});
    make("founderB", {{"role", "investor"}, {"isFounder", true}, {"schoolIds", b}});
    make("monitorB", {{"role", "monitor"}, {"schoolIds", b}});
    make("inquiryB", {{"role", "inquiry"}, {"schoolIds", b}});
    make("committeeB", {{"role", "examCommittee"}, {"schoolIds", b}});
}

// Each row is user, operation, collection, target and expected outcome; inserts leave the target
// empty because the new id is made when the row runs. In this table a blocked select, update or
// delete is expected as Hidden, and a blocked insert, merge, move or soft-delete as Refused. Keep
// that split when adding rows.
void TestStructureRules::access_data()
{
    const auto A = Outcome::Allowed, H = Outcome::Hidden, R = Outcome::Refused;
    // The rows copy ids out of the world, which works because Qt Test calls this slot only after
    // initTestCase has filled them.
    const World &w = world();
    QList<AccessRow> rows{
        // The school's managers read and write their school's structure, and only theirs; they delete nothing directly.
        {"managerA", "select", "grades", w.headerA, A}, {"managerA", "select", "sections", w.secA1, A},
        {"managerA", "select", "grades", w.headerB, H}, {"managerA", "select", "sections", w.secB1, H},
        {"managerA", "update", "grades", w.mathA, A}, {"managerA", "update", "sections", w.secA1, A},
        {"managerA", "update", "grades", w.headerB, H}, {"managerA", "insert-A", "grades", {}, A},
        {"managerA", "insert-A", "sections", {}, A}, {"managerA", "insert-B", "sections", {}, R},
        {"managerA", "move-to-B", "sections", w.secA1, R}, {"managerA", "merge", "grades", w.mathA, A},
        {"managerA", "merge", "sections", w.secB1, R}, {"managerA", "soft-delete", "sections", w.secA1, R},
        {"managerA", "delete", "sections", w.secA1, H}, {"managerA", "delete", "grades", w.mathA, H},
        {"managerB", "select", "grades", w.headerA, H}, {"managerB", "update", "sections", w.secA1, H},
        {"inactiveManagerA", "select", "grades", w.headerA, H}, {"inactiveManagerA", "insert-A", "grades", {}, R},
        // A teacher reads what their assignments name: the subject row, its header, the assigned class.
        {"teacherA", "select", "grades", w.mathA, A}, {"teacherA", "select", "grades", w.headerA, A},
        {"teacherA", "select", "grades", w.scienceA, H}, {"teacherA", "select", "grades", w.headerB, H},
        {"teacherA", "select", "sections", w.secA1, A}, {"teacherA", "select", "sections", w.secA2, H},
        {"teacherA", "select", "sections", w.secB1, H}, {"teacherA", "update", "sections", w.secA1, H},
        {"teacherA", "insert-A", "sections", {}, R}, {"teacherA", "insert-A", "grades", {}, R},
        {"teacherA", "merge", "sections", w.secA1, R},
        {"teacherB", "select", "grades", w.headerB, H}, {"teacherB", "select", "sections", w.secB1, H},
        // The system administrator passes everywhere, deletes included.
        {"admin", "select", "sections", w.secB1, A}, {"admin", "update", "grades", w.headerB, A},
        {"admin", "delete", "sections", w.secB1, A},
    };
    // Every other school role reads its own school's structure and writes nothing.
    for (const char *user : {"accountsA", "founderA", "monitorA", "inquiryA", "committeeA", "studentA"}) {
        rows.append({user, "select", "grades", w.headerA, A});
        rows.append({user, "select", "grades", w.mathA, A});
        rows.append({user, "select", "sections", w.secA1, A});
        rows.append({user, "select", "sections", w.secB1, H});
        // A blocked update is expected as Hidden although the same user can read this very row:
        // being able to read it does not make it a possible target for writing.
        rows.append({user, "update", "grades", w.headerA, H});
        rows.append({user, "insert-A", "sections", {}, R});
        rows.append({user, "delete", "sections", w.secA1, H});
    }
    // The same roles of the second school see its structure and nothing of the first.
    for (const char *user : {"accountsB", "founderB", "monitorB", "inquiryB", "committeeB", "studentB", "managerB"}) {
        // This class does exist, as the first school's rows prove by reading it, so Hidden here
        // comes from the rules and not from a missing document.
        rows.append({user, "select", "sections", w.secA1, H});
        rows.append({user, "select", "grades", w.mathA, H});
        rows.append({user, "select", "sections", w.secB1, A});
        rows.append({user, "select", "grades", w.headerB, A});
    }
    addAccessRows(rows);
}

// Runs one row of the table. The callback supplies the operations that need data of this world,
// the inserts and the merge; it answers Hidden for any other name it is handed, so a new operation
// must be given its own branch here or it could pass as Hidden by accident.
void TestStructureRules::access()
{
    const World &w = world();
    runAccessRow(w.users, w.schoolB, [&](const HarnessUser &who, const QString &operation, const QString &collection, const QString &target) {
        if (operation.startsWith("insert-")) {
            // The last letter of the operation picks the school: "insert-A" writes a document of
            // the first school, "insert-B" one of the second.
            const QString school = operation.endsWith('A') ? w.schoolA : w.schoolB;
            const QJsonObject data = collection == "grades" ? header(school) : rosterSection(school, w.headerA, "ج");
            // A new id for each row keeps one row's insert from colliding with a document that an
            // earlier row stored.
            return AccessHarness::insert(who, collection, "new-" + uniqueSuffix(), data);
        }
        if (operation == "merge") {
            const QString path = collection + "/" + target;
            // The target is passed both as a full path and as its two parts, for example
            // "grades/gs-math-A-x1" with "grades" and "gs-math-A-x1". They must describe the same
            // document.
            const QJsonObject body{{"p_path", path}, {"p_collection_path", collection}, {"p_document_id", target},
                                   {"p_data", QJsonObject{{"updatedAt", "merged"}}}, {"p_updated_at", "2025-01-01T00:00:00Z"}};
            // Every unsuccessful reply counts as Refused, whatever its status, so a misspelled
            // parameter would also make a row that expects Refused pass. The rows expecting
            // Allowed guard against that.
            if (!ok(rpcAs(who, "sefta_merge_document_v1", body)))
                return Outcome::Refused;
            // A successful reply is not enough; the stored document is read back. The check calls
            // qFail directly because QVERIFY expands to a plain return, which does not compile in
            // a lambda that returns an Outcome. qFail records the failure but does not leave the
            // lambda.
            if (AccessHarness::dataOf(path).value("updatedAt").toString() != QStringLiteral("merged"))
                QTest::qFail("an allowed merge was not stored", __FILE__, __LINE__);
            return Outcome::Allowed;
        }
        return Outcome::Hidden;
    });
}

// Tries both ways of storing such a name, a new row and a change to an existing one. The manager
// may do both with an ordinary subject, as the access table shows, so the slash is what makes the
// difference. Either kind of refusal is accepted.
void TestStructureRules::subjectNamesRefuseSlash()
{
    const World &w = world();
    const HarnessUser manager = w.users.value("managerA");
    const Outcome got = AccessHarness::insert(manager, "grades", "slash-" + uniqueSuffix(), subjectRow(w.schoolA, "علوم/أحياء"));
    QVERIFY(got != Outcome::Allowed);
    // Starts from the stored row and changes the subject alone, so no other field can be the cause
    // of the refusal.
    QJsonObject row = AccessHarness::dataOf("grades/" + w.mathA);
    row.insert("subject", "رياضيات/1");
    QVERIFY(AccessHarness::update(manager, "grades", w.mathA, row) != Outcome::Allowed);
    QCOMPARE(AccessHarness::dataOf("grades/" + w.mathA).value("subject").toString(), QStringLiteral("رياضيات"));
}

void TestStructureRules::sectionDelete_data()
{
    QTest::addColumn<QString>("user");
    // Serves twice: as the expected success of the call and, negated, as whether the section and
    // its records must still exist.
    QTest::addColumn<bool>("deletes");
    QTest::newRow("the school's manager") << "managerA" << true;
    QTest::newRow("the administrator") << "admin" << true;
    QTest::newRow("another school's manager") << "managerB" << false;
    QTest::newRow("the accounts department") << "accountsA" << false;
    QTest::newRow("a teacher of the section") << "teacherA" << false;
    QTest::newRow("an inactive manager") << "inactiveManagerA" << false;
}

// Seeds a class with one record in each of three collections, plus two documents that must outlive
// it, then runs the delete as the row's user. An accepted call removes the class and its three
// records; a refused one removes nothing.
void TestStructureRules::sectionDelete()
{
    QFETCH(QString, user);
    QFETCH(bool, deletes);
    const World &w = world();
    // Each row has a section of its own, so records that other tests attach to the shared classes
    // cannot affect the result.
    const QString section = "del-sec-" + uniqueSuffix();
    AccessHarness::seed("sections", section, rosterSection(w.schoolA, w.headerA, "د"));
    // seed returns the document's path, such as "marks/m-x1", which is the form that exists and
    // dataOf take.
    const QString mark = AccessHarness::seed("marks", "m-" + uniqueSuffix(), {{"sectionId", section}, {"schoolId", w.schoolA}});
    const QString attendance = AccessHarness::seed("attendance", "a-" + uniqueSuffix(), {{"sectionId", section}});
    const QString note = AccessHarness::seed("behavior_notes", "b-" + uniqueSuffix(), {{"sectionId", section}});
    // A mark of a different class, to show that the delete is limited to records naming this
    // section.
    const QString otherMark = AccessHarness::seed("marks", "m-" + uniqueSuffix(), {{"sectionId", w.secA2}});
    // Linked to the class through rosterSectionId and placed under the maths row, so it is a
    // document related to the class but not one of the records that name it in sectionId.
    const QString subjectSection = AccessHarness::seed("sections", "subj-" + uniqueSuffix(),
                                                       {{"schoolId", w.schoolA}, {"rosterSectionId", section}, {"subject", "رياضيات"},
                                                        {"gradeId", w.mathA}, {"name", "د"}});
    const HttpReply r = rpcAs(w.users.value(user), "sefta_delete_section_v1", {{"p_section_id", section}});
    QCOMPARE(ok(r), deletes);
    for (const QString &path : {QString("sections/" + section), mark, attendance, note})
        QCOMPARE(AccessHarness::exists(path), !deletes);
    QVERIFY(AccessHarness::exists(otherMark));
    QVERIFY(AccessHarness::exists(subjectSection)); // a subject section of the class stays with its records
    // A refusal has to be one of authorisation. Without this check, a call that failed for another
    // reason, such as a server error, would pass as a refusal.
    if (!deletes)
        QVERIFY2(r.status == 403 || r.status == 401, r.body.constData());
}

// Uses the manager, who may delete an empty section of this school, so the single student is what
// stops the call. The class, the student and the mark must all survive.
void TestStructureRules::sectionWithStudentsIsKept()
{
    const World &w = world();
    const QString section = "kept-sec-" + uniqueSuffix();
    AccessHarness::seed("sections", section, rosterSection(w.schoolA, w.headerA, "هـ"));
    const QString student = AccessHarness::seed("students", "st-" + uniqueSuffix(),
                                                {{"fullName", "علي"}, {"schoolId", w.schoolA}, {"sectionId", section},
                                                 {"totalFee", 500000}, {"paidAmount", 250000}});
    const QString mark = AccessHarness::seed("marks", "m-" + uniqueSuffix(), {{"sectionId", section}});
    const HttpReply r = rpcAs(w.users.value("managerA"), "sefta_delete_section_v1", {{"p_section_id", section}});
    QVERIFY(!ok(r));
    // The error reply is a JSON object whose message is the text checked here. It must state how
    // many students are left, 1 in this case, and name the section, so changing the wording on the
    // server means changing these strings.
    const QString message = QJsonDocument::fromJson(r.body).object().value("message").toString();
    QVERIFY2(message.contains(QStringLiteral("ما زالت تضم 1 من الطلاب")), qPrintable(message));
    QVERIFY(message.contains(QStringLiteral("هـ")));
    for (const QString &path : {QString("sections/" + section), student, mark})
        QVERIFY(AccessHarness::exists(path));
    // The student must be untouched as well as present: the payment is still the 250000 that was
    // seeded.
    QCOMPARE(AccessHarness::dataOf(student).value("paidAmount").toInt(), 250000);
}

// Calls the same delete twice. The first time one record refuses to go and everything must remain;
// then only that obstacle is removed and the whole set must disappear. The second half proves that
// the first failure came from the record and not from the caller or the data.
void TestStructureRules::cascadeIsOneTransaction()
{
    const World &w = world();
    const QString subject = "gs-geo-" + uniqueSuffix();
    AccessHarness::seed("grades", subject, subjectRow(w.schoolA, "جغرافية"));
    QStringList records;
    QStringList sections;
    // The first pass links to the first class and the second pass to the other. Each adds one mark
    // and one behaviour note, which makes four records in all.
    for (int i = 0; i < 2; ++i) {
        const QString section = "geo-sec-" + QString::number(i) + "-" + uniqueSuffix();
        sections << AccessHarness::seed("sections", section,
                                        {{"schoolId", w.schoolA}, {"gradeId", subject}, {"rosterSectionId", i ? w.secA2 : w.secA1},
                                         {"subject", "جغرافية"}, {"name", i ? "ب" : "أ"}});
        records << AccessHarness::seed("marks", "m-" + uniqueSuffix(), {{"sectionId", section}});
        records << AccessHarness::seed("behavior_notes", "b-" + uniqueSuffix(), {{"sectionId", section}});
    }
    // The last record the cascade meets refuses to go: nothing at all may be gone afterwards.
    const QString faulty = AccessHarness::seed("attendance", "a-" + uniqueSuffix(),
                                               {{"sectionId", sections.last().section('/', 1)}, {"seftaTestFailOnDelete", true}});
    const HttpReply failed = rpcAs(w.users.value("managerA"), "sefta_delete_grade_cascade_v1", {{"p_grade_id", subject}});
    QVERIFY(!ok(failed));
    for (const QString &path : records + sections + QStringList{faulty, "grades/" + subject})
        QVERIFY2(AccessHarness::exists(path), qPrintable(path));

    QJsonObject data = AccessHarness::dataOf(faulty);
    data.remove("seftaTestFailOnDelete");
    // Seeds the same id again without the field. This depends on seed replacing the stored
    // document; if it merged, the field would remain and the second call would fail too.
    AccessHarness::seed("attendance", faulty.section('/', 1), data);
    const HttpReply done = rpcAs(w.users.value("managerA"), "sefta_delete_grade_cascade_v1", {{"p_grade_id", subject}});
    QVERIFY2(ok(done), done.body.constData());
    QCOMPARE(QJsonDocument::fromJson(done.body).object().value("sections").toInt(), 2);
    // Two marks, two notes and the attendance record make 5. The sections are counted separately,
    // and the grade row is in neither number.
    QCOMPARE(QJsonDocument::fromJson(done.body).object().value("records").toInt(), 5);
    for (const QString &path : records + sections + QStringList{faulty, "grades/" + subject})
        QVERIFY2(!AccessHarness::exists(path), qPrintable(path));
    // The grade's header, its roster sections and the other subject stay.
    for (const QString &path : {"grades/" + w.headerA, "grades/" + w.scienceA, "sections/" + w.secA1, "sections/" + w.secA2})
        QVERIFY(AccessHarness::exists(path));
}

// Only the manager's row has a student. The other callers face an empty class, so their refusal
// can only come from who they are.
void TestStructureRules::cascadeRefusedForStudentsAndStrangers_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<bool>("withStudent");
    QTest::newRow("a section still holds a student") << "managerA" << true;
    QTest::newRow("another school's manager") << "managerB" << false;
    QTest::newRow("a founder of the school") << "founderA" << false;
    QTest::newRow("a teacher of the subject") << "teacherA" << false;
}

// Here the target is a grade header with a roster section under it, where the previous test
// deleted a subject row. Whatever the reason for the refusal, the grade, its section and the
// student, if there is one, must still be there.
void TestStructureRules::cascadeRefusedForStudentsAndStrangers()
{
    QFETCH(QString, user);
    QFETCH(bool, withStudent);
    const World &w = world();
    const QString grade = "gh-del-" + uniqueSuffix();
    AccessHarness::seed("grades", grade, header(w.schoolA));
    const QString section = AccessHarness::seed("sections", "s-" + uniqueSuffix(), rosterSection(w.schoolA, grade, "و"));
    QString student;
    // Without a student the path stays empty, which is why the last check depends on the same
    // condition.
    if (withStudent)
        student = AccessHarness::seed("students", "st-" + uniqueSuffix(),
                                      {{"fullName", "سارة"}, {"schoolId", w.schoolA}, {"sectionId", section.section('/', 1)}});
    const HttpReply r = rpcAs(w.users.value(user), "sefta_delete_grade_cascade_v1", {{"p_grade_id", grade}});
    QVERIFY(!ok(r));
    // The wording is checked only for the manager, whose refusal is about the students; the other
    // callers are refused for a different reason.
    if (withStudent)
        QVERIFY(QJsonDocument::fromJson(r.body).object().value("message").toString().startsWith(QStringLiteral("لا يمكن حذف الصف")));
    QVERIFY(AccessHarness::exists("grades/" + grade));
    QVERIFY(AccessHarness::exists(section));
    if (withStudent)
        QVERIFY(AccessHarness::exists(student));
}

// Reordering comes first, then renaming, both on the shared classes. That leaves other tests
// unaffected, because init() writes the two classes again before the next one.
void TestStructureRules::reorderAndRename()
{
    const World &w = world();
    const HarnessUser manager = w.users.value("managerA");
    // A section's new sortOrder is its index in the list sent. The classes start at 0 and 1, and
    // sending the second one first swaps them.
    const HttpReply order = rpcAs(manager, "sefta_reorder_sections_v1", {{"p_section_ids", QJsonArray{w.secA2, w.secA1}}});
    QVERIFY2(ok(order), order.body.constData());
    QCOMPARE(AccessHarness::dataOf("sections/" + w.secA2).value("sortOrder").toInt(), 0);
    QCOMPARE(AccessHarness::dataOf("sections/" + w.secA1).value("sortOrder").toInt(), 1);
    // Another school's section, an unknown id and another school's manager are refused; nothing changes.
    for (const QJsonArray &ids : {QJsonArray{w.secA1, w.secB1}, QJsonArray{w.secA1, "missing-" + w.suffix}}) {
        QVERIFY(!ok(rpcAs(manager, "sefta_reorder_sections_v1", {{"p_section_ids", ids}})));
        QCOMPARE(AccessHarness::dataOf("sections/" + w.secA1).value("sortOrder").toInt(), 1);
    }
    QVERIFY(!ok(rpcAs(w.users.value("managerB"), "sefta_reorder_sections_v1", {{"p_section_ids", QJsonArray{w.secA1}}})));

    // The student and the mark below each keep a copy of the section's name. Renaming must update
    // these copies together with the section, or they would go on showing the old name.
    const QString student = AccessHarness::seed("students", "st-" + uniqueSuffix(),
                                                {{"fullName", "زيد"}, {"schoolId", w.schoolA}, {"sectionId", w.secA1}, {"sectionName", "أ"}});
    const QString mark = AccessHarness::seed("marks", "m-" + uniqueSuffix(), {{"sectionId", w.secA1}, {"sectionName", "أ"}});
    // A name with the characters of the query syntax is stored as it is.
    const QString name = QStringLiteral("  أ,ب(1)&x=\"y\"  ");
    const HttpReply renamed = rpcAs(manager, "sefta_rename_section_v1", {{"p_section_id", w.secA1}, {"p_name", name}});
    QVERIFY2(ok(renamed), renamed.body.constData());
    QCOMPARE(AccessHarness::dataOf("sections/" + w.secA1).value("name").toString(), name.trimmed());
    QCOMPARE(AccessHarness::dataOf(student).value("sectionName").toString(), name.trimmed());
    QCOMPARE(AccessHarness::dataOf(mark).value("sectionName").toString(), name.trimmed());
    // This teacher is assigned to the very class being renamed, so the refusal shows that an
    // assignment does not include the right to rename.
    QVERIFY(!ok(rpcAs(w.users.value("teacherA"), "sefta_rename_section_v1", {{"p_section_id", w.secA1}, {"p_name", "ز"}})));
    // Only spaces, which trimming reduces to nothing; a section cannot be left without a name.
    QVERIFY(!ok(rpcAs(manager, "sefta_rename_section_v1", {{"p_section_id", w.secA1}, {"p_name", "   "}})));
}

// Follows one teacher through the first call, a repeated call and a series of refused ones,
// comparing the stored assignments along the way.
void TestStructureRules::teacherSubjectSection()
{
    const World &w = world();
    // A separate teacher is needed because the call rewrites the profile, and init() does not
    // restore users. Using teacherA would break the tests that depend on that user's assignments.
    const HarnessUser teacher = AccessHarness::makeUser(
        {{"role", "teacher"}, {"schoolIds", QJsonArray{w.schoolA}},
         {"assignments", QJsonArray{teacherAssignment(w.secA1, "أ"), teacherAssignment(w.secA2, "ب"), QStringLiteral("x")}}});
    const QJsonObject params{{"p_grade_id", w.mathA}, {"p_section_name", "أ"}, {"p_subject", "رياضيات"},
                             {"p_school_id", w.schoolA}, {"p_roster_section_id", w.secA1}};
    const HttpReply first = rpcAs(teacher, "sefta_teacher_subject_section_v1", params);
    QVERIFY2(ok(first), first.body.constData());
    // The reply is a bare JSON string, which is not a document that every Qt version parses.
    // Putting it in brackets turns "abc" into a one-element array whose first entry is the id.
    const QString subjectSection = QJsonDocument::fromJson("[" + first.body + "]").array().first().toString();
    QVERIFY(!subjectSection.isEmpty());
    const QJsonObject made = AccessHarness::dataOf("sections/" + subjectSection);
    // The new section joins both branches: the class through rosterSectionId and the maths row
    // through gradeId. It also records the teacher who opened it.
    QCOMPARE(made.value("rosterSectionId").toString(), w.secA1);
    QCOMPARE(made.value("gradeId").toString(), w.mathA);
    QCOMPARE(made.value("teacherId").toString(), teacher.uid);
    QCOMPARE(made.value("schoolId").toString(), w.schoolA);

    // Only the matching entry moved; the other entry and the entry that is not a map stay as stored.
    const QJsonArray moved = AccessHarness::dataOf("users/" + teacher.uid).value("assignments").toArray();
    QCOMPARE(moved.size(), 3);
    // The entry's sectionId now names the subject section, and the class id it held before is kept
    // in rosterSectionId. The entry keeps its place in the list.
    QCOMPARE(moved.at(0).toObject().value("sectionId").toString(), subjectSection);
    QCOMPARE(moved.at(0).toObject().value("rosterSectionId").toString(), w.secA1);
    QCOMPARE(moved.at(0).toObject().value("schoolId").toString(), w.schoolA);
    QCOMPARE(moved.at(1).toObject(), teacherAssignment(w.secA2, "ب"));
    QCOMPARE(moved.at(2).toString(), QStringLiteral("x"));

    // Opening again reuses the same section; the teacher reads the class and the subject section.
    const HttpReply again = rpcAs(teacher, "sefta_teacher_subject_section_v1", params);
    // The parameters are the same, although the entry's sectionId no longer names the class. The
    // call must still recognise the moved entry and return the existing section instead of making
    // a second one.
    QCOMPARE(QJsonDocument::fromJson("[" + again.body + "]").array().first().toString(), subjectSection);
    // Comparing the names of the outcomes instead of the enum values makes a failure print
    // something readable.
    QCOMPARE(outcomeName(AccessHarness::select(teacher, "sections", subjectSection)), outcomeName(Outcome::Allowed));
    QCOMPARE(outcomeName(AccessHarness::select(teacher, "sections", w.secA1)), outcomeName(Outcome::Allowed));

    // No other class, subject, grade or school is reached this way.
    const QList<QJsonObject> refused{
        {{"p_grade_id", w.mathA}, {"p_section_name", "ج"}, {"p_subject", "رياضيات"}, {"p_school_id", w.schoolA}, {"p_roster_section_id", w.secA2}},
        {{"p_grade_id", w.scienceA}, {"p_section_name", "أ"}, {"p_subject", "علوم"}, {"p_school_id", w.schoolA}, {"p_roster_section_id", w.secA1}},
        {{"p_grade_id", w.mathA}, {"p_section_name", "أ"}, {"p_subject", "رياضيات"}, {"p_school_id", w.schoolA}, {"p_roster_section_id", w.secB1}},
        {{"p_grade_id", w.mathA}, {"p_section_name", "أ"}, {"p_subject", "رياضيات"}, {"p_school_id", w.schoolB}, {"p_roster_section_id", w.secB1}},
    };
    for (const QJsonObject &p : refused)
        QVERIFY2(!ok(rpcAs(teacher, "sefta_teacher_subject_section_v1", p)), qPrintable(QJsonDocument(p).toJson()));
    QVERIFY(!ok(rpcAs(w.users.value("managerA"), "sefta_teacher_subject_section_v1", params)));
    // Compares the whole list with the state after the first call, so neither the repeated call
    // nor any refused one changed or added an entry.
    QCOMPARE(AccessHarness::dataOf("users/" + teacher.uid).value("assignments").toArray(), moved);
}

// Teachers read by their assignments, so a teacher able to write the list could grant themselves
// any class. The test sends the stored profile back with one extra entry, for a class of the other
// school, and nothing else changed.
void TestStructureRules::teacherCannotWriteAssignments()
{
    const World &w = world();
    const HarnessUser teacher = w.users.value("teacherA");
    QJsonObject profile = AccessHarness::dataOf("users/" + teacher.uid);
    QJsonArray widened = profile.value("assignments").toArray();
    QJsonObject other = teacherAssignment(w.secB1, "أ");
    other.insert("schoolId", w.schoolB);
    widened.append(other);
    profile.insert("assignments", widened);
    QVERIFY(AccessHarness::update(teacher, "users", teacher.uid, profile) != Outcome::Allowed);
    // The seeded map and the plain string make 2; a stored change would give 3.
    QCOMPARE(AccessHarness::dataOf("users/" + teacher.uid).value("assignments").toArray().size(), 2);
}

// The administrator is in this list on purpose: the role that passes everywhere in the access
// table is refused here. The teacher of the other school shows that having the teacher role is not
// enough either.
void TestStructureRules::onlyTheTeacherMovesTheirAssignment_data()
{
    QTest::addColumn<QString>("user");
    for (const char *user : {"admin", "managerA", "accountsA", "founderA", "monitorA", "inquiryA", "committeeA", "studentA", "teacherB"})
        QTest::newRow(user) << QString::fromLatin1(user);
}

// The parameters match teacherA's own entry exactly, so the caller is the only thing wrong with
// the call. No parameter says whose assignments to change, and the list of the teacher they
// describe must be the same before and after.
void TestStructureRules::onlyTheTeacherMovesTheirAssignment()
{
    QFETCH(QString, user);
    const World &w = world();
    const QJsonObject params{{"p_grade_id", w.mathA}, {"p_section_name", "أ"}, {"p_subject", "رياضيات"},
                             {"p_school_id", w.schoolA}, {"p_roster_section_id", w.secA1}};
    const QJsonArray before = AccessHarness::dataOf("users/" + w.users.value("teacherA").uid).value("assignments").toArray();
    const HttpReply r = rpcAs(w.users.value(user), "sefta_teacher_subject_section_v1", params);
    // Only an authorisation status counts, so a call rejected for bad parameters or a server error
    // would fail the test.
    QVERIFY2(r.status == 403 || r.status == 401, r.body.constData());
    QCOMPARE(AccessHarness::dataOf("users/" + w.users.value("teacherA").uid).value("assignments").toArray(), before);
}

// Supplies main() with a QCoreApplication, so the tests run without a display. The include after
// it is required because a class with Q_OBJECT is declared in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestStructureRules)
#include "test_structure_rules.moc"
