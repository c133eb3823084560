// What a signed-in student's home reads, as real users against the local backend: the student's own notices (addressed
// to the account, or to the student record before it had an account), never a staff member's notice about the
// student nor another student's; the student's own school record and daily records.

#include "rule_world.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace sefta::test;

namespace {

// Shared fixture: initTestCase fills it once, and the later tests read their users, record ids and
// document ids from it. The suffix and the users table used below come from RuleWorld.
struct World : RuleWorld
{
    QString schoolA, schoolB, studentA1, studentA2;
    // The keys are the short names given at seeding, such as "toAccount". A lookup with an unknown
    // name returns an empty string instead of failing, so a new row must spell its key exactly as
    // it was inserted.
    QHash<QString, QString> docs;  // name -> id
};

// Built on the first call and kept until the program ends, so the free helpers such as id() reach
// the same fixture as the test class.
World &world()
{
    static World w;
    return w;
}

// Joins the name and the run's suffix, so "toAccount" becomes "toAccount-" followed by the suffix.
// The suffix must be set first, or the id ends at the dash.
QString id(const char *name)
{
    return QString::fromLatin1(name) + QLatin1Char('-') + world().suffix;
}

// The two uid parameters are left out on different conditions. A null userUid leaves the field
// out, while a non-null but empty one is stored as an empty string, so both forms of "no account
// yet" can be seeded. A monitorUid is left out when null or empty.
QJsonObject notice(const QString &type, const QString &studentId, const QString &userUid, const QString &monitorUid = QString())
{
    QJsonObject n{{"type", type}, {"title", "إشعار"}, {"message", "نص"}, {"isRead", false},
                  {"createdAt", "2026-12-01T08:00:00Z"}, {"studentId", studentId}, {"eventId", "e-" + type}};
    if (!userUid.isNull())
        n.insert("userUid", userUid);
    if (!monitorUid.isEmpty())
        n.insert("monitorUid", monitorUid);
    return n;
}

} // namespace

// Qt Test runs initTestCase first, then the other slots in declaration order, calling each _data
// function before the test it feeds. The row builders can therefore use ids that exist only after
// seeding.
class TestStudentAppRules : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void reads_data();
    void reads();
    void aStudentsNoticeListHoldsOnlyTheirOwn();
    void subjectActivityIsServedToTheStudentAndTheSchool_data();
    void subjectActivityIsServedToTheStudentAndTheSchool();
    void subjectActivityCountsTheLessonRecords();
};

