// The server rules of the weekly timetables as real users against the local backend: who reads and writes
// `student_schedules`, `student_schedule_settings` and `schedules` (the school's manager, a manager of another
// school, a teacher, a student of the section and of another section), the save that writes a timetable and brings
// its teachers' rows in line in one transaction (all or nothing), and the school's teachers for the choice lists.

#include "rule_world.h"
#include "pg/pg_connection.h"

#include "services/timetables/weekly_timetable.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace sefta::test;

namespace {

const QString kGrade = QStringLiteral("الأول المتوسط");
const QString kSat = QStringLiteral("السبت");
const QString kMon = QStringLiteral("الاثنين");

struct World
{
    QString suffix;
    QHash<QString, HarnessUser> users;
    QString schoolA, schoolB;
    QString ttA1, ttA2, ttB, rowT, rowU;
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

QJsonObject timetableDoc(const QString &school, const QString &section)
{
    return {{"schoolId", school}, {"gradeName", kGrade}, {"sectionId", section}, {"sectionName", QStringLiteral("أ")},
            {"days", QJsonObject()}, {"lessonAssignments", QJsonObject()}, {"lessonTimes", QJsonArray()},
            {"activeLessonIndexes", QJsonArray{0, 1, 2}}, {"restDays", QJsonArray()}};
}

QJsonObject row(const QString &school, const QString &owner, const QString &scheduleId)
{
    return {{"ownerId", owner}, {"teacherId", owner}, {"schoolId", school}, {"managerScheduleId", scheduleId},
            {"dayName", kSat}, {"dayOrder", 0}, {"lessonIndex", 0}, {"subject", QStringLiteral("رياضيات")}};
}


ScheduleAssignmentChoice choiceOf(const char *teacher, const QString &subject = QStringLiteral("رياضيات"))
{
    return {QStringLiteral("sub-1"), subject, world().users.value(QString::fromLatin1(teacher)).uid, QString::fromLatin1(teacher)};
}

// A timetable of school A (section s1 unless another is named), as the editor holds it. The server keeps one
// timetable per section, so every timetable a test makes afresh has a section of its own.
WeeklyTimetable editorTimetable(const QString &scheduleId, const QString &sectionId = QStringLiteral("s1"))
{
    WeeklyTimetable tt;
    tt.schoolId = world().schoolA;
    tt.schoolName = QStringLiteral("مدرسة أ");
    tt.gradeName = kGrade;
    tt.sectionId = sectionId;
    tt.sectionLabel = QStringLiteral("أ");
    tt.clearLessons();
    tt.documentId = scheduleId;
    return tt;
}

// The week stored under a timetable id, as an editor that read it now holds it (null: none stored).
QJsonValue storedWeek(const QString &scheduleId)
{
    if (!AccessHarness::exists("student_schedules/" + scheduleId))
        return QJsonValue();
    return WeeklyTimetable::weekOf(AccessHarness::dataOf("student_schedules/" + scheduleId));
}

// A save by an editor that read the section's stored week just before.
HttpReply save(const HarnessUser &who, const WeeklyTimetable &tt)
{
    return rpcAs(who, "sefta_save_student_schedule_v2",
                 {{"p_schedule_id", *tt.documentId}, {"p_data", tt.documentData()}, {"p_rows", tt.managedTeacherLessons(*tt.documentId)},
                  {"p_read", storedWeek(*tt.documentId)}});
}

// The stored rows of a timetable: id → data.
QMap<QString, QJsonObject> rowsOf(const QString &scheduleId)
{
    auto db = Backend::shared().superuser();
    const auto r = db->exec("SELECT document_id, data::text FROM public.sefta_documents WHERE collection_path = 'schedules' "
                            "AND data ->> 'managerScheduleId' = $1",
                            {scheduleId.toUtf8()});
    QMap<QString, QJsonObject> out;
    for (int i = 0; i < r.rows(); ++i)
        out.insert(QString::fromUtf8(r.value(i, 0)), QJsonDocument::fromJson(r.value(i, 1)).object());
    return out;
}

} // namespace

class TestTimetableAccess : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void access_data();
    void access();
    void saveSyncsTheRows();
    void saveIsAllOrNothing_data();
    void saveIsAllOrNothing();
    void saveRefusedToOthers_data();
    void saveRefusedToOthers();
    void schoolTeachers();
};

