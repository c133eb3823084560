// The school tools' server side as real users of each role: the day of teachers (sefta_school_daily_activity_v2),
// the board of distinguished students (collection distinguished_students and the profile-photo function) and the
// students' Instagram invitation (sefta_instagram_prompt_v2): the school's manager, a manager of another school, the
// school's monitor, a teacher, students of the school and of another school, the administrator and a signed-out
// caller.

#include "access_harness.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace sefta::test;

namespace {

// Shared by every test in the run: initTestCase fills it once, and the helpers, data functions and
// test bodies only look things up in it afterwards. Users are kept under short names such as
// "managerA", which the test tables use in place of real uids.
struct World
{
    QString suffix;
    QHash<QString, HarnessUser> users;
    QString schoolA, schoolB, teacherId;
};

// The object is built on the first call and returned by reference, so what initTestCase writes is
// what all later callers see.
World &world()
{
    static World w;
    return w;
}

// With the suffix "123", id("tools-A") gives "tools-A-123". The suffix must be set before the
// first call, or the id ends in a bare dash and is the same in each run.
QString id(const char *name) { return QString::fromLatin1(name) + QLatin1Char('-') + world().suffix; }

// "anonymous" gives a default-constructed user. Any other name must be one that initTestCase
// created: operator[] on this mutable hash does not fail for an unknown key but inserts a default
// user under it. The reference points into the hash, so do not hold it across an insertion.
const HarnessUser &user(const QString &name)
{
    static const HarnessUser none;
    return name == QLatin1String("anonymous") ? none : world().users[name];
}

// The keys of params are the argument names of the database function, so they must match its
// signature. The reply comes back whatever its status; callers judge it with ok() or by its body.
HttpReply rpcAs(const QString &who, const QString &name, const QJsonObject &params)
{
    return request("POST", Backend::shared().endpoint + "/rest/v1/rpc/" + name,
                   user(who).caller().headers({{"Content-Type", "application/json"}}), QJsonDocument(params).toJson(QJsonDocument::Compact));
}

// One endpoint serves upload, get and delete; the "action" field in the body chooses between them.
HttpReply photo(const QString &who, const QJsonObject &body)
{
    return request("POST", Backend::shared().endpoint + "/functions/v1/profile-photo",
                   user(who).caller().headers({{"Content-Type", "application/json"}}), QJsonDocument(body).toJson(QJsonDocument::Compact));
}

// 68 bytes: a JPEG signature and filler, not a picture that could be decoded. The length 4 is
// given explicitly so that exactly the header bytes are taken.
const QByteArray kJpeg = QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(64, 'x');

// The same bytes go in as original and as profile picture, so a later read of the profile variant
// can be compared with what was sent. Passing other bytes or another type makes the content and
// its declared type disagree.
HttpReply upload(const QString &who, const QString &photoId, const QByteArray &bytes = kJpeg, const QString &type = "image/jpeg")
{
    const QString b64 = QString::fromLatin1(bytes.toBase64());
    return photo(who, {{"action", "upload"}, {"kind", "distinguished_students"}, {"id", photoId}, {"originalBase64", b64},
                       {"profileBase64", b64}, {"originalContentType", type}, {"profileContentType", type}});
}

// The tests read "found" in the reply body to learn whether the caller may see the photo; a photo
// kept from the caller is expected as found = false.
HttpReply getPhoto(const QString &who, const QString &photoId)
{
    return photo(who, {{"action", "get"}, {"kind", "distinguished_students"}, {"id", photoId}, {"variant", "profile"}});
}

HttpReply deletePhoto(const QString &who, const QString &photoId)
{
    return photo(who, {{"action", "delete"}, {"kind", "distinguished_students"}, {"id", photoId}});
}

// Any 2xx counts as success. A check with !ok() therefore accepts every other status; where the
// kind of refusal matters, the tests compare with 400 or 403 instead.
bool ok(const HttpReply &r) { return r.status >= 200 && r.status < 300; }

// Gives "1700000000000001_<uid>" on the first call and a higher number on each later one, so no
// two entries of a run collide. The uid after the underscore marks whose id it is, which the
// upload and entry checks depend on.
QString entryId(const QString &who)
{
    static qint64 counter = 1700000000000000;
    return QString::number(++counter) + QLatin1Char('_') + user(who).uid;
}

// Builds an entry that is valid when a manager of the school inserts it under the same id, so a
// test can spoil one field and know what caused the refusal. imageId must equal the key the photo
// was uploaded under.
QJsonObject entry(const QString &who, const QString &school, const QString &entry, double average = 95.5, int year = 2024)
{
    return {{"schoolId", school}, {"studentName", "طالب متميز"}, {"average", average}, {"graduationYear", year},
            {"imageId", entry}, {"createdAt", "2026-01-01T00:00:00.000Z"}, {"createdBy", user(who).uid}};
}

// Sends the whole settings document, not just the changes: the stored data is read first and the
// changes are laid over it. Saving only instagramEnabled thus still sends the instagramUrl saved
// earlier. The read goes through the harness; only the write is made as the given user.
HttpReply saveSettings(const QString &who, const QString &school, const QJsonObject &changes)
{
    QJsonObject data = AccessHarness::dataOf("school_runtime_settings/" + school);
    for (auto it = changes.begin(); it != changes.end(); ++it)
        data.insert(it.key(), it.value());
    return rpcAs(who, "sefta_runtime_settings_write_app_v1", {{"p_school_id", school}, {"p_data", data}});
}

} // namespace

