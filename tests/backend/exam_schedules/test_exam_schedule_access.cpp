// The server rules of the exam and quiz timetables as real users against the local backend: who reads and deletes
// `exam_schedules` (the school's manager and exam committee, their counterparts of another school, a teacher, a
// student of the section, of another section and of another school), that nobody writes them but through the
// procedures, and the procedures themselves: the save (caller, school, a stored timetable of another school, every
// field checked; the server's updatedAt; the section's recipients), the completion tick and the school's classes.

#include "rule_world.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace sefta::test;

namespace {

// One grade for every seeded student and timetable, so the grade cannot tell them apart and only
// school and section decide who matches. schoolClasses expects it in its answer as well.
const QString kGrade = QStringLiteral("الثالث المتوسط");

// Adds this suite's own document ids to the shared rule world. The strings are empty until
// initTestCase fills them. The _data functions can use them because Qt Test runs initTestCase
// before the first of them.
struct World : RuleWorld
{
    QString schoolA, schoolB;
    // examA1 and examA2 are sections s1 and s2 of school A, and examB is section s1 of school B.
    // throwaway exists so that one allowed delete can be tested without removing a timetable that
    // other rows and tests still need.
    QString examA1, examA2, examB, throwaway;
};

// A function-local static is built on the first call, not at program load, and there is one per
// process. The users and ids that initTestCase puts in are therefore the ones the tests and their
// data functions see.
World &world()
{
    static World w;
    return w;
}

// Joins a readable name and the run's suffix, so id("exam-A1") gives "exam-A1-" and the suffix.
// Asking twice for one name gives the same id as long as the suffix stays the same; completionTick
// relies on this when it looks for id("missing") after the call.
QString id(const char *name)
{
    return QString::fromLatin1(name) + QLatin1Char('-') + world().suffix;
}

// One well-formed exam entry. The date is a day at midnight with no zone: "2026-03-01" becomes
// "2026-03-01T00:00:00.000". The day name and dateText are fixed and do not follow the date, so
// item("2026-04-02") still says 1/3/2026; the second save sends such an item and expects it to be
// accepted.
QJsonObject item(const QString &date, const QString &subject = QStringLiteral("الرياضيات"), bool completed = false)
{
    return {{"day", QStringLiteral("الأحد")}, {"date", date + "T00:00:00.000"}, {"dateText", "1/3/2026"},
            {"lessonName", QStringLiteral("الحصة الأولى")}, {"subjectName", subject}, {"note", ""}, {"isCompleted", completed}};
}

// A complete, valid timetable with one exam, used both as seeded content and as the body of a
// save. Tests that need a bad one change a single field of it. It carries no createdAt or
// updatedAt; the save test looks for those in the stored document instead.
QJsonObject timetable(const QString &school, const QString &section, const QString &title = QStringLiteral("الشهر الأول"),
                      const QString &sectionName = QStringLiteral("أ"))
{
    return {{"scheduleType", "exam"}, {"schoolId", school}, {"schoolName", QStringLiteral("مدرسة")}, {"gradeName", kGrade},
            {"sectionId", section}, {"sectionName", sectionName}, {"title", title},
            {"items", QJsonArray{item("2026-03-01")}}};
}

// Calls the save procedure with the given user's own rights and hands back the raw reply, so a
// test can look at a refusal's text as well as at a successful answer.
HttpReply write(const HarnessUser &who, const QString &docId, const QJsonObject &data)
{
    return rpcAs(who, "sefta_exam_schedule_write_v1", {{"p_document_id", docId}, {"p_data", data}});
}

// Needed under a second name: tests that fetch a column called message have a local variable that
// hides the function message(), and could not call it directly.
QString messageOf(const HttpReply &r) { return message(r); }

} // namespace

// Qt Test runs the slots in the order they are declared, and they share the stored documents.
// access comes first and needs the seeded timetables as they were made, while completionTick
// changes the items of examA1 near the end. A new test that changes a seeded timetable should be
// placed with that in mind, or use a document of its own.
class TestExamScheduleAccess : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void access_data();
    void access();
    void saveByTheSchoolsKeepers_data();
    void saveByTheSchoolsKeepers();
    void saveRefusedToOthers_data();
    void saveRefusedToOthers();
    void badDataIsRefused_data();
    void badDataIsRefused();
    void completionTick();
    void schoolClasses();
};

