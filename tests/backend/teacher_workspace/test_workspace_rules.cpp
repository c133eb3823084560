// The server rules of the teacher's workspace, as real users of every role in two schools against the local backend:
// who reads, writes and deletes behaviour notes and lesson attendance records, and that the author fields and the
// creation stamps come from the session and the stored record rather than from the client.

#include "rule_world.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace sefta::test;

namespace {

const QString kGrade = QStringLiteral("الأول المتوسط");
const QString kOtherGrade = QStringLiteral("الثاني المتوسط");

struct World : RuleWorld
{
    QString schoolA, schoolB;
    QString secA1, secA2, secB1;
    QString studentA1, studentA2, studentB1;
    QString noteT1, noteT2;
    QString lessonT1;
    QString excuseA, absentA, excuseOtherGrade;
};

World &world()
{
    static World w;
    return w;
}

QString id(const char *name)
{
    return QString::fromLatin1(name) + QLatin1Char('-') + world().suffix;
}

QJsonObject assignment(const QString &school, const QString &sectionId, const QString &sectionName)
{
    return {{"schoolId", school}, {"schoolName", "مدرسة"}, {"gradeName", kGrade}, {"sectionId", sectionId},
            {"sectionName", sectionName}, {"subject", "رياضيات"}};
}

QJsonObject student(const QString &school, const QString &section)
{
    return {{"fullName", "طالب " + section}, {"schoolId", school}, {"gradeName", kGrade}, {"sectionId", section},
            {"sectionName", "أ"}};
}

QJsonObject note(const QString &author, const QString &studentId, const QString &section, const QString &school)
{
    return {{"studentId", studentId}, {"studentName", "طالب"}, {"teacherId", author}, {"teacherName", "مدرس"},
            {"schoolId", school}, {"schoolName", "مدرسة"}, {"gradeId", ""}, {"gradeName", kGrade},
            {"sectionId", section}, {"subjectSectionId", section}, {"subjectName", "رياضيات"},
            {"subjectKey", kGrade + "|رياضيات"}, {"sectionName", "أ"}, {"date", "2026-01-10"}, {"note", "مشارك"},
            {"createdAt", "2026-01-10T08:00:00Z"}, {"createdBy", author}, {"updatedAt", "2026-01-10T08:00:00Z"},
            {"updatedBy", author}};
}

QJsonObject lesson(const QString &teacher, const QString &studentId, const QString &section, const QString &school,
                   const QString &status = QStringLiteral("حاضر"))
{
    return {{"studentId", studentId}, {"studentName", "طالب"}, {"teacherId", teacher}, {"schoolId", school},
            {"schoolName", "مدرسة"}, {"gradeId", ""}, {"gradeName", kGrade}, {"sectionId", section},
            {"subjectSectionId", section}, {"subjectId", ""}, {"subjectName", "رياضيات"},
            {"subjectKey", kGrade + "|رياضيات"}, {"sectionName", "أ"}, {"date", "2026-01-10"}, {"status", status},
            {"prepared", true}, {"attendanceType", "lesson"}, {"source", "teacher"},
            {"administrativeExcusePolicy", "ostrel_v1"}, {"lessonTitle", "الأول - أ - رياضيات"},
            {"createdAt", "2026-01-10T08:00:00Z"}, {"createdBy", teacher}, {"updatedAt", "2026-01-10T08:00:00Z"},
            {"updatedBy", teacher}};
}

QJsonObject daily(const QString &studentId, const QString &school, const QString &grade, const QString &status)
{
    return {{"studentId", studentId}, {"schoolId", school}, {"gradeName", grade}, {"date", "2026-01-10"},
            {"status", status}, {"attendanceType", "dailyGeneral"}, {"source", "manager"},
            {"administrativeExcusePolicy", "ostrel_v1"}};
}

QString lessonId(const QString &teacherUid, const QString &section, const QString &studentId)
{
    return "lesson_" + teacherUid + "_" + section + "_رياضيات_2026-01-10_" + studentId;
}

// An upsert of whole rows, as the document store's setMany sends it.
Outcome upsert(const HarnessUser &who, const QString &collection, const QString &docId, const QJsonObject &data)
{
    const QJsonObject row{{"path", collection + "/" + docId}, {"collection_path", collection}, {"document_id", docId},
                          {"data", data}, {"updated_at", "2026-01-10T08:00:00Z"}};
    const HttpReply r = request("POST", Backend::shared().endpoint + "/rest/v1/sefta_documents?on_conflict=path",
                                who.caller().headers({{"Content-Type", "application/json"},
                                                      {"Prefer", "resolution=merge-duplicates,return=minimal"}}),
                                QJsonDocument(QJsonArray{row}).toJson(QJsonDocument::Compact));
    if (r.status == 401 || r.status == 403)
        return Outcome::Refused;
    return r.status >= 200 && r.status < 300 ? Outcome::Allowed : Outcome::Refused;
}

void seedWorld()
{
    World &w = world();
    const QString t1 = w.users.value("teacherA1").uid, t2 = w.users.value("teacherA2").uid;
    AccessHarness::seed("students", w.studentA1, student(w.schoolA, w.secA1));
    AccessHarness::seed("students", w.studentA2, student(w.schoolA, w.secA2));
    AccessHarness::seed("students", w.studentB1, student(w.schoolB, w.secB1));
    AccessHarness::seed("behavior_notes", w.noteT1, note(t1, w.studentA1, w.secA1, w.schoolA));
    AccessHarness::seed("behavior_notes", w.noteT2, note(t2, w.studentA2, w.secA2, w.schoolA));
    AccessHarness::seed("attendance", w.lessonT1, lesson(t1, w.studentA1, w.secA1, w.schoolA));
    AccessHarness::seed("attendance", w.excuseA, daily(w.studentA1, w.schoolA, kGrade, "مجاز"));
    AccessHarness::seed("attendance", w.absentA, daily(w.studentA2, w.schoolA, kGrade, "غائب"));
    AccessHarness::seed("attendance", w.excuseOtherGrade, daily(w.studentA2, w.schoolA, kOtherGrade, "مجاز"));
}

} // namespace