void TestTimetableAccess::initTestCase()
{
    World &w = world();
    w.suffix = uniqueSuffix();
    w.schoolA = id("school-A");
    w.schoolB = id("school-B");
    w.ttA1 = id("tt-A1");
    w.ttA2 = id("tt-A2");
    w.ttB = id("tt-B");
    const QJsonArray a{w.schoolA}, b{w.schoolB};
    auto make = [&](const char *name, const QJsonObject &profile) { w.users.insert(QString::fromLatin1(name), AccessHarness::makeUser(profile)); };
    const QJsonObject mathS1{{"schoolId", w.schoolA}, {"gradeName", kGrade}, {"sectionId", "s1"}, {"sectionName", QStringLiteral("أ")},
                             {"subject", QStringLiteral("رياضيات")}, {"subjectId", "sub-1"}};
    const QJsonObject inB{{"schoolId", w.schoolB}, {"gradeName", kGrade}, {"sectionId", "b1"}, {"subject", QStringLiteral("علوم")}};
    make("managerA", {{"role", "manager"}, {"schoolIds", a}});
    make("managerB", {{"role", "manager"}, {"schoolIds", b}});
    make("teacherT", {{"role", "teacher"}, {"fullName", QStringLiteral("أ. طارق")}, {"schoolIds", QJsonArray{w.schoolA, w.schoolB}},
                      {"assignments", QJsonArray{mathS1, inB}}});
    make("teacherU", {{"role", "teacher"}, {"name", QStringLiteral("عمر")}, {"schoolIds", a}, {"assignments", QJsonArray{mathS1}}});
    make("teacherB", {{"role", "teacher"}, {"schoolIds", b}, {"assignments", QJsonArray{inB}}});
    make("monitorA", {{"role", "monitor"}, {"schoolIds", a}});
    make("examA", {{"role", "examCommittee"}, {"schoolIds", a}});
    make("examB", {{"role", "examCommittee"}, {"schoolIds", b}});
    make("inquiryA", {{"role", "inquiry"}, {"schoolIds", a}});
    // Students are found by their records: school, grade and section.
    const QString s1 = id("student-s1"), s2 = id("student-s2");
    AccessHarness::seed("students", s1, {{"schoolId", w.schoolA}, {"gradeName", kGrade}, {"sectionId", "s1"}, {"fullName", "s1"}});
    AccessHarness::seed("students", s2, {{"schoolId", w.schoolA}, {"gradeName", kGrade}, {"sectionId", "s2"}, {"fullName", "s2"}});
    make("studentS1", {{"role", "student"}, {"schoolId", w.schoolA}, {"studentId", s1}});
    make("studentS2", {{"role", "student"}, {"schoolId", w.schoolA}, {"studentId", s2}});

    AccessHarness::seed("student_schedules", w.ttA1, timetableDoc(w.schoolA, "s1"));
    AccessHarness::seed("student_schedules", w.ttA2, timetableDoc(w.schoolA, "s2"));
    AccessHarness::seed("student_schedules", w.ttB, timetableDoc(w.schoolB, "b1"));
    w.rowT = WeeklyTimetable::rowId(w.ttA1, 0, 0, w.users.value("teacherT").uid);
    w.rowU = WeeklyTimetable::rowId(w.ttA1, 0, 1, w.users.value("teacherU").uid);
    AccessHarness::seed("schedules", w.rowT, row(w.schoolA, w.users.value("teacherT").uid, w.ttA1));
    AccessHarness::seed("schedules", w.rowU, row(w.schoolA, w.users.value("teacherU").uid, w.ttA1));
}