// Builds the world in dependency order: the ids, then the accounts, then the student records,
// which store the uid of an account and so need the accounts first, and finally the timetables.
void TestExamScheduleAccess::initTestCase()
{
    World &w = world();
    w.start();
    w.schoolA = id("school-A");
    w.schoolB = id("school-B");
    w.examA1 = id("exam-A1");
    w.examA2 = id("exam-A2");
    w.examB = id("exam-B");
    w.throwaway = id("exam-throwaway");
    // Staff profiles hold a list of schools under schoolIds, while student profiles hold a single
    // schoolId.
    const QJsonArray a{w.schoolA}, b{w.schoolB};
    // Registers a user under a plain name. Tests find the account again through w.users.value with
    // exactly that name, so a renamed user must be renamed in the data rows too.
    auto make = [&](const char *name, const QJsonObject &profile) { w.make(QString::fromLatin1(name), profile); };
    make("managerA", {{"role", "manager"}, {"schoolIds", a}});
    make("managerB", {{"role", "manager"}, {"schoolIds", b}});
    make("committeeA", {{"role", "examCommittee"}, {"schoolIds", a}});
    make("committeeB", {{"role", "examCommittee"}, {"schoolIds", b}});
    // Identical to committeeA except for isActive, so a refusal of this user can come from nothing
    // but the flag.
    make("offCommitteeA", {{"role", "examCommittee"}, {"schoolIds", a}, {"isActive", false}});
    make("monitorA", {{"role", "monitor"}, {"schoolIds", a}});
    make("teacherA", {{"role", "teacher"}, {"schoolIds", a}});
    // Students are judged by their records: school, grade and section (id, else name).
    const QString s1 = id("st-s1"), s1b = id("st-s1b"), s2 = id("st-s2"), sn = id("st-named"), sb = id("st-b");
    // The profile names the student record but neither grade nor section, so what the student may
    // read has to be found through the record.
    make("studentS1", {{"role", "student"}, {"schoolId", w.schoolA}, {"studentId", s1}});
    make("studentS2", {{"role", "student"}, {"schoolId", w.schoolA}, {"studentId", s2}});
    make("studentNamed", {{"role", "student"}, {"schoolId", w.schoolA}, {"studentId", sn}});
    make("studentB", {{"role", "student"}, {"schoolId", w.schoolB}, {"studentId", sb}});
    AccessHarness::seed("students", s1, {{"schoolId", w.schoolA}, {"gradeName", kGrade}, {"sectionId", "s1"}, {"sectionName", QStringLiteral("أ")},
                                         {"userUid", w.users.value("studentS1").uid}});
    // Same school, grade and section as s1, with spaces around the section id and no userUid.
    // Without an account it adds nobody to the expected recipients, but it counts as one of the
    // four entries in schoolClasses.
    AccessHarness::seed("students", s1b, {{"schoolId", w.schoolA}, {"gradeName", kGrade}, {"sectionId", " s1 "}, {"sectionName", QStringLiteral("أ")}});
    // Has no sectionName, which is why schoolClasses expects a null name for the third entry.
    AccessHarness::seed("students", s2, {{"schoolId", w.schoolA}, {"gradeName", kGrade}, {"sectionId", "s2"},
                                         {"userUid", w.users.value("studentS2").uid}});
    // No sectionId, so the section name has to decide: it equals that of examA1 and differs from
    // that of examA2. There is no userUid either, so studentNamed can read the timetable but is
    // not among the expected recipients of a save.
    AccessHarness::seed("students", sn, {{"schoolId", w.schoolA}, {"gradeName", kGrade}, {"sectionName", QStringLiteral("أ")}});
    // The same grade and section id as studentS1 in another school. If the school were left out of
    // the comparison, this student would see examA1.
    AccessHarness::seed("students", sb, {{"schoolId", w.schoolB}, {"gradeName", kGrade}, {"sectionId", "s1"},
                                         {"userUid", w.users.value("studentB").uid}});

    AccessHarness::seed("exam_schedules", w.examA1, timetable(w.schoolA, "s1"));
    // The section name must differ from that of examA1. With the default name, studentNamed, who
    // is matched by name, would be shown this timetable too.
    AccessHarness::seed("exam_schedules", w.examA2, timetable(w.schoolA, "s2", QStringLiteral("الشهر الأول"), QStringLiteral("ب")));
    AccessHarness::seed("exam_schedules", w.examB, timetable(w.schoolB, "s1"));
    AccessHarness::seed("exam_schedules", w.throwaway, timetable(w.schoolA, "s2"));
}