class TestWorkspaceRules : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { seedWorld(); }
    void reads_data();
    void reads();
    void noteInserts_data();
    void noteInserts();
    void noteAuthorComesFromTheSession();
    void noteWriterNameResolvedOnTheServer_data();
    void noteWriterNameResolvedOnTheServer();
    void noteDeletes_data();
    void noteDeletes();
    void refusedDeleteCannotBecomeSoftDelete();
    void lessonWrites_data();
    void lessonWrites();
    void lessonResaveKeepsAuthorAndCreation();
    void lessonRecordsAreNotDeleted();
};

void TestWorkspaceRules::initTestCase()
{
    World &w = world();
    w.suffix = uniqueSuffix();
    w.schoolA = id("school-A");
    w.schoolB = id("school-B");
    w.secA1 = id("sec-A1");
    w.secA2 = id("sec-A2");
    w.secB1 = id("sec-B1");
    w.studentA1 = id("st-A1");
    w.studentA2 = id("st-A2");
    w.studentB1 = id("st-B1");
    w.noteT1 = id("note-T1");
    w.noteT2 = id("note-T2");
    w.excuseA = id("daily-excuse-A");
    w.absentA = id("daily-absent-A");
    w.excuseOtherGrade = id("daily-excuse-other");
    auto make = [&](const char *name, const QJsonObject &profile) {
        w.users.insert(QString::fromLatin1(name), AccessHarness::makeUser(profile));
    };
    const QJsonArray a{w.schoolA}, b{w.schoolB};
    make("admin", {{"role", "superAdmin"}});
    make("managerA", {{"role", "manager"}, {"fullName", " مديرة المدرسة "}, {"schoolIds", a}});
    make("namelessA", {{"role", "manager"}, {"schoolIds", a}});
    make("managerB", {{"role", "manager"}, {"schoolIds", b}});
    make("monitorA", {{"role", "monitor"}, {"schoolIds", a}});
    make("inquiryA", {{"role", "inquiry"}, {"schoolIds", a}});
    make("teacherA1", {{"role", "teacher"}, {"fullName", "  أستاذ أحمد "}, {"schoolIds", a},
                       {"assignments", QJsonArray{assignment(w.schoolA, w.secA1, "أ")}}});
    make("teacherA2", {{"role", "teacher"}, {"schoolIds", a}, {"assignments", QJsonArray{assignment(w.schoolA, w.secA2, "ب")}}});
    // Took the subject of section A1 over: reads the lesson records filed under it.
    make("teacherA3", {{"role", "teacher"}, {"schoolIds", a}, {"assignments", QJsonArray{assignment(w.schoolA, w.secA1, "أ")}}});
    make("teacherB", {{"role", "teacher"}, {"schoolIds", b}, {"assignments", QJsonArray{assignment(w.schoolB, w.secB1, "أ")}}});
    make("inactiveTeacherA1", {{"role", "teacher"}, {"isActive", false}, {"schoolIds", a},
                               {"assignments", QJsonArray{assignment(w.schoolA, w.secA1, "أ")}}});
    make("studentA1", {{"role", "student"}, {"schoolId", w.schoolA}, {"studentId", w.studentA1}});
    make("studentA2", {{"role", "student"}, {"schoolId", w.schoolA}, {"studentId", w.studentA2}});
    w.lessonT1 = lessonId(w.users.value("teacherA1").uid, w.secA1, w.studentA1);
}

