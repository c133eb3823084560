// The server rules of collection `attendance`, as real users of every role in two schools against the local backend:
// who reads and writes the manager's daily records and the teachers' lesson records, the shape and id a daily record
// must have, the author fields the server sets from the session, and the one change a student's move may make.

#include "pg/pg_connection.h"
#include "rule_world.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace sefta::test;

namespace {

// Ids shared by every test. initTestCase fills them once. They are only names: the records behind
// them are written by seedWorld, and the users come from the base's `users`.
struct World : RuleWorld
{
    QString schoolA, schoolB, secA1, secA2, secB1;
    QString stA1, stA2, stB1;
    // Ids of three daily records and one lesson record. They are built from the school, student
    // and teacher ids above, so those must be set first.
    QString dA1, dA2, dB1, lA1;
};

// The one shared instance, built on the first call and handed out by mutable reference.
// initTestCase writes to it, and the tests and data tables take it as const.
World &world()
{
    static World w;
    return w;
}

// The day of all seeded records. Tests that insert records of their own use days in later months,
// so they do not meet the seeded ones.
const QString kDay = QStringLiteral("2026-01-05");

// Joins the name and this run's suffix with a dash: with suffix "x1", "school-A" becomes
// "school-A-x1". The suffix must be set before the first call, or the id ends in a bare dash.
QString id(const char *name)
{
    return QString::fromLatin1(name) + QLatin1Char('-') + world().suffix;
}

// The id is made of school, student and day, so one student has one daily record per day in a
// school. The server holds a record to this form: the "insert-daily-wrong-id" row adds one letter
// and expects a refusal.
QString dailyId(const QString &school, const QString &student, const QString &day = kDay)
{
    return "daily_" + school + "_" + student + "_" + day;
}

// A complete, valid daily record, so that a test can break one thing at a time. Its student name
// and school name differ on purpose from those registerSave expects, which lets that test see the
// server replace them.
QJsonObject daily(const QString &school, const QString &student, const QString &section, const QString &status,
                  const QString &day = kDay)
{
    return {{"studentId", student}, {"studentName", "طالب"}, {"schoolId", school}, {"schoolName", "م"}, {"gradeId", ""},
            {"gradeName", "الأول"}, {"sectionId", section}, {"sectionName", "أ"}, {"date", day}, {"status", status},
            {"attendanceType", "dailyGeneral"}, {"source", "manager"}, {"updatedAt", "2026-01-05T08:00:00Z"},
            {"administrativeExcusePolicy", "ostrel_v1"}};
}

// A lesson record of school A on kDay, with the given teacher in all three author fields. Tests
// that need another day overwrite "date" afterwards.
QJsonObject lesson(const QString &teacher, const QString &section, const QString &student)
{
    return {{"studentId", student}, {"teacherId", teacher}, {"schoolId", world().schoolA}, {"sectionId", section},
            {"subjectSectionId", section}, {"subjectName", "رياضيات"}, {"date", kDay}, {"status", "حاضر"}, {"attendanceType", "lesson"}, {"source", "teacher"},
            {"createdBy", teacher}, {"updatedBy", teacher}};
}

// The day in the id is always kDay, even when the record's own date is changed later. Callers that
// insert a further record therefore append something to the id to keep it apart from the seeded
// one.
QString lessonId(const QString &teacher, const QString &section, const QString &student)
{
    return "lesson_" + teacher + "_" + section + "_math_" + kDay + "_" + student;
}

// Runs before every test and every data row, through init(). Tests count on these starting values:
// after a row has turned dA1 into "مجاز", aStudentsMoveChangesOnlyTheSection still expects to find
// "غائب" there.
void seedWorld()
{
    const World &w = world();
    AccessHarness::seed("students", w.stA1, {{"schoolId", w.schoolA}, {"sectionId", w.secA1}, {"fullName", "علي"}});
    AccessHarness::seed("students", w.stA2, {{"schoolId", w.schoolA}, {"sectionId", w.secA2}, {"fullName", "عمر"}});
    AccessHarness::seed("students", w.stB1, {{"schoolId", w.schoolB}, {"sectionId", w.secB1}, {"fullName", "زيد"}});
    AccessHarness::seed("attendance", w.dA1, daily(w.schoolA, w.stA1, w.secA1, "غائب"));
    AccessHarness::seed("attendance", w.dA2, daily(w.schoolA, w.stA2, w.secA2, "غائب"));
    AccessHarness::seed("attendance", w.dB1, daily(w.schoolB, w.stB1, w.secB1, "غائب"));
    AccessHarness::seed("attendance", w.lA1, lesson(w.users.value("teacherA").uid, w.secA1, w.stA1));
}

// Sends the whole stored record back with only the status changed. The new status must differ from
// the stored one: with equal words, an update that touched nothing would read as Allowed.
Outcome updateStatus(const HarnessUser &who, const QString &docId, const QString &status)
{
    QJsonObject data = AccessHarness::dataOf("attendance/" + docId);
    data.insert("status", status);
    const Outcome o = AccessHarness::update(who, "attendance", docId, data);
    if (o == Outcome::Refused)
        return o;
    // An update that matches no row the user may change brings no error, so the answer alone does
    // not tell success from nothing done. Only the stored status decides between Allowed and
    // Hidden.
    return AccessHarness::dataOf("attendance/" + docId).value("status").toString() == status ? Outcome::Allowed : Outcome::Hidden;
}

// One save of the daily register through its procedure: entries {studentId, status, read}.
HttpReply callRegisterSave(const HarnessUser &who, const QString &school, const QString &day, const QJsonArray &entries)
{
    return AccessHarness::rpc(who, "sefta_daily_attendance_save_v1", {{"p_school_id", school}, {"p_day", day}, {"p_entries", entries}});
}

// A read word of "-" is sent as JSON null, meaning the page saw no record for that student that
// day.
QJsonObject entry(const QString &student, const QString &status, const QString &read)
{
    return {{"studentId", student}, {"status", status}, {"read", read == "-" ? QJsonValue() : QJsonValue(read)}};
}

// An insert through REST: allowed when the row was written; refused when the server answered with an error (a broken
// rule: 401/403; a record of the wrong shape or id: 400) and wrote nothing.
Outcome insertAs(const HarnessUser &who, const QString &docId, const QJsonObject &data)
{
    // The path, the collection and the document id are sent separately and must agree, so all
    // three are built from the same docId.
    const QJsonObject row{{"path", "attendance/" + docId}, {"collection_path", "attendance"}, {"document_id", docId}, {"data", data}};
    // With return=minimal the server does not send the new row back, so the insert does not also
    // depend on the user's right to read it.
    const HttpReply r = request("POST", Backend::shared().endpoint + "/rest/v1/sefta_documents",
                                who.caller().headers({{"Prefer", "return=minimal"}, {"Content-Type", "application/json"}}),
                                QJsonDocument(row).toJson(QJsonDocument::Compact));
    // Looked up apart from the server's answer, so a wrong status code cannot hide a written row.
    // The id must be free before the call: an older row under it would count as written.
    const bool written = AccessHarness::exists("attendance/" + docId);
    if (r.status >= 400 && r.status < 500 && !written)
        return Outcome::Refused;
    // Hidden also collects every answer that does not add up, such as an error with the row
    // present or a success without it. No insert row in the tables expects Hidden, so such an
    // answer fails the test.
    return r.status == 201 && written ? Outcome::Allowed : Outcome::Hidden;
}

} // namespace