// Qt Test runs initTestCase first and then the slots in the order declared here, calling each
// _data function before its test. The documents stay in the backend between tests, so a new test
// that adds lessons to school A or asks for the invitation as its students can change what later
// tests find.
class TestSchoolToolsRules : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void dailyActivityCallers_data();
    void dailyActivityCallers();
    void dailyActivityContent();
    void boardAccess_data();
    void boardAccess();
    void entriesAreChecked_data();
    void entriesAreChecked();
    void photoRights();
    void instagramCallers_data();
    void instagramCallers();
    void instagramIsDueOncePerRound();
};

// The order matters: the suffix comes before any id, the school ids before the profiles that name
// them, and the teacher's account before its uid is copied. Managers, monitors and teachers carry
// a list of schools, students a single one, and the administrator none.
void TestSchoolToolsRules::initTestCase()
{
    World &w = world();
    w.suffix = uniqueSuffix();
    w.schoolA = id("tools-A");
    w.schoolB = id("tools-B");
    AccessHarness::seed("schools", w.schoolA, {{"name", "مدرسة أ"}});
    AccessHarness::seed("schools", w.schoolB, {{"name", "مدرسة ب"}});
    const QJsonArray a{w.schoolA}, b{w.schoolB};
    // The name given here is the one the test tables and user() look up.
    auto make = [&](const char *name, const QJsonObject &profile) { w.users.insert(QString::fromLatin1(name), AccessHarness::makeUser(profile)); };
    make("managerA", {{"role", "manager"}, {"schoolIds", a}});
    make("managerB", {{"role", "manager"}, {"schoolIds", b}});
    make("monitorA", {{"role", "monitor"}, {"schoolIds", a}});
    // The full name is needed because the day's row is expected to show it as teacherName.
    make("teacherA", {{"role", "teacher"}, {"schoolIds", a}, {"fullName", "أستاذ أحمد"}});
    // studentId must be the key of a record seeded in "students" below; that is how the account is
    // tied to its student.
    make("studentA", {{"role", "student"}, {"schoolId", w.schoolA}, {"studentId", id("st-a")}});
    make("studentA2", {{"role", "student"}, {"schoolId", w.schoolA}, {"studentId", id("st-a2")}});
    make("studentB", {{"role", "student"}, {"schoolId", w.schoolB}, {"studentId", id("st-b")}});
    make("admin", {{"role", "superAdmin"}});
    // The students' records (a student account without its record is locked out of every read).
    AccessHarness::seed("students", id("st-a"), {{"schoolId", w.schoolA}, {"fullName", "طالب أ"}});
    AccessHarness::seed("students", id("st-a2"), {{"schoolId", w.schoolA}, {"fullName", "طالب أ2"}});
    AccessHarness::seed("students", id("st-b"), {{"schoolId", w.schoolB}, {"fullName", "طالب ب"}});
    w.teacherId = w.users["teacherA"].uid;
}