void TestStudentAppRules::initTestCase()
{
    World &w = world();
    // Comes before the ids below, because id() reads the suffix back out of the fixture.
    w.suffix = uniqueSuffix();
    w.schoolA = id("school-A");
    w.schoolB = id("school-B");
    w.studentA1 = id("st-A1");
    w.studentA2 = id("st-A2");
    const QJsonArray a{w.schoolA};
    // Creates the account and files it under the name that the rows use later. The school and
    // student ids inside the profiles must already be set when this runs.
    auto make = [&](const char *name, const QJsonObject &profile) {
        w.users.insert(QString::fromLatin1(name), AccessHarness::makeUser(profile));
    };
    make("studentA1", {{"role", "student"}, {"schoolId", w.schoolA}, {"studentId", w.studentA1}});
    make("studentA2", {{"role", "student"}, {"schoolId", w.schoolA}, {"studentId", w.studentA2}});
    make("monitorA", {{"role", "monitor"}, {"schoolIds", a}});
    make("teacherA", {{"role", "teacher"}, {"schoolIds", a}});
    make("managerA", {{"role", "manager"}, {"schoolIds", a}});
    make("managerB", {{"role", "manager"}, {"schoolIds", QJsonArray{w.schoolB}}});
    make("admin", {{"role", "superAdmin"}});
    // Read only after the accounts exist: the notices below are addressed by uid, and looking up a
    // missing user would give a default one without an error.
    const QString s1 = w.users.value("studentA1").uid, s2 = w.users.value("studentA2").uid, m = w.users.value("monitorA").uid;

    // A student's session reads only while the student's record is live.
    for (const QString &st : {w.studentA1, w.studentA2})
        AccessHarness::seed("students", st, {{"fullName", "طالب"}, {"schoolId", w.schoolA}, {"gradeName", "الأول"}});
    AccessHarness::seed("schools", w.schoolA, {{"name", "مدرسة أ"}, {"transportEnabled", true}});
    AccessHarness::seed("schools", w.schoolB, {{"name", "مدرسة ب"}});
    // The entries vary the addressee while keeping the student record the same where possible. Six
    // of the eight name A1's record, but only the first three are A1's to read: a matching
    // studentId is not enough once userUid holds another account.
    const QList<QPair<const char *, QJsonObject>> notices{
        {"toAccount", notice("quizMark", w.studentA1, s1)},
        {"toRecordOnly", notice("lessonPlan", w.studentA1, QString())},
        {"toRecordEmptyUid", notice("managerNotice", w.studentA1, QStringLiteral(""))},
        {"monitorAboutA1", notice("gradeChange", w.studentA1, m, m)},
        {"teacherAboutA1", notice("salaryPickupNotice", w.studentA1, w.users.value("teacherA").uid)},
        {"toA2", notice("marks", w.studentA2, s2)},
        {"toA2RecordOnly", notice("examNotice", w.studentA2, QString())},
        // Names student A1's record but is addressed to A2's account.
        {"forgedRecord", notice("marks", w.studentA1, s2)},
    };
    // Each id is stored under its short name, so reads_data and the list test can find the
    // document that was seeded.
    for (const auto &[name, data] : notices) {
        const QString docId = id(name);
        w.docs.insert(QString::fromLatin1(name), docId);
        AccessHarness::seed("notifications", docId, data);
    }
    // Has no subjectName and a different attendanceType from the lessons below, so letting it into
    // the subject activity would show up as an extra subject or a changed count.
    const QJsonObject daily{{"studentId", w.studentA1}, {"schoolId", w.schoolA}, {"gradeName", "الأول"}, {"date", "2026-12-01"},
                            {"status", "حاضر"}, {"attendanceType", "dailyGeneral"}, {"source", "manager"}};
    w.docs.insert("dailyA1", id("daily-A1"));
    AccessHarness::seed("attendance", id("daily-A1"), daily);
    // Lesson records of student A1: three of mathematics, one of science; a daily record counts in neither.
    const auto lesson = [&](const char *name, const QString &subject, const QString &day, const QString &status, QJsonValue prepared) {
        QJsonObject r{{"studentId", w.studentA1}, {"schoolId", w.schoolA}, {"subjectName", subject}, {"date", day},
                      {"status", status}, {"attendanceType", "lesson"}, {"source", "teacher"}};
        // Undefined means that preparation was not recorded. The key is then left out, which keeps
        // "not recorded" distinct from a stored false.
        if (!prepared.isUndefined())
            r.insert("prepared", prepared);
        AccessHarness::seed("attendance", id(name), r);
    };
    // Together l1, l2 and l3 give mathematics two present and one absent, with one prepared, one
    // unprepared and one not recorded. Their dates are seeded as 1, 3 and 2 December, so neither
    // seeding order nor its reverse is the newest-first order.
    lesson("l1", "الرياضيات", "2026-12-01", "حاضر", true);
    lesson("l2", "الرياضيات", "2026-12-03", "غائب", QJsonValue(QJsonValue::Undefined));
    // The spaces around the subject are deliberate test data: this record must join the other two
    // under the trimmed name, or mathematics would split into two subjects.
    lesson("l3", " الرياضيات ", "2026-12-02", "حاضر", false);
    // The only excused record, in a subject of its own, so it is checked apart from the
    // mathematics counts.
    lesson("l4", "العلوم", "2026-12-01", "مجاز", true);
}

