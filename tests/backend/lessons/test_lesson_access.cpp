// The server rules of lesson entries (lesson_plans), lesson documentation (lesson_media), the content-approval
// procedures and the notices of new lesson content, as real users of each role against the local backend: teachers
// of the school (with and without the section), the school's manager and monitor, another school's manager, students
// of the section, of another section and of another school.

#include "access_harness.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QCryptographicHash>
#include <QtTest>

using namespace sefta::test;

namespace {

const QString kGrade = QStringLiteral("الأول المتوسط");
const QString kSubject = QStringLiteral("الرياضيات");

struct World
{
    QString suffix, schoolA, schoolB, schoolC;
    QHash<QString, HarnessUser> users;
    QString studentS1, studentS1b, studentS2;
};

World &world()
{
    static World w;
    return w;
}

const HarnessUser &user(const char *name) { return world().users[QString::fromLatin1(name)]; }

QString id(const QString &name) { return name + QLatin1Char('-') + world().suffix; }

QJsonObject assignment(const QString &school, const QString &section)
{
    return {{"schoolId", school}, {"gradeName", kGrade}, {"sectionId", section}, {"sectionName", section}, {"subject", kSubject}};
}

QJsonObject entry(const QString &owner, const QString &school, const QString &section, const QString &status = QStringLiteral("approved"),
                  const QString &note = QStringLiteral("الدرس الأول"))
{
    QJsonObject e{{"ownerId", owner}, {"teacherId", owner}, {"teacherName", QStringLiteral("أحمد")}, {"schoolId", school},
                  {"schoolName", QStringLiteral("مدرسة")}, {"gradeName", kGrade}, {"subject", kSubject}, {"subjectName", kSubject},
                  {"subjectId", ""}, {"sectionId", section}, {"sectionName", section}, {"destinationType", "section"},
                  {"entryType", "preparation"}, {"typeLabel", QStringLiteral("تحضير")}, {"examDate", QJsonValue::Null},
                  {"note", note}, {"fromPage", 1}, {"toPage", 3}, {"approvalStatus", status}, {"isPublished", status == "approved"},
                  {"isCompleted", false}, {"createdAt", "2026-03-01T10:00:00Z"}, {"updatedAt", "2026-03-01T10:00:00Z"}};
    if (status == "pending") {
        e.insert("approvalRequestedAt", "2026-03-01T10:00:00Z");
        e.insert("approvalReason", QStringLiteral("الإرسال موقوف"));
    }
    return e;
}

HttpReply rpcAs(const HarnessUser &who, const QString &name, const QJsonObject &params)
{
    return request("POST", Backend::shared().endpoint + "/rest/v1/rpc/" + name, who.caller().headers({{"Content-Type", "application/json"}}),
                   QJsonDocument(params).toJson(QJsonDocument::Compact));
}

HttpReply insertAs(const HarnessUser &who, const QString &collection, const QString &docId, const QJsonObject &data)
{
    const QJsonObject row{{"path", collection + "/" + docId}, {"collection_path", collection}, {"document_id", docId}, {"data", data}};
    return request("POST", Backend::shared().endpoint + "/rest/v1/sefta_documents",
                   who.caller().headers({{"Content-Type", "application/json"}, {"Prefer", "return=minimal"}}),
                   QJsonDocument(row).toJson(QJsonDocument::Compact));
}

// An upsert on the path, as the document store writes a whole document.
HttpReply upsertAs(const HarnessUser &who, const QString &collection, const QString &docId, const QJsonObject &data)
{
    const QJsonObject row{{"path", collection + "/" + docId}, {"collection_path", collection}, {"document_id", docId}, {"data", data}};
    return request("POST", Backend::shared().endpoint + "/rest/v1/sefta_documents?on_conflict=path",
                   who.caller().headers({{"Content-Type", "application/json"}, {"Prefer", "return=minimal,resolution=merge-duplicates"}}),
                   QJsonDocument(row).toJson(QJsonDocument::Compact));
}

bool ok(const HttpReply &r) { return r.status >= 200 && r.status < 300; }
QJsonObject bodyOf(const HttpReply &r) { return QJsonDocument::fromJson(r.body).object(); }

QJsonObject requestParams(const QString &plan, const QString &school, const QString &teacher, const QString &section)
{
    return {{"p_plan_id", plan}, {"p_school_id", school}, {"p_school_name", QStringLiteral("مدرسة")}, {"p_teacher_id", teacher},
            {"p_teacher_name", QStringLiteral("أحمد")}, {"p_grade_name", kGrade}, {"p_section_id", section}, {"p_section_name", section},
            {"p_subject", kSubject}, {"p_entry_type", "preparation"}, {"p_note", QStringLiteral("الدرس الأول")},
            {"p_reason", QStringLiteral("الإرسال موقوف")}, {"p_from_page", 1}, {"p_to_page", 3}, {"p_exam_date", QJsonValue::Null}};
}

} // namespace