// The rows use school ids made at run time, which works because initTestCase has already run when
// Qt Test asks for them.
void TestSchoolToolsRules::dailyActivityCallers_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<QString>("school");
    QTest::addColumn<bool>("allowed");
    const World &w = world();
    QTest::newRow("manager, own school") << "managerA" << w.schoolA << true;
    QTest::newRow("manager, other school") << "managerB" << w.schoolA << false;
    QTest::newRow("monitor, own school") << "monitorA" << w.schoolA << true;
    QTest::newRow("administrator") << "admin" << w.schoolB << true;
    QTest::newRow("teacher") << "teacherA" << w.schoolA << false;
    QTest::newRow("student") << "studentA" << w.schoolA << false;
    QTest::newRow("signed out") << "anonymous" << w.schoolA << false;
}

// No lessons are seeded yet at this point, so an allowed caller only has to get an array, which
// may be empty. The content is checked in dailyActivityContent.
void TestSchoolToolsRules::dailyActivityCallers()
{
    QFETCH(QString, who);
    QFETCH(QString, school);
    QFETCH(bool, allowed);
    const HttpReply r = rpcAs(who, "sefta_school_daily_activity_v2", {{"p_school_id", school}, {"p_date", "2026-03-02"}});
    QCOMPARE(ok(r), allowed);
    if (allowed)
        QVERIFY(r.json().isArray());
}

