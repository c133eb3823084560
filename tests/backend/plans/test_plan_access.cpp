// The server rules of the teaching plans as real users against the local backend: a committee of the school, a
// committee of another school, a switched-off committee, teachers of the school and of another school, a manager,
// a monitor, a student and a signed-out caller. Requests are sent, changed and deleted only by their committee and
// only to the teachers of its school; a teacher sends plans only for requests addressed to it and only for its own
// assignments; a sent monthly plan stays locked until the committee approves one edit request, which the resend
// consumes; plans are read by their teacher and by the committees, managers and monitors of their school only.

#include "access_harness.h"
#include "plan_rpc.h"
#include "writes_twice.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace sefta::test;

namespace {

// Follows one monthly plan request through its whole life against the server: sent, answered with
// a plan, locked, reopened through an edit request, settled, changed and deleted. The shared World
// carries the ids from one test to the next: initTestCase stores requestId,
// monthlyPlanLockAndEditRequests stores planId, and later tests read both. The slots therefore
// depend on their order and the deletion comes last. Procedures are called through small helpers
// that fill in default arguments, and results are checked in the reply and in the stored
// documents. The edit review tests seed requests of their own, so they can race reviewers without
// disturbing the main plan.
struct World : RuleWorld
{
    QString schoolA, schoolB;
    QJsonObject assignmentA;   // teacherA's own assignment
    QString requestId;         // the request of committeeA to teacherA and teacherA2
    QString planId;            // teacherA's plan for it
};

// One World for the whole run, built at the first call. The _data functions and the free helpers
// reach it too, which they could not do with members of the test class.
World &world()
{
    static World w;
    return w;
}

const HarnessUser &user(const char *name)
{
    return world().users[QString::fromLatin1(name)];
}

// The default times are midnight at UTC+3: 21:00 UTC on 31 March is the start of 1 April there,
// which matches the labels 01/04/2026 and 30/04/2026. The note has blanks around it so that a test
// can check that they are trimmed.
HttpReply sendRequest(const HarnessUser &who, const QString &school, const QJsonArray &teachers,
                      const QString &start = "2026-03-31T21:00:00.000Z", const QString &end = "2026-04-29T21:00:00.000Z")
{
    return rpcAs(who, "sefta_plan_monthly_request_send_v1",
                 {{"p_school_id", school}, {"p_school_name", QStringLiteral("مدرسة النور")}, {"p_start", start}, {"p_end", end},
                  {"p_start_label", "01/04/2026"}, {"p_end_label", "30/04/2026"}, {"p_note", QStringLiteral("  ملاحظة  ")},
                  {"p_teachers", teachers}});
}

// The defaults form a valid submission, pages 1 to 20, so a test that expects a refusal changes
// just the argument it is about.
HttpReply submitMonthly(const HarnessUser &who, const QString &requestId, const QJsonObject &assignment, int from = 1, int to = 20)
{
    return rpcAs(who, "sefta_plan_monthly_submit_v1",
                 {{"p_request_id", requestId}, {"p_assignment", assignment}, {"p_from_page", from}, {"p_to_page", to},
                  {"p_details", QStringLiteral("الوحدة الأولى")}});
}

// Returns an array of one entry, ready to send. To address several teachers, take first() of
// another entry and append it, as initTestCase does.
QJsonArray teacherEntry(const char *name)
{
    return QJsonArray{QJsonObject{{"id", user(name).uid}, {"name", QString::fromLatin1(name)}}};
}

} // namespace

// Qt Test runs the slots in the order they are declared here. Moving one can break another:
// planReads needs the plan stored by monthlyPlanLockAndEditRequests.
class TestPlanAccess : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void schoolTeachers();
    void requestSending_data();
    void requestSending();
    void requestReads_data();
    void requestReads();
    void monthlyPlanLockAndEditRequests();
    void editReviewRoles_data();
    void editReviewRoles();
    void editReviewOnceWhateverTheTiming_data();
    void editReviewOnceWhateverTheTiming();
    void planReads_data();
    void planReads();
    void directWritesAreClosed_data();
    void directWritesAreClosed();
    void resolveAndUpdate();
    void annualPlans();
    // Has to stay last, because it removes the request and the plan that the tests above read.
    void deleteRequest();
};

void TestPlanAccess::initTestCase()
{
    World &w = world();
    w.start();
    w.schoolA = "plan-school-A-" + w.suffix;
    w.schoolB = "plan-school-B-" + w.suffix;
    const QJsonArray a{w.schoolA}, b{w.schoolB};
    w.assignmentA = {{"schoolId", w.schoolA}, {"schoolName", QStringLiteral("مدرسة النور")}, {"subject", QStringLiteral("الرياضيات")},
                     {"gradeName", QStringLiteral("الأول المتوسط")}, {"sectionId", "sec-1"}, {"sectionName", QStringLiteral("أ")}};
    auto make = [&](const char *name, const QJsonObject &profile) { w.make(QString::fromLatin1(name), profile); };
    makeCommitteeCast(w, w.schoolA, w.schoolB, QStringLiteral("لجنة أ"));
    // teacherA has no schoolIds and belongs to the school through its assignment alone, while
    // teacherA2 is the reverse. Between them they cover both ways a teacher is linked to a school.
    make("teacherA", {{"role", "teacher"}, {"fullName", QStringLiteral("مدرس أ")}, {"assignments", QJsonArray{w.assignmentA}}});
    make("teacherA2", {{"role", "teacher"}, {"schoolIds", a}, {"fullName", QStringLiteral("مدرس ثان")}});
    make("managerB", {{"role", "manager"}, {"schoolIds", b}});

    // The request that the later cases follow.
    QJsonArray both = teacherEntry("teacherA");
    both.append(teacherEntry("teacherA2").first());
    // An entry without an id must not make the whole send fail.
    both.append(QJsonObject{{"name", QStringLiteral("بلا معرف")}});
    const HttpReply r = sendRequest(user("committeeA"), w.schoolA, both);
    QVERIFY2(ok(r), r.body.constData());
    w.requestId = answerOf(r).value("requestId").toString();
    // Every later step uses this id, so a wrong or empty one is caught here and not in a test
    // further on.
    QVERIFY(w.requestId.startsWith("monthly_request_"));
}