// Qt Test finds the private slots by name: initTestCase runs once, init before each test function
// and each data row, and a slot ending in _data fills the table of its namesake. Users and ids
// therefore last for the whole run, while the seeded records are written again each time.
class TestAttendanceAccess : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { seedWorld(); }
    void reads_data();
    void reads();
    void writes_data();
    void writes();
    void authorFieldsComeFromTheSession();
    void aStudentsMoveChangesOnlyTheSection();
    void registerSave_data();
    void registerSave();
    void registerSaveRefusals_data();
    void registerSaveRefusals();
};

// The order matters: the suffix comes before any id, the school and student ids before the daily
// ids and the profiles that hold them, and the users before the lesson id.
void TestAttendanceAccess::initTestCase()
{
    World &w = world();
    w.suffix = uniqueSuffix();
    w.schoolA = id("school-A");
    w.schoolB = id("school-B");
    w.secA1 = id("secA1");
    w.secA2 = id("secA2");
    w.secB1 = id("secB1");
    w.stA1 = id("stA1");
    w.stA2 = id("stA2");
    w.stB1 = id("stB1");
    w.dA1 = dailyId(w.schoolA, w.stA1);
    w.dA2 = dailyId(w.schoolA, w.stA2);
    w.dB1 = dailyId(w.schoolB, w.stB1);
    // Creates the user and files it under the short name by which the data tables refer to it.
    auto make = [&](const char *name, const QJsonObject &profile) { w.users.insert(QString::fromLatin1(name), AccessHarness::makeUser(profile)); };
    // Staff profiles carry a list of schools, while the student profiles below carry a single
    // schoolId and the id of their student record.
    const QJsonArray a{w.schoolA}, b{w.schoolB};
    // One teaching assignment, always in school A; only the section varies.
    auto assignment = [&](const QString &section) {
        return QJsonObject{{"schoolId", w.schoolA}, {"sectionId", section}, {"sectionName", "أ"}, {"subject", "رياضيات"}};
    };
    make("managerA", {{"role", "manager"}, {"schoolIds", a}});
    make("managerB", {{"role", "manager"}, {"schoolIds", b}});
    make("monitorA", {{"role", "monitor"}, {"schoolIds", a}});
    make("monitorB", {{"role", "monitor"}, {"schoolIds", b}});
    // This user and the next share the role "investor" and differ only in isFounder. The tables
    // expect them to differ too: an update of the daily record is Hidden for the founder and
    // Refused for the other.
    make("founderA", {{"role", "investor"}, {"isFounder", true}, {"schoolIds", a}});
    make("accountsA", {{"role", "investor"}, {"schoolIds", a}});
    make("inquiryA", {{"role", "inquiry"}, {"schoolIds", a}});
    make("teacherA", {{"role", "teacher"}, {"schoolIds", a}, {"assignments", QJsonArray{assignment(w.secA1)}}});
    // Same school as teacherA but the other section, so whatever this user is denied depends on
    // the section and not on the school.
    make("teacherOutside", {{"role", "teacher"}, {"schoolIds", a}, {"assignments", QJsonArray{assignment(w.secA2)}}});
    make("studentA1", {{"role", "student"}, {"schoolId", w.schoolA}, {"studentId", w.stA1}});
    make("studentA2", {{"role", "student"}, {"schoolId", w.schoolA}, {"studentId", w.stA2}});
    // Equal to managerA except for isActive, so a different result can only come from that flag.
    make("inactiveManagerA", {{"role", "manager"}, {"schoolIds", a}, {"isActive", false}});
    // Has to come last, because the id contains the uid that teacherA got when the user was made.
    w.lA1 = lessonId(w.users.value("teacherA").uid, w.secA1, w.stA1);
}