// Each row gives a user, a collection, a document id and the expected outcome. Several documents
// appear twice with opposite outcomes, such as forgedRecord, hidden from A1 and allowed to A2,
// which shows that the document exists and the caller makes the difference.
void TestStudentAppRules::reads_data()
{
    const auto A = Outcome::Allowed, H = Outcome::Hidden;
    const World &w = world();
    // The function passed last cuts the id at its final dash, so "daily-A1-" plus the suffix
    // becomes "daily-A1". This works as long as the suffix itself holds no dash.
    addCollectionReadRows({
        {"studentA1", "notifications", w.docs.value("toAccount"), A},
        {"studentA1", "notifications", w.docs.value("toRecordOnly"), A},
        {"studentA1", "notifications", w.docs.value("toRecordEmptyUid"), A},
        {"studentA1", "notifications", w.docs.value("monitorAboutA1"), H},
        {"studentA1", "notifications", w.docs.value("teacherAboutA1"), H},
        {"studentA1", "notifications", w.docs.value("toA2"), H},
        {"studentA1", "notifications", w.docs.value("toA2RecordOnly"), H},
        {"studentA1", "notifications", w.docs.value("forgedRecord"), H},
        {"studentA2", "notifications", w.docs.value("forgedRecord"), A},
        {"studentA2", "notifications", w.docs.value("toRecordOnly"), H},
        // Staff read the notices addressed to them, not the student's.
        {"monitorA", "notifications", w.docs.value("monitorAboutA1"), A},
        {"monitorA", "notifications", w.docs.value("toRecordOnly"), H},
        {"teacherA", "notifications", w.docs.value("teacherAboutA1"), A},
        {"teacherA", "notifications", w.docs.value("toAccount"), H},
        // The student's own school and daily record.
        {"studentA1", "schools", w.schoolA, A},
        {"studentA1", "schools", w.schoolB, H},
        {"studentA1", "attendance", w.docs.value("dailyA1"), A},
        {"studentA2", "attendance", w.docs.value("dailyA1"), H},
    }, [](const QString &t) { return t.section('-', 0, -2); });
}

void TestStudentAppRules::reads()
{
    checkCollectionReadRow(world());
}

// The home screen's query (every notice naming the student's record) returns only the student's own.
void TestStudentAppRules::aStudentsNoticeListHoldsOnlyTheirOwn()
{
    const World &w = world();
    const HarnessUser who = w.users.value("studentA1");
    // cs. is the containment filter of PostgREST: it matches every document whose data includes
    // this studentId, whatever its other fields. The JSON is percent-encoded because its quotes
    // and braces cannot stand in a URL. Six seeded notices match the filter, so the drop to three
    // must come from the access rules.
    const QString url = Backend::shared().endpoint + "/rest/v1/sefta_documents?select=document_id&collection_path=eq.notifications"
                        + "&data=cs." + QUrl::toPercentEncoding(QStringLiteral("{\"studentId\":\"%1\"}").arg(w.studentA1));
    const HttpReply r = request("GET", url, who.caller().headers());
    QCOMPARE(r.status, 200);
    QStringList ids;
    for (const QJsonValue &row : QJsonDocument::fromJson(r.body).array())
        ids.append(row.toObject().value("document_id").toString());
    // The request asks for no order, so both lists are sorted before they are compared.
    ids.sort();
    QStringList expected{w.docs.value("toAccount"), w.docs.value("toRecordOnly"), w.docs.value("toRecordEmptyUid")};
    expected.sort();
    QCOMPARE(ids, expected);
}

namespace {

// Caller and student are separate arguments, so a test can ask for one student's activity while
// signed in as somebody else.
HttpReply activityAs(const HarnessUser &who, const QString &studentId)
{
    return request("POST", Backend::shared().endpoint + "/rest/v1/rpc/sefta_student_subject_activity_v1",
                   who.caller().headers({{"Content-Type", "application/json"}}),
                   QJsonDocument(QJsonObject{{"p_student_id", studentId}}).toJson(QJsonDocument::Compact));
}

} // namespace