void TestPlanAccess::schoolTeachers()
{
    const World &w = world();
    const HttpReply r = rpcAs(user("committeeA"), "sefta_plan_school_teachers_v1", {{"p_school_id", w.schoolA}});
    QVERIFY2(ok(r), r.body.constData());
    QStringList uids;
    for (const QJsonValue &t : QJsonDocument::fromJson(r.body).array())
        uids << t.toObject().value("uid").toString();
    // A teacher linked only through one assignment is found; a teacher of another school is not.
    QVERIFY(uids.contains(user("teacherA").uid));
    QVERIFY(uids.contains(user("teacherA2").uid));
    QVERIFY(!uids.contains(user("teacherB").uid));
    // Belonging to the school is not enough: teacherA and managerA are of school A and are refused
    // like the committee of school B.
    for (const char *who : {"committeeB", "teacherA", "managerA", "studentA", "offCommitteeA", "anonymous"})
        QVERIFY2(!ok(rpcAs(user(who), "sefta_plan_school_teachers_v1", {{"p_school_id", w.schoolA}})), who);
}

void TestPlanAccess::requestSending_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<QString>("school");
    QTest::addColumn<QString>("teacher");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("message");
    const World &w = world();
    const QString april30 = "2026-04-29T21:00:00.000Z";
    // The end equals the start, which is accepted as a period of one day.
    QTest::newRow("one day is a period") << "committeeA" << w.schoolA << "teacherA" << "2026-03-31T21:00:00.000Z" << "";
    // One day before the start, the nearest value that must be refused.
    QTest::newRow("end before start") << "committeeA" << w.schoolA << "teacherA" << "2026-03-30T21:00:00.000Z"
                                      << QStringLiteral("تاريخ النهاية يجب أن يكون بعد البداية");
    QTest::newRow("teacher of another school") << "committeeA" << w.schoolA << "teacherB" << april30
                                               << QStringLiteral("لا يمكن إرسال الطلب إلى مدرس خارج هذه المدرسة");
    // Here the teacher and the school fit together; it is the committee that does not belong to
    // the school.
    QTest::newRow("school outside the scope") << "committeeB" << w.schoolA << "teacherA" << april30
                                              << QStringLiteral("هذه المدرسة خارج نطاق اللجنة");
    // "*" asks for a refusal without fixing its text; an empty message means that the request must
    // succeed.
    QTest::newRow("switched-off committee") << "offCommitteeA" << w.schoolA << "teacherA" << april30 << "*";
    QTest::newRow("teacher") << "teacherA" << w.schoolA << "teacherA2" << april30 << QStringLiteral("هذا الإجراء من صلاحية اللجنة الامتحانية فقط");
    QTest::newRow("manager") << "managerA" << w.schoolA << "teacherA" << april30 << QStringLiteral("هذا الإجراء من صلاحية اللجنة الامتحانية فقط");
    QTest::newRow("student") << "studentA" << w.schoolA << "teacherA" << april30 << "*";
    QTest::newRow("signed out") << "anonymous" << w.schoolA << "teacherA" << april30 << "*";
}

void TestPlanAccess::requestSending()
{
    QFETCH(QString, who);
    QFETCH(QString, school);
    QFETCH(QString, teacher);
    QFETCH(QString, end);
    QFETCH(QString, message);
    // The start is the same for all rows, so the end column alone decides whether the period is
    // valid.
    const HttpReply r = sendRequest(world().users.value(who), school, teacherEntry(teacher.toLatin1().constData()),
                                    "2026-03-31T21:00:00.000Z", end);
    if (message.isEmpty()) {
        QVERIFY2(ok(r), r.body.constData());
        const QString id = answerOf(r).value("requestId").toString();
        const QJsonObject stored = AccessHarness::dataOf("exam_monthly_plan_requests/" + id);
        // The owner of the request is the signed-in caller; the arguments carry no committee id.
        QCOMPARE(stored.value("committeeUid").toString(), world().users.value(who).uid);
        // Sent with two blanks on either side and stored without them.
        QCOMPARE(stored.value("note").toString(), QStringLiteral("ملاحظة"));
        QCOMPARE(stored.value("schoolIds").toArray(), (QJsonArray{school}));
        return;
    }
    QVERIFY2(!ok(r), r.body.constData());
    if (message != "*")
        QCOMPARE(messageOf(r), message);
}

void TestPlanAccess::requestReads_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<Outcome>("requestOutcome");
    QTest::addColumn<Outcome>("messageOutcome");
    const auto A = Outcome::Allowed;
    QTest::newRow("own committee") << "committeeA" << A << A;
    QTest::newRow("addressed teacher") << "teacherA" << A << A;
    addRequestOutsiderRows(2);
}