void TestAttendanceAccess::reads_data()
{
    const auto A = Outcome::Allowed, H = Outcome::Hidden;
    const World &w = world();
    // Each row names a user, a record and the expected result. Most users who may read something
    // also have a row for a record beyond their reach, so a rule that is too wide shows up as well
    // as one that is too narrow. A forbidden read is expected as Hidden: the record is simply not
    // found.
    addReadRows({
        {"managerA", w.dA1, A}, {"managerA", w.lA1, A}, {"managerA", w.dB1, H},
        {"managerB", w.dA1, H}, {"managerB", w.dB1, A},
        {"monitorA", w.dA1, A}, {"monitorA", w.dB1, H}, {"monitorB", w.dA1, H},
        {"founderA", w.dA2, A}, {"founderA", w.dB1, H}, {"accountsA", w.dA1, A},
        {"inquiryA", w.dA1, H},
        // A student reads their own records only.
        {"studentA1", w.dA1, A}, {"studentA1", w.lA1, A}, {"studentA1", w.dA2, H}, {"studentA2", w.dA1, H},
        // A teacher reads the records of their own sections' students only.
        {"teacherA", w.dA1, A}, {"teacherA", w.lA1, A}, {"teacherA", w.dA2, H},
        {"teacherOutside", w.dA1, H}, {"teacherOutside", w.lA1, H}, {"teacherOutside", w.dA2, A},
        {"inactiveManagerA", w.dA1, H},
    }, [](const QString &t) { return t.section('-', 0, 0); });
}

void TestAttendanceAccess::reads()
{
    checkReadRow(world(), "attendance");
}

