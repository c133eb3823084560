// Managers' notices to students as real users against the local backend: only a manager of the students' school
// sends, a repeated event id stores nothing twice, the stored notice reaches the student's own list, the history
// counts readers and shows the push state after the delivery is released once, edit and withdrawal reach every copy,
// and no other account (another school's manager, a teacher, a student, signed out) can send, read the history or
// change another manager's notice. A monitor writes notices only to live students of a followed school, addressed to
// the student's own account.

#include "access_harness.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QtTest>

using namespace sefta::test;

namespace {

// Posts to the database function called name with who's own headers, so the backend decides by
// that account. The JSON keys are the function's argument names. The reply comes back unjudged,
// because a 200, a 400 or a refusal can each be the expected result.
HttpReply rpc(const HarnessUser &who, const char *name, const QJsonObject &params)
{
    return request("POST", Backend::shared().endpoint + "/rest/v1/rpc/" + name, who.caller().headers({{"Content-Type", "application/json"}}),
                   QJsonDocument(params).toJson(QJsonDocument::Compact));
}

// Asks the release function to let out the push held for an event. Callers pass "notice:" followed
// by the event id, not the bare id that the send used.
HttpReply release(const HarnessUser &who, const QString &event)
{
    return request("POST", Backend::shared().endpoint + "/functions/v1/sefta-release-delivery",
                   who.caller().headers({{"Content-Type", "application/json"}}),
                   QJsonDocument(QJsonObject{{"event", event}}).toJson(QJsonDocument::Compact));
}

// Builds the arguments of a send. A null student addresses every student of the given schools,
// while a student id narrows the send to that one. Grade and section stay null, so no test here
// narrows by them.
QJsonObject sendParams(const QString &eventId, const QJsonArray &schools, const QJsonValue &student, const QString &title = "عطلة")
{
    return {{"p_event_id", eventId}, {"p_school_ids", schools}, {"p_title", title}, {"p_message", "تعطل الدوام يوم الخميس"},
            {"p_student_id", student}, {"p_grade", QJsonValue()}, {"p_section", QJsonValue()}};
}

// Accepts 401 as well as 403, since a signed-out caller and a signed-in one without the right may
// be answered differently. A 400 or a 500 does not count, so a malformed request cannot pass for a
// denied one.
bool refused(const HttpReply &r)
{
    return r.status == 401 || r.status == 403;
}

} // namespace

// The slots share one set of accounts, students and stored notices, and Qt Test runs them in
// declaration order. Later slots build on earlier ones: the test of a taken event id needs the
// notice that the send to all students stored. Keep that order when adding or moving slots.
class TestManagerNoticesRules : public QObject
{
    Q_OBJECT

    QString m_suffix, m_schoolA, m_schoolB, m_st1, m_st2, m_stB;
    HarnessUser m_managerA, m_managerB, m_teacherA, m_student1, m_student2, m_monitorA;