void TestPlanAccess::requestReads()
{
    QFETCH(QString, who);
    QFETCH(Outcome, requestOutcome);
    QFETCH(Outcome, messageOutcome);
    const World &w = world();
    const HarnessUser u = w.users.value(who);
    // The outcomes are compared by name so that a failed check prints words instead of numbers.
    QCOMPARE(outcomeName(AccessHarness::select(u, "exam_monthly_plan_requests", w.requestId)), outcomeName(requestOutcome));
    // teacherA's message of the request (one message per addressed teacher; the unnamed entry gets none).
    QString messageId;
    // The lookup is made as teacherA whatever the row's caller is, because a caller that may not
    // see the message could not find its id either.
    const HttpReply mine = request("GET", Backend::shared().endpoint + "/rest/v1/sefta_documents?collection_path=eq.exam_committee_messages"
                                              "&data->>recipientUid=eq." + user("teacherA").uid + "&select=document_id",
                                   user("teacherA").caller().headers({}));
    QVERIFY2(ok(mine), mine.body.constData());
    const QJsonArray rows = QJsonDocument::fromJson(mine.body).array();
    // Stops here if teacherA has no message, since first() on an empty array is not allowed.
    QVERIFY(!rows.isEmpty());
    // Whichever message comes first will do: requestSending has sent teacherA another one, and
    // that too comes from committeeA.
    messageId = rows.first().toObject().value("document_id").toString();
    QCOMPARE(outcomeName(AccessHarness::select(u, "exam_committee_messages", messageId)), outcomeName(messageOutcome));
}