void TestAttendanceAccess::writes_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<Outcome>("expected");
    // A forbidden insert is Refused, since there is no stored row to filter out. A forbidden
    // update or delete is mostly Hidden, because the row is not among those the user may change.
    // An update is Refused when the user reaches the row but the new content breaks a rule, as
    // with managerA's soft delete.
    const auto A = Outcome::Allowed, H = Outcome::Hidden, R = Outcome::Refused;
    struct Row { const char *user; const char *op; Outcome expected; };
    const QList<Row> rows{
        // The school's manager writes the daily register of their own school, in its one shape.
        {"managerA", "insert-daily-A", A}, {"managerA", "update-daily-A", A},
        {"managerA", "insert-daily-B", R}, {"managerA", "insert-daily-wrong-id", R},
        {"managerA", "insert-daily-student-of-B", R}, {"managerA", "insert-daily-bad-status", R},
        {"managerA", "insert-lesson-A1", R}, {"managerA", "soft-delete-daily-A", R}, {"managerA", "delete-daily-A", H},
        {"managerB", "update-daily-A", H}, {"managerB", "insert-daily-A", R},
        {"inactiveManagerA", "insert-daily-A", R},
        // Readers write nothing.
        {"monitorA", "insert-daily-A", R}, {"monitorA", "update-daily-A", H},
        {"founderA", "insert-daily-A", R}, {"founderA", "update-daily-A", H},
        {"accountsA", "update-daily-A", R}, {"inquiryA", "insert-daily-A", R},
        {"studentA1", "insert-daily-A", R}, {"studentA1", "update-daily-A", H},
        // A teacher writes their own lesson records of their own sections.
        {"teacherA", "insert-lesson-A1", A}, {"teacherA", "insert-daily-A", R},
        {"teacherOutside", "insert-lesson-A1", R}, {"teacherOutside", "update-lesson", H},
    };
    for (const Row &r : rows)
        QTest::addRow("%s %s", r.user, r.op) << QString::fromLatin1(r.user) << QString::fromLatin1(r.op) << r.expected;
}

void TestAttendanceAccess::writes()
{
    QFETCH(QString, user);
    QFETCH(QString, operation);
    QFETCH(Outcome, expected);
    const World &w = world();
    const HarnessUser who = w.users.value(user);
    // The remainder is 0 to 17, so the day runs from 2026-02-10 to 2026-02-27: always two digits
    // and always a real date.
    const QString day = "2026-02-" + QString::number(10 + int(qHash(user + operation) % 18));
    Outcome got = Outcome::Hidden;
    if (operation == "insert-daily-A") {
        got = insertAs(who, dailyId(w.schoolA, w.stA2, day), daily(w.schoolA, w.stA2, w.secA2, "غائب", day));
    } else if (operation == "insert-daily-B") {
        got = insertAs(who, dailyId(w.schoolB, w.stB1, day), daily(w.schoolB, w.stB1, w.secB1, "غائب", day));
    } else if (operation == "insert-daily-wrong-id") {
        // The record itself is valid; only the extra letter makes the id disagree with it.
        got = insertAs(who, dailyId(w.schoolA, w.stA1, day) + "x", daily(w.schoolA, w.stA1, w.secA1, "غائب", day));
    } else if (operation == "insert-daily-student-of-B") {
        // Id and record agree with each other and name the manager's own school. Only the student,
        // who is seeded in school B, is wrong.
        got = insertAs(who, dailyId(w.schoolA, w.stB1, day), daily(w.schoolA, w.stB1, w.secB1, "غائب", day));
    } else if (operation == "insert-daily-bad-status") {
        // Everything is valid but the status, which is none of the three words the register uses:
        // "حاضر", "غائب" and "مجاز".
        got = insertAs(who, dailyId(w.schoolA, w.stA1, day), daily(w.schoolA, w.stA1, w.secA1, "هارب", day));
    } else if (operation == "update-daily-A") {
        // The seeded status is "غائب", so this word is a real change, as updateStatus needs.
        got = updateStatus(who, w.dA1, "مجاز");
    } else if (operation == "insert-lesson-A1") {
        // The record always names the acting user as its teacher. teacherOutside is thus refused
        // for the section and not for writing in another's name.
        const QString teacher = who.uid;
        QJsonObject data = lesson(teacher, w.secA1, w.stA1);
        data.insert("date", day);
        // Without the day at the end, teacherA's id would be exactly that of the seeded lesson
        // record, and the insert would meet an existing row.
        got = insertAs(who, lessonId(teacher, w.secA1, w.stA1) + day, data);
    } else if (operation == "update-lesson") {
        got = updateStatus(who, w.lA1, "غائب");
    } else if (operation == "soft-delete-daily-A") {
        QJsonObject data = AccessHarness::dataOf("attendance/" + w.dA1);
        // The rest of the record stays as stored, so the deletion mark is the only change the
        // server has to judge.
        data.insert("_deleted", true);
        got = AccessHarness::update(who, "attendance", w.dA1, data);
    } else if (operation == "delete-daily-A") {
        got = AccessHarness::remove(who, "attendance", w.dA1);
    } else {
        // Ends the test at once. Otherwise a misspelt operation would keep the initial Hidden and
        // could pass in a row that expects it.
        QFAIL("unknown operation");
    }
    // Compared by name, so a failure prints readable outcomes.
    QCOMPARE(outcomeName(got), outcomeName(expected));
}