// One teacher is followed over three days. Each seeded record differs in its day, type or
// approval, so every figure checked below depends on the server filtering by that property.
void TestSchoolToolsRules::dailyActivityContent()
{
    const World &w = world();
    // 2026-03-02 is a Monday: two lessons of the teacher that day, one on Tuesday.
    for (const auto &[key, day] : {std::pair{"mon1", "الاثنين"}, std::pair{"mon2", "الاثنين"}, std::pair{"tue", "الثلاثاء"}})
        AccessHarness::seed("schedules", id(key), {{"schoolId", w.schoolA}, {"dayName", day}, {"teacherId", w.teacherId},
                                                   {"subject", "رياضيات"}});
    // There is no approvalStatus here, and this preparation is expected to count; the next one
    // differs by being pending.
    AccessHarness::seed("lesson_plans", id("prep-mon"), {{"schoolId", w.schoolA}, {"ownerId", w.teacherId}, {"entryType", "preparation"},
                                                          {"createdAt", "2026-03-02T09:00:00.000Z"}});
    AccessHarness::seed("lesson_plans", id("prep-pending"), {{"schoolId", w.schoolA}, {"ownerId", w.teacherId}, {"entryType", "preparation"},
                                                              {"approvalStatus", "pending"}, {"createdAt", "2026-03-02T10:00:00.000Z"}});
    AccessHarness::seed("lesson_plans", id("quiz-tue"), {{"schoolId", w.schoolA}, {"ownerId", w.teacherId}, {"entryType", "quiz"},
                                                          {"createdAt", "2026-03-03T09:00:00.000Z"}});
    AccessHarness::seed("lesson_media", id("doc-mon"), {{"schoolId", w.schoolA}, {"teacherId", w.teacherId},
                                                         {"createdAt", "2026-03-02T11:00:00.000Z"}});
    // The key joins school, teacher and day with underscores, and dateKey repeats the day inside
    // the document.
    const QString attendanceId = w.schoolA + "_" + w.teacherId + "_2026-03-02";
    AccessHarness::seed("ostrel_teacher_attendance", attendanceId,
                        {{"schoolId", w.schoolA}, {"teacherId", w.teacherId}, {"dateKey", "2026-03-02"}, {"notes", "تأخر عشر دقائق"},
                         {"checkInAt", "2026-03-02T07:10:00.000Z"}, {"checkOutAt", ""}});

    const HttpReply monday = rpcAs("managerA", "sefta_school_daily_activity_v2", {{"p_school_id", w.schoolA}, {"p_date", "2026-03-02"}});
    QVERIFY2(ok(monday), monday.body.constData());
    // One row for the teacher, not one for each lesson: the two Monday lessons appear as
    // scheduledLessons = 2. This also relies on no other test seeding Monday lessons in school A.
    QCOMPARE(monday.array().size(), 1);
    const QJsonObject row = monday.array().first().toObject();
    QCOMPARE(row.value("teacherId").toString(), w.teacherId);
    QCOMPARE(row.value("teacherName").toString(), QStringLiteral("أستاذ أحمد"));
    QCOMPARE(row.value("scheduledLessons").toInt(), 2);
    QCOMPARE(row.value("preparationCount").toInt(), 1);   // the waiting preparation does not count
    QCOMPARE(row.value("sentPreparation").toBool(), true);
    QCOMPARE(row.value("sentDocumentation").toBool(), true);
    QCOMPARE(row.value("sentQuiz").toBool(), false);      // the quiz was sent on Tuesday
    // No lesson plan of an activity type is seeded; the other records of that Monday are enough to
    // make this true.
    QCOMPARE(row.value("sentActivity").toBool(), true);
    const QJsonObject attendance = row.value("attendance").toObject();
    QCOMPARE(attendance.value("notes").toString(), QStringLiteral("تأخر عشر دقائق"));
    QVERIFY(attendance.contains("checkInAt"));
    QVERIFY(!attendance.contains("checkOutAt"));          // an empty time is no time

    const HttpReply tuesday = rpcAs("managerA", "sefta_school_daily_activity_v2", {{"p_school_id", w.schoolA}, {"p_date", "2026-03-03"}});
    const QJsonObject t = tuesday.array().first().toObject();
    // This also proves that the row is there: without one, t would be an empty object and the
    // count would read 0. The zero and empty values expected below mean something only because of
    // it.
    QCOMPARE(t.value("scheduledLessons").toInt(), 1);
    QCOMPARE(t.value("sentQuiz").toBool(), true);
    QCOMPARE(t.value("preparationCount").toInt(), 0);
    // Monday's attendance must not carry over to Tuesday. A missing or null field passes as well,
    // since toObject() turns both into an empty object.
    QCOMPARE(t.value("attendance").toObject(), QJsonObject());

    // A day without lessons lists nobody; a malformed day is refused.
    const HttpReply sunday = rpcAs("managerA", "sefta_school_daily_activity_v2", {{"p_school_id", w.schoolA}, {"p_date", "2026-03-01"}});
    QCOMPARE(sunday.array().size(), 0);
    QVERIFY(!ok(rpcAs("managerA", "sefta_school_daily_activity_v2", {{"p_school_id", w.schoolA}, {"p_date", "02/03/2026"}})));
}

void TestSchoolToolsRules::boardAccess_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<Outcome>("expected");
    // Three outcomes rather than a yes or no, because a signed-in outsider is expected to find
    // nothing while a signed-out caller is turned away with an error.
    const auto A = Outcome::Allowed, H = Outcome::Hidden, R = Outcome::Refused;
    struct Row { const char *who; const char *op; Outcome expected; };
    const QList<Row> table{
        // Everybody of the school reads the board (its students too); other schools and signed-out callers do not.
        {"managerA", "select", A}, {"teacherA", "select", A}, {"studentA", "select", A}, {"monitorA", "select", A},
        {"studentB", "select", H}, {"managerB", "select", H}, {"admin", "select", A}, {"anonymous", "select", R},
        // Entries are never edited; only the school's managers (and the administrator) delete them.
        {"managerA", "update", H}, {"studentA", "update", H}, {"managerB", "delete", H}, {"teacherA", "delete", H},
        {"studentA", "delete", H}, {"managerA", "delete", A},
    };
    for (const Row &r : table)
        QTest::addRow("%s %s", r.who, r.op) << QString::fromLatin1(r.who) << QString::fromLatin1(r.op) << r.expected;
}