void TestExamScheduleAccess::access_data()
{
    // In these rows a closed insert is expected as Refused, and a closed select, update or delete
    // as Hidden.
    const auto A = Outcome::Allowed, H = Outcome::Hidden, R = Outcome::Refused;
    const World &w = world();
    // Each row is user, operation, target and expected outcome; inserts have an empty target
    // because access() makes up a new id. The function passed at the end cuts the last dash part
    // off a target, turning "exam-A1-" plus suffix into "exam-A1", which works while the suffix
    // itself holds no dash. The delete that succeeds stands last so that the other rows run
    // against a complete set.
    addOperationRows({
        // The school's manager and committee read the school's timetables; direct writes are closed to them too
        // (the procedures write), deletes are theirs.
        {"managerA", "select", w.examA1, A}, {"managerA", "select", w.examA2, A}, {"managerA", "select", w.examB, H},
        {"committeeA", "select", w.examA1, A}, {"committeeA", "select", w.examB, H},
        {"managerA", "insert", {}, R}, {"committeeA", "insert", {}, R}, {"managerA", "update", w.examA1, H},
        {"committeeA", "update", w.examA2, H},
        // Another school's keepers, a switched-off committee, a monitor and a teacher see and change nothing.
        {"managerB", "select", w.examA1, H}, {"managerB", "delete", w.examA1, H}, {"managerB", "update", w.examA1, H},
        {"committeeB", "select", w.examA1, H}, {"committeeB", "delete", w.examA2, H}, {"managerB", "select", w.examB, A},
        {"offCommitteeA", "select", w.examA1, H}, {"monitorA", "select", w.examA1, H}, {"teacherA", "select", w.examA1, H},
        {"teacherA", "insert", {}, R},
        // A student reads their own section's timetables only (by section id, or by name without one) and writes none.
        {"studentS1", "select", w.examA1, A}, {"studentS1", "select", w.examA2, H}, {"studentS1", "select", w.examB, H},
        {"studentS1", "update", w.examA1, H}, {"studentS1", "delete", w.examA1, H}, {"studentS1", "insert", {}, R},
        {"studentS2", "select", w.examA1, H}, {"studentS2", "select", w.examA2, A},
        {"studentNamed", "select", w.examA1, A}, {"studentNamed", "select", w.examA2, H},
        {"studentB", "select", w.examA1, H}, {"studentB", "select", w.examB, A},
        // Last: the committee deletes a timetable of its school.
        {"committeeA", "delete", w.throwaway, A},
    }, [](const QString &t) { return t.section('-', 0, -2); });
}

