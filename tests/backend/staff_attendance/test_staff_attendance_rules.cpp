// The server rules of staff attendance (collection ostrel_teacher_attendance) as real users of every role in two
// schools against the local backend: who reads the records, that nobody but the administrator writes them directly,
// and what the write, details, teachers and lessons procedures accept and refuse (reception of another school, a
// teacher, a student, a forged or shared record id, bad statuses, lessons and times).

#include "access_harness.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace sefta::test;

namespace {

// Filled once by initTestCase and read by every test and row builder afterwards. The tests also
// share the stored records, so most of them pick a fixed day of their own to keep their record ids
// apart.
struct World
{
    QString suffix;
    QHash<QString, HarnessUser> users;
    QString schoolA, schoolB;
};

World &world()
{
    static World w;
    return w;
}

// Only names made in initTestCase may be passed. An unknown name would add an empty user to the
// hash, and its empty uid would slip into record ids and parameters without an error.
const HarnessUser &user(const char *name)
{
    return world().users[QString::fromLatin1(name)];
}

// Builds the part of a record id that comes from a school or teacher id. ASCII letters, digits,
// underscore and hyphen stay; each other character becomes one underscore, so "staff school A"
// gives "staff_school_A". Different inputs can give the same result, which sharedIdIsRefused()
// relies on.
QString part(const QString &s)
{
    QString out = s;
    for (QChar &c : out) {
        if (!((c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
              (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_') || c == QLatin1Char('-')))
            c = QLatin1Char('_');
    }
    return out;
}

// The day is taken in UTC, as are the times of nowIso(), so a time made now belongs to the day
// made now.
QString today()
{
    return QDateTime::currentDateTimeUtc().date().toString(QStringLiteral("yyyy-MM-dd"));
}

// The form is school, teacher and day joined by underscores. The server compares the id with the
// data sent, so the tests must build it by the same rule. The day is added as it is, which lets a
// test pass one that does not exist.
QString recordId(const QString &school, const QString &teacher, const QString &day)
{
    return part(school) + QLatin1Char('_') + part(teacher) + QLatin1Char('_') + day;
}

// The offset is in minutes and may be negative: -1 is a minute ago and 120 is two hours ahead.
// Being UTC, the text ends in Z.
QString nowIso(int minutes = 0)
{
    return QDateTime::currentDateTimeUtc().addSecs(minutes * 60).toString(Qt::ISODateWithMs);
}

// Makes a complete record as a client would send it. teacherName and updatedBy hold false values
// on purpose, so a test can show that the server replaces them. The default day is worked out anew
// at each call.
QJsonObject record(const QString &school, const QString &teacher, const QString &status, const QString &day = today())
{
    QJsonObject r{{"schoolId", school}, {"teacherId", teacher}, {"teacherName", "اسم مرسل"}, {"dateKey", day}, {"status", status},
                  {"absentLessons", QJsonArray()}, {"absentLessonCount", 0}, {"updatedAt", nowIso()}, {"updatedBy", "forged"}};
    if (status == "present") {
        // The arrival lies a minute back so that it does not count as being in the future when the
        // server compares it with its own clock.
        r.insert("checkInAt", nowIso(-1));
        r.insert("checkOutAt", "");
    } else {
        // Times belong to a day of presence only, so for any other status both are sent empty; the
        // server refuses a leave day that has an arrival.
        r.insert("checkInAt", "");
        r.insert("checkOutAt", "");
    }
    return r;
}

// Sends the call with the given user's own headers, so the procedure sees that account and not the
// harness.
HttpReply rpcAs(const HarnessUser &who, const QString &name, const QJsonObject &params)
{
    return request("POST", Backend::shared().endpoint + "/rest/v1/rpc/" + name,
                   who.caller().headers({{"Content-Type", "application/json"}}), QJsonDocument(params).toJson(QJsonDocument::Compact));
}

// Merging is always asked for: stored fields that the data does not name are kept. With the action
// "delete" the data needs to carry only the school.
HttpReply write(const HarnessUser &who, const QString &id, const QJsonObject &data, const QString &action = "upsert")
{
    return rpcAs(who, "sefta_inquiry_attendance_write",
                 {{"p_document_id", id}, {"p_data", data}, {"p_merge", true}, {"p_action", action}});
}

bool ok(const HttpReply &r) { return r.status >= 200 && r.status < 300; }
// The refusal tests look for a word or two of this text to tell which rule refused the call.
QString message(const HttpReply &r) { return r.object().value("message").toString(); }

QString pathOf(const QString &id) { return "ostrel_teacher_attendance/" + id; }

} // namespace

// Qt Test runs initTestCase first and then the slots in this order. That matters for today's
// record of teacherA: writeAndReadBySchool() stores it, and writeRefusals() later has to allow for
// it.
class TestStaffAttendanceRules : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void writeAndReadBySchool();
    void readers_data();
    void readers();
    void directWritesAreClosed_data();
    void directWritesAreClosed();
    void writeRefusals_data();
    void writeRefusals();
    void sharedIdIsRefused();
    void mergeKeepsNotesAndServerStampsTheRecord();
    void deleteStaysInItsSchool();
    void details();
    void detailsRefusals_data();
    void detailsRefusals();
    void teachersOfASchool();
    void teachersRefusedToOthers_data();
    void teachersRefusedToOthers();
    void dayLessons();
};

// Makes two schools and one account for each role or form of account the rules tell apart. Several
// accounts differ from an accepted one in a single field, so that a test can name the reason for a
// refusal.
void TestStaffAttendanceRules::initTestCase()
{
    World &w = world();
    w.suffix = uniqueSuffix();
    w.schoolA = "staff school A " + w.suffix;  // a blank in the id: the record id replaces it
    w.schoolB = "staff-school-B-" + w.suffix;
    // Stores the account on the backend and keeps its sign-in under a short name for the tests.
    auto make = [&](const char *name, const QJsonObject &profile) { w.users.insert(QString::fromLatin1(name), AccessHarness::makeUser(profile)); };
    const QJsonArray a{w.schoolA}, b{w.schoolB};
    make("admin", {{"role", "superAdmin"}});
    // Reception accounts come in two forms: the role monitor with accountType inquiry, and on the
    // next line the plain role inquiry. Both must be able to write the register.
    make("receptionA", {{"role", "monitor"}, {"accountType", "inquiry"}, {"monitorScopeType", "directSchools"}, {"schoolIds", a}});
    make("legacyReceptionA", {{"role", "inquiry"}, {"schoolIds", a}});
    make("receptionB", {{"role", "monitor"}, {"accountType", "inquiry"}, {"schoolIds", b}});
    make("managerA", {{"role", "manager"}, {"schoolIds", a}});
    make("managerB", {{"role", "manager"}, {"schoolIds", b}});
    // Has the same role as receptionA but no accountType. It may read the records, while its
    // writes are refused.
    make("monitorA", {{"role", "monitor"}, {"schoolIds", a}});
    make("accountsA", {{"role", "investor"}, {"schoolIds", a}});
    make("founderA", {{"role", "investor"}, {"isFounder", true}, {"schoolIds", a}});
    make("committeeA", {{"role", "examCommittee"}, {"schoolIds", a}});
    make("studentA", {{"role", "student"}, {"schoolId", w.schoolA}});
    // The email differs from that of twinA only in its capital letters; teachersOfASchool()
    // expects both accounts to get the same personKey.
    make("teacherA", {{"role", "teacher"}, {"fullName", "أحمد المدرس"}, {"email", "Teacher.A@x.test"}, {"schoolIds", a}});
    // An untidy but valid teacher: blanks around the role, name instead of fullName, and schoolId
    // instead of a schoolIds list.
    make("teacherA2", {{"role", " teacher "}, {"name", "سعاد"}, {"schoolId", w.schoolA}});
    make("teacherB", {{"role", "teacher"}, {"fullName", "مدرس ب"}, {"schoolIds", b}});
    make("archivedA", {{"role", "teacher"}, {"fullName", "مؤرشف"}, {"schoolIds", a}, {"archivedSchoolIds", a}});
    make("inactiveA", {{"role", "teacher"}, {"fullName", "معطل"}, {"schoolIds", a}, {"isActive", false}});
    make("twinA", {{"role", "teacher"}, {"fullName", "أحمد نسخة"}, {"email", "teacher.a@x.test"}, {"schoolIds", a}});
    // The capital letter makes this a different role. The server removes blanks around a role but
    // does not ignore case, so this account is not a teacher.
    make("notTeacherA", {{"role", "Teacher"}, {"fullName", "ليس مدرساً"}, {"schoolIds", a}});
}

// Writes one record for today in three steps, by three kinds of account that may do so, and checks
// the reading rights of the two schools after the first step.
void TestStaffAttendanceRules::writeAndReadBySchool()
{
    const World &w = world();
    const QString teacher = user("teacherA").uid;
    const QString id = recordId(w.schoolA, teacher, today());
    // Confirms that the blanks in the school id were replaced, so that the write below really
    // tests an id that differs from the plain school id.
    QVERIFY(id.startsWith("staff_school_A_"));
    const HttpReply r = write(user("receptionA"), id, record(w.schoolA, teacher, "present"));
    QVERIFY2(ok(r), r.body.constData());
    const QJsonObject stored = AccessHarness::dataOf(pathOf(id));
    QCOMPARE(stored.value("schoolId").toString(), w.schoolA);
    QCOMPARE(stored.value("status").toString(), QStringLiteral("present"));
    QCOMPARE(AccessHarness::select(user("managerA"), "ostrel_teacher_attendance", id), Outcome::Allowed);
    // The reader of the other school gets Hidden, which means it does not see the record, as with
    // a record that is not there.
    QCOMPARE(AccessHarness::select(user("receptionB"), "ostrel_teacher_attendance", id), Outcome::Hidden);
    // The earlier form of a reception account and the school's manager write the register too.
    QVERIFY(ok(write(user("legacyReceptionA"), id, record(w.schoolA, teacher, "leave"))));
    QVERIFY(ok(write(user("managerA"), id, record(w.schoolA, teacher, "present"))));
}

void TestStaffAttendanceRules::readers_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<Outcome>("expected");
    // Everyone in this list is tied to school A except the administrator, who reads without a
    // school.
    for (const char *name : {"admin", "receptionA", "legacyReceptionA", "managerA", "monitorA", "accountsA", "founderA"})
        QTest::newRow(name) << QString::fromLatin1(name) << Outcome::Allowed;
    // These are the accounts of the other school and those whose role gives no view of the
    // register. The committee and the student belong to school A, so the school alone is not
    // enough.
    for (const char *name : {"receptionB", "managerB", "teacherA", "studentA", "committeeA"})
        QTest::newRow(name) << QString::fromLatin1(name) << Outcome::Hidden;
}

// The record belongs to teacherA2, so the row for teacherA shows that a teacher does not see a
// colleague's attendance. The day is used by no other test here.
void TestStaffAttendanceRules::readers()
{
    QFETCH(QString, who);
    QFETCH(Outcome, expected);
    const World &w = world();
    const QString id = recordId(w.schoolA, user("teacherA2").uid, "2025-01-05");
    AccessHarness::seed("ostrel_teacher_attendance", id, record(w.schoolA, user("teacherA2").uid, "leave", "2025-01-05"));
    QCOMPARE(AccessHarness::select(w.users.value(who), "ostrel_teacher_attendance", id), expected);
}

// The reception and the manager may write through the procedure, so their rows show that this
// right does not extend to the collection itself.
void TestStaffAttendanceRules::directWritesAreClosed_data()
{
    QTest::addColumn<QString>("who");
    for (const char *name : {"receptionA", "managerA", "teacherA", "studentA"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestStaffAttendanceRules::directWritesAreClosed()
{
    QFETCH(QString, who);
    const World &w = world();
    const HarnessUser &u = w.users[who];
    const QString teacher = user("teacherA").uid;
    // The caller's name is appended so that the id is new for each row and the check that nothing
    // was stored is not misled by another row.
    const QString fresh = recordId(w.schoolA, teacher, "2025-02-01") + "-" + who;
    QVERIFY(AccessHarness::insert(u, "ostrel_teacher_attendance", fresh, record(w.schoolA, teacher, "leave")) != Outcome::Allowed);
    QVERIFY(!AccessHarness::exists(pathOf(fresh)));
    const QString id = recordId(w.schoolA, teacher, "2025-01-06");
    // Seeded again for each row with the status leave, so every caller starts from the same
    // record.
    AccessHarness::seed("ostrel_teacher_attendance", id, record(w.schoolA, teacher, "leave", "2025-01-06"));
    QVERIFY(AccessHarness::update(u, "ostrel_teacher_attendance", id, record(w.schoolA, teacher, "absent", "2025-01-06")) != Outcome::Allowed);
    QVERIFY(AccessHarness::remove(u, "ostrel_teacher_attendance", id) != Outcome::Allowed);
    // A successful update would have stored absent, and a removal would have left no status at
    // all, so this one value covers both attempts.
    QCOMPARE(AccessHarness::dataOf(pathOf(id)).value("status").toString(), QStringLiteral("leave"));
}

// Each row breaks one rule and keeps the rest valid. The last column is a fragment of the expected
// message, so that a refusal for some other reason does not pass as the right one.
void TestStaffAttendanceRules::writeRefusals_data()
{
    const World &w = world();
    const QString teacher = user("teacherA").uid;
    const QString day = today();
    const QString id = recordId(w.schoolA, teacher, day);
    QTest::addColumn<QString>("who");
    QTest::addColumn<QString>("documentId");
    QTest::addColumn<QJsonObject>("data");
    QTest::addColumn<QString>("why");

    const QJsonObject present = record(w.schoolA, teacher, "present");
    QTest::newRow("reception of another school") << "receptionB" << id << present << "صلاحية";
    QTest::newRow("manager of another school") << "managerB" << id << present << "صلاحية";
    QTest::newRow("teacher") << "teacherA" << id << present << "صلاحية";
    QTest::newRow("student") << "studentA" << id << present << "صلاحية";
    QTest::newRow("monitor") << "monitorA" << id << present << "صلاحية";
    // The id is built from teacherA2 while the data names teacherA; the two must agree, or a
    // record could be stored under another teacher's key.
    QTest::newRow("forged id: another teacher's") << "receptionA" << recordId(w.schoolA, user("teacherA2").uid, day) << present
                                                 << "لا يطابق";
    QTest::newRow("forged id: another collection") << "receptionA" << "../users/" + teacher << present << "غير صالح";
    QTest::newRow("id with a slash") << "receptionA" << id + "/x" << present << "غير صالح";
    // Id and data agree here, so the id check passes and the refusal comes from the teacher having
    // no link to the school.
    QTest::newRow("teacher of another school") << "receptionA" << recordId(w.schoolA, user("teacherB").uid, day)
                                              << record(w.schoolA, user("teacherB").uid, "present") << "غير مرتبط";
    QTest::newRow("account that is not a teacher") << "receptionA" << recordId(w.schoolA, user("notTeacherA").uid, day)
                                                  << record(w.schoolA, user("notTeacherA").uid, "present") << "غير مرتبط";
    QJsonObject late = record(w.schoolA, teacher, "absent");
    late.insert("status", "late");
    QTest::newRow("unknown status") << "receptionA" << id << late << "حالة";
    QJsonObject notes = record(w.schoolA, teacher, "leave");
    notes.insert("notes", "ملاحظة");
    QTest::newRow("notes through the status write") << "receptionA" << id << notes << "غير مسموح";
    // The list and its count agree, one lesson and a count of 1, so what is refused is having
    // lessons on a day of leave.
    QJsonObject leaveLessons = record(w.schoolA, teacher, "leave");
    leaveLessons.insert("absentLessons", QJsonArray{QJsonObject{{"subject", "رياضيات"}}});
    leaveLessons.insert("absentLessonCount", 1);
    QTest::newRow("lessons on a leave day") << "receptionA" << id << leaveLessons << "الغياب فقط";
    // One lesson is sent with a count of 3. The status is absent, where lessons are allowed, so
    // only the count is wrong.
    QJsonObject badCount = record(w.schoolA, teacher, "absent");
    badCount.insert("absentLessons", QJsonArray{QJsonObject{{"subject", "رياضيات"}}});
    badCount.insert("absentLessonCount", 3);
    QTest::newRow("lesson count that does not match") << "receptionA" << id << badCount << "عدد";
    // A lesson may hold only known keys. The list is otherwise valid and its count matches.
    QJsonObject oddLesson = record(w.schoolA, teacher, "absent");
    oddLesson.insert("absentLessons", QJsonArray{QJsonObject{{"subject", "رياضيات"}, {"password", "x"}}});
    oddLesson.insert("absentLessonCount", 1);
    QTest::newRow("lesson with a foreign key") << "receptionA" << id << oddLesson << "حصص الغياب";
    // Both the record and its arrival lie five days back and therefore agree; the refusal comes
    // from the rule that this procedure takes an arrival for the current day only.
    const QString past = QDateTime::currentDateTimeUtc().date().addDays(-5).toString("yyyy-MM-dd");
    QJsonObject pastIn = record(w.schoolA, teacher, "present", past);
    pastIn.insert("checkInAt", QDateTime::currentDateTimeUtc().addDays(-5).toString(Qt::ISODateWithMs));
    QTest::newRow("arrival on an earlier day") << "receptionA" << recordId(w.schoolA, teacher, past) << pastIn << "لليوم الحالي";
    // Here the record is for today but the arrival lies three days back, so the time does not
    // belong to the record's day.
    QJsonObject otherDayTime = record(w.schoolA, teacher, "present");
    otherDayTime.insert("checkInAt", QDateTime::currentDateTimeUtc().addDays(-3).toString(Qt::ISODateWithMs));
    QTest::newRow("arrival time of another day") << "receptionA" << id << otherDayTime << "يوم السجل";
    QJsonObject future = record(w.schoolA, teacher, "present");
    future.insert("checkInAt", nowIso(120));
    QTest::newRow("arrival in the future") << "receptionA" << id << future << "المستقبل";
    // The arrival is a minute ago and the leaving time thirty minutes ago, so the leaving comes
    // first by 29 minutes.
    QJsonObject outFirst = record(w.schoolA, teacher, "present");
    outFirst.insert("checkOutAt", nowIso(-30));
    QTest::newRow("leaving before arrival") << "receptionA" << id << outFirst << "لا يسبق";
    QJsonObject timesOnLeave = record(w.schoolA, teacher, "leave");
    timesOnLeave.insert("checkInAt", nowIso(-1));
    QTest::newRow("times on a leave day") << "receptionA" << id << timesOnLeave << "الحضور فقط";
    QJsonObject notATime = record(w.schoolA, teacher, "present");
    notATime.insert("checkInAt", "not a time");
    QTest::newRow("arrival that is not a time") << "receptionA" << id << notATime << "ليس وقتاً";
    // The text has the right form, but February has no 30th day. The server must check the
    // calendar and not only the pattern.
    QJsonObject badDay = record(w.schoolA, teacher, "leave", "2025-02-30");
    QTest::newRow("a day that does not exist") << "receptionA" << recordId(w.schoolA, teacher, "2025-02-30") << badDay << "تاريخ";
}

// A refused write has to fail, name the expected reason and leave no record behind.
void TestStaffAttendanceRules::writeRefusals()
{
    QFETCH(QString, who);
    QFETCH(QString, documentId);
    QFETCH(QJsonObject, data);
    QFETCH(QString, why);
    const HttpReply r = write(world().users.value(who), documentId, data);
    QVERIFY2(!ok(r), r.body.constData());
    QVERIFY2(message(r).contains(why), qPrintable(message(r)));
    // Many rows use the id of teacherA for today, which writeAndReadBySchool() has already stored.
    // For that id existence proves nothing, so it is left out; for the other ids the record must
    // not exist.
    QVERIFY(!AccessHarness::exists(pathOf(documentId)) || documentId == recordId(world().schoolA, user("teacherA").uid, today()));
}

void TestStaffAttendanceRules::sharedIdIsRefused()
{
    // "a b" and "a_b" make the same record id: the record stored first keeps it.
    const World &w = world();
    const QString teacher = user("teacherA").uid;
    const QString day = "2025-03-03";
    const QString id = recordId(w.schoolA, teacher, day);
    // The seeded record names the school with underscores in place of blanks. That is a different
    // school id, but part() turns both into the same text, so the two records would share one
    // document.
    AccessHarness::seed("ostrel_teacher_attendance", id, record(QString(w.schoolA).replace(' ', '_'), teacher, "leave", day));
    // The caller, the teacher and the id are all valid for school A, so the refusal can come only
    // from the record already stored there under the other school id.
    const HttpReply r = write(user("receptionA"), id, record(w.schoolA, teacher, "absent", day));
    QVERIFY(!ok(r));
    QVERIFY2(message(r).contains("محجوز"), qPrintable(message(r)));
    QCOMPARE(AccessHarness::dataOf(pathOf(id)).value("status").toString(), QStringLiteral("leave"));
}

// Writes a new status over a record that already has notes, then checks three things: what was not
// sent is kept, what was sent is stored, and what the server knows better is replaced.
void TestStaffAttendanceRules::mergeKeepsNotesAndServerStampsTheRecord()
{
    const World &w = world();
    const QString teacher = user("teacherA2").uid;
    const QString day = "2025-03-04";
    const QString id = recordId(w.schoolA, teacher, day);
    QJsonObject stored = record(w.schoolA, teacher, "leave", day);
    stored.insert("notes", "ملاحظة محفوظة");
    AccessHarness::seed("ostrel_teacher_attendance", id, stored);
    QJsonObject absent = record(w.schoolA, teacher, "absent", day);
    // Carries the full set of keys a lesson has in these tests; the list must come back unchanged.
    const QJsonArray lessons{QJsonObject{{"subject", "علوم"}, {"gradeName", "الأول"}, {"sectionName", "أ"}, {"lessonIndex", 2},
                                         {"startTimeText", "08:00"}, {"endTimeText", "08:45"}}};
    absent.insert("absentLessons", lessons);
    absent.insert("absentLessonCount", 1);
    const HttpReply r = write(user("receptionA"), id, absent);
    QVERIFY2(ok(r), r.body.constData());
    const QJsonObject now = AccessHarness::dataOf(pathOf(id));
    // The write did not name notes at all, so the merge keeps the stored text. Sending notes
    // through this procedure is refused, as a row of writeRefusals_data() shows.
    QCOMPARE(now.value("notes").toString(), QStringLiteral("ملاحظة محفوظة"));
    QCOMPARE(now.value("absentLessons").toArray(), lessons);
    // The data sent the text "forged" here; the server stores the uid of the signed-in caller
    // instead.
    QCOMPARE(now.value("updatedBy").toString(), user("receptionA").uid);
    // The sent name is dropped in favour of the one in the teacher's account, which for teacherA2
    // comes from name because it has no fullName.
    QCOMPARE(now.value("teacherName").toString(), QStringLiteral("سعاد"));
}

// Three callers try to delete the same record: reception of the other school, the teacher
// concerned and reception of its own school. Only the last may, so it has to come last.
void TestStaffAttendanceRules::deleteStaysInItsSchool()
{
    const World &w = world();
    const QString teacher = user("teacherA").uid;
    const QString day = "2025-03-05";
    const QString id = recordId(w.schoolA, teacher, day);
    AccessHarness::seed("ostrel_teacher_attendance", id, record(w.schoolA, teacher, "leave", day));
    // Reception of school B names its own school: the stored record is school A's.
    HttpReply r = write(user("receptionB"), id, {{"schoolId", w.schoolB}}, "delete");
    QVERIFY(!ok(r));
    // Owner of a valid right at school B, the caller passes the check of its own school; it is the
    // school in the stored record that stops it.
    QVERIFY2(message(r).contains("لا يتبع"), qPrintable(message(r)));
    r = write(user("teacherA"), id, {{"schoolId", w.schoolA}}, "delete");
    QVERIFY(!ok(r));
    QVERIFY(AccessHarness::exists(pathOf(id)));
    r = write(user("receptionA"), id, {{"schoolId", w.schoolA}}, "delete");
    QVERIFY2(ok(r), r.body.constData());
    QVERIFY(!AccessHarness::exists(pathOf(id)));
    // Deleting what is not there succeeds and writes nothing.
    QVERIFY(ok(write(user("receptionA"), id, {{"schoolId", w.schoolA}}, "delete")));
}

// The details procedure edits notes and times. First it creates a record for a day that has none,
// then it changes one whose status was set to leave in between.
void TestStaffAttendanceRules::details()
{
    const World &w = world();
    const QString teacher = user("teacherA").uid;
    const QString day = "2025-03-06";
    const QString id = recordId(w.schoolA, teacher, day);
    // The leaving time is a JSON null, meaning that there is none; it is stored as empty text. The
    // day is in the past, which this procedure accepts for an arrival, unlike the status write.
    const QJsonObject params{{"p_school_id", w.schoolA}, {"p_teacher_id", teacher}, {"p_date", day}, {"p_notes", "تأخر بسبب المطر"},
                             {"p_check_in", "2025-03-06T05:10:00.000Z"}, {"p_check_out", QJsonValue()}};
    HttpReply r = rpcAs(user("managerA"), "sefta_attendance_details_v1", params);
    QVERIFY2(ok(r), r.body.constData());
    QJsonObject stored = AccessHarness::dataOf(pathOf(id));
    QCOMPARE(stored.value("notes").toString(), QStringLiteral("تأخر بسبب المطر"));
    QCOMPARE(stored.value("checkInAt").toString(), QStringLiteral("2025-03-06T05:10:00.000Z"));
    QCOMPARE(stored.value("checkOutAt").toString(), QString());
    // No status was sent. For a new record with an arrival time the server sets present by itself.
    QCOMPARE(stored.value("status").toString(), QStringLiteral("present"));
    QCOMPARE(stored.value("teacherName").toString(), QStringLiteral("أحمد المدرس"));
    // On a leave day the status stays.
    QVERIFY(ok(write(user("receptionA"), id, record(w.schoolA, teacher, "leave", day))));
    // The arrival is cleared because the day is now one of leave; only the notes differ from what
    // is stored.
    QJsonObject notesOnly = params;
    notesOnly.insert("p_check_in", QJsonValue());
    notesOnly.insert("p_notes", "إجازة مرضية");
    QVERIFY(ok(rpcAs(user("receptionA"), "sefta_attendance_details_v1", notesOnly)));
    stored = AccessHarness::dataOf(pathOf(id));
    QCOMPARE(stored.value("status").toString(), QStringLiteral("leave"));
    QCOMPARE(stored.value("notes").toString(), QStringLiteral("إجازة مرضية"));
}

// The rows cover two procedures. Those whose parameters hold p_changes go to the second one, the
// others to the first; detailsRefusals() makes that choice.
void TestStaffAttendanceRules::detailsRefusals_data()
{
    const World &w = world();
    const QString teacher = user("teacherA").uid;
    QTest::addColumn<QString>("who");
    QTest::addColumn<QJsonObject>("params");
    QTest::addColumn<QString>("why");
    // A valid request with notes only. The rows below either send it as the wrong user or spoil
    // one value of it.
    const QJsonObject base{{"p_school_id", w.schoolA}, {"p_teacher_id", teacher}, {"p_date", "2025-03-07"}, {"p_notes", "x"},
                           {"p_check_in", QJsonValue()}, {"p_check_out", QJsonValue()}};
    QTest::newRow("teacher") << "teacherA" << base << "صلاحية";
    QTest::newRow("reception of another school") << "receptionB" << base << "صلاحية";
    QTest::newRow("student") << "studentA" << base << "صلاحية";
    QJsonObject outFirst = base;
    // The leaving time is one minute before the arrival, 05:59 against 06:00, the smallest step at
    // this precision.
    outFirst.insert("p_check_in", "2025-03-07T06:00:00Z");
    outFirst.insert("p_check_out", "2025-03-07T05:59:00Z");
    QTest::newRow("leaving before arrival") << "managerA" << outFirst << "لا يسبق";
    QJsonObject badDate = base;
    badDate.insert("p_date", "07/03/2025");
    QTest::newRow("day key of another form") << "managerA" << badDate << "تاريخ";
    QJsonObject stranger = base;
    stranger.insert("p_teacher_id", user("teacherB").uid);
    QTest::newRow("teacher of another school") << "managerA" << stranger << "غير مرتبط";
    QJsonObject farTime = base;
    farTime.insert("p_check_in", "2025-01-01T06:00:00Z");
    QTest::newRow("time of another day") << "managerA" << farTime << "يوم السجل";

    // The save of only what changed: the same rights, and only the three keys.
    const QJsonObject changes{{"p_school_id", w.schoolA}, {"p_teacher_id", teacher}, {"p_date", "2025-03-07"},
                              {"p_changes", QJsonObject{{"notes", "x"}}}, {"p_read", QJsonObject{{"notes", QJsonValue()}}}};
    QTest::newRow("changes: teacher") << "teacherA" << changes << "صلاحية";
    QTest::newRow("changes: reception of another school") << "receptionB" << changes << "صلاحية";
    QTest::newRow("changes: student") << "studentA" << changes << "صلاحية";
    // The status is not among the keys that can be changed here, even for the manager, who may set
    // it through the write procedure.
    QJsonObject status = changes;
    status.insert("p_changes", QJsonObject{{"status", "present"}});
    QTest::newRow("changes: a key the dialog does not edit") << "managerA" << status << "غير صالحة";
    QJsonObject outBefore = changes;
    outBefore.insert("p_changes", QJsonObject{{"checkInAt", "2025-03-07T06:00:00Z"}, {"checkOutAt", "2025-03-07T05:59:00Z"}});
    QTest::newRow("changes: leaving before arrival") << "managerA" << outBefore << "لا يسبق";
    QJsonObject notTime = changes;
    notTime.insert("p_changes", QJsonObject{{"checkOutAt", "بعد الظهر"}});
    QTest::newRow("changes: a time that is no time") << "managerA" << notTime << "ليس وقتاً";
}

void TestStaffAttendanceRules::detailsRefusals()
{
    QFETCH(QString, who);
    QFETCH(QJsonObject, params);
    QFETCH(QString, why);
    // The presence of p_changes decides which procedure is called, so the rows need no column for
    // it.
    const char *procedure = params.contains("p_changes") ? "sefta_attendance_details_v2" : "sefta_attendance_details_v1";
    const HttpReply r = rpcAs(world().users.value(who), procedure, params);
    QVERIFY2(!ok(r), r.body.constData());
    QVERIFY2(message(r).contains(why), qPrintable(message(r)));
}

// Checks who is in the list of a school's teachers, which fields each entry shows, and how entries
// of the same person can be recognised.
void TestStaffAttendanceRules::teachersOfASchool()
{
    const World &w = world();
    const HttpReply r = rpcAs(user("receptionA"), "sefta_staff_attendance_teachers_v1", {{"p_school_id", w.schoolA}});
    QVERIFY2(ok(r), r.body.constData());
    // Keyed by account id, so the checks below do not depend on the order in which the server
    // returns the teachers.
    QHash<QString, QJsonObject> byId;
    for (const QJsonValue &v : r.json().array())
        byId.insert(v.toObject().value("id").toString(), v.toObject());
    QVERIFY(byId.contains(user("teacherA").uid));
    QVERIFY(byId.contains(user("teacherA2").uid));
    // A teacher archived at the school stays in the list, marked by a flag checked below, while a
    // disabled account is left out altogether.
    QVERIFY(byId.contains(user("archivedA").uid));
    QVERIFY(!byId.contains(user("inactiveA").uid));
    QVERIFY(!byId.contains(user("notTeacherA").uid));
    QVERIFY(!byId.contains(user("teacherB").uid));
    QVERIFY(!byId.contains(user("managerA").uid));
    const QJsonObject a = byId.value(user("teacherA").uid);
    QVERIFY(!a.contains("email"));
    // QJsonObject returns its keys in sorted order, so the list can be compared as a whole. Any
    // further field, the email included, would fail here.
    QCOMPARE(a.keys(), (QStringList{"archived", "fullName", "id", "inSchoolId", "inSchoolIds", "name", "personKey"}));
    // The two accounts have different names and ids, and emails that differ only in case. The
    // equal key shows that they are treated as one person without the email being shown.
    QCOMPARE(a.value("personKey"), byId.value(user("twinA").uid).value("personKey"));
    QVERIFY(byId.value(user("archivedA").uid).value("archived").toBool());
    // The two flags tell through which field the account is tied to the school; teacherA2 has only
    // schoolId, so one is true and the other false.
    QVERIFY(byId.value(user("teacherA2").uid).value("inSchoolId").toBool());
    QVERIFY(!byId.value(user("teacherA2").uid).value("inSchoolIds").toBool());
}

// The teacher and the committee member belong to the school itself and are still refused, so the
// list is open by role as well as by school.
void TestStaffAttendanceRules::teachersRefusedToOthers_data()
{
    QTest::addColumn<QString>("who");
    for (const char *name : {"receptionB", "managerB", "teacherA", "studentA", "committeeA"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestStaffAttendanceRules::teachersRefusedToOthers()
{
    QFETCH(QString, who);
    const HttpReply r = rpcAs(world().users.value(who), "sefta_staff_attendance_teachers_v1", {{"p_school_id", world().schoolA}});
    QVERIFY2(!ok(r), r.body.constData());
}

// Stores five timetable rows that differ in day and in how the teacher is named, then asks for one
// teacher's lessons on one day.
void TestStaffAttendanceRules::dayLessons()
{
    const World &w = world();
    const QString teacher = user("teacherA").uid;
    const QString s = uniqueSuffix();
    // Starts from a complete lesson and lets the extra pairs replace or add fields, so each seeded
    // row shows only what sets it apart.
    auto row = [&](const QString &day, const QJsonObject &extra) {
        QJsonObject r{{"schoolId", w.schoolA}, {"dayName", day}, {"subject", "رياضيات"}, {"gradeName", "الأول"},
                      {"sectionName", "أ"}, {"lessonIndex", 1}, {"startTimeText", "08:00"}, {"endTimeText", "08:45"}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            r.insert(it.key(), it.value());
        return r;
    };
    AccessHarness::seed("schedules", "sl1-" + s, row("الأحد", {{"teacherId", teacher}}));
    // Names the teacher through ownerId instead of teacherId.
    AccessHarness::seed("schedules", "sl2-" + s, row("الأحد", {{"ownerId", teacher}, {"lessonIndex", 3}}));
    AccessHarness::seed("schedules", "sl3-" + s, row(" الأحد ", {{"teacherId", teacher}, {"lessonIndex", 4}}));
    AccessHarness::seed("schedules", "sl4-" + s, row("الاثنين", {{"teacherId", teacher}}));
    AccessHarness::seed("schedules", "sl5-" + s, row("الأحد", {{"teacherId", user("teacherA2").uid}}));
    const QJsonObject params{{"p_school_id", w.schoolA}, {"p_teacher_id", teacher}, {"p_day_name", "الأحد"}};
    const HttpReply r = rpcAs(user("receptionA"), "sefta_teacher_day_lessons_v1", params);
    QVERIFY2(ok(r), r.body.constData());
    // Of the five rows, sl4 is for another day and sl5 for another teacher. Two of the remaining
    // three are returned.
    QCOMPARE(r.json().array().size(), 2);
    // The teacher is refused even for its own lessons, and the monitor although it may read the
    // attendance records.
    for (const char *name : {"teacherA", "receptionB", "studentA", "monitorA"})
        QVERIFY(!ok(rpcAs(user(name), "sefta_teacher_day_lessons_v1", params)));
}

// Starts the tests without a display. The moc include below is needed because the class with
// Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestStaffAttendanceRules)
#include "test_staff_attendance_rules.moc"