// Each row makes its own entry under a fresh id, so the row that really deletes one leaves the
// others untouched.
void TestSchoolToolsRules::boardAccess()
{
    QFETCH(QString, who);
    QFETCH(QString, operation);
    QFETCH(Outcome, expected);
    const QString entryKey = entryId("managerA");
    // The photo is stored before the entry that refers to it, by the manager whose uid is in the
    // id.
    QVERIFY(ok(upload("managerA", entryKey)));
    AccessHarness::seed("distinguished_students", entryKey, entry("managerA", world().schoolA, entryKey));
    const QString path = "distinguished_students/" + entryKey;
    const QJsonObject before = AccessHarness::dataOf(path);
    Outcome got = Outcome::Hidden;
    if (operation == "select") {
        got = AccessHarness::select(user(who), "distinguished_students", entryKey);
    } else if (operation == "update") {
        // The whole document is sent with only the average changed, to 100, a value that is valid
        // in a new entry. What stops the update is therefore the ban on editing and not the value.
        QJsonObject changed = before;
        changed.insert("average", 100);
        got = AccessHarness::update(user(who), "distinguished_students", entryKey, changed);
        // Checked for every update row, whatever the reported outcome, since the table holds no
        // update that is allowed. A row with an allowed update would need a different check here.
        QCOMPARE(AccessHarness::dataOf(path), before);
    } else {
        got = AccessHarness::remove(user(who), "distinguished_students", entryKey);
        // The stored state must agree with the outcome: after an allowed delete the entry is gone,
        // after any other it is still there.
        QCOMPARE(AccessHarness::exists(path), expected != Outcome::Allowed);
    }
    // Names are compared so that a failure prints readable words.
    QCOMPARE(outcomeName(got), outcomeName(expected));
}

// An empty change leaves the entry as entry() builds it, so those rows vary only the caller. The
// other rows keep managerA and vary one thing in the data, its id or its photo.
void TestSchoolToolsRules::entriesAreChecked_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("manager, own school") << "managerA" << "" << true;
    QTest::newRow("average 100 and year 2100") << "managerA" << "edges" << true;
    QTest::newRow("manager of another school") << "managerB" << "" << false;
    QTest::newRow("teacher of the school") << "teacherA" << "" << false;
    QTest::newRow("student of the school") << "studentA" << "" << false;
    QTest::newRow("average above 100") << "managerA" << "average" << false;
    QTest::newRow("year 1999") << "managerA" << "year" << false;
    QTest::newRow("blank name") << "managerA" << "name" << false;
    QTest::newRow("no photo stored") << "managerA" << "nophoto" << false;
    QTest::newRow("someone else's id") << "managerA" << "foreignId" << false;
    QTest::newRow("extra field") << "managerA" << "extra" << false;
}

void TestSchoolToolsRules::entriesAreChecked()
{
    QFETCH(QString, who);
    QFETCH(QString, change);
    QFETCH(bool, allowed);
    const World &w = world();
    QString entryKey = entryId(who);
    // The key now carries the administrator's uid, while createdBy below still names managerA.
    if (change == "foreignId")
        entryKey = entryId("admin");
    if (change != "nophoto")
        upload(who == "managerB" || who == "managerA" ? who : "managerA", entryKey);   // the photo as its manager stores it
    // The school is always A, so managerB brings an id and a photo of their own and still writes
    // to a school they do not manage.
    QJsonObject data = entry(who, w.schoolA, entryKey);
    if (change == "edges") {
        // Both values lie exactly on the upper limit and must pass; with 100.5 refused below, the
        // limit of the average is shown to be inclusive.
        data.insert("average", 100);
        data.insert("graduationYear", 2100);
    } else if (change == "average") {
        data.insert("average", 100.5);
    } else if (change == "year") {
        data.insert("graduationYear", 1999);
    } else if (change == "name") {
        // Three spaces are not an empty string, so the check has to trim the name before it tests
        // it.
        data.insert("studentName", "   ");
    } else if (change == "extra") {
        // "rank" is not among the seven fields that entry() writes; an entry with an unknown field
        // is refused as a whole.
        data.insert("rank", 1);
    }
    const Outcome got = AccessHarness::insert(user(who), "distinguished_students", entryKey, data);
    // Hidden and Refused both count as not allowed here; the next check confirms that nothing was
    // stored in either case.
    QCOMPARE(got == Outcome::Allowed, allowed);
    QCOMPARE(AccessHarness::exists("distinguished_students/" + entryKey), allowed);
}