// Runs one row of the table. For updates and deletes it does not rely on the reported outcome
// alone but reads the stored document again and checks that the two agree.
void TestExamScheduleAccess::access()
{
    QFETCH(QString, user);
    QFETCH(QString, operation);
    QFETCH(QString, target);
    QFETCH(Outcome, expected);
    const World &w = world();
    const HarnessUser who = w.users.value(user);
    // A misspelt user name would give an empty user. Its requests could come back as Hidden and
    // let a row pass for the wrong reason, so the test stops here.
    QVERIFY(!who.uid.isEmpty());
    const QString path = "exam_schedules/" + target;
    Outcome got = Outcome::Hidden;
    if (operation == "select") {
        got = AccessHarness::select(who, "exam_schedules", target);
    } else if (operation == "update") {
        // Starts from the stored content and changes the title alone, to a value not used before.
        // Finding that title afterwards proves that this update got through.
        QJsonObject stored = AccessHarness::dataOf(path);
        stored.insert("title", "changed-" + uniqueSuffix());
        got = AccessHarness::update(who, "exam_schedules", target, stored);
        // Checks both directions. For managerA on examA1 the outcome is Hidden and the title
        // unchanged, so false equals false; a Hidden outcome with a changed title would fail, and
        // so would an Allowed one with the old title.
        QCOMPARE(AccessHarness::dataOf(path).value("title") == stored.value("title"), got == Outcome::Allowed);
    } else if (operation == "insert") {
        // The id is new and the body valid for school A, so a refusal cannot be put down to a
        // clash of ids or to bad data.
        got = AccessHarness::insert(who, "exam_schedules", "direct-" + uniqueSuffix(), timetable(w.schoolA, "s1"));
    } else if (operation == "delete") {
        got = AccessHarness::remove(who, "exam_schedules", target);
        // After an allowed delete the document must be gone, and after a closed one it must still
        // be there.
        QCOMPARE(AccessHarness::exists(path), got != Outcome::Allowed);
    }
    // Comparing names instead of enum values makes a failure print readable words.
    QCOMPARE(outcomeName(got), outcomeName(expected));
}

void TestExamScheduleAccess::saveByTheSchoolsKeepers_data()
{
    QTest::addColumn<QString>("user");
    QTest::newRow("manager") << "managerA";
    QTest::newRow("exam committee") << "committeeA";
}

void TestExamScheduleAccess::saveByTheSchoolsKeepers()
{
    QFETCH(QString, user);
    const World &w = world();
    // Each keeper saves under an id of their own, such as "saved-by--" plus suffix plus
    // "managerA". The second row therefore creates a document as well, instead of overwriting that
    // of the first.
    const QString docId = id("saved-by-") + user;
    QJsonObject data = timetable(w.schoolA, "s1");
    // The seeded timetables are of type exam; this covers the other accepted type.
    data.insert("scheduleType", "quiz");
    data.insert("schoolName", "");  // as the committee's menu saves it
    HttpReply r = write(w.users.value(user), docId, data);
    QVERIFY2(ok(r), r.body.constData());
    const QJsonObject answer = r.object();
    QCOMPARE(answer.value("documentId").toString(), docId);
    // The recipients: the section's students with an app account, whatever white space their section id carries.
    QCOMPARE(answer.value("recipients").toArray(), (QJsonArray{w.users.value("studentS1").uid}));
    QJsonObject stored = AccessHarness::dataOf("exam_schedules/" + docId);
    const QString firstUpdate = stored.value("updatedAt").toString();
    // The trailing Z marks UTC. A fixed form also matters for the text comparison of the two times
    // at the end.
    QVERIFY(firstUpdate.endsWith('Z'));
    QCOMPARE(answer.value("updatedAt").toString(), firstUpdate);
    // Goes through the keys that were sent, not those that were stored, because the server adds
    // fields of its own such as updatedAt.
    for (const QString &key : data.keys())
        QCOMPARE(stored.value(key), data.value(key));

    // A second save replaces title and items, keeps createdAt and moves updatedAt on.
    data.insert("title", QStringLiteral("الشهر الثاني"));
    // Two new dates in place of the one saved before. A save that merged the lists would leave
    // three exams, so the size of 2 checked below shows replacement.
    data.insert("items", QJsonArray{item("2026-04-02"), item("2026-04-05", QStringLiteral("الفيزياء"), true)});
    // The later check demands a strictly greater updatedAt. Without a pause two quick saves could
    // carry the same timestamp and fail it.
    QTest::qWait(5);
    r = write(w.users.value(user), docId, data);
    QVERIFY2(ok(r), r.body.constData());
    const QJsonObject again = AccessHarness::dataOf("exam_schedules/" + docId);
    QCOMPARE(again.value("title").toString(), QStringLiteral("الشهر الثاني"));
    QCOMPARE(again.value("items").toArray().size(), 2);
    QCOMPARE(again.value("createdAt"), stored.value("createdAt"));
    // A plain text comparison is enough: timestamps written in one ISO form, largest unit first,
    // sort as text in order of time.
    QVERIFY(again.value("updatedAt").toString() > firstUpdate);
}