// Takes teacherA's plan through two rounds of edit requests. The first is rejected and leaves the
// plan locked, the second is approved and allows one resend. The test leaves planId set and toPage
// at 30, and later tests rely on both.
void TestPlanAccess::monthlyPlanLockAndEditRequests()
{
    World &w = world();
    const QString lock = QStringLiteral("الخطة مرسلة ومقفلة. أرسل طلب تعديل مع السبب وانتظر موافقة اللجنة.");

    // Refusals before anything is stored.
    QCOMPARE(messageOf(submitMonthly(user("teacherB"), w.requestId, w.assignmentA)), QStringLiteral("هذا الطلب غير موجه إلى حسابك"));
    // Same school and section but another subject, so the assignment is no longer one that
    // teacherA holds.
    QJsonObject foreign = w.assignmentA;
    foreign.insert("subject", QStringLiteral("الفيزياء"));
    QCOMPARE(messageOf(submitMonthly(user("teacherA"), w.requestId, foreign)), QStringLiteral("تعذر تحديد المادة المرتبطة بالخطة"));
    // Pages start at 1, so 0 is refused even though the range itself is in order.
    QCOMPARE(messageOf(submitMonthly(user("teacherA"), w.requestId, w.assignmentA, 0, 5)), QStringLiteral("اكتب الصفحات بشكل صحيح"));
    QCOMPARE(messageOf(submitMonthly(user("teacherA"), w.requestId, w.assignmentA, 9, 5)),
             QStringLiteral("صفحة النهاية لا يمكن أن تكون قبل صفحة البداية"));
    QCOMPARE(messageOf(submitMonthly(user("teacherA"), "no-such-request", w.assignmentA)), QStringLiteral("طلب الخطة غير موجود"));
    // The committee that sent the request cannot answer it on the teacher's behalf.
    QVERIFY(!ok(submitMonthly(user("committeeA"), w.requestId, w.assignmentA)));

    // First submission: stored, with the stored assignment's fields (not the ones sent) and the request's period.
    QJsonObject sent = w.assignmentA;
    // A false school name beside otherwise true fields: the submission is accepted, but the name
    // must not reach the stored plan.
    sent.insert("schoolName", "forged name");
    // From 3 to 3 is a plan of a single page and is valid, unlike 9 to 5 above.
    HttpReply r = submitMonthly(user("teacherA"), w.requestId, sent, 3, 3);
    QVERIFY2(ok(r), r.body.constData());
    QVERIFY(answerOf(r).value("isNew").toBool());
    // Exactly one committee is expected. A second one made for school A before this point would
    // change the answer, which is why makeSecondCommittee is called later.
    QCOMPARE(answerOf(r).value("committeeUids").toArray(), (QJsonArray{user("committeeA").uid}));
    w.planId = answerOf(r).value("planId").toString();
    QJsonObject plan = AccessHarness::dataOf("teacher_monthly_plans/" + w.planId);
    QCOMPARE(plan.value("schoolName").toString(), QStringLiteral("مدرسة النور"));
    QCOMPARE(plan.value("teacherId").toString(), user("teacherA").uid);
    QCOMPARE(plan.value("periodStart").toString(), QStringLiteral("2026-03-31T21:00:00.000Z"));
    QCOMPARE(plan.value("targetPage").toInt(), 3);
    // Kept to show after the resend that the same document was updated and its creation time left
    // alone.
    const QString createdAt = plan.value("createdAt").toString();

    // Second submission without approval: locked.
    QCOMPARE(messageOf(submitMonthly(user("teacherA"), w.requestId, w.assignmentA, 1, 30)), lock);
    // The refused submission asked for page 30; the stored 3 shows that nothing of it was written.
    QCOMPARE(AccessHarness::dataOf("teacher_monthly_plans/" + w.planId).value("toPage").toInt(), 3);

    // Edit requests: a reason of two letters is refused, three pass; a second one waits for the first.
    auto editRequest = [&](const char *who, const QString &reason) {
        return rpcAs(user(who), "sefta_plan_edit_request_v1", {{"p_plan_id", w.planId}, {"p_reason", reason}});
    };
    // The reason is trimmed before it is measured: six characters with the blanks, two without,
    // and three are needed.
    QCOMPARE(messageOf(editRequest("teacherA", QStringLiteral("  اب "))), QStringLiteral("اكتب سبب التعديل بشكل واضح"));
    // teacherA2 was addressed by the same request, yet the plan is not its own, so it is told that
    // the plan cannot be determined.
    QCOMPARE(messageOf(editRequest("teacherA2", QStringLiteral("سبب كاف"))), QStringLiteral("تعذر تحديد الخطة"));
    r = editRequest("teacherA", QStringLiteral("سبب"));
    QVERIFY2(ok(r), r.body.constData());
    const QString firstEdit = answerOf(r).value("editRequestId").toString();
    QCOMPARE(answerOf(r).value("committeeUid").toString(), user("committeeA").uid);
    // The first edit request is still pending, so a second one is refused however good its reason.
    QCOMPARE(messageOf(editRequest("teacherA", QStringLiteral("سبب آخر"))), QStringLiteral("يوجد طلب تعديل قيد المراجعة لهذه المادة"));

    // Only the committee the request is addressed to reviews it.
    auto review = [&](const char *who, const QString &id, bool approved) {
        return rpcAs(user(who), "sefta_plan_edit_review_v1", {{"p_edit_request_id", id}, {"p_approved", approved}, {"p_note", QStringLiteral(" لا ")}});
    };
    QVERIFY(!ok(review("committeeB", firstEdit, true)));
    QVERIFY(!ok(review("teacherA", firstEdit, true)));
    QVERIFY(!ok(review("managerA", firstEdit, true)));
    QCOMPARE(messageOf(review("committeeA", "missing", true)), QStringLiteral("طلب التعديل غير موجود"));
    // Rejected first, because the rejection must leave the plan locked and the way open for
    // another request.
    r = review("committeeA", firstEdit, false);
    QVERIFY2(ok(r), r.body.constData());
    QCOMPARE(answerOf(r).value("teacherId").toString(), user("teacherA").uid);
    // The note was sent with blanks around it and is stored trimmed.
    QCOMPARE(AccessHarness::dataOf("exam_monthly_plan_edit_requests/" + firstEdit).value("reviewNote").toString(), QStringLiteral("لا"));
    QCOMPARE(messageOf(submitMonthly(user("teacherA"), w.requestId, w.assignmentA, 1, 30)), lock);

    // After a rejection a new request is accepted; its approval allows one resend.
    r = editRequest("teacherA", QStringLiteral("أخطأت في الصفحات"));
    QVERIFY2(ok(r), r.body.constData());
    const QString secondEdit = answerOf(r).value("editRequestId").toString();
    QVERIFY(ok(review("committeeA", secondEdit, true)));
    // An approval that is still unused blocks further edit requests; the teacher is told to use
    // it.
    QCOMPARE(messageOf(editRequest("teacherA", QStringLiteral("مرة أخرى"))),
             QStringLiteral("تمت الموافقة على التعديل بالفعل. افتح المادة وعدلها."));
    // Settles the plan as skipped just before the resend, so that the checks below have a
    // settlement to see cleared.
    QVERIFY(ok(rpcAs(user("committeeA"), "sefta_plan_resolve_v1",
                     {{"p_plan_id", w.planId}, {"p_resolution_type", "skipped"}, {"p_reason", "x"}, {"p_compensation_lessons", QJsonArray{}}})));
    r = submitMonthly(user("teacherA"), w.requestId, w.assignmentA, 1, 30);
    QVERIFY2(ok(r), r.body.constData());
    // Not new and with the same id: the resend overwrites the plan instead of adding one beside
    // it.
    QVERIFY(!answerOf(r).value("isNew").toBool());
    QCOMPARE(answerOf(r).value("planId").toString(), w.planId);
    plan = AccessHarness::dataOf("teacher_monthly_plans/" + w.planId);
    QCOMPARE(plan.value("toPage").toInt(), 30);
    QCOMPARE(plan.value("createdAt").toString(), createdAt);
    // An absent key also reads as an empty string here, so this check accepts a key that was
    // removed or one that was emptied.
    QCOMPARE(plan.value("resolutionType").toString(), QString());  // a resend clears the settlement
    QVERIFY(!plan.contains("resolvedAt"));
    // The resend marks the approval as used, which is what keeps it from opening the plan a second
    // time.
    QCOMPARE(AccessHarness::dataOf("exam_monthly_plan_edit_requests/" + secondEdit).value("status").toString(), QStringLiteral("used"));
    // A used approval is not reviewed again, and the plan is locked again.
    QVERIFY(!ok(review("committeeA", secondEdit, true)));
    // Asks for page 31 so that a write would be visible: the stored value has to stay 30 for
    // directWritesAreClosed.
    QCOMPARE(messageOf(submitMonthly(user("teacherA"), w.requestId, w.assignmentA, 1, 31)), lock);
}