// One photo is followed from upload to removal, and each step needs the state left by the one
// before, so the steps cannot be reordered.
void TestSchoolToolsRules::photoRights()
{
    const World &w = world();
    // Only a manager (or the administrator) stores a photo, and only under an id of their own.
    const QString mine = entryId("managerA");
    QVERIFY(ok(upload("managerA", mine)));
    // Teacher and student use ids with their own uid, so the role alone is what brings the 403.
    QCOMPARE(upload("teacherA", entryId("teacherA")).status, 403);
    QCOMPARE(upload("studentA", entryId("studentA")).status, 403);
    // The reverse case: managerB may store photos, but not under an id that carries managerA's
    // uid.
    QVERIFY(!ok(upload("managerB", entryId("managerA"))));
    QVERIFY(!ok(upload("anonymous", entryId("managerA"))));
    // Not an image of the type it says, or no Base64: refused before anything is stored.
    QCOMPARE(upload("managerA", entryId("managerA"), QByteArray("not a picture")).status, 400);
    // The same bytes were accepted as image/jpeg above; only the declared type differs.
    QCOMPARE(upload("managerA", entryId("managerA"), kJpeg, "image/png").status, 400);

    // Before an entry shows it, only its uploader sees it.
    QCOMPARE(getPhoto("managerA", mine).object().value("found").toBool(), true);
    QCOMPARE(getPhoto("studentA", mine).object().value("found").toBool(), false);
    // Inserted as the manager and not seeded, so the entry passes the server's checks, including
    // the one that its photo exists.
    QCOMPARE(outcomeName(AccessHarness::insert(user("managerA"), "distinguished_students", mine, entry("managerA", w.schoolA, mine))),
             outcomeName(Outcome::Allowed));
    // Once shown, the school's students see it; another school's do not.
    const QJsonObject got = getPhoto("studentA", mine).object();
    QCOMPARE(got.value("found").toBool(), true);
    // The bytes must come back unchanged after the trip through Base64 and storage.
    QCOMPARE(QByteArray::fromBase64(got.value("base64").toString().toLatin1()), kJpeg);
    QCOMPARE(getPhoto("studentB", mine).object().value("found").toBool(), false);
    QCOMPARE(getPhoto("managerB", mine).object().value("found").toBool(), false);

    // A photo still on the board is not removed; after the entry goes, another school's manager still may not,
    // the school's manager may.
    QVERIFY(!ok(deletePhoto("managerA", mine)));
    // The entry has to go first, because the photo cannot be deleted while the board shows it.
    QCOMPARE(outcomeName(AccessHarness::remove(user("managerA"), "distinguished_students", mine)), outcomeName(Outcome::Allowed));
    // With the entry gone, only the caller's rights can cause these refusals. Both attempts come
    // before the manager's delete, while there is still a photo to remove.
    QCOMPARE(deletePhoto("managerB", mine).status, 403);
    QCOMPARE(deletePhoto("studentA", mine).status, 403);
    const HttpReply removed = deletePhoto("managerA", mine);
    QVERIFY2(ok(removed), removed.body.constData());
    QCOMPARE(removed.object().value("deleted").toBool(), true);
    // The same call gave found = true for the uploader before, so the photo itself is gone and not
    // just hidden.
    QCOMPARE(getPhoto("managerA", mine).object().value("found").toBool(), false);
}