class TestLessonAccess : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void writes_data();
    void writes();
    void reads_data();
    void reads();
    void pausedSchoolHoldsTeachersEntries();
    void duplicatePreparationIsRefused();
    void completionMark();
    void approvalFlow();
    void noticesOfPublishedEntry();
    void documentation();
    void lengthLimits_data();
    void lengthLimits();
};

void TestLessonAccess::initTestCase()
{
    World &w = world();
    w.suffix = uniqueSuffix();
    w.schoolA = id("school-A");
    w.schoolB = id("school-B");
    w.schoolC = id("school-C");
    auto make = [&](const char *name, const QJsonObject &profile) { w.users.insert(QString::fromLatin1(name), AccessHarness::makeUser(profile)); };
    make("teacherA", {{"role", "teacher"}, {"schoolIds", QJsonArray{w.schoolA, w.schoolC}},
                      {"assignments", QJsonArray{assignment(w.schoolA, "s1"), assignment(w.schoolA, "s2"), assignment(w.schoolC, "c1")}}});
    make("teacherA2", {{"role", "teacher"}, {"schoolIds", QJsonArray{w.schoolA}}, {"assignments", QJsonArray{assignment(w.schoolA, "s1")}}});
    make("managerA", {{"role", "manager"}, {"schoolIds", QJsonArray{w.schoolA}}});
    make("managerC", {{"role", "manager"}, {"schoolIds", QJsonArray{w.schoolC}}});
    make("monitorC", {{"role", "monitor"}, {"schoolIds", QJsonArray{w.schoolC}}});
    make("monitorA", {{"role", "monitor"}, {"schoolIds", QJsonArray{w.schoolA}}});
    make("managerB", {{"role", "manager"}, {"schoolIds", QJsonArray{w.schoolB}}});
    w.studentS1 = id("st-s1");
    w.studentS1b = id("st-s1b");
    w.studentS2 = id("st-s2");
    const QString stB = id("st-b"), stC = id("st-c");
    make("studentS1", {{"role", "student"}, {"schoolId", w.schoolA}, {"studentId", w.studentS1}});
    make("studentS2", {{"role", "student"}, {"schoolId", w.schoolA}, {"studentId", w.studentS2}});
    make("studentB", {{"role", "student"}, {"schoolId", w.schoolB}, {"studentId", stB}});
    make("studentC", {{"role", "student"}, {"schoolId", w.schoolC}, {"studentId", stC}});
    AccessHarness::seed("students", w.studentS1, {{"schoolId", w.schoolA}, {"gradeName", kGrade}, {"sectionId", "s1"}, {"fullName", "S1"},
                                                  {"userUid", user("studentS1").uid}});
    AccessHarness::seed("students", w.studentS1b, {{"schoolId", w.schoolA}, {"gradeName", kGrade}, {"sectionId", " s1 "}, {"fullName", "S1b"}});
    AccessHarness::seed("students", w.studentS2, {{"schoolId", w.schoolA}, {"gradeName", kGrade}, {"sectionId", "s2"}, {"userUid", user("studentS2").uid}});
    AccessHarness::seed("students", stB, {{"schoolId", w.schoolB}, {"gradeName", kGrade}, {"sectionId", "s1"}, {"userUid", user("studentB").uid}});
    AccessHarness::seed("students", stC, {{"schoolId", w.schoolC}, {"gradeName", kGrade}, {"sectionId", "c1"}, {"userUid", user("studentC").uid}});
    AccessHarness::seed("schools", w.schoolA, {{"name", "A"}});
    AccessHarness::seed("schools", w.schoolC, {{"name", "C"}, {"teacherLessonSubmissionEnabled", false}});
    AccessHarness::seed("school_runtime_settings", w.schoolC, {{"manualClosed", true}, {"scheduleEnabled", false}});

    AccessHarness::seed("lesson_plans", id("published-s1"), entry(user("teacherA").uid, w.schoolA, "s1", "approved", "published s1"));
    AccessHarness::seed("lesson_plans", id("pending-s1"), entry(user("teacherA").uid, w.schoolA, "s1", "pending", "pending s1"));
    QJsonObject whole = entry(user("teacherA").uid, w.schoolA, "", "approved", "whole grade");
    whole.insert("sectionName", "");
    AccessHarness::seed("lesson_plans", id("whole-grade"), whole);
    QJsonObject daily{{"entryType", "dailyPlan"}, {"teacherId", user("teacherA").uid}, {"schoolId", w.schoolA}, {"gradeName", kGrade}, {"sectionId", "s1"}};
    AccessHarness::seed("lesson_plans", id("daily"), daily);
}