void TestTimetableAccess::access_data()
{
    const auto A = Outcome::Allowed, H = Outcome::Hidden, R = Outcome::Refused;
    const World &w = world();
    const QString tt = "student_schedules", st = "student_schedule_settings", rows = "schedules";
    addAccessRows({
        // The school's manager reads and writes the school's timetables, settings and teachers' rows (the
        // settings under the school's id only).
        {"managerA", "insert-A", st, w.schoolA, A}, {"managerA", "select", tt, w.ttA1, A}, {"managerA", "select", st, w.schoolA, A}, {"managerA", "select", rows, w.rowT, A},
        {"managerA", "update", tt, w.ttA1, A}, {"managerA", "update", st, w.schoolA, A}, {"managerA", "insert-A", tt, {}, A},
        {"managerA", "insert-A", st, "not-the-school", R}, {"managerA", "insert-B", tt, {}, R},
        {"managerA", "move-to-B", tt, w.ttA1, R}, {"managerA", "soft-delete", tt, w.ttA1, R},
        {"managerA", "select", tt, w.ttB, H}, {"managerA", "delete", tt, w.ttA1, H},
        // A manager of another school sees and changes nothing of school A.
        {"managerB", "select", tt, w.ttA1, H}, {"managerB", "select", st, w.schoolA, H}, {"managerB", "select", rows, w.rowT, H},
        {"managerB", "update", tt, w.ttA1, H}, {"managerB", "delete", rows, w.rowT, H}, {"managerB", "select", tt, w.ttB, A},
        // A teacher reads their own rows only and writes nothing.
        {"teacherT", "select", rows, w.rowT, A}, {"teacherT", "select", rows, w.rowU, H}, {"teacherT", "select", tt, w.ttA1, H},
        {"teacherT", "select", st, w.schoolA, H}, {"teacherT", "update", rows, w.rowT, H}, {"teacherT", "insert-A", rows, {}, R},
        {"teacherT", "delete", rows, w.rowT, H},
        // A student reads their own section's timetable only.
        {"studentS1", "select", tt, w.ttA1, A}, {"studentS1", "select", tt, w.ttA2, H}, {"studentS1", "select", tt, w.ttB, H},
        {"studentS1", "select", st, w.schoolA, H}, {"studentS1", "select", rows, w.rowT, H}, {"studentS1", "update", tt, w.ttA1, H},
        {"studentS1", "insert-A", tt, {}, R},
        {"studentS2", "select", tt, w.ttA1, H}, {"studentS2", "select", tt, w.ttA2, A},
        // The school's monitors, exam committees and reception read the teachers' rows of their schools only and
        // write none; the sections' timetables stay the managers' and the students'.
        {"monitorA", "select", rows, w.rowT, A}, {"examA", "select", rows, w.rowT, A}, {"inquiryA", "select", rows, w.rowU, A},
        {"examB", "select", rows, w.rowT, H}, {"monitorA", "select", tt, w.ttA1, H}, {"examA", "select", st, w.schoolA, H},
        {"examA", "update", rows, w.rowT, H}, {"inquiryA", "insert-A", rows, {}, R}, {"monitorA", "delete", rows, w.rowT, H},
        // Last: the manager deletes a teacher row of the school.
        {"managerA", "delete", rows, w.rowU, A},
    });
}

void TestTimetableAccess::access()
{
    const World &w = world();
    runAccessRow(w.users, w.schoolB, [&](const HarnessUser &who, const QString &operation, const QString &collection, const QString &target) {
        if (!operation.startsWith("insert-"))
            return Outcome::Hidden;
        const QString school = operation.endsWith('A') ? w.schoolA : w.schoolB;
        QJsonObject data = collection == "schedules" ? row(school, who.uid, "x") : timetableDoc(school, "new");
        QString docId = target.isEmpty() ? "new-" + uniqueSuffix() : target;
        if (collection == "student_schedule_settings")
            data = {{"schoolId", school}, {"lessons", QJsonArray()}};
        return AccessHarness::insert(who, collection, docId, data);
    });
}