void TestWorkspaceRules::reads_data()
{
    const auto A = Outcome::Allowed, H = Outcome::Hidden;
    const World &w = world();
    addCollectionReadRows({
        // A student reads their own notes and lesson records only.
        {"studentA1", "behavior_notes", w.noteT1, A}, {"studentA1", "behavior_notes", w.noteT2, H},
        {"studentA2", "behavior_notes", w.noteT2, A}, {"studentA2", "behavior_notes", w.noteT1, H},
        {"studentA1", "attendance", w.lessonT1, A}, {"studentA2", "attendance", w.lessonT1, H},
        // A teacher reads their own notes and those of their sections; lesson records of their sections.
        {"teacherA1", "behavior_notes", w.noteT1, A}, {"teacherA1", "behavior_notes", w.noteT2, H},
        {"teacherA2", "behavior_notes", w.noteT1, H}, {"teacherA3", "behavior_notes", w.noteT1, A},
        {"teacherB", "behavior_notes", w.noteT1, H}, {"inactiveTeacherA1", "behavior_notes", w.noteT1, H},
        {"teacherA1", "attendance", w.lessonT1, A}, {"teacherA2", "attendance", w.lessonT1, H},
        {"teacherA3", "attendance", w.lessonT1, A}, {"teacherB", "attendance", w.lessonT1, H},
        // The manager's excuses of the grades a teacher teaches, and no other daily record.
        {"teacherA1", "attendance", w.excuseA, A}, {"teacherA1", "attendance", w.absentA, H},
        {"teacherA1", "attendance", w.excuseOtherGrade, H}, {"teacherB", "attendance", w.excuseA, H},
        // The school's leadership reads its school's notes and lesson records.
        {"managerA", "behavior_notes", w.noteT1, A}, {"managerB", "behavior_notes", w.noteT1, H},
        {"monitorA", "behavior_notes", w.noteT2, A}, {"inquiryA", "behavior_notes", w.noteT1, H},
        {"managerA", "attendance", w.lessonT1, A}, {"managerB", "attendance", w.lessonT1, H},
        {"admin", "behavior_notes", w.noteT2, A},
    }, [](const QString &t) { return t.section('-', 0, -2).left(40); });
}