void TestLessonAccess::writes_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<QJsonObject>("data");
    QTest::addColumn<bool>("allowed");
    const World &w = world();
    const QString a = user("teacherA").uid, a2 = user("teacherA2").uid;
    QTest::newRow("teacher, own section") << "teacherA" << entry(a, w.schoolA, "s2", "approved", "w1") << true;
    QTest::newRow("teacher in another teacher's name") << "teacherA" << entry(a2, w.schoolA, "s1", "approved", "w2") << false;
    QTest::newRow("teacher, section not assigned") << "teacherA2" << entry(a2, w.schoolA, "s2", "approved", "w3") << false;
    QTest::newRow("teacher writes a refusal") << "teacherA" << entry(a, w.schoolA, "s1", "rejected", "w4") << false;
    QJsonObject published = entry(a, w.schoolA, "s1", "approved", "w5");
    published.insert("isPublished", false);
    QTest::newRow("approved but unpublished") << "teacherA" << published << false;
    QJsonObject done = entry(a, w.schoolA, "s1", "pending", "w6");
    done.insert("isCompleted", true);
    QTest::newRow("pending entry marked done") << "teacherA" << done << false;
    QTest::newRow("manager for a teacher") << "managerA" << entry(a, w.schoolA, "s1", "approved", "w7") << true;
    QTest::newRow("manager of another school") << "managerB" << entry(a, w.schoolA, "s1", "approved", "w8") << false;
    // On a teacher's behalf only in the name of a teacher who teaches that grade and subject in the manager's school.
    QTest::newRow("proxy: another school's teacher") << "managerC" << entry(a2, w.schoolC, "c1", "approved", "w8b") << false;
    QTest::newRow("proxy: a student's name") << "managerA" << entry(user("studentS1").uid, w.schoolA, "s1", "approved", "w8c")
                                                << false;
    QJsonObject otherSubject = entry(a, w.schoolA, "s1", "approved", "w8d");
    otherSubject.insert("subject", QStringLiteral("مادة لا يدرسها"));
    QTest::newRow("proxy: a subject not taught") << "managerA" << otherSubject << false;
    QTest::newRow("student") << "studentS1" << entry(a, w.schoolA, "s1", "approved", "w9") << false;
    QTest::newRow("monitor") << "monitorA" << entry(a, w.schoolA, "s1", "approved", "w10") << false;
}

void TestLessonAccess::writes()
{
    QFETCH(QString, who);
    QFETCH(QJsonObject, data);
    QFETCH(bool, allowed);
    const QString docId = id(QStringLiteral("write-") + QString::fromLatin1(QTest::currentDataTag()).toLatin1().toHex().left(24));
    const HttpReply r = insertAs(world().users[who], "lesson_plans", docId, data);
    QCOMPARE(ok(r), allowed);
    QCOMPARE(AccessHarness::exists("lesson_plans/" + docId), allowed);
}

void TestLessonAccess::reads_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<QString>("doc");
    QTest::addColumn<Outcome>("expected");
    const auto A = Outcome::Allowed, H = Outcome::Hidden;
    QTest::newRow("student of the section, published") << "studentS1" << id("published-s1") << A;
    QTest::newRow("student of the section, pending") << "studentS1" << id("pending-s1") << H;
    QTest::newRow("student of the section, whole grade") << "studentS1" << id("whole-grade") << A;
    QTest::newRow("student of the section, daily plan") << "studentS1" << id("daily") << H;
    QTest::newRow("student of another section") << "studentS2" << id("published-s1") << H;
    QTest::newRow("student of another section, whole grade") << "studentS2" << id("whole-grade") << A;
    QTest::newRow("student of another school") << "studentB" << id("published-s1") << H;
    QTest::newRow("owner, pending") << "teacherA" << id("pending-s1") << A;
    QTest::newRow("other teacher") << "teacherA2" << id("published-s1") << H;
    QTest::newRow("manager") << "managerA" << id("pending-s1") << A;
    QTest::newRow("monitor") << "monitorA" << id("published-s1") << A;
    QTest::newRow("manager of another school") << "managerB" << id("published-s1") << H;
}