// Two kinds of refusal with different messages. In the first rows the caller is no keeper of the
// school named, and the document does not exist yet. In the last two the caller does keep the
// school named, so the caller check lets them through and the stored timetable's school has to
// stop them.
void TestExamScheduleAccess::saveRefusedToOthers_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("school");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("message");
    const World &w = world();
    const QString keepers = QStringLiteral("إدارة جداول الامتحانات من صلاحية مدير المدرسة ولجنتها الامتحانية فقط");
    const QString notOwned = QStringLiteral("هذا الجدول لا يتبع المدرسة الحالية");
    QTest::newRow("manager of another school") << "managerB" << w.schoolA << id("new-1") << keepers;
    QTest::newRow("committee of another school") << "committeeB" << w.schoolA << id("new-2") << keepers;
    QTest::newRow("switched-off committee") << "offCommitteeA" << w.schoolA << id("new-3") << keepers;
    QTest::newRow("monitor") << "monitorA" << w.schoolA << id("new-4") << keepers;
    QTest::newRow("teacher") << "teacherA" << w.schoolA << id("new-5") << keepers;
    QTest::newRow("student") << "studentS1" << w.schoolA << id("new-6") << keepers;
    // Taking over another school's stored timetable by its id, under one's own school.
    QTest::newRow("another school's timetable") << "managerB" << w.schoolB << w.examA1 << notOwned;
    QTest::newRow("another school's timetable, committee") << "committeeB" << w.schoolB << w.examA2 << notOwned;
}

void TestExamScheduleAccess::saveRefusedToOthers()
{
    QFETCH(QString, user);
    QFETCH(QString, school);
    QFETCH(QString, target);
    QFETCH(QString, message);
    const QString path = "exam_schedules/" + target;
    // Taken before the call so that the comparison covers both kinds of row: an existing timetable
    // must stay as it was, and a new id must not have gained any content.
    const QJsonObject before = AccessHarness::dataOf(path);
    // The body is valid, so the refusal has to come from the caller or the target. The title is
    // one no seeded timetable has, so an overwrite would show.
    const HttpReply r = write(world().users.value(user), target, timetable(school, "s1", QStringLiteral("مزور")));
    QVERIFY2(!ok(r), r.body.constData());
    QCOMPARE(AccessHarness::dataOf(path), before);
    QCOMPARE(messageOf(r), message);
}