void TestWorkspaceRules::reads()
{
    checkCollectionReadRow(world());
}

void TestWorkspaceRules::noteInserts_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("student");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("allowed");
    const World &w = world();
    QTest::newRow("teacher about a student of their section") << "teacherA1" << w.studentA1 << w.secA1 << "مشارك" << true;
    QTest::newRow("teacher about a student of another section") << "teacherA1" << w.studentA2 << w.secA2 << "مشارك" << false;
    QTest::newRow("teacher files a foreign student under their section") << "teacherA1" << w.studentA2 << w.secA1 << "مشارك" << false;
    QTest::newRow("teacher of another school") << "teacherB" << w.studentA1 << w.secA1 << "مشارك" << false;
    QTest::newRow("inactive teacher") << "inactiveTeacherA1" << w.studentA1 << w.secA1 << "مشارك" << false;
    QTest::newRow("a note of blanks") << "teacherA1" << w.studentA1 << w.secA1 << "   " << false;
    QTest::newRow("the student") << "studentA1" << w.studentA1 << w.secA1 << "مشارك" << false;
    QTest::newRow("the manager") << "managerA" << w.studentA1 << w.secA1 << "مشارك" << false;
}

void TestWorkspaceRules::noteInserts()
{
    QFETCH(QString, user);
    QFETCH(QString, student);
    QFETCH(QString, section);
    QFETCH(QString, text);
    QFETCH(bool, allowed);
    const World &w = world();
    const HarnessUser who = w.users.value(user);
    QJsonObject data = note(who.uid, student, section, w.schoolA);
    data.insert("note", text);
    const QString docId = "new-note-" + uniqueSuffix();
    const Outcome got = AccessHarness::insert(who, "behavior_notes", docId, data);
    QCOMPARE(got == Outcome::Allowed, allowed);
    QCOMPARE(AccessHarness::exists("behavior_notes/" + docId), allowed);
}

void TestWorkspaceRules::noteAuthorComesFromTheSession()
{
    const World &w = world();
    const HarnessUser t1 = w.users.value("teacherA1"), t2 = w.users.value("teacherA2");
    QJsonObject data = note(t2.uid, w.studentA1, w.secA1, w.schoolA);  // claims to be teacher A2's note
    data.insert("teacherName", "الإدارة");
    const QString docId = "spoof-" + uniqueSuffix();
    QCOMPARE(outcomeName(AccessHarness::insert(t1, "behavior_notes", docId, data)), outcomeName(Outcome::Allowed));
    const QJsonObject stored = AccessHarness::dataOf("behavior_notes/" + docId);
    QCOMPARE(stored.value("teacherId").toString(), t1.uid);
    QCOMPARE(stored.value("createdBy").toString(), t1.uid);
    QCOMPARE(stored.value("updatedBy").toString(), t1.uid);
    QCOMPARE(stored.value("teacherName").toString(), QStringLiteral("أستاذ أحمد"));
    // Teacher A2 cannot delete it although the client named them.
    QCOMPARE(outcomeName(AccessHarness::remove(t2, "behavior_notes", docId)), outcomeName(Outcome::Hidden));
    // A manager's update of the note keeps its author.
    QJsonObject moved = stored;
    moved.insert("teacherId", w.users.value("managerA").uid);
    moved.insert("sectionName", "ب");
    AccessHarness::update(w.users.value("managerA"), "behavior_notes", docId, moved);
    const QJsonObject after = AccessHarness::dataOf("behavior_notes/" + docId);
    QCOMPARE(after.value("sectionName").toString(), QStringLiteral("ب"));
    QCOMPARE(after.value("teacherId").toString(), t1.uid);
    QCOMPARE(after.value("updatedBy").toString(), w.users.value("managerA").uid);
}