namespace {

// A pending edit request of teacherA seeded as stored, addressed to committeeA (or, with an empty committee, to the
// committees of school A); answers its document id.
QString seedEditRequest(const QString &name, bool addressed = true)
{
    const World &w = world();
    const QString id = w.id(name);
    // The planId is made from the name and no plan is seeded for it here, so the review is tested
    // on the edit request alone. The requestId is the real one, which ties these documents to the
    // request that deleteRequest removes.
    AccessHarness::seed("exam_monthly_plan_edit_requests", id,
                        {{"planId", w.id("plan-" + name)}, {"requestId", w.requestId}, {"schoolId", w.schoolA},
                         {"committeeUid", addressed ? user("committeeA").uid : QString()}, {"teacherId", user("teacherA").uid},
                         {"teacherName", QStringLiteral("مدرس أ")}, {"subjectName", QStringLiteral("الرياضيات")},
                         {"reason", QStringLiteral("أخطأت في الصفحات")}, {"status", "pending"}});
    return id;
}

// A second committee of school A, made only for the review cases (a school's committees are named in the
// answers of the plan procedures the cases before them check).
void makeSecondCommittee()
{
    // Called at the start of every review case; the check makes the account once and lets the
    // later calls reuse it.
    World &w = world();
    if (!w.users.contains(QStringLiteral("committeeA2")))
        w.make(QStringLiteral("committeeA2"), {{"role", "examCommittee"}, {"schoolIds", QJsonArray{w.schoolA}},
                                               {"fullName", QStringLiteral("لجنة أ الثانية")}});
}

// Builds the call without sending it. runAtOnce sends it, alone or together with others.
TwiceCall editReviewCall(const char *who, const QString &id, bool approved, const QString &note = QStringLiteral("ملاحظة"))
{
    return procedureCall(user(who), "sefta_plan_edit_review_v1", {{"p_edit_request_id", id}, {"p_approved", approved}, {"p_note", note}});
}

// The gate of the request's row lock, which every review takes first.
TwiceGate editRequestRowGate(const QString &id)
{
    // FOR UPDATE takes the row's lock in a transaction, and another transaction that wants the
    // same lock waits until it is released. That allows two reviews to be held at the same point
    // and then let go together.
    return TwiceGate{QStringLiteral("SELECT 1 FROM public.sefta_documents WHERE path = $1 FOR UPDATE"),
                     {("exam_monthly_plan_edit_requests/" + id).toUtf8()}};
}

// Reads the document again on each call, so it gives the state after the review and not a copy
// from before.
QString storedStatus(const QString &id)
{
    return AccessHarness::dataOf("exam_monthly_plan_edit_requests/" + id).value("status").toString();
}

} // namespace

// Who answers an edit request addressed to committeeA: only committeeA; an answer refused leaves it pending.
void TestPlanAccess::editReviewRoles_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("the committee it is addressed to") << "committeeA" << true;
    // Being a committee of the same school does not help here: the request names committeeA, and
    // that name decides.
    QTest::newRow("another committee of the school") << "committeeA2" << false;
    QTest::newRow("switched-off committee of the school") << "offCommitteeA" << false;
    QTest::newRow("committee of another school") << "committeeB" << false;
    QTest::newRow("the teacher who asked") << "teacherA" << false;
    QTest::newRow("manager of the school") << "managerA" << false;
    QTest::newRow("monitor of the school") << "monitorA" << false;
    QTest::newRow("student") << "studentA" << false;
    QTest::newRow("signed out") << "anonymous" << false;
}

void TestPlanAccess::editReviewRoles()
{
    QFETCH(QString, who);
    QFETCH(bool, allowed);
    makeSecondCommittee();
    // Each row seeds its own request, because the allowed review changes the status and would
    // spoil the rows after it.
    const QString id = seedEditRequest(world().tagId("edit-role"));
    const HttpReply r = runAtOnce({editReviewCall(who.toLatin1().constData(), id, true)}).replies.first();
    QCOMPARE(ok(r), allowed);
    // A refused review must leave the request pending, so that the right committee can still
    // answer it.
    QCOMPARE(storedStatus(id), allowed ? QStringLiteral("approved") : QStringLiteral("pending"));
    if (allowed) {
        // written is true when this call stored the decision; the repeated answers in the next
        // test get false.
        QCOMPARE(answerOf(r).value("written").toBool(), true);
        QCOMPARE(answerOf(r).value("teacherId").toString(), user("teacherA").uid);
    }
}

// One answer per request, however the reviews meet: two members of the committee at once (a request addressed to the
// school's committees), one device's retry after a lost answer, a later answer of the other kind. The same answer
// again writes nothing and says so (written false: no second push to the teacher); the other answer is refused with
// what was decided, never written over it.
void TestPlanAccess::editReviewOnceWhateverTheTiming_data()
{
    QTest::addColumn<QString>("flow");
    QTest::newRow("two members at once, the same answer") << "sameAtOnce";
    QTest::newRow("two members at once, opposite answers") << "oppositeAtOnce";
    QTest::newRow("an approval retried twice at once") << "retried";
    QTest::newRow("a rejection, then an approval") << "otherLater";
}