// Each row spoils one thing in an otherwise good request and names the exact message expected, so
// a row also shows which check answered.
void TestExamScheduleAccess::badDataIsRefused_data()
{
    QTest::addColumn<QString>("docId");
    QTest::addColumn<QJsonObject>("data");
    QTest::addColumn<QString>("message");
    const World &w = world();
    const QJsonObject good = timetable(w.schoolA, "s1");
    // Works on a copy, so good stays intact for the next row. insert replaces the value of an
    // existing key and adds a key that is not there, which serves both the wrong values and the
    // unknown keys.
    auto with = [&](const QString &key, const QJsonValue &value) {
        QJsonObject d = good;
        d.insert(key, value);
        return d;
    };
    // Spoils one field of an otherwise good exam and makes it the timetable's single exam.
    auto withItem = [&](const QString &key, const QJsonValue &value) {
        QJsonObject i = item("2026-03-01");
        i.insert(key, value);
        return with("items", QJsonArray{i});
    };
    // The general message for the timetable's own fields; the one below it is for the shape of its
    // exams.
    const QString invalid = QStringLiteral("بيانات الجدول غير صالحة.");
    const QString items = QStringLiteral("بيانات الامتحانات غير صالحة.");
    QTest::newRow("id with a slash") << "a/b" << good << QStringLiteral("معرف الجدول غير صالح.");
    QTest::newRow("blank id") << " " << good << QStringLiteral("معرف الجدول غير صالح.");
    // An unknown key makes the whole save fail; it is not silently dropped.
    QTest::newRow("a key of its own") << id("bad-1") << with("createdBy", "someone") << invalid;
    QTest::newRow("soft-delete mark") << id("bad-2") << with("_deleted", true) << invalid;
    QTest::newRow("unknown type") << id("bad-3") << with("scheduleType", "final") << invalid;
    QTest::newRow("school as a number") << id("bad-4") << with("schoolId", 5) << invalid;
    QTest::newRow("blank title") << id("bad-5") << with("title", "   ")
                                 << QStringLiteral("اكتب اسم الجدول، مثلاً: الشهر الأول - الفصل الأول");
    // A student record may do without a section id, as st-named does, but a saved timetable may
    // not.
    QTest::newRow("no section") << id("bad-6") << with("sectionId", "") << QStringLiteral("اختر الصف والشعبة أولاً.");
    QTest::newRow("no items") << id("bad-7") << with("items", QJsonArray())
                              << QStringLiteral("أكمل التاريخ والدرس واسم المادة لامتحان واحد على الأقل");
    // The spoilt exam is the only one, so no complete exam is left and the answer is the same as
    // for an empty list.
    QTest::newRow("blank subject") << id("bad-8") << withItem("subjectName", " ")
                                   << QStringLiteral("أكمل التاريخ والدرس واسم المادة لامتحان واحد على الأقل");
    // The text has the right shape but February 2026 ends on the 28th, so the server has to check
    // the calendar and not just the pattern.
    QTest::newRow("no such day") << id("bad-9") << withItem("date", "2026-02-30T00:00:00.000") << QStringLiteral("تاريخ امتحان غير صالح.");
    // Differs from a good date in the final Z alone: an exam's date is a local day and must not
    // name a zone.
    QTest::newRow("date with a zone") << id("bad-10") << withItem("date", "2026-03-01T00:00:00.000Z") << QStringLiteral("تاريخ امتحان غير صالح.");
    QTest::newRow("flag as text") << id("bad-11") << withItem("isCompleted", "true") << items;
    QTest::newRow("an item's key of its own") << id("bad-12") << withItem("teacherId", "x") << items;
    QTest::newRow("item not a map") << id("bad-13") << with("items", QJsonArray{"x"}) << items;
    QTest::newRow("overlong note") << id("bad-14") << withItem("note", QString(2001, QLatin1Char('x')))
                                   << QStringLiteral("نص أحد الامتحانات أطول من المسموح.");
    // One more than the hundred exams the message allows. Each is valid by itself, so the count
    // alone can be the reason.
    QJsonArray many;
    for (int i = 0; i < 101; ++i)
        many.append(item("2026-03-01"));
    QTest::newRow("too many exams") << id("bad-15") << with("items", many) << QStringLiteral("الجدول الواحد يتسع لمئة امتحان على الأكثر.");
}

void TestExamScheduleAccess::badDataIsRefused()
{
    QFETCH(QString, docId);
    QFETCH(QJsonObject, data);
    QFETCH(QString, message);
    // managerA may save for this school, so the caller check passes and the data is what gets
    // judged.
    const HttpReply r = write(world().users.value("managerA"), docId, data);
    QVERIFY2(!ok(r), r.body.constData());
    QCOMPARE(messageOf(r), message);
    // The rows for bad data use ids of their own, so a document wrongly stored by one row cannot
    // be mistaken for that of another.
    QVERIFY(!AccessHarness::exists("exam_schedules/" + docId));
}