// A note whose stored names say nobody (written by the server, or an older one of the administration) carries its
// writer's name from the writer's users record, which the student and the teachers reading the note may not read.
void TestWorkspaceRules::noteWriterNameResolvedOnTheServer_data()
{
    QTest::addColumn<QJsonObject>("names");   // the note's own name and writer fields
    QTest::addColumn<QString>("createdByName");  // what is stored after the write (empty: none)
    const World &w = world();
    const QString manager = w.users.value("managerA").uid, nameless = w.users.value("namelessA").uid;
    QTest::newRow("the administration, by createdBy") << QJsonObject{{"teacherName", "الإدارة"}, {"createdBy", manager}} << "مديرة المدرسة";
    QTest::newRow("no name at all") << QJsonObject{{"teacherName", " "}, {"createdBy", manager}} << "مديرة المدرسة";
    QTest::newRow("by sentByUid") << QJsonObject{{"teacherName", "الإدارة"}, {"createdBy", ""}, {"sentByUid", manager}} << "مديرة المدرسة";
    QTest::newRow("by teacherId") << QJsonObject{{"teacherName", "الإدارة"}, {"createdBy", ""}, {"teacherId", manager}} << "مديرة المدرسة";
    QTest::newRow("a named teacher stays") << QJsonObject{{"teacherName", "أستاذ علي"}, {"createdBy", manager}} << "";
    QTest::newRow("a sender name stays") << QJsonObject{{"teacherName", "الإدارة"}, {"sentByName", "مساعد المدير"}, {"createdBy", manager}} << "";
    QTest::newRow("writer without a name") << QJsonObject{{"teacherName", "الإدارة"}, {"createdBy", nameless}} << "";
    QTest::newRow("unknown writer") << QJsonObject{{"teacherName", "الإدارة"}, {"createdBy", "nobody-" + w.suffix}} << "";
}

void TestWorkspaceRules::noteWriterNameResolvedOnTheServer()
{
    QFETCH(QJsonObject, names);
    QFETCH(QString, createdByName);
    const World &w = world();
    QJsonObject data = note(QString(), w.studentA1, w.secA1, w.schoolA);
    for (auto it = names.begin(); it != names.end(); ++it)
        data.insert(it.key(), it.value());
    const QString docId = "server-note-" + uniqueSuffix();
    AccessHarness::seed("behavior_notes", docId, data);
    const QJsonObject stored = AccessHarness::dataOf("behavior_notes/" + docId);
    QCOMPARE(stored.value("createdByName").toString(), createdByName);
    // The student the note is about reads the note (the name in it), not the writer's users record.
    QCOMPARE(outcomeName(AccessHarness::select(w.users.value("studentA1"), "behavior_notes", docId)), outcomeName(Outcome::Allowed));
    if (!createdByName.isEmpty())
        QCOMPARE(outcomeName(AccessHarness::select(w.users.value("studentA1"), "users", w.users.value("managerA").uid)),
                 outcomeName(Outcome::Hidden));
}

void TestWorkspaceRules::noteDeletes_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<bool>("deleted");
    QTest::newRow("the author") << "teacherA1" << true;
    QTest::newRow("another teacher of the school") << "teacherA2" << false;
    QTest::newRow("a teacher of the same section who did not write it") << "teacherA3" << false;
    QTest::newRow("the school's manager") << "managerA" << true;
    QTest::newRow("another school's manager") << "managerB" << false;
    QTest::newRow("the monitor") << "monitorA" << false;
    QTest::newRow("the student") << "studentA1" << false;
    QTest::newRow("the system administrator") << "admin" << true;
    QTest::newRow("the author, deactivated") << "inactiveTeacherA1" << false;
}