void TestTimetableAccess::saveSyncsTheRows()
{
    const World &w = world();
    const HarnessUser manager = w.users.value("managerA");
    const QString scheduleId = id("tt-sync");
    const QString t = w.users.value("teacherT").uid, u = w.users.value("teacherU").uid;
    // A row the teacher-assignment flow wrote under the day-name id form, and one with a field of its own.
    const QString legacy = "managed_" + scheduleId + "_" + kSat + "_0_" + t;
    AccessHarness::seed("schedules", legacy, row(w.schoolA, t, scheduleId));
    WeeklyTimetable tt = editorTimetable(scheduleId, scheduleId);
    tt.setSlot(kSat, 0, choiceOf("teacherT"));
    tt.setSlot(kMon, 2, choiceOf("teacherT"));

    HttpReply r = save(manager, tt);
    QVERIFY2(ok(r), r.body.constData());
    QCOMPARE(r.object().value("written").toInt(), 2);
    QCOMPARE(r.object().value("deleted").toInt(), 1);  // the legacy row
    QMap<QString, QJsonObject> rows = rowsOf(scheduleId);
    QCOMPARE(rows.keys(), (QStringList{"managed_" + scheduleId + "_0_0_" + t, "managed_" + scheduleId + "_2_2_" + t}));
    const QJsonObject first = rows.first();
    QCOMPARE(first.value("startTimeText").toString(), QStringLiteral("08:00"));
    QCOMPARE(first.value("source").toString(), QStringLiteral("manager"));
    QCOMPARE(first.value("createdAt"), first.value("updatedAt"));
    const QJsonObject doc = AccessHarness::dataOf("student_schedules/" + scheduleId);
    QCOMPARE(doc.value("days").toObject().value(kMon).toArray().at(2).toString(), QStringLiteral("رياضيات"));
    QVERIFY(!doc.value("updatedAt").toString().isEmpty());

    // Unchanged: nothing written, nothing deleted. A stored field the wanted row lacks is kept on a rewrite.
    r = save(manager, tt);
    QCOMPARE(r.object().value("written").toInt(), 0);
    QCOMPARE(r.object().value("deleted").toInt(), 0);
    QJsonObject withNote = rows.first();
    withNote.insert("note", QStringLiteral("قاعة 3"));
    AccessHarness::seed("schedules", rows.firstKey(), withNote);

    // A new lesson time rewrites the row with new times and keeps its createdAt.
    tt.times.starts[0] = LessonClock{7, 45};
    QTest::qWait(5);
    r = save(manager, tt);
    QCOMPARE(r.object().value("written").toInt(), 1);
    rows = rowsOf(scheduleId);
    QCOMPARE(rows.first().value("startTimeText").toString(), QStringLiteral("07:45"));
    QCOMPARE(rows.first().value("createdAt"), first.value("createdAt"));
    QVERIFY(rows.first().value("updatedAt") != first.value("updatedAt"));
    QCOMPARE(rows.first().value("note").toString(), QStringLiteral("قاعة 3"));

    // Another teacher on Saturday 1: the old row goes, a new one comes. Monday as a rest day loses its row.
    tt.setSlot(kSat, 0, choiceOf("teacherU"));
    tt.setRestDay(kMon, true);
    r = save(manager, tt);
    QCOMPARE(r.object().value("written").toInt(), 1);
    QCOMPARE(r.object().value("deleted").toInt(), 2);
    QCOMPARE(rowsOf(scheduleId).keys(), QStringList{"managed_" + scheduleId + "_0_0_" + u});
    // Rows of other timetables are never touched.
    QVERIFY(AccessHarness::exists("schedules/" + w.rowT));
}

void TestTimetableAccess::saveIsAllOrNothing_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("message");
    QTest::newRow("teacher of another school") << "teacherB" << QStringLiteral("ليس من مدرسي هذه المدرسة");
    QTest::newRow("row unlike its slot") << "forged" << QStringLiteral("لا توافق الجدول");
    QTest::newRow("not a teacher") << "managerB" << QStringLiteral("ليس من مدرسي هذه المدرسة");
}