// Sends false author names and expects the insert to succeed with the session's user stored in
// their place. The record's id is the exception: it is not corrected, so a lesson id naming
// another teacher is refused.
void TestAttendanceAccess::authorFieldsComeFromTheSession()
{
    const World &w = world();
    const HarnessUser manager = w.users.value("managerA");
    QJsonObject data = daily(w.schoolA, w.stA1, w.secA1, "غائب", "2026-03-01");
    data.insert("updatedBy", "somebody-else");
    QCOMPARE(outcomeName(insertAs(manager, dailyId(w.schoolA, w.stA1, "2026-03-01"), data)),
             outcomeName(Outcome::Allowed));
    QCOMPARE(AccessHarness::dataOf("attendance/" + dailyId(w.schoolA, w.stA1, "2026-03-01")).value("updatedBy").toString(), manager.uid);

    // A teacher's lesson record names its teacher, whatever the request said.
    const HarnessUser teacher = w.users.value("teacherA");
    QJsonObject record = lesson("another-teacher", w.secA1, w.stA1);
    record.insert("date", "2026-03-01");
    // The id carries the real teacher's uid while the record's fields name another, so only the
    // fields are false here. The ending keeps it apart from the seeded lesson record.
    const QString lid = lessonId(teacher.uid, w.secA1, w.stA1) + "-author";
    QCOMPARE(outcomeName(insertAs(teacher, lid, record)), outcomeName(Outcome::Allowed));
    const QJsonObject stored = AccessHarness::dataOf("attendance/" + lid);
    QCOMPARE(stored.value("teacherId").toString(), teacher.uid);
    QCOMPARE(stored.value("createdBy").toString(), teacher.uid);
    QCOMPARE(stored.value("updatedBy").toString(), teacher.uid);
    // A lesson id of another teacher is refused.
    QCOMPARE(outcomeName(insertAs(teacher, lessonId("another-teacher", w.secA1, w.stA1) + "-x", record)),
             outcomeName(Outcome::Refused));
}

// The accounts user may rewrite a record's section when a student moves, and nothing else. The
// first half makes such a change on the lesson record; the second mixes a section name with a new
// status on the daily record.
void TestAttendanceAccess::aStudentsMoveChangesOnlyTheSection()
{
    const World &w = world();
    const HarnessUser accounts = w.users.value("accountsA");
    QJsonObject moved = AccessHarness::dataOf("attendance/" + w.lA1);
    moved.insert("sectionId", w.secA2);
    moved.insert("sectionName", "ب");
    moved.insert("updatedAt", "2026-03-02T08:00:00Z");
    // The returned outcome is not looked at; the stored section read back on the next line is the
    // proof.
    AccessHarness::update(accounts, "attendance", w.lA1, moved);
    QCOMPARE(AccessHarness::dataOf("attendance/" + w.lA1).value("sectionId").toString(), w.secA2);
    // The same writer changing a status is refused.
    QJsonObject changed = AccessHarness::dataOf("attendance/" + w.dA1);
    // A field that may change goes along with one that may not, to show that the update is refused
    // as a whole and not applied in part.
    changed.insert("sectionName", "ب");
    changed.insert("status", "حاضر");
    QCOMPARE(outcomeName(AccessHarness::update(accounts, "attendance", w.dA1, changed)), outcomeName(Outcome::Refused));
    QCOMPARE(AccessHarness::dataOf("attendance/" + w.dA1).value("status").toString(), QStringLiteral("غائب"));
}