void TestWorkspaceRules::noteDeletes()
{
    QFETCH(QString, user);
    QFETCH(bool, deleted);
    const World &w = world();
    const HarnessUser who = w.users.value(user);
    // A fresh note of the teacher (written as the inactive twin's id when that one is tested).
    const QString author = user == QLatin1String("inactiveTeacherA1") ? who.uid : w.users.value("teacherA1").uid;
    const QString docId = "del-" + uniqueSuffix();
    AccessHarness::seed("behavior_notes", docId, note(author, w.studentA1, w.secA1, w.schoolA));
    AccessHarness::remove(who, "behavior_notes", docId);
    QCOMPARE(!AccessHarness::exists("behavior_notes/" + docId), deleted);
}

void TestWorkspaceRules::refusedDeleteCannotBecomeSoftDelete()
{
    const World &w = world();
    const HarnessUser t2 = w.users.value("teacherA2"), manager = w.users.value("managerA");
    const QJsonObject mark{{"_deleted", true}, {"_deletedAt", "2026-01-10T09:00:00Z"}, {"_deletedBy", t2.uid}};
    const HttpReply byTeacher = mergeAs(t2, "behavior_notes", w.noteT1, mark);
    QVERIFY2(byTeacher.status >= 400, byTeacher.body.constData());
    QVERIFY(!AccessHarness::dataOf("behavior_notes/" + w.noteT1).contains("_deleted"));
    const HttpReply byManager = mergeAs(manager, "behavior_notes", w.noteT1, mark);
    QVERIFY2(byManager.status >= 400, byManager.body.constData());
    QVERIFY(!AccessHarness::dataOf("behavior_notes/" + w.noteT1).contains("_deleted"));
}

// Each row twice: the direct write older clients send, and the sheet's checked save (sefta_lesson_attendance_save_v1),
// which runs as the caller and so must refuse exactly what the rules refuse.
void TestWorkspaceRules::lessonWrites_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("idOwner");   // whose uid the record id names
    QTest::addColumn<QString>("student");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("allowed");
    QTest::addColumn<bool>("checked");
    const World &w = world();
    for (const bool checked : {false, true}) {
        auto row = [&](const char *name) {
            return &QTest::newRow(qPrintable(QString::fromUtf8(name) + (checked ? " (checked save)" : " (direct)")));
        };
        *row("own record of own section") << "teacherA1" << "teacherA1" << w.studentA1 << w.secA1 << "غائب" << "lesson" << true << checked;
        *row("excused") << "teacherA1" << "teacherA1" << w.studentA1 << w.secA1 << "مجاز" << "lesson" << true << checked;
        *row("a word no sheet writes") << "teacherA1" << "teacherA1" << w.studentA1 << w.secA1 << "متأخر" << "lesson" << false << checked;
        *row("another section's student") << "teacherA1" << "teacherA1" << w.studentA2 << w.secA2 << "حاضر" << "lesson" << false << checked;
        *row("under another teacher's id") << "teacherA1" << "teacherA2" << w.studentA1 << w.secA1 << "حاضر" << "lesson" << false << checked;
        *row("over the earlier teacher's record") << "teacherA3" << "teacherA1" << w.studentA1 << w.secA1 << "غائب" << "lesson" << false << checked;
        *row("a daily record") << "teacherA1" << "teacherA1" << w.studentA1 << w.secA1 << "مجاز" << "dailyGeneral" << false << checked;
        *row("another school's teacher") << "teacherB" << "teacherB" << w.studentA1 << w.secA1 << "حاضر" << "lesson" << false << checked;
        *row("a switched-off teacher") << "inactiveTeacherA1" << "inactiveTeacherA1" << w.studentA1 << w.secA1 << "غائب" << "lesson" << false << checked;
        *row("the student") << "studentA1" << "studentA1" << w.studentA1 << w.secA1 << "حاضر" << "lesson" << false << checked;
        *row("the manager") << "managerA" << "managerA" << w.studentA1 << w.secA1 << "حاضر" << "lesson" << false << checked;
        *row("the monitor") << "monitorA" << "monitorA" << w.studentA1 << w.secA1 << "حاضر" << "lesson" << false << checked;
    }
}