void TestPlanAccess::editReviewOnceWhateverTheTiming()
{
    QFETCH(QString, flow);
    makeSecondCommittee();
    // The two refusal texts tell the later reviewer what was decided, so the tests can check that
    // the text fits the stored status.
    const QString approvedRefusal = QStringLiteral("تمت الموافقة على طلب فتح الخطة من قبل، أعد التحميل");
    const QString rejectedRefusal = QStringLiteral("تم رفض طلب فتح الخطة من قبل، أعد التحميل");
    if (flow == "sameAtOnce") {
        // Seeded with no committee, so committeeA and committeeA2 may both review it and really
        // compete.
        const QString id = seedEditRequest(world().tagId("edit-twice"), false);
        const TwiceRun run = runAtOnce({editReviewCall("committeeA", id, true), editReviewCall("committeeA2", id, true)},
                                       editRequestRowGate(id));
        // Without this the two calls might simply have run one after the other, and the checks
        // below would prove nothing about a race.
        QVERIFY2(run.queued, "a review went past the request's lock");
        // Both succeed because they agree; the one that comes second finds its own answer already
        // stored.
        QCOMPARE(run.succeeded(), 2);
        const bool firstWrote = answerOf(run.replies.at(0)).value("written").toBool();
        // Exactly one of the two wrote. Which one is up to the timing, so the second flag is
        // expected to be the opposite of the first.
        QCOMPARE(answerOf(run.replies.at(1)).value("written").toBool(), !firstWrote);
        const QJsonObject stored = AccessHarness::dataOf("exam_monthly_plan_edit_requests/" + id);
        QCOMPARE(stored.value("status").toString(), QStringLiteral("approved"));
        // The reviewer on record has to be the one whose call wrote, not the one who merely
        // repeated the answer.
        QCOMPARE(stored.value("reviewedBy").toString(), user(firstWrote ? "committeeA" : "committeeA2").uid);
    } else if (flow == "oppositeAtOnce") {
        const QString id = seedEditRequest(world().tagId("edit-twice"), false);
        const TwiceRun run = runAtOnce({editReviewCall("committeeA", id, true), editReviewCall("committeeA2", id, false)},
                                       editRequestRowGate(id));
        QVERIFY2(run.queued, "a review went past the request's lock");
        // Opposite answers cannot both stand, so one of the two has to be refused.
        QCOMPARE(run.succeeded(), 1);
        // The replies are in the order of the calls: index 0 is committeeA's approval and index 1
        // is committeeA2's rejection.
        const bool approvalWon = ok(run.replies.at(0));
        // The loser is told the winner's decision: if the approval won, the refusal says that the
        // request was already approved.
        QCOMPARE(run.refusals(), QStringList{approvalWon ? approvedRefusal : rejectedRefusal});
        // Picks the loser's reply, index 1 when the approval won and 0 otherwise. 40001 is
        // PostgreSQL's serialization_failure, the code for a conflict with a concurrent
        // transaction.
        QCOMPARE(QJsonDocument::fromJson(run.replies.at(approvalWon ? 1 : 0).body).object().value("code").toString(), QStringLiteral("40001"));
        QCOMPARE(storedStatus(id), approvalWon ? QStringLiteral("approved") : QStringLiteral("rejected"));
    } else if (flow == "retried") {
        const QString id = seedEditRequest(world().tagId("edit-twice"));
        const HttpReply first = runAtOnce({editReviewCall("committeeA", id, true)}).replies.first();
        QVERIFY2(ok(first), first.body.constData());
        QCOMPARE(answerOf(first).value("written").toBool(), true);
        // Taken after the first approval, as the state that the retries may not change.
        const QJsonObject stored = AccessHarness::dataOf("exam_monthly_plan_edit_requests/" + id);
        // No gate is needed here: the decision is already stored, so neither retry has anything to
        // write in whatever order they run.
        const TwiceRun run = runAtOnce({editReviewCall("committeeA", id, true), editReviewCall("committeeA", id, true)});
        QCOMPARE(run.succeeded(), 2);
        for (const HttpReply &r : run.replies) {
            // The default is true, so a reply without the written key fails; the server has to say
            // false outright.
            QCOMPARE(answerOf(r).value("written").toBool(true), false);
            // A retry still gets the full answer, so a device that lost the first reply learns
            // which teacher the decision concerns.
            QCOMPARE(answerOf(r).value("teacherId").toString(), user("teacherA").uid);
        }
        // Compares the whole document, so a changed time or reviewer would be noticed and not just
        // a changed status.
        QCOMPARE(AccessHarness::dataOf("exam_monthly_plan_edit_requests/" + id), stored);
    } else {
        const QString id = seedEditRequest(world().tagId("edit-twice"));
        // Rejects with a note of its own, unlike the default note that the later approval carries,
        // so an overwritten note can be told apart.
        QVERIFY(ok(runAtOnce({editReviewCall("committeeA", id, false, QStringLiteral("لا"))}).replies.first()));
        const QJsonObject stored = AccessHarness::dataOf("exam_monthly_plan_edit_requests/" + id);
        const HttpReply later = runAtOnce({editReviewCall("committeeA", id, true)}).replies.first();
        QVERIFY(!ok(later));
        QCOMPARE(messageOf(later), rejectedRefusal);
        QCOMPARE(AccessHarness::dataOf("exam_monthly_plan_edit_requests/" + id), stored);
        // Still the rejection's note, so nothing of the refused approval was stored.
        QCOMPARE(stored.value("reviewNote").toString(), QStringLiteral("لا"));
    }
}