// What one save does with one student's day: the record stored before ("-": none; "!x": x without the excuse
// policy's stamp), the word the page read ("-": none) and the word it saves.
void TestAttendanceAccess::registerSave_data()
{
    // The rows follow one comparison. If the chosen word equals the read one, the page changed
    // nothing and the record is skipped, whatever is stored now. If they differ, the save is
    // written when the stored word still equals the read one, and is stale otherwise. The
    // exception is a record without the policy stamp, which is written to add it.
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("read");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("outcome");  // "written", "skipped" or "stale"
    QTest::addColumn<QString>("after");    // "-": no record
    QTest::addColumn<QString>("pushed");   // "absent", "excused" or "-"
    QTest::addRow("new present") << "-" << "-" << "حاضر" << "written" << "حاضر" << "-";
    QTest::addRow("new absent: pushed") << "-" << "-" << "غائب" << "written" << "غائب" << "absent";
    QTest::addRow("new leave: pushed") << "-" << "-" << "مجاز" << "written" << "مجاز" << "excused";
    // The blanks are sent as they stand here, so it is the server that must trim them.
    QTest::addRow("blanks trimmed") << "-" << "-" << "  غائب " << "written" << "غائب" << "absent";
    QTest::addRow("absent again: skipped") << "غائب" << "غائب" << "غائب" << "skipped" << "غائب" << "-";
    // The word stays the same and only the stamp is added. The record counts as written, but
    // nobody is told of an absence again.
    QTest::addRow("unstamped absent stamped, not pushed") << "!غائب" << "غائب" << "غائب" << "written" << "غائب" << "-";
    QTest::addRow("absent to leave") << "غائب" << "غائب" << "مجاز" << "written" << "مجاز" << "excused";
    QTest::addRow("leave to present") << "مجاز" << "مجاز" << "حاضر" << "written" << "حاضر" << "-";
    // Another person's change since the page read the day.
    QTest::addRow("marked absent meanwhile, page saves present") << "غائب" << "-" << "حاضر" << "stale" << "غائب" << "-";
    QTest::addRow("changed meanwhile, page changes it too") << "غائب" << "حاضر" << "مجاز" << "stale" << "غائب" << "-";
    // Stale even though both people chose the same word: what counts is that the stored word is no
    // longer the one the page read.
    QTest::addRow("same change made meanwhile") << "غائب" << "-" << "غائب" << "stale" << "غائب" << "-";
    QTest::addRow("changed meanwhile, page left it alone: kept") << "غائب" << "حاضر" << "حاضر" << "skipped" << "غائب" << "-";
    QTest::addRow("record gone meanwhile, page left it alone") << "-" << "حاضر" << "حاضر" << "skipped" << "-" << "-";
    QTest::addRow("record gone meanwhile, page changes it") << "-" << "حاضر" << "غائب" << "stale" << "-" << "-";
}