void TestWorkspaceRules::lessonWrites()
{
    QFETCH(QString, user);
    QFETCH(QString, idOwner);
    QFETCH(QString, student);
    QFETCH(QString, section);
    QFETCH(QString, status);
    QFETCH(QString, type);
    QFETCH(bool, allowed);
    QFETCH(bool, checked);
    const World &w = world();
    const HarnessUser who = w.users.value(user);
    const QString docId = lessonId(w.users.value(idOwner).uid, section, student);
    const QJsonObject before = AccessHarness::dataOf("attendance/" + docId);
    QJsonObject data = lesson(who.uid, student, section, w.schoolA, status);
    data.insert("attendanceType", type);
    if (checked) {
        const QJsonValue read = before.isEmpty() ? QJsonValue(QJsonValue::Null)
                                                 : QJsonValue(QJsonObject{{"status", before.value("status")},
                                                                          {"prepared", before.value("prepared")}});
        const HttpReply r = AccessHarness::rpc(who, "sefta_lesson_attendance_save_v1",
                                               {{"p_section_id", section}, {"p_day", "2026-01-10"},
                                                {"p_entries", QJsonArray{QJsonObject{{"id", docId}, {"data", data}, {"read", read}}}}});
        QCOMPARE(r.status >= 200 && r.status < 300, allowed);
    } else {
        upsert(who, "attendance", docId, data);
    }
    const QJsonObject after = AccessHarness::dataOf("attendance/" + docId);
    const bool written = !after.isEmpty() && after != before && after.value("status").toString() == status;
    QCOMPARE(written, allowed);
}

void TestWorkspaceRules::lessonResaveKeepsAuthorAndCreation()
{
    const World &w = world();
    const HarnessUser t1 = w.users.value("teacherA1");
    const QString docId = lessonId(t1.uid, w.secA1, w.studentA1) + "-resave";
    QJsonObject first = lesson(t1.uid, w.studentA1, w.secA1, w.schoolA);
    first.insert("createdBy", "someone-else");
    QCOMPARE(outcomeName(upsert(t1, "attendance", docId, first)), outcomeName(Outcome::Allowed));
    const QJsonObject stored = AccessHarness::dataOf("attendance/" + docId);
    QCOMPARE(stored.value("createdBy").toString(), t1.uid);
    QCOMPARE(stored.value("createdAt").toString(), QStringLiteral("2026-01-10T08:00:00Z"));

    QJsonObject again = first;
    again.insert("status", "غائب");
    again.insert("createdAt", "2026-01-11T10:00:00Z");  // a re-save that lost the stamps
    again.insert("createdBy", "someone-else");
    again.insert("updatedBy", "someone-else");
    QCOMPARE(outcomeName(upsert(t1, "attendance", docId, again)), outcomeName(Outcome::Allowed));
    const QJsonObject resaved = AccessHarness::dataOf("attendance/" + docId);
    QCOMPARE(resaved.value("status").toString(), QStringLiteral("غائب"));
    QCOMPARE(resaved.value("createdAt").toString(), QStringLiteral("2026-01-10T08:00:00Z"));
    QCOMPARE(resaved.value("createdBy").toString(), t1.uid);
    QCOMPARE(resaved.value("updatedBy").toString(), t1.uid);
    QCOMPARE(resaved.value("teacherId").toString(), t1.uid);
}

void TestWorkspaceRules::lessonRecordsAreNotDeleted()
{
    const World &w = world();
    for (const char *user : {"teacherA1", "managerA", "studentA1"}) {
        AccessHarness::remove(w.users.value(user), "attendance", w.lessonT1);
        QVERIFY2(AccessHarness::exists("attendance/" + w.lessonT1), user);
    }
}

QTEST_GUILESS_MAIN(TestWorkspaceRules)
#include "test_workspace_rules.moc"