void TestLessonAccess::reads()
{
    QFETCH(QString, who);
    QFETCH(QString, doc);
    QFETCH(Outcome, expected);
    QCOMPARE(outcomeName(AccessHarness::select(world().users[who], "lesson_plans", doc)), outcomeName(expected));
}

void TestLessonAccess::pausedSchoolHoldsTeachersEntries()
{
    const World &w = world();
    const QString a = user("teacherA").uid;
    const HttpReply direct = insertAs(user("teacherA"), "lesson_plans", id("paused-direct"), entry(a, w.schoolC, "c1", "approved", "p1"));
    QVERIFY2(!ok(direct), direct.body.constData());
    QCOMPARE(bodyOf(direct).value("message").toString(), QStringLiteral("الإرسال المباشر موقوف حالياً؛ أعد الإرسال مع سبب طلب الموافقة."));
    QVERIFY(ok(insertAs(user("teacherA"), "lesson_plans", id("paused-pending"), entry(a, w.schoolC, "c1", "pending", "p2"))));
    // The waiting entry cannot be published by its teacher by writing it again.
    const HttpReply self = upsertAs(user("teacherA"), "lesson_plans", id("paused-pending"), entry(a, w.schoolC, "c1", "approved", "p2"));
    QVERIFY(!ok(self));
    QCOMPARE(AccessHarness::dataOf("lesson_plans/" + id("paused-pending")).value("approvalStatus").toString(), QStringLiteral("pending"));
    // The manager sends for the teacher at once.
    QVERIFY(ok(insertAs(user("managerC"), "lesson_plans", id("paused-proxy"), entry(a, w.schoolC, "c1", "approved", "p3"))));
}

void TestLessonAccess::duplicatePreparationIsRefused()
{
    const World &w = world();
    const QString a = user("teacherA").uid;
    QVERIFY(ok(insertAs(user("teacherA"), "lesson_plans", id("dup-1"), entry(a, w.schoolA, "s2", "approved", "dup"))));
    // The same id again is a retry, not a duplicate.
    const HttpReply retry = upsertAs(user("teacherA"), "lesson_plans", id("dup-1"), entry(a, w.schoolA, "s2", "approved", "dup"));
    QVERIFY2(ok(retry), retry.body.constData());
    const HttpReply second = insertAs(user("teacherA"), "lesson_plans", id("dup-2"), entry(a, w.schoolA, "s2", "approved", "dup"));
    QCOMPARE(bodyOf(second).value("code").toString(), QStringLiteral("23505"));
    QVERIFY(bodyOf(second).value("details").toString().contains("OSTREL_DUPLICATE_PREPARATION"));
    QVERIFY(!AccessHarness::exists("lesson_plans/" + id("dup-2")));
}

void TestLessonAccess::completionMark()
{
    auto mark = [](const char *who, const QString &doc, bool done) {
        return rpcAs(user(who), "sefta_preparation_completion_v1", {{"p_document_id", doc}, {"p_completed", done}});
    };
    QVERIFY(!ok(mark("teacherA", id("pending-s1"), true)));
    QCOMPARE(bodyOf(mark("teacherA", id("pending-s1"), true)).value("message").toString(),
             QStringLiteral("لا يمكن تحديده كمنجز قبل الموافقة على نفس الطلب."));
    QVERIFY(ok(mark("teacherA", id("pending-s1"), false)));
    QVERIFY(!ok(mark("teacherA2", id("published-s1"), true)));
    QVERIFY(!ok(mark("studentS1", id("published-s1"), true)));
    QVERIFY(ok(mark("teacherA", id("published-s1"), true)));
    QCOMPARE(AccessHarness::dataOf("lesson_plans/" + id("published-s1")).value("isCompleted"), QJsonValue(true));
    QVERIFY(ok(mark("managerA", id("published-s1"), false)));
    QCOMPARE(AccessHarness::dataOf("lesson_plans/" + id("published-s1")).value("isCompleted"), QJsonValue(false));
}