void TestPlanAccess::planReads_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<Outcome>("expected");
    // Hidden means that the read finds no row, Refused that the caller is turned away altogether,
    // as happens to the one who is not signed in.
    const auto A = Outcome::Allowed, H = Outcome::Hidden, R = Outcome::Refused;
    QTest::newRow("own teacher") << "teacherA" << A;
    QTest::newRow("committee of the school") << "committeeA" << A;
    QTest::newRow("manager of the school") << "managerA" << A;
    QTest::newRow("monitor of the school") << "monitorA" << A;
    // teacherA2 received the same request, but a plan is shown to the teacher who wrote it and not
    // to colleagues.
    QTest::newRow("other teacher of the school") << "teacherA2" << H;
    QTest::newRow("committee of another school") << "committeeB" << H;
    QTest::newRow("manager of another school") << "managerB" << H;
    QTest::newRow("switched-off committee") << "offCommitteeA" << H;
    QTest::newRow("student") << "studentA" << H;
    QTest::newRow("signed out") << "anonymous" << R;
}

void TestPlanAccess::planReads()
{
    QFETCH(QString, who);
    QFETCH(Outcome, expected);
    const World &w = world();
    // An empty id would make a hidden result meaningless, so the test stops here if the plan was
    // never stored.
    QVERIFY(!w.planId.isEmpty());
    QCOMPARE(outcomeName(AccessHarness::select(w.users.value(who), "teacher_monthly_plans", w.planId)), outcomeName(expected));
}

void TestPlanAccess::directWritesAreClosed_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<QString>("collection");
    // Two callers and five collections give ten rows. The callers are the teacher and the
    // committee that may change these documents through the procedures, so they have the best
    // claim to write directly.
    for (const char *who : {"teacherA", "committeeA"})
        for (const char *collection : {"teacher_monthly_plans", "teacher_annual_plans", "exam_monthly_plan_requests",
                                       "exam_monthly_plan_edit_requests", "exam_committee_messages"})
            QTest::addRow("%s %s", who, collection) << QString::fromLatin1(who) << QString::fromLatin1(collection);
}

void TestPlanAccess::directWritesAreClosed()
{
    QFETCH(QString, who);
    QFETCH(QString, collection);
    const World &w = world();
    const HarnessUser u = w.users.value(who);
    // The caller's own uid is put into all three owner fields, so the refusal cannot be explained
    // by the document belonging to someone else.
    QJsonObject data{{"teacherId", u.uid}, {"committeeUid", u.uid}, {"recipientUid", u.uid}, {"schoolId", w.schoolA},
                     {"requestId", w.requestId}};
    QCOMPARE(outcomeName(AccessHarness::insert(u, collection, "direct-" + uniqueSuffix(), data)), outcomeName(Outcome::Refused));
    // The update and delete attempts need a document that exists, and planId belongs to this
    // collection alone.
    if (collection == "teacher_monthly_plans") {
        QJsonObject stored = AccessHarness::dataOf("teacher_monthly_plans/" + w.planId);
        stored.insert("toPage", 999);
        // The outcome is not looked at, because a blocked update may be reported in more than one
        // way. What counts is the stored page below.
        AccessHarness::update(u, collection, w.planId, stored);
        // 30 is the last page from the resend in monthlyPlanLockAndEditRequests; 999 here would
        // mean that the direct write went through.
        QCOMPARE(AccessHarness::dataOf("teacher_monthly_plans/" + w.planId).value("toPage").toInt(), 30);
        AccessHarness::remove(u, collection, w.planId);
        QVERIFY(AccessHarness::exists("teacher_monthly_plans/" + w.planId));
    }
}

void TestPlanAccess::resolveAndUpdate()
{
    const World &w = world();
    auto resolve = [&](const char *who, const QString &type) {
        return rpcAs(user(who), "sefta_plan_resolve_v1",
                     {{"p_plan_id", w.planId}, {"p_resolution_type", type}, {"p_reason", QStringLiteral(" تأخر ")},
                      {"p_compensation_lessons", QJsonArray{QJsonObject{{"date", "2026-04-10T21:00:00.000Z"}, {"timeText", "08:00"}}}}});
    };
    // The type is matched with its case: "Extended" is refused and "extended" is accepted below.
    QCOMPARE(messageOf(resolve("committeeA", "Extended")), QStringLiteral("نوع معالجة الخطة غير صحيح"));
    QVERIFY(!ok(resolve("committeeB", "extended")));
    QVERIFY(!ok(resolve("teacherA", "extended")));
    // The manager may read the plan, as planReads shows, but not settle it.
    QVERIFY(!ok(resolve("managerA", "extended")));
    HttpReply r = resolve("committeeA", "extended");
    QVERIFY2(ok(r), r.body.constData());
    QJsonObject plan = AccessHarness::dataOf("teacher_monthly_plans/" + w.planId);
    QCOMPARE(plan.value("resolutionType").toString(), QStringLiteral("extended"));
    // The reason is trimmed before it is stored, like the notes.
    QCOMPARE(plan.value("resolutionReason").toString(), QStringLiteral("تأخر"));
    QCOMPARE(plan.value("compensationLessons").toArray().size(), 1);

    // Moves the start one day later than in the original request; the end is left to the caller so
    // that one lambda serves valid and invalid periods.
    auto update = [&](const char *who, const QString &end) {
        return rpcAs(user(who), "sefta_plan_monthly_request_update_v1",
                     {{"p_request_id", w.requestId}, {"p_start", "2026-04-01T21:00:00.000Z"}, {"p_end", end},
                      {"p_start_label", "02/04/2026"}, {"p_end_label", "15/04/2026"}, {"p_note", QStringLiteral("جديد")}});
    };
    QCOMPARE(messageOf(update("committeeB", "2026-04-14T21:00:00.000Z")), QStringLiteral("لا يمكن تعديل طلب تابع للجنة أخرى"));
    // The end of 14 March lies before the new start of 1 April, so a change is held to the same
    // rule about periods as a new request.
    QCOMPARE(messageOf(update("committeeA", "2026-03-14T21:00:00.000Z")), QStringLiteral("تاريخ النهاية يجب أن يكون بعد البداية"));
    QVERIFY(!ok(update("teacherA", "2026-04-14T21:00:00.000Z")));
    r = update("committeeA", "2026-04-14T21:00:00.000Z");
    QVERIFY2(ok(r), r.body.constData());
    // The plan was sent before the change, and its period has to follow the request's new one.
    QCOMPARE(AccessHarness::dataOf("teacher_monthly_plans/" + w.planId).value("periodEnd").toString(), QStringLiteral("2026-04-14T21:00:00.000Z"));
    QCOMPARE(AccessHarness::dataOf("exam_monthly_plan_requests/" + w.requestId).value("note").toString(), QStringLiteral("جديد"));
    const QString text = answerOf(r).value("message").toString();
    // The text is built from the new labels, the school name given when the request was sent, and
    // the new note, one on each line.
    QCOMPARE(text, QStringLiteral("يرجى إرسال الخطة الشهرية للفترة 02/04/2026 - 15/04/2026\nالمدرسة: مدرسة النور\nجديد"));
}