// Puts one student's day into the state the row describes, saves it together with a second
// student, then checks the answer and both stored records. A stale save is checked for its error
// and for having changed nothing.
void TestAttendanceAccess::registerSave()
{
    QFETCH(QString, before);
    QFETCH(QString, read);
    QFETCH(QString, chosen);
    QFETCH(QString, outcome);
    QFETCH(QString, after);
    QFETCH(QString, pushed);
    const World &w = world();
    const HarnessUser manager = w.users.value("managerA");
    // The day comes from the row's name and is padded to two digits, from 01 to 28: a remainder of
    // 4 gives 2026-04-05.
    const QString day = QStringLiteral("2026-04-%1").arg(1 + int(qHash(QString::fromLatin1(QTest::currentDataTag())) % 28), 2, 10, QLatin1Char('0'));
    const QString path = "attendance/" + dailyId(w.schoolA, w.stA1, day);
    const QString other = "attendance/" + dailyId(w.schoolA, w.stA2, day);
    // The stored school name differs from the one in daily(), so the later check shows that the
    // server took it from the school's record.
    AccessHarness::seed("schools", w.schoolA, {{"name", "مدرسة الأمل"}});
    // A clean day: the register's records of both students and their push claims go.
    Backend::shared().superuser()->exec("DELETE FROM public.sefta_documents WHERE path IN ($1, $2)", {path.toUtf8(), other.toUtf8()});
    Backend::shared().superuser()->exec("DELETE FROM sefta_private.attendance_push_claims WHERE school_id = $1 AND day = $2",
                                        {w.schoolA.toUtf8(), day.toUtf8()});
    if (before != "-") {
        const bool stamped = !before.startsWith('!');
        // The section is deliberately outdated and a leading "!" is cut off, so "!غائب" is stored
        // as "غائب". A written save must replace the section with the student's current one.
        QJsonObject record = daily(w.schoolA, w.stA1, "old-section", stamped ? before : before.mid(1), day);
        if (!stamped)
            record.remove("administrativeExcusePolicy");
        // A field the save knows nothing of. Finding it afterwards shows that the stored record
        // was extended and not replaced.
        record.insert("extraField", "kept");
        AccessHarness::seed("attendance", dailyId(w.schoolA, w.stA1, day), record);
    }
    // Taken before the call, as the measure for the stale and skipped cases, where the record must
    // stay exactly the same.
    const QJsonObject storedBefore = AccessHarness::dataOf(path);
    // The second student is new that day in every case: a refused save writes nothing of anyone.
    const HttpReply r = callRegisterSave(manager, w.schoolA, day, {entry(w.stA1, chosen, read), entry(w.stA2, "حاضر", "-")});
    if (outcome == "stale") {
        QCOMPARE(r.object().value("code").toString(), QStringLiteral("40001"));
        QCOMPARE(r.object().value("message").toString(), QStringLiteral("تغيّر سجل الغياب منذ فتحه، أعد التحميل"));
        QCOMPARE(AccessHarness::dataOf(path), storedBefore);
        // The second student's entry was valid on its own, so its absence proves that one stale
        // entry stops the whole save.
        QVERIFY(!AccessHarness::exists(other));
        return;
    }
    QVERIFY2(AccessHarness::succeeded(r), r.body.constData());
    const QJsonObject answer = r.object();
    // The second student is new and always written, which adds one: "written" expects 2 and
    // "skipped" expects 1.
    QCOMPARE(answer.value("written").toInt(), (outcome == "written" ? 1 : 0) + 1);
    // Only the first student can appear in these lists, because the second is saved as present.
    QCOMPARE(answer.value("absent").toArray(), pushed == "absent" ? QJsonArray{w.stA1} : QJsonArray{});
    QCOMPARE(answer.value("excused").toArray(), pushed == "excused" ? QJsonArray{w.stA1} : QJsonArray{});
    const QJsonObject stored = AccessHarness::dataOf(path);
    if (after == "-") {
        QVERIFY(!AccessHarness::exists(path));
    } else {
        QCOMPARE(stored.value("status").toString(), after);
    }
    if (outcome == "skipped") {
        // Compares the whole record, so a skipped entry may not even touch its time or author.
        QCOMPARE(stored, storedBefore);
    } else {
        // A written record takes the student's section and name and the school's name from the stored records, its
        // author from the session; what the stored record held besides stays.
        QCOMPARE(stored.value("sectionId").toString(), w.secA1);
        QCOMPARE(stored.value("studentName").toString(), QStringLiteral("علي"));
        QCOMPARE(stored.value("schoolName").toString(), QStringLiteral("مدرسة الأمل"));
        QCOMPARE(stored.value("updatedBy").toString(), manager.uid);
        QCOMPARE(stored.value("administrativeExcusePolicy").toString(), QStringLiteral("ostrel_v1"));
        QCOMPARE(stored.value("attendanceType").toString(), QStringLiteral("dailyGeneral"));
        if (before != "-")
            QCOMPARE(stored.value("extraField").toString(), QStringLiteral("kept"));
    }
    QCOMPARE(AccessHarness::dataOf(other).value("status").toString(), QStringLiteral("حاضر"));
}