    // Ties each id to this run, so "st1" becomes "st1-" plus the suffix and does not meet records
    // left in the backend by another run.
    QString id(const QString &name) const { return name + "-" + m_suffix; }
    // Builds the event id the client chooses for a send. Each recipient's copy is stored under
    // this id, an underscore and the student's id, which is how the tests find a copy without
    // searching.
    QString event(const QString &name) const { return "sefta_managerNotice_" + m_suffix + "_" + name; }

private slots:
    // Runs once before the other slots. Student accounts are made before the student records
    // because each record carries the uid of its account in userUid.
    void initTestCase()
    {
        // Must come first: id() and event() read the suffix, and every school and student id below
        // is built from it.
        m_suffix = uniqueSuffix();
        m_schoolA = id("school-A");
        m_schoolB = id("school-B");
        m_st1 = id("st1");
        m_st2 = id("st2");
        m_stB = id("stB");
        m_student1 = AccessHarness::makeUser({{"role", "student"}, {"schoolId", m_schoolA}, {"studentId", m_st1}});
        m_student2 = AccessHarness::makeUser({{"role", "student"}, {"schoolId", m_schoolA}, {"studentId", m_st2}});
        AccessHarness::seed("students", m_st1, {{"fullName", "سارة"}, {"schoolId", m_schoolA}, {"gradeName", "الأول"}, {"userUid", m_student1.uid}});
        AccessHarness::seed("students", m_st2, {{"fullName", "زيد"}, {"schoolId", m_schoolA}, {"gradeName", "الثاني"}, {"userUid", m_student2.uid}});
        // A live student with no userUid. A notice still has to be stored for this student, so the
        // student counts as a recipient.
        AccessHarness::seed("students", id("st3"), {{"fullName", "بلا حساب"}, {"schoolId", m_schoolA}, {"gradeName", "الأول"}});
        // A deleted student of school A, who must be left out of a send to the whole school.
        AccessHarness::seed("students", id("gone"), {{"fullName", "محذوف"}, {"schoolId", m_schoolA}, {"_deleted", true}});
        AccessHarness::seed("students", m_stB, {{"fullName", "ب"}, {"schoolId", m_schoolB}});
        // The fullName given here is what the stored notice must later show as sentByName.
        m_managerA = AccessHarness::makeUser({{"role", "manager"}, {"schoolIds", QJsonArray{m_schoolA}}, {"schoolId", m_schoolA}, {"fullName", "مدير أ"}});
        m_managerB = AccessHarness::makeUser({{"role", "manager"}, {"schoolIds", QJsonArray{m_schoolB}}, {"schoolId", m_schoolB}});
        m_teacherA = AccessHarness::makeUser({{"role", "teacher"}, {"schoolIds", QJsonArray{m_schoolA}}});
        m_monitorA = AccessHarness::makeUser({{"role", "monitor"}, {"schoolIds", QJsonArray{m_schoolA}}});
    }