// The allowed row uses studentB, which leaves the invitations of school A's students unspent for
// the next test. Only students may ask: the administrator, who may read the day of teachers, is
// refused here.
void TestSchoolToolsRules::instagramCallers_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<QString>("school");
    QTest::addColumn<bool>("allowed");
    const World &w = world();
    QTest::newRow("student, own school") << "studentB" << w.schoolB << true;
    QTest::newRow("student, other school") << "studentB" << w.schoolA << false;
    QTest::newRow("manager") << "managerB" << w.schoolB << false;
    QTest::newRow("teacher") << "teacherA" << w.schoolA << false;
    QTest::newRow("administrator") << "admin" << w.schoolB << false;
    QTest::newRow("signed out") << "anonymous" << w.schoolB << false;
}

// This test saves no settings for school B, so being allowed means a successful reply, whether or
// not an invitation is due.
void TestSchoolToolsRules::instagramCallers()
{
    QFETCH(QString, who);
    QFETCH(QString, school);
    QFETCH(bool, allowed);
    QCOMPARE(ok(rpcAs(who, "sefta_instagram_prompt_v2", {{"p_school_id", school}})), allowed);
}

// Asking is itself what uses up the invitation: the first call of a round returns the link and
// text, later calls by the same student an empty object. The order and number of ask() calls are
// therefore part of the test.
void TestSchoolToolsRules::instagramIsDueOncePerRound()
{
    const World &w = world();
    auto ask = [&](const QString &who) { return rpcAs(who, "sefta_instagram_prompt_v2", {{"p_school_id", w.schoolA}}); };
    // Switched off: nothing is due.
    QVERIFY(ok(saveSettings("managerA", w.schoolA, {{"instagramEnabled", false}, {"instagramUrl", "https://www.instagram.com/school.a/"}})));
    // The link is already stored, so only the switch holds the invitation back.
    QVERIFY(ask("studentA").json().object().isEmpty());
    // Switched on: due once for each student.
    QVERIFY(ok(saveSettings("managerA", w.schoolA, {{"instagramEnabled", true}})));
    const QJsonObject first = ask("studentA").object();
    QCOMPARE(first.value("instagramUrl").toString(), QStringLiteral("https://www.instagram.com/school.a/"));
    QVERIFY(ask("studentA").object().isEmpty());
    // studentA has used the invitation of this round, but the second student still gets one: it is
    // tracked for each student, not for the school.
    QCOMPARE(ask("studentA2").object().value("instagramUrl").toString(), QStringLiteral("https://www.instagram.com/school.a/"));
    // Saving other settings keeps the round; switching off and on again makes it due once more.
    QVERIFY(ok(saveSettings("managerA", w.schoolA, {{"instagramText", "تابعونا"}})));
    // That save sent instagramEnabled = true again with the new text. Since the switch did not go
    // from off to on, no new round begins.
    QVERIFY(ask("studentA").object().isEmpty());
    // Two separate saves are needed, because the server must see the switch off before it is
    // turned on again.
    QVERIFY(ok(saveSettings("managerA", w.schoolA, {{"instagramEnabled", false}})));
    QVERIFY(ok(saveSettings("managerA", w.schoolA, {{"instagramEnabled", true}})));
    const QJsonObject again = ask("studentA").object();
    // The text saved in the middle of the last round reaches the student with the new one.
    QCOMPARE(again.value("instagramText").toString(), QStringLiteral("تابعونا"));
    // An empty link means no invitation at all.
    QVERIFY(ok(saveSettings("managerA", w.schoolA, {{"instagramEnabled", false}, {"instagramUrl", ""}})));
    // Switching off and on starts another round, and studentA2 has not asked since the first one.
    // The invitation would be due, so the empty reply below comes from the empty link.
    QVERIFY(ok(saveSettings("managerA", w.schoolA, {{"instagramEnabled", true}})));
    QVERIFY(ask("studentA2").object().isEmpty());
}

// Runs the tests with a QCoreApplication, so no display is needed. The .moc file is included
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestSchoolToolsRules)
#include "test_school_tools_rules.moc"