// Saves refused as a whole, nothing written: callers who do not keep the school's register, a student who is not
// (or no longer) the school's, entries of the wrong shape.
void TestAttendanceAccess::registerSaveRefusals_data()
{
    // Each row has one reason for refusal: the caller, the student or the shape of the entries.
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("student");  // "A1", "B1" (another school's), "gone" (deleted since)
    QTest::addColumn<QString>("shape");    // "ok", "twice" (one student twice), "bad-status", "bad-day"
    // The PostgreSQL error code in the answer. In these rows 42501 goes with a caller who may not
    // save, 40001 with a student no longer in the school, and 22023 with malformed data.
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");  // "" when only the code is checked
    // The placeholder takes the student's name. The row for another school's student expects a
    // message without any name.
    const QString gone = QStringLiteral("لم يعد الطالب \"%1\" من طلاب المدرسة (حُذف أو نُقل) منذ فتح السجل، أعد التحميل");
    QTest::addRow("manager of another school") << "managerB" << "A1" << "ok" << "42501" << "تسجيل الحضور اليومي من صلاحية مدير المدرسة فقط";
    QTest::addRow("monitor") << "monitorA" << "A1" << "ok" << "42501" << "";
    QTest::addRow("inactive manager") << "inactiveManagerA" << "A1" << "ok" << "42501" << "";
    QTest::addRow("teacher") << "teacherA" << "A1" << "ok" << "42501" << "";
    QTest::addRow("a student of another school") << "managerA" << "B1" << "ok" << "40001"
                                                  << "لم يعد أحد الطلاب من طلاب المدرسة (حُذف أو نُقل) منذ فتح السجل، أعد التحميل";
    QTest::addRow("a student deleted since") << "managerA" << "gone" << "ok" << "40001" << gone.arg(QStringLiteral("محذوف"));
    QTest::addRow("one student twice") << "managerA" << "A1" << "twice" << "22023" << "بيانات الحضور غير صالحة";
    QTest::addRow("an unknown word") << "managerA" << "A1" << "bad-status" << "22023" << "بيانات الحضور غير صالحة";
    QTest::addRow("no day") << "managerA" << "A1" << "bad-day" << "22023" << "بيانات الحضور غير صالحة";
}

// Every save begins with a valid entry for student A2 and adds the row's fault. The error must
// match, and A2's record must still be missing, which shows that nothing was written in part.
void TestAttendanceAccess::registerSaveRefusals()
{
    QFETCH(QString, user);
    QFETCH(QString, student);
    QFETCH(QString, shape);
    QFETCH(QString, code);
    QFETCH(QString, message);
    const World &w = world();
    const QString day = QStringLiteral("2026-05-%1").arg(1 + int(qHash(QString::fromLatin1(QTest::currentDataTag())) % 28), 2, 10, QLatin1Char('0'));
    // Another school's student is the default; the two branches below replace it.
    QString other = w.stB1;
    if (student == "gone") {
        // Still in school A, with its own id, so the deletion mark is the only reason to refuse
        // it.
        other = id("gone-student");
        AccessHarness::seed("students", other, {{"schoolId", w.schoolA}, {"fullName", "محذوف"}, {"_deleted", true}});
    } else if (student == "A1") {
        other = w.stA1;
    }
    QJsonArray entries{entry(w.stA2, "غائب", "-")};
    // Leaves the second student out in the "twice" case, so that the repeated A2 is the only thing
    // wrong with the list.
    if (other != w.stA1 || shape != "twice")
        entries.append(entry(other, shape == "bad-status" ? "هارب" : "غائب", "-"));
    // The repeated student comes with a different word, so the two entries contradict each other.
    if (shape == "twice")
        entries.append(entry(w.stA2, "حاضر", "-"));
    // A record left on this day by another row would make the last check fail, so it is removed
    // first.
    Backend::shared().superuser()->exec("DELETE FROM public.sefta_documents WHERE path = $1",
                                        {("attendance/" + dailyId(w.schoolA, w.stA2, day)).toUtf8()});
    // Only the request loses its day; the variable keeps a real date for the id looked up at the
    // end.
    const HttpReply r = callRegisterSave(w.users.value(user), w.schoolA, shape == "bad-day" ? QString() : day, entries);
    QVERIFY(!AccessHarness::succeeded(r));
    QCOMPARE(r.object().value("code").toString(), code);
    // Rows with an empty message check only the code.
    if (!message.isEmpty())
        QCOMPARE(r.object().value("message").toString(), message);
    QVERIFY(!AccessHarness::exists("attendance/" + dailyId(w.schoolA, w.stA2, day)));
}

// Generates main() with a QCoreApplication and no GUI, so the tests run without a display. The
// include that follows holds the meta-object code that Q_OBJECT needs when the class sits in a
// .cpp file.
QTEST_GUILESS_MAIN(TestAttendanceAccess)
#include "test_attendance_access.moc"