void TestLessonAccess::approvalFlow()
{
    const World &w = world();
    const QString a = user("teacherA").uid;
    const QString plan = id("flow");
    QVERIFY(ok(insertAs(user("teacherA"), "lesson_plans", plan, entry(a, w.schoolC, "c1", "pending", "flow"))));
    QVERIFY(!ok(rpcAs(user("teacherA2"), "sefta_teacher_submission_create_content_request_v5",
                      requestParams(plan, w.schoolC, user("teacherA2").uid, "c1"))));
    const HttpReply filed = rpcAs(user("teacherA"), "sefta_teacher_submission_create_content_request_v5", requestParams(plan, w.schoolC, a, "c1"));
    QVERIFY2(ok(filed), filed.body.constData());
    const QString requestId = bodyOf(filed).value("requestId").toString();
    QVERIFY(bodyOf(filed).value("managerUids").toArray().contains(user("managerC").uid));
    QCOMPARE(outcomeName(AccessHarness::select(user("managerC"), "notifications", requestId)), outcomeName(Outcome::Allowed));
    QCOMPARE(outcomeName(AccessHarness::select(user("monitorC"), "notifications", requestId)), outcomeName(Outcome::Allowed));
    QCOMPARE(outcomeName(AccessHarness::select(user("managerA"), "notifications", requestId)), outcomeName(Outcome::Hidden));
    QCOMPARE(AccessHarness::dataOf("notifications/" + requestId).value("isRead"), QJsonValue(false));
    QVERIFY(!ok(rpcAs(user("managerA"), "sefta_teacher_submission_mark_content_read_v4", {{"p_school_id", w.schoolC}})));
    QVERIFY(ok(rpcAs(user("managerC"), "sefta_teacher_submission_mark_content_read_v4", {{"p_school_id", w.schoolC}})));
    QCOMPARE(AccessHarness::dataOf("notifications/" + requestId).value("isRead"), QJsonValue(true));

    auto review = [&](const char *who, const QString &action, const QString &teacher) {
        return rpcAs(user(who), "sefta_teacher_submission_review_content_v4",
                     {{"p_request_id", requestId}, {"p_action", action}, {"p_expected_school_id", w.schoolC}, {"p_expected_teacher_id", teacher}});
    };
    QVERIFY(!ok(review("teacherA", "approve", a)));
    QVERIFY(!ok(review("managerA", "approve", a)));
    QVERIFY(!ok(review("managerC", "approve", user("teacherA2").uid)));
    const HttpReply approved = review("managerC", "approve", a);
    QVERIFY2(ok(approved), approved.body.constData());
    QCOMPARE(bodyOf(approved).value("planId").toString(), plan);
    QCOMPARE(bodyOf(approved).value("sectionId").toString(), QStringLiteral("c1"));
    const QJsonObject stored = AccessHarness::dataOf("lesson_plans/" + plan);
    QCOMPARE(stored.value("approvalStatus").toString(), QStringLiteral("approved"));
    QCOMPARE(stored.value("isPublished"), QJsonValue(true));
    QCOMPARE(AccessHarness::dataOf("notifications/" + requestId).value("status").toString(), QStringLiteral("approved"));
    QVERIFY(!ok(review("managerC", "reject", a)));   // decided once
    QCOMPARE(outcomeName(AccessHarness::select(user("studentC"), "lesson_plans", plan)), outcomeName(Outcome::Allowed));

    // The students of the section are told under ids made of the plan and the student.
    const HttpReply told = rpcAs(user("monitorC"), "sefta_lesson_plan_notify_v1", {{"p_plan_id", plan}, {"p_approved", true}});
    QVERIFY2(ok(told), told.body.constData());
    QCOMPARE(bodyOf(told).value("recipients").toArray(), QJsonArray{user("studentC").uid});
    const QJsonObject notice = AccessHarness::dataOf("notifications/approved_" + plan + "_" + id("st-c"));
    QCOMPARE(notice.value("planId").toString(), plan);
    QCOMPARE(notice.value("type").toString(), QStringLiteral("lessonPlan"));
    QCOMPARE(outcomeName(AccessHarness::select(user("studentC"), "notifications", "approved_" + plan + "_" + id("st-c"))), outcomeName(Outcome::Allowed));
    QVERIFY(!ok(rpcAs(user("teacherA"), "sefta_lesson_plan_notify_v1", {{"p_plan_id", plan}, {"p_approved", true}})));
}