// Role and school both matter here. managerA and teacherA hold the same school, yet only the
// manager is served, and managerB has the right role but the wrong school. The empty user name
// stands for a caller without a session.
void TestStudentAppRules::subjectActivityIsServedToTheStudentAndTheSchool_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<bool>("ownStudent");
    QTest::addColumn<bool>("served");
    QTest::newRow("the student") << "studentA1" << true << true;
    QTest::newRow("another student") << "studentA2" << true << false;
    QTest::newRow("the school's manager") << "managerA" << true << true;
    QTest::newRow("the school's monitor") << "monitorA" << true << true;
    QTest::newRow("another school's manager") << "managerB" << true << false;
    QTest::newRow("a teacher") << "teacherA" << true << false;
    QTest::newRow("the administrator") << "admin" << true << true;
    QTest::newRow("signed out") << "" << true << false;
}

void TestStudentAppRules::subjectActivityIsServedToTheStudentAndTheSchool()
{
    QFETCH(QString, user);
    QFETCH(bool, served);
    const World &w = world();
    const HarnessUser who = user.isEmpty() ? AccessHarness::anonymous() : w.users.value(user);
    // The request names A1 in each row, so only the caller changes between rows.
    const HttpReply r = activityAs(who, w.studentA1);
    if (served) {
        QCOMPARE(r.status, 200);
        // Checks the shape only, and an empty array would pass. The contents are checked in
        // subjectActivityCountsTheLessonRecords.
        QVERIFY(QJsonDocument::fromJson(r.body).isArray());
    } else {
        QVERIFY2(r.status == 401 || r.status == 403 || r.status == 404, qPrintable(QString::number(r.status) + r.body));
    }
}

// Checks the grouping and the sums against the lessons l1 to l4 seeded in initTestCase. The
// positions are part of the expectation too: mathematics first, science second.
void TestStudentAppRules::subjectActivityCountsTheLessonRecords()
{
    const World &w = world();
    const HttpReply r = activityAs(w.users.value("studentA1"), w.studentA1);
    QVERIFY2(r.status == 200, r.body.constData());
    const QJsonArray subjects = QJsonDocument::fromJson(r.body).array();
    // Four lessons give two subjects: l3 is merged into mathematics despite its spaces, and the
    // daily record adds none.
    QCOMPARE(subjects.size(), 2);
    const QJsonObject math = subjects.at(0).toObject();
    QCOMPARE(math.value("subject").toString(), QStringLiteral("الرياضيات"));
    // Prepared and unprepared add up to two of the three lessons, because l2 has no preparation
    // recorded and counts as neither. Present and absent cover all three.
    QCOMPARE(math.value("prepared").toInt(), 1);
    QCOMPARE(math.value("unprepared").toInt(), 1);
    QCOMPARE(math.value("present").toInt(), 2);
    QCOMPARE(math.value("absent").toInt(), 1);
    const QJsonArray days = math.value("records").toArray();
    QCOMPARE(days.size(), 3);
    QCOMPARE(days.at(0).toObject().value("date").toString(), QStringLiteral("2026-12-03"));  // newest first
    QVERIFY(!days.at(0).toObject().contains("prepared"));                                     // not recorded
    // This is l3 of 2 December. The default of true makes the check fail if the field is missing,
    // so only a stored false passes.
    QCOMPARE(days.at(1).toObject().value("prepared").toBool(true), false);
    const QJsonObject science = subjects.at(1).toObject();
    QCOMPARE(science.value("excused").toInt(), 1);
    // A student without lessons has none.
    const HttpReply none = activityAs(w.users.value("studentA2"), w.studentA2);
    QCOMPARE(none.status, 200);
    QCOMPARE(QJsonDocument::fromJson(none.body).array().size(), 0);
}

QTEST_GUILESS_MAIN(TestStudentAppRules)
#include "test_student_app_rules.moc"