void TestPlanAccess::annualPlans()
{
    const World &w = world();
    // Always sends teacherA's assignment, so a call by another account tests whether that account
    // may use it.
    auto submit = [&](const char *who, const QString &year, int to) {
        return rpcAs(user(who), "sefta_plan_annual_submit_v1",
                     {{"p_academic_year", year}, {"p_assignment", w.assignmentA}, {"p_from_page", 1}, {"p_to_page", to}, {"p_details", ""}});
    };
    HttpReply r = submit("teacherA", "2025-2026", 100);
    QVERIFY2(ok(r), r.body.constData());
    const QString first = answerOf(r).value("planId").toString();
    QVERIFY(answerOf(r).value("isNew").toBool());
    // The year is trimmed, so " 2025-2026 " meets the plan of "2025-2026" and updates it. Unlike a
    // monthly plan, an annual one can be sent again without an approval.
    r = submit("teacherA", " 2025-2026 ", 120);
    QVERIFY(ok(r));
    QCOMPARE(answerOf(r).value("planId").toString(), first);
    QVERIFY(!answerOf(r).value("isNew").toBool());
    QCOMPARE(AccessHarness::dataOf("teacher_annual_plans/" + first).value("toPage").toInt(), 120);
    // The year is part of what identifies a plan: the same teacher and assignment in another year
    // get a second document.
    r = submit("teacherA", "2026-2027", 50);
    QVERIFY(ok(r));
    QVERIFY(answerOf(r).value("planId").toString() != first);
    // The assignment belongs to teacherA, so another teacher cannot send a plan for it.
    QVERIFY(!ok(submit("teacherB", "2025-2026", 10)));
    QVERIFY(!ok(submit("committeeA", "2025-2026", 10)));
    QCOMPARE(messageOf(submit("teacherA", "", 10)), QStringLiteral("اختر السنة الدراسية"));
    QCOMPARE(outcomeName(AccessHarness::select(user("committeeA"), "teacher_annual_plans", first)), outcomeName(Outcome::Allowed));
    // A committee of another school sees no row at all, although it has the same role as
    // committeeA.
    QCOMPARE(outcomeName(AccessHarness::select(user("committeeB"), "teacher_annual_plans", first)), outcomeName(Outcome::Hidden));
}

void TestPlanAccess::deleteRequest()
{
    const World &w = world();
    // The type is fixed to "monthly", in line with the collection that w.requestId comes from.
    auto del = [&](const char *who) {
        return rpcAs(user(who), "sefta_exam_committee_delete_request", {{"p_request_type", "monthly"}, {"p_request_id", w.requestId}});
    };
    QCOMPARE(messageOf(del("committeeB")), QStringLiteral("لا يمكن حذف طلب تابع للجنة أخرى"));
    QVERIFY(!ok(del("teacherA")));
    QVERIFY(!ok(del("managerA")));
    // Checked before the real deletion, so that one of the refused calls cannot have removed the
    // request unnoticed.
    QVERIFY(AccessHarness::exists("exam_monthly_plan_requests/" + w.requestId));
    const HttpReply r = del("committeeA");
    QVERIFY2(ok(r), r.body.constData());
    QVERIFY(!AccessHarness::exists("exam_monthly_plan_requests/" + w.requestId));
    // The teacher's plan goes with the request that it answered.
    QVERIFY(!AccessHarness::exists("teacher_monthly_plans/" + w.planId));
    const HttpReply left = request("GET", Backend::shared().endpoint + "/rest/v1/sefta_documents?collection_path=eq.exam_monthly_plan_edit_requests"
                                              "&data->>teacherId=eq." + user("teacherA").uid + "&select=document_id",
                                   user("teacherA").caller().headers({}));
    QVERIFY(ok(left));
    // The edit requests are expected to be gone too, those of the main plan and those seeded by
    // the review tests, which carry the same requestId.
    QCOMPARE(QJsonDocument::fromJson(left.body).array().size(), 0);
    // Deleting again is refused with "not found" rather than passed over in silence.
    QCOMPARE(messageOf(del("committeeA")), QStringLiteral("الطلب غير موجود"));
}

QTEST_GUILESS_MAIN(TestPlanAccess)
#include "test_plan_access.moc"