void TestTimetableAccess::saveIsAllOrNothing()
{
    QFETCH(QString, fault);
    QFETCH(QString, message);
    const World &w = world();
    const HarnessUser manager = w.users.value("managerA");
    const QString scheduleId = id("tt-atomic") + fault;
    WeeklyTimetable tt = editorTimetable(scheduleId, scheduleId);
    tt.setSlot(kSat, 0, choiceOf("teacherT"));
    QVERIFY(ok(save(manager, tt)));
    const QJsonObject docBefore = AccessHarness::dataOf("student_schedules/" + scheduleId);
    const QMap<QString, QJsonObject> rowsBefore = rowsOf(scheduleId);

    // The second save changes the timetable and brings one bad row: nothing of it stays.
    tt.setSlot(kSat, 0, choiceOf("teacherU"));
    QJsonArray rows = tt.managedTeacherLessons(scheduleId);
    if (fault == "forged") {
        QJsonObject r = rows.at(0).toObject();
        r.insert("ownerId", w.users.value("teacherT").uid);  // the slot names teacher U
        rows.append(r);
    } else {
        tt.setSlot(kMon, 1, choiceOf(fault.toLatin1().constData()));
        rows = tt.managedTeacherLessons(scheduleId);
    }
    const HttpReply r = rpcAs(manager, "sefta_save_student_schedule_v2",
                              {{"p_schedule_id", scheduleId}, {"p_data", tt.documentData()}, {"p_rows", rows},
                               {"p_read", storedWeek(scheduleId)}});
    QVERIFY(!ok(r));
    QVERIFY2(QString::fromUtf8(r.body).contains(message), r.body.constData());
    QCOMPARE(AccessHarness::dataOf("student_schedules/" + scheduleId), docBefore);
    QCOMPARE(rowsOf(scheduleId), rowsBefore);
}

void TestTimetableAccess::saveRefusedToOthers_data()
{
    QTest::addColumn<QString>("user");
    for (const char *u : {"managerB", "teacherT", "studentS1", "monitorA"})
        QTest::newRow(u) << QString::fromLatin1(u);
}

void TestTimetableAccess::saveRefusedToOthers()
{
    QFETCH(QString, user);
    const World &w = world();
    // School A's timetable under its own id: refused, and the stored one unchanged.
    WeeklyTimetable tt = editorTimetable(w.ttA1);
    tt.setSlot(kSat, 0, choiceOf("teacherT"));
    const QJsonObject before = AccessHarness::dataOf("student_schedules/" + w.ttA1);
    const HttpReply r = save(w.users.value(user), tt);
    QCOMPARE(r.status, 403);
    QCOMPARE(AccessHarness::dataOf("student_schedules/" + w.ttA1), before);
    // Another school's manager cannot take over A's timetable id by calling it a timetable of school B.
    if (user == "managerB") {
        WeeklyTimetable mine = tt;
        mine.schoolId = w.schoolB;
        mine.assignments.clear();
        QCOMPARE(save(w.users.value(user), mine).status, 403);
        QCOMPARE(AccessHarness::dataOf("student_schedules/" + w.ttA1), before);
    }
}

void TestTimetableAccess::schoolTeachers()
{
    const World &w = world();
    HttpReply r = rpcAs(w.users.value("managerA"), "sefta_school_teachers_v1", {{"p_school_id", w.schoolA}});
    QVERIFY2(ok(r), r.body.constData());
    QHash<QString, QJsonObject> byId;
    for (const QJsonValue &v : r.array())
        byId.insert(v.toObject().value("id").toString(), v.toObject());
    QVERIFY(byId.contains(w.users.value("teacherT").uid));
    QVERIFY(byId.contains(w.users.value("teacherU").uid));
    QVERIFY(!byId.contains(w.users.value("teacherB").uid));
    QVERIFY(!byId.contains(w.users.value("managerA").uid));
    // Only the assignments of the asking school travel.
    const QJsonArray assignments = byId.value(w.users.value("teacherT").uid).value("assignments").toArray();
    QCOMPARE(assignments.size(), 1);
    QCOMPARE(assignments.at(0).toObject().value("schoolId").toString(), w.schoolA);
    QVERIFY(!byId.value(w.users.value("teacherT").uid).contains("email"));
    for (const char *u : {"managerB", "teacherT", "studentS1"})
        QCOMPARE(rpcAs(w.users.value(QString::fromLatin1(u)), "sefta_school_teachers_v1", {{"p_school_id", w.schoolA}}).status, 403);
}

QTEST_GUILESS_MAIN(TestTimetableAccess)
#include "test_timetable_access.moc"