void TestLessonAccess::noticesOfPublishedEntry()
{
    const QString plan = id("published-s1");
    QVERIFY(!ok(rpcAs(user("teacherA2"), "sefta_lesson_plan_notify_v1", {{"p_plan_id", plan}, {"p_approved", false}})));
    QVERIFY(!ok(rpcAs(user("teacherA"), "sefta_lesson_plan_notify_v1", {{"p_plan_id", id("pending-s1")}, {"p_approved", false}})));
    const HttpReply told = rpcAs(user("teacherA"), "sefta_lesson_plan_notify_v1", {{"p_plan_id", plan}, {"p_approved", false}});
    QVERIFY2(ok(told), told.body.constData());
    // The student without an account gets a notice but is not pushed to.
    QCOMPARE(bodyOf(told).value("recipients").toArray(), QJsonArray{user("studentS1").uid});
    QCOMPARE(bodyOf(told).value("data").toObject().value("eventId").toString(), "sefta_planNotice_" + plan);
    QVERIFY(AccessHarness::exists("notifications/sefta_planNotice_" + plan + "_" + world().studentS1));
    QVERIFY(AccessHarness::exists("notifications/sefta_planNotice_" + plan + "_" + world().studentS1b));
    QVERIFY(!AccessHarness::exists("notifications/sefta_planNotice_" + plan + "_" + world().studentS2));
}

void TestLessonAccess::documentation()
{
    const World &w = world();
    const QString a = user("teacherA").uid;
    QJsonObject media{{"ownerId", a}, {"teacherId", a}, {"teacherName", QStringLiteral("أحمد")}, {"schoolId", w.schoolA}, {"schoolName", "A"},
                      {"gradeName", kGrade}, {"subject", kSubject}, {"description", ""}, {"sectionId", "s1"}, {"sectionName", "s1"},
                      {"attachments", QJsonArray{QJsonObject{{"kind", "image"}, {"url", "https://media.example/x.jpg"}, {"key", "x"}, {"name", "x.jpg"}}}},
                      {"attachmentsShared", true}, {"imageUrl", "https://media.example/x.jpg"}, {"imageKey", "x"},
                      {"createdAt", "2026-03-01T10:00:00Z"}, {"updatedAt", "2026-03-01T10:00:00Z"}};
    QVERIFY(ok(insertAs(user("teacherA"), "lesson_media", id("media-1"), media)));
    QJsonObject script = media;
    script.insert("imageUrl", "javascript:alert(1)");
    QVERIFY(!ok(insertAs(user("teacherA"), "lesson_media", id("media-bad"), script)));
    QVERIFY(!ok(insertAs(user("teacherA2"), "lesson_media", id("media-foreign"), media)));
    QCOMPARE(outcomeName(AccessHarness::select(user("studentS1"), "lesson_media", id("media-1"))), outcomeName(Outcome::Allowed));
    QCOMPARE(outcomeName(AccessHarness::select(user("studentS2"), "lesson_media", id("media-1"))), outcomeName(Outcome::Hidden));
    QVERIFY(!ok(rpcAs(user("teacherA2"), "sefta_lesson_media_notify_v1", {{"p_media_id", id("media-1")}})));
    const HttpReply told = rpcAs(user("teacherA"), "sefta_lesson_media_notify_v1", {{"p_media_id", id("media-1")}});
    QVERIFY2(ok(told), told.body.constData());
    QCOMPARE(bodyOf(told).value("recipients").toArray(), QJsonArray{user("studentS1").uid});
    QCOMPARE(bodyOf(told).value("message").toString(), QStringLiteral("تم رفع توثيق جديد لدرس ") + kSubject + QStringLiteral("."));
    QCOMPARE(outcomeName(AccessHarness::remove(user("teacherA2"), "lesson_media", id("media-1"))), outcomeName(Outcome::Hidden));
    QCOMPARE(outcomeName(AccessHarness::remove(user("teacherA"), "lesson_media", id("media-1"))), outcomeName(Outcome::Allowed));
}