    void monitorNoticeWrites_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("student");
        QTest::addColumn<QString>("school");
        QTest::addColumn<QString>("userUid");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("monitor to a student of the school") << "monitor" << "st1" << "A" << "own" << true;
        // An empty userUid is right only because st3 has no account to address.
        QTest::newRow("monitor to a student without account") << "monitor" << "st3" << "A" << "" << true;
        // School and student are both valid here; only the uid is wrong. It would put the notice
        // in the teacher's list instead of the student's.
        QTest::newRow("monitor with another account's uid") << "monitor" << "st1" << "A" << "teacher" << false;
        QTest::newRow("monitor to another school") << "monitor" << "stB" << "B" << "" << false;
        // The school named is one the monitor follows, but stB belongs to school B. The row fails
        // if the rule trusts the schoolId in the notice without comparing it with the student's
        // record.
        QTest::newRow("monitor naming the wrong school") << "monitor" << "stB" << "A" << "" << false;
        QTest::newRow("teacher") << "teacher" << "st1" << "A" << "own" << false;
        QTest::newRow("student") << "student" << "st1" << "A" << "own" << false;
    }

    void monitorNoticeWrites()
    {
        QFETCH(QString, who);
        QFETCH(QString, student);
        QFETCH(QString, school);
        QFETCH(QString, userUid);
        QFETCH(bool, allowed);
        const HarnessUser user = who == "monitor" ? m_monitorA : who == "teacher" ? m_teacherA : m_student1;
        // "own" resolves to the uid in the student's record, "teacher" to a foreign uid, and an
        // empty cell to an empty string.
        const QString uid = userUid == "own" ? (student == "st1" ? m_student1.uid : QString()) : userUid == "teacher" ? m_teacherA.uid : QString();
        // The teacher and student rows send the same claims as the monitor, including senderRole
        // "monitor", so they must be refused for the account that signs the request and not for
        // the content.
        const QJsonObject data{{"type", "monitorNotice"}, {"senderRole", "monitor"}, {"sentByUid", user.uid}, {"isRead", false},
                               {"title", "تبليغ من المتابعة - أ"}, {"message", "رحلة: غداً"}, {"studentId", id(student)},
                               {"schoolId", school == "A" ? m_schoolA : m_schoolB}, {"userUid", uid}, {"eventId", "monitorNotice_1"}};
        // Hashing the row's name gives each row its own document id, so a notice stored by an
        // allowed row cannot make a refused row look stored.
        const QString docId = "monitorNotice_" + m_suffix + "_" + QString::number(qHash(QString(QTest::currentDataTag())));
        const Outcome o = AccessHarness::insert(user, "notifications", docId, data);
        QCOMPARE(o == Outcome::Allowed, allowed);
        // Looks at the stored data as well as the insert's outcome, so a write reported as refused
        // but kept anyway would fail.
        QCOMPARE(AccessHarness::exists("notifications/" + docId), allowed);
        if (allowed && student == "st1")
            QCOMPARE(outcomeName(AccessHarness::select(m_student1, "notifications", docId)), outcomeName(Outcome::Allowed));
    }

    void managerSendsToAllStudentsOnceForOneEvent()
    {
        const HttpReply r = rpc(m_managerA, "sefta_manager_notice_send_app_v1", sendParams(event("all"), {m_schoolA}, QJsonValue()));
        QVERIFY2(r.status == 200, r.body.constData());
        // Three are st1, st2 and st3. The deleted student and the student of school B are not
        // counted.
        QCOMPARE(r.object().value("recipientCount").toInt(), 3);
        // The retry of the same event stores nothing more.
        const HttpReply again = rpc(m_managerA, "sefta_manager_notice_send_app_v1", sendParams(event("all"), {m_schoolA}, QJsonValue()));
        QCOMPARE(again.status, 200);
        QCOMPARE(again.object().value("recipientCount").toInt(), 3);
        const QString path = "notifications/" + event("all") + "_" + m_st1;
        QVERIFY(AccessHarness::exists(path));
        const QJsonObject stored = AccessHarness::dataOf(path);
        QCOMPARE(stored.value("type").toString(), QStringLiteral("managerNotice"));
        // The send carries no uid, so the backend must have taken this one from the student's
        // record. The student's right to read the copy is tested further down.
        QCOMPARE(stored.value("userUid").toString(), m_student1.uid);
        QCOMPARE(stored.value("targetType").toString(), QStringLiteral("allStudents"));
        QCOMPARE(stored.value("sentByName").toString(), QStringLiteral("مدير أ"));
        // The default of true makes a missing isRead field fail the comparison instead of passing
        // as false.
        QCOMPARE(stored.value("isRead").toBool(true), false);
        // The student reads their own copy, not another's.
        QCOMPARE(outcomeName(AccessHarness::select(m_student1, "notifications", event("all") + "_" + m_st1)), outcomeName(Outcome::Allowed));
        QCOMPARE(outcomeName(AccessHarness::select(m_student1, "notifications", event("all") + "_" + m_st2)), outcomeName(Outcome::Hidden));
        QVERIFY(!AccessHarness::exists("notifications/" + event("all") + "_" + id("gone")));
    }

    void sendsThatAreRefused_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("school");
        QTest::addColumn<QString>("student");
        QTest::newRow("another school's manager") << "managerB" << "A" << "";
        QTest::newRow("manager naming a foreign school") << "managerA" << "B" << "";
        // The manager's own school is named, but the student belongs to school B, so checking the
        // school list alone would let this through.
        QTest::newRow("manager naming a foreign student") << "managerA" << "A" << "stB";
        QTest::newRow("teacher") << "teacherA" << "A" << "";
        QTest::newRow("student") << "student1" << "A" << "";
        QTest::newRow("signed out") << "" << "A" << "";
    }

    void sendsThatAreRefused()
    {
        QFETCH(QString, who);
        QFETCH(QString, school);
        QFETCH(QString, student);
        // An empty name falls through to the signed-out caller. A misspelt name would do the same,
        // so new rows must use exactly these names.
        const HarnessUser user = who == "managerA" ? m_managerA : who == "managerB" ? m_managerB : who == "teacherA" ? m_teacherA
                               : who == "student1" ? m_student1 : AccessHarness::anonymous();
        const QString eventId = event("refused_" + QString::number(qHash(QString(QTest::currentDataTag()))));
        const HttpReply r = rpc(user, "sefta_manager_notice_send_app_v1",
                                sendParams(eventId, {school == "A" ? m_schoolA : m_schoolB},
                                           student.isEmpty() ? QJsonValue() : QJsonValue(id(student))));
        QVERIFY2(refused(r), qPrintable(QString::number(r.status) + r.body));
        // Both possible recipients are checked because rows aim at either school: a send to school
        // B would leave its copy under stB, not st1.
        QVERIFY(!AccessHarness::exists("notifications/" + eventId + "_" + m_st1));
        QVERIFY(!AccessHarness::exists("notifications/" + eventId + "_" + m_stB));
    }

    void anotherManagersEventIdIsNotTaken()
    {
        // The school is this manager's own, so the event id is the only thing in dispute. It
        // already belongs to the other manager's notice from the send to all students, which must
        // have run before this.
        const HttpReply r = rpc(m_managerB, "sefta_manager_notice_send_app_v1", sendParams(event("all"), {m_schoolB}, QJsonValue()));
        QVERIFY(refused(r));
        QVERIFY(!AccessHarness::exists("notifications/" + event("all") + "_" + m_stB));
    }

    void schoolContactIsTheManagersToKeep_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("accounts");
        QTest::addColumn<int>("status");
        // The stored value must be 07701234567: spaces and the hyphen go, the digits stay.
        QTest::newRow("manager, cleaned") << "managerA" << " 0770-123 4567 " << 200;
        // An empty number is accepted and stored as empty, which lets a manager clear the contact.
        QTest::newRow("manager, empty") << "managerA" << "" << 200;
        QTest::newRow("manager, 9 digits") << "managerA" << "077012345" << 400;
        QTest::newRow("another school's manager") << "managerB" << "07701234567" << 403;
        QTest::newRow("teacher") << "teacherA" << "07701234567" << 403;
        QTest::newRow("student") << "student1" << "07701234567" << 403;
        QTest::newRow("signed out") << "" << "07701234567" << 401;
    }

    void schoolContactIsTheManagersToKeep()
    {
        QFETCH(QString, who);
        QFETCH(QString, accounts);
        QFETCH(int, status);
        // Seeded anew for each row, because the refused rows expect the registration phone to be
        // absent although an earlier accepted row has written it.
        AccessHarness::seed("schools", m_schoolA, {{"name", "مدرسة أ"}, {"administrationPhone", "07800000000"}});
        const HarnessUser user = who == "managerA" ? m_managerA : who == "managerB" ? m_managerB : who == "teacherA" ? m_teacherA
                               : who == "student1" ? m_student1 : AccessHarness::anonymous();
        const HttpReply r = rpc(user, "sefta_manager_update_school_contact",
                                {{"p_school_id", m_schoolA}, {"p_accounts_registration_phone", accounts},
                                 {"p_transport_complaints_phone", "+964 770 111 2222"}, {"p_inquiries_phone", ""},
                                 {"p_location", " البصرة - القبلة "}});
        const QJsonObject school = AccessHarness::dataOf("schools/" + m_schoolA);
        if (status == 200) {
            QVERIFY2(r.status == 200, r.body.constData());
            // Repeats the expected cleaning, which keeps digits and the plus sign. The transport
            // number shows the plus: "+964 770 111 2222" is stored as "+9647701112222".
            const QString cleaned = QString(accounts).remove(QRegularExpression("[^0-9+]"));
            QCOMPARE(school.value("ostrelAccountsRegistrationPhone").toString(), cleaned);
            // The same number must appear under both keys, so a change to one has to be made to
            // the other.
            QCOMPARE(school.value("accountsPhone").toString(), cleaned);
            QCOMPARE(school.value("ostrelTransportComplaintsPhone").toString(), QStringLiteral("+9647701112222"));
            // Only the outer spaces are trimmed; those inside the text stay.
            QCOMPARE(school.value("location").toString(), QStringLiteral("البصرة - القبلة"));
            // This field and the name are not among the arguments, so they show that the update
            // merges into the school and does not replace it.
            QCOMPARE(school.value("administrationPhone").toString(), QStringLiteral("07800000000"));
            QCOMPARE(school.value("name").toString(), QStringLiteral("مدرسة أ"));
        } else {
            // Bad input from the right manager must give exactly 400, while for the wrong accounts
            // either refusal status will do.
            QVERIFY2(status == 400 ? r.status == 400 : refused(r), qPrintable(QString::number(r.status) + r.body));
            QVERIFY(!school.contains("ostrelAccountsRegistrationPhone"));
        }
    }

    // One notice goes through its whole life here, and each step relies on the one before: it is
    // released and read before the history is checked, and edited before it is withdrawn.
    void oneStudentHistoryReleaseEditAndWithdraw()
    {
        const HttpReply sent = rpc(m_managerA, "sefta_manager_notice_send_app_v1", sendParams(event("one"), {m_schoolA}, m_st1, "اجتماع"));
        QVERIFY2(sent.status == 200, sent.body.constData());
        QCOMPARE(sent.object().value("recipientCount").toInt(), 1);
        // The push is released once, only by its sender.
        // Another manager releases nothing (and learns nothing about the notice).
        QCOMPARE(release(m_managerB, "notice:" + event("one")).object().value("released").toBool(true), false);
        QVERIFY(refused(release(m_student1, "notice:" + event("one"))));
        // Comes after the two foreign attempts on purpose: had either of them released the push,
        // this call would answer false.
        const HttpReply first = release(m_managerA, "notice:" + event("one"));
        QVERIFY2(first.status == 200, first.body.constData());
        QCOMPARE(first.object().value("released").toBool(), true);
        // A second release by the sender is no error, but it reports false because nothing is left
        // to let out.
        QCOMPARE(release(m_managerA, "notice:" + event("one")).object().value("released").toBool(), false);
        QCOMPARE(release(m_managerA, "bogus").status, 400);
        // The student reads it; the history counts the reader.
        QCOMPARE(rpc(m_student1, "ostrel_student_notice_read_v1", {{"p_document_id", event("one") + "_" + m_st1}}).status, 200);
        const HttpReply history = rpc(m_managerA, "sefta_manager_notice_history_v1", {});
        QVERIFY2(history.status == 200, history.body.constData());
        // Stays empty if the history lacks the event, and the title comparison below then fails.
        QJsonObject row;
        for (const QJsonValue &v : history.array())
            if (v.toObject().value("eventId").toString() == event("one"))
                row = v.toObject();
        QCOMPARE(row.value("originalTitle").toString(), QStringLiteral("اجتماع"));
        QCOMPARE(row.value("recipientCount").toInt(), 1);
        QCOMPARE(row.value("readCount").toInt(), 1);
        QCOMPARE(row.value("pushState").toString(), QStringLiteral("أُرسل"));
        QCOMPARE(row.value("_deleted").toBool(true), false);
        // Another manager sees none of it and changes nothing.
        for (const QJsonValue &v : rpc(m_managerB, "sefta_manager_notice_history_v1", {}).array())
            QVERIFY(v.toObject().value("eventId").toString() != event("one"));
        // Asks for deletion as well as new text. The sender's edit further down still finds the
        // notice, so the attempt left it in place.
        QVERIFY(refused(rpc(m_managerB, "sefta_manager_notice_update_v1",
                            {{"p_event_id", event("one")}, {"p_title", "x"}, {"p_message", "y"}, {"p_delete", true}})));
        QVERIFY(refused(rpc(m_student1, "sefta_manager_notice_history_v1", {})));

        const HttpReply edited = rpc(m_managerA, "sefta_manager_notice_update_v1",
                                     {{"p_event_id", event("one")}, {"p_title", "اجتماع أولياء الأمور"}, {"p_message", "الساعة العاشرة"}, {"p_delete", false}});
        QVERIFY2(edited.status == 200, edited.body.constData());
        QCOMPARE(AccessHarness::dataOf("notifications/" + event("one") + "_" + m_st1).value("message").toString(), QStringLiteral("الساعة العاشرة"));
        // Empty title and message are accepted because p_delete is true.
        const HttpReply withdrawn = rpc(m_managerA, "sefta_manager_notice_update_v1",
                                        {{"p_event_id", event("one")}, {"p_title", ""}, {"p_message", ""}, {"p_delete", true}});
        QVERIFY2(withdrawn.status == 200, withdrawn.body.constData());
        QVERIFY(!AccessHarness::exists("notifications/" + event("one") + "_" + m_st1));
        // Starts as false so that a history without the row fails too: a withdrawn notice leaves
        // the student's list but stays in the sender's history, marked as deleted.
        bool marked = false;
        for (const QJsonValue &v : rpc(m_managerA, "sefta_manager_notice_history_v1", {}).array())
            if (v.toObject().value("eventId").toString() == event("one"))
                marked = v.toObject().value("_deleted").toBool();
        QVERIFY(marked);
    }
};

// Runs the tests under a core application without a GUI. The moc include after it is needed
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestManagerNoticesRules)
#include "test_manager_notices_rules.moc"