// Covers the narrower procedure that replaces a stored timetable's items and leaves the rest
// alone. It works on examA1 and leaves it ticked.
void TestExamScheduleAccess::completionTick()
{
    const World &w = world();
    const QString path = "exam_schedules/" + w.examA1;
    const QJsonObject before = AccessHarness::dataOf(path);
    // The seeded exam again with only isCompleted turned to true.
    const QJsonArray ticked{item("2026-03-01", QStringLiteral("الرياضيات"), true)};
    // User and school are separate arguments so that a call can name a school that does not fit
    // the user or the timetable.
    auto tick = [&](const char *user, const QString &school, const QJsonArray &items) {
        return rpcAs(w.users.value(QString::fromLatin1(user)), "sefta_exam_schedule_items_v1",
                     {{"p_document_id", w.examA1}, {"p_school_id", school}, {"p_items", items}});
    };
    // Refused: another school's manager, the right school named by a wrong panel, a student, bad items.
    for (const HttpReply &r : {tick("managerB", w.schoolB, ticked), tick("managerA", w.schoolB, ticked),
                               tick("studentS1", w.schoolA, ticked), tick("managerA", w.schoolA, QJsonArray{"x"})}) {
        QVERIFY2(!ok(r), r.body.constData());
        // The calls in the loop's list have all been made before the first pass begins, so this
        // comparison covers the four of them together and does not say which one made a change.
        QCOMPARE(AccessHarness::dataOf(path), before);
    }
    // The loop only asks for a refusal. This repeats one case to check its words: the manager does
    // keep school B, so the answer is about the timetable and not about the caller.
    QCOMPARE(messageOf(tick("managerB", w.schoolB, ticked)), QStringLiteral("هذا الجدول لا يتبع المدرسة الحالية"));
    const HttpReply r = tick("committeeA", w.schoolA, ticked);
    QVERIFY2(ok(r), r.body.constData());
    const QJsonObject after = AccessHarness::dataOf(path);
    QCOMPARE(after.value("items").toArray(), ticked);
    QVERIFY(!after.value("updatedAt").toString().isEmpty());
    // Nothing but the items and the time changed.
    QJsonObject rest = after, restBefore = before;
    // Removing a key that is not there does nothing, so this also works if the timetable had no
    // updatedAt before the tick.
    for (const char *key : {"items", "updatedAt"}) {
        rest.remove(QLatin1String(key));
        restBefore.remove(QLatin1String(key));
    }
    QCOMPARE(rest, restBefore);
    // A timetable that does not exist is not the school's either.
    const HttpReply missing = rpcAs(w.users.value("managerA"), "sefta_exam_schedule_items_v1",
                                    {{"p_document_id", id("missing")}, {"p_school_id", w.schoolA}, {"p_items", ticked}});
    // The same words as for another school's timetable, so the reply does not tell the caller
    // whether the id exists.
    QCOMPARE(messageOf(missing), QStringLiteral("هذا الجدول لا يتبع المدرسة الحالية"));
    // Ticking must not create a timetable under an unknown id.
    QVERIFY(!AccessHarness::exists("exam_schedules/" + id("missing")));
}

void TestExamScheduleAccess::schoolClasses()
{
    const World &w = world();
    auto classes = [&](const char *user, const QString &school) {
        return rpcAs(w.users.value(QString::fromLatin1(user)), "sefta_exam_schedule_classes_v1", {{"p_school_id", school}});
    };
    for (const char *user : {"managerA", "committeeA"}) {
        const HttpReply r = classes(user, w.schoolA);
        QVERIFY2(ok(r), r.body.constData());
        // The answer is a bare JSON array, so the body is parsed here instead of through
        // r.object().
        const QJsonArray list = QJsonDocument::fromJson(r.body).array();
        QCOMPARE(list.size(), 4);  // the school's four students, in register order; no other school's
        QCOMPARE(list.at(0).toObject(), (QJsonObject{{"gradeName", kGrade}, {"sectionId", "s1"}, {"sectionName", QStringLiteral("أ")}}));
        // The third entry is st-s2, seeded without a section name. The key has to be present with
        // a null: a missing key would read as Undefined, which is not equal to Null.
        QCOMPARE(list.at(2).toObject().value("sectionName"), QJsonValue(QJsonValue::Null));
        // Only the class: no name, no account of the students.
        QCOMPARE(list.at(0).toObject().keys(), (QStringList{"gradeName", "sectionId", "sectionName"}));
    }
    // The teacher and the monitor belong to school A, so their role is what shuts them out; for
    // managerB and committeeB it is the school.
    for (const HttpReply &r : {classes("managerB", w.schoolA), classes("committeeB", w.schoolA), classes("studentS1", w.schoolA),
                               classes("teacherA", w.schoolA), classes("monitorA", w.schoolA)})
        QVERIFY2(!ok(r), r.body.constData());
}

// Runs without a GUI application. The moc include after it is required because the Q_OBJECT class
// is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestExamScheduleAccess)
#include "test_exam_schedule_access.moc"