// What a signed-in writer may store is limited in length, for teachers and managers alike, with an Arabic refusal:
// a note of 4000 characters, an approval reason and a documentation's description of 1000.
void TestLessonAccess::lengthLimits_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<QString>("collection");
    QTest::addColumn<QJsonObject>("data");
    QTest::addColumn<QString>("refusal");  // empty: stored
    const World &w = world();
    const QString a = user("teacherA").uid;
    // Each row's text is its own, so that no row is taken for a copy of another one sent a moment ago.
    auto text = [](const char *tag, int size) {
        const QString head = QString::fromLatin1(tag) + QLatin1Char(' ');
        return head + QString(size - head.size(), QChar(0x0628));
    };
    auto note = [&](const char *tag, int size, const QString &type = QStringLiteral("preparation"), const QString &status = QStringLiteral("approved")) {
        QJsonObject e = entry(a, w.schoolA, "s1", status, text(tag, size));
        e.insert("entryType", type);
        return e;
    };
    const QString noteRefusal = QStringLiteral("تفاصيل التحضير أو الكوز طويلة جداً؛ الحد الأقصى 4000 حرف");
    const QString reasonRefusal = QStringLiteral("سبب طلب الموافقة طويل جداً؛ الحد الأقصى 1000 حرف");
    const QString descriptionRefusal = QStringLiteral("وصف التوثيق طويل جداً؛ الحد الأقصى 1000 حرف");
    QTest::newRow("note at the limit") << "teacherA" << "lesson_plans" << note("n1", 4000) << QString();
    QTest::newRow("note one over") << "teacherA" << "lesson_plans" << note("n2", 4001) << noteRefusal;
    QTest::newRow("quiz note over") << "teacherA" << "lesson_plans" << note("n3", 6000, QStringLiteral("quiz")) << noteRefusal;
    // Past every document's own bound for a free text, that bound answers first.
    QTest::newRow("quiz note far over") << "teacherA" << "lesson_plans" << note("n4", 20000, QStringLiteral("quiz"))
                                        << QStringLiteral("النص طويل جداً: 10000 حرف على الأكثر");
    QTest::newRow("manager's note over") << "managerA" << "lesson_plans" << note("n4", 4001) << noteRefusal;
    QJsonObject reason = note("n5", 20, QStringLiteral("preparation"), QStringLiteral("pending"));
    reason.insert("approvalReason", text("r1", 1001));
    QTest::newRow("reason over") << "teacherA" << "lesson_plans" << reason << reasonRefusal;
    QJsonObject media{{"ownerId", a}, {"teacherId", a}, {"teacherName", QStringLiteral("أحمد")}, {"schoolId", w.schoolA}, {"schoolName", "A"},
                      {"gradeName", kGrade}, {"subject", kSubject}, {"sectionId", "s1"}, {"sectionName", "s1"},
                      {"attachments", QJsonArray{QJsonObject{{"kind", "image"}, {"url", "https://media.example/y.jpg"}, {"key", "y"}, {"name", "y.jpg"}}}},
                      {"imageUrl", "https://media.example/y.jpg"}, {"imageKey", "y"},
                      {"createdAt", "2026-03-01T10:00:00Z"}, {"updatedAt", "2026-03-01T10:00:00Z"}};
    media.insert("description", text("d1", 1000));
    QTest::newRow("description at the limit") << "teacherA" << "lesson_media" << media << QString();
    media.insert("description", text("d2", 1001));
    QTest::newRow("description one over") << "teacherA" << "lesson_media" << media << descriptionRefusal;
}

void TestLessonAccess::lengthLimits()
{
    QFETCH(QString, who);
    QFETCH(QString, collection);
    QFETCH(QJsonObject, data);
    QFETCH(QString, refusal);
    // One document per row, named from the whole tag (rows whose tags begin alike must not share a document).
    const QString docId = id(QStringLiteral("len-")
                             + QString::fromLatin1(QCryptographicHash::hash(QTest::currentDataTag(), QCryptographicHash::Sha1).toHex().left(24)));
    const HttpReply r = insertAs(world().users[who], collection, docId, data);
    QCOMPARE(ok(r), refusal.isEmpty());
    QCOMPARE(AccessHarness::exists(collection + "/" + docId), refusal.isEmpty());
    if (!refusal.isEmpty())
        QCOMPARE(bodyOf(r).value("message").toString(), refusal);
}

QTEST_GUILESS_MAIN(TestLessonAccess)
#include "test_lesson_access.moc"
