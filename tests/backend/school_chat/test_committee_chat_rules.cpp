// The committee's correspondence with teachers as real users against the local backend: a teacher and an active
// committee of the same school (shown to teachers) write to each other through the server, which names both sides
// from their records; nobody else (another school's committee or teacher, a manager, a student, signed out) sends,
// reads or marks their messages; a teacher marks read only the committee's notices of that school; presence answers
// "open" only for the very thread, while fresh, and only to the other side of the conversation.

#include "access_harness.h"
#include "pg/pg_connection.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace sefta::test;

namespace {

// Takes the function name as a plain C string so that the cases can pass literals. The reply comes
// back whatever its status, so each caller decides which status counts as success.
HttpReply rpc(const HarnessUser &who, const char *name, const QJsonObject &params)
{
    return AccessHarness::rpc(who, QString::fromLatin1(name), params);
}

// Only 401 and 403 count as a refusal. A 400 or a 500 does not, so a call that fails for a
// malformed parameter or a server error cannot pass as a denied one.
bool refused(const HttpReply &r)
{
    return r.status == 401 || r.status == 403;
}

// Rebuilds the character rule of the server's thread ids: everything except ASCII letters, digits,
// "_" and "-" becomes "_", one for one, so the length stays the same. "school.A-7" gives
// "school_A-7". It must agree with the server, because whoMaySend compares the result with the
// stored threadId.
QString cleaned(const QString &s)
{
    QString out = s;
    // The reference is into the local copy, so the caller's string keeps its own characters.
    for (QChar &c : out)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
            c = '_';
    return out;
}

} // namespace

// The users and schools are created once in initTestCase and shared by every case, and Qt Test
// runs the slots in the order they are declared. Messages stay stored from one case to the next,
// so a case that looks at read flags must use a pair, or records, that no earlier case has
// touched.
class TestCommitteeChatRules : public QObject
{
    Q_OBJECT

    QString m_suffix, m_schoolA, m_schoolB;
    // Keyed by the short names used in the test rows. Lookups go through value(), so a misspelt
    // name yields a default-constructed user instead of stopping the test.
    QHash<QString, HarnessUser> m_users;

    // Ties a name to this run: "school-B" becomes "school-B-" followed by the suffix. It is
    // meaningful only after initTestCase has set m_suffix.
    QString id(const QString &name) const { return name + "-" + m_suffix; }
    // "anon" is never put in m_users, so it has to be caught here before the lookup.
    HarnessUser who(const QString &name) const { return name == "anon" ? AccessHarness::anonymous() : m_users.value(name); }
    QString uid(const QString &name) const { return m_users.value(name).uid; }
    // The order is fixed as teacher, committee, school, whichever side is writing, so both
    // directions of a conversation land in one thread. Each part is cleaned on its own before the
    // joining underscores are added.
    QString thread(const QString &teacher, const QString &committee, const QString &school) const
    {
        return "committee_chat_" + cleaned(uid(teacher)) + "_" + cleaned(uid(committee)) + "_" + cleaned(school);
    }

    // The signed-in sender is separate from the teacher and committee named in the parameters,
    // which lets a row have one user speak for another. The default text has spaces at both ends
    // on purpose: whoMaySend expects the stored message without them.
    HttpReply send(const QString &sender, const QString &teacher, const QString &committee, const QString &school,
                   const QString &text = QStringLiteral("  هل وصلت الأسئلة؟ "))
    {
        return rpc(who(sender), "sefta_exam_committee_chat_send_v1",
                   {{"p_school_id", school}, {"p_teacher_uid", uid(teacher)}, {"p_committee_uid", uid(committee)}, {"p_text", text}});
    }

private slots:
    void initTestCase()
    {
        // The suffix comes first because id() builds every school and student id from it.
        m_suffix = uniqueSuffix();
        m_schoolA = id("school.A");  // a dot, made "_" in the thread id
        m_schoolB = id("school-B");
        // Only school A gets a record with a name, the one whoMaySend expects to find copied into
        // schoolName. School B appears only as an id in the profiles.
        AccessHarness::seed("schools", m_schoolA, {{"name", "مدرسة النور"}});
        // Captures by reference and fills m_users, so the school ids above must already be set
        // when a profile mentions them.
        auto make = [&](const QString &name, QJsonObject profile) { m_users.insert(name, AccessHarness::makeUser(profile)); };
        make("teacherA", {{"role", "teacher"}, {"fullName", "أحمد"}, {"schoolIds", QJsonArray{m_schoolA}}});
        make("teacherA2", {{"role", "teacher"}, {"fullName", "علي"}, {"schoolIds", QJsonArray{m_schoolA}}});
        make("teacherB", {{"role", "teacher"}, {"schoolIds", QJsonArray{m_schoolB}}});
        make("committeeA", {{"role", "examCommittee"}, {"fullName", "لجنة النور"}, {"schoolIds", QJsonArray{m_schoolA}}});
        make("committeeB", {{"role", "examCommittee"}, {"schoolIds", QJsonArray{m_schoolB}}});
        // Differs from committeeA in the switch that hides it from teachers. The rows below expect
        // this to work one way: a teacher cannot write to it, but it can write to a teacher of its
        // school.
        make("committeeHidden", {{"role", "examCommittee"}, {"schoolIds", QJsonArray{m_schoolA}}, {"teacherPortalEnabled", false}});
        make("committeeOff", {{"role", "examCommittee"}, {"schoolIds", QJsonArray{m_schoolA}}, {"isActive", false}});
        make("managerA", {{"role", "manager"}, {"schoolIds", QJsonArray{m_schoolA}}});
        make("student", {{"role", "student"}, {"schoolId", m_schoolA}, {"studentId", id("st")}});
    }

    void whoMaySend_data()
    {
        // The rows must stream their values in this column order. "A" and "B" are shorthand that
        // whoMaySend turns into the real school ids.
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("teacher");
        QTest::addColumn<QString>("committee");
        QTest::addColumn<QString>("school");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("teacher to the school's committee") << "teacherA" << "teacherA" << "committeeA" << "A" << true;
        QTest::newRow("committee to a teacher of its school") << "committeeA" << "teacherA" << "committeeA" << "A" << true;
        QTest::newRow("teacher naming another teacher") << "teacherA2" << "teacherA" << "committeeA" << "A" << false;
        // The committee belongs to school B while the school named is A, so the committee does not
        // fit the school.
        QTest::newRow("teacher to another school's committee") << "teacherA" << "teacherA" << "committeeB" << "A" << false;
        // Here committee and school do fit each other, so the only thing wrong is that the teacher
        // is not in school B.
        QTest::newRow("teacher naming a school not theirs") << "teacherA" << "teacherA" << "committeeB" << "B" << false;
        QTest::newRow("teacher to a committee hidden from teachers") << "teacherA" << "teacherA" << "committeeHidden" << "A" << false;
        QTest::newRow("hidden committee writes to its teacher") << "committeeHidden" << "teacherA" << "committeeHidden" << "A" << true;
        QTest::newRow("teacher to a switched-off committee") << "teacherA" << "teacherA" << "committeeOff" << "A" << false;
        QTest::newRow("committee to another school's teacher") << "committeeA" << "teacherB" << "committeeA" << "A" << false;
        // committeeB is a genuine committee account, but the message names committeeA as the side
        // it would speak for.
        QTest::newRow("committee naming another committee") << "committeeB" << "teacherA" << "committeeA" << "A" << false;
        QTest::newRow("manager") << "managerA" << "teacherA" << "committeeA" << "A" << false;
        QTest::newRow("student") << "student" << "teacherA" << "committeeA" << "A" << false;
        QTest::newRow("signed out") << "anon" << "teacherA" << "committeeA" << "A" << false;
    }

    void whoMaySend()
    {
        QFETCH(QString, sender);
        QFETCH(QString, teacher);
        QFETCH(QString, committee);
        QFETCH(QString, school);
        QFETCH(bool, allowed);
        const HttpReply r = send(sender, teacher, committee, school == "A" ? m_schoolA : m_schoolB);
        // Checks both directions at once: an allowed row must give 200 and any other row must not.
        // The reply body is printed when it fails.
        QVERIFY2((r.status == 200) == allowed, r.body.constData());
        if (!allowed) {
            QVERIFY2(refused(r), r.body.constData());
            return;
        }
        const QString messageId = r.object().value("messageId").toString();
        // Reads the record back by the returned id, so the checks below concern what was stored
        // and not what the reply claims.
        const QJsonObject stored = AccessHarness::dataOf("exam_committee_messages/" + messageId);
        QCOMPARE(stored.value("type").toString(), QStringLiteral("committeeChat"));
        // School A can be written in directly because each allowed row uses "A". An allowed row
        // for school B would need the school chosen as in the send above.
        QCOMPARE(stored.value("threadId").toString(), thread(teacher, committee, m_schoolA));
        QCOMPARE(stored.value("message").toString(), QStringLiteral("هل وصلت الأسئلة؟"));
        QCOMPARE(stored.value("senderUid").toString(), uid(sender));
        // The recipient is the side that did not send. In the row where committeeA writes to
        // teacherA, sender and teacher differ, so the recipient must be teacherA and the role
        // examCommittee.
        QCOMPARE(stored.value("recipientUid").toString(), sender == teacher ? uid(committee) : uid(teacher));
        QCOMPARE(stored.value("senderRole").toString(), sender == teacher ? QStringLiteral("teacher") : QStringLiteral("examCommittee"));
        // Both names are expected from the seeded records, since send() passes none. They are
        // those of teacherA and school A, which the allowed rows share.
        QCOMPARE(stored.value("teacherName").toString(), QStringLiteral("أحمد"));
        QCOMPARE(stored.value("schoolName").toString(), QStringLiteral("مدرسة النور"));
        // The default of true makes a missing isRead field fail, where a plain toBool() would read
        // it as false and pass.
        QCOMPARE(stored.value("isRead").toBool(true), false);
        QVERIFY(messageId.startsWith("committee_chat_"));
    }

    void blankTextIsRefused()
    {
        // The same sender and pair are accepted in whoMaySend, so the text alone causes the 400.
        QCOMPARE(send("teacherA", "teacherA", "committeeA", m_schoolA, "   ").status, 400);
    }

    void bothSidesReadTheConversationAndNobodyElse()
    {
        // One message in each direction, so that reading is tested for both the sender and the
        // recipient of each.
        const QString fromTeacher = send("teacherA", "teacherA", "committeeA", m_schoolA).object().value("messageId").toString();
        const QString fromCommittee = send("committeeA", "teacherA", "committeeA", m_schoolA).object().value("messageId").toString();
        for (const QString &msg : {fromTeacher, fromCommittee}) {
            // Signed-in strangers must get Hidden and only the signed-out caller Refused; the two
            // outcomes are kept apart. committeeHidden shows that belonging to the same school is
            // not enough to read the thread.
            for (const auto &[name, expected] : QList<QPair<QString, Outcome>>{{"teacherA", Outcome::Allowed}, {"committeeA", Outcome::Allowed},
                                                                              {"teacherA2", Outcome::Hidden}, {"committeeB", Outcome::Hidden},
                                                                              {"committeeHidden", Outcome::Hidden}, {"managerA", Outcome::Hidden},
                                                                              {"student", Outcome::Hidden}, {"anon", Outcome::Refused}})
                QVERIFY2(AccessHarness::select(who(name), "exam_committee_messages", msg) == expected, qPrintable(name + " " + msg));
        }
        // Nobody writes them directly, the two sides included.
        const QJsonObject forged{{"type", "committeeChat"}, {"teacherUid", uid("teacherA")}, {"senderUid", uid("committeeA")},
                                 {"recipientUid", uid("teacherA")}, {"committeeUid", uid("committeeA")}, {"message", "x"}};
        // The forged record claims that committeeA wrote to teacherA. Each side tries it as a new
        // record and then over the teacher's real message.
        for (const QString &name : {QStringLiteral("teacherA"), QStringLiteral("committeeA")}) {
            QVERIFY(AccessHarness::insert(who(name), "exam_committee_messages", id("forged-" + name), forged) != Outcome::Allowed);
            QVERIFY(AccessHarness::update(who(name), "exam_committee_messages", fromTeacher, forged) != Outcome::Allowed);
        }
    }

    void eachSideMarksOnlyWhatItReceived()
    {
        // No other case writes in the thread of teacherA2 and committeeA, so its read flags start
        // out known, and teacherA can play the stranger.
        const QString fromTeacher = send("teacherA2", "teacherA2", "committeeA", m_schoolA).object().value("messageId").toString();
        const QString fromCommittee = send("committeeA", "teacherA2", "committeeA", m_schoolA).object().value("messageId").toString();
        const QString threadId = thread("teacherA2", "committeeA", m_schoolA);
        // A stranger's mark changes nothing.
        rpc(who("teacherA"), "sefta_exam_committee_chat_mark_read_v1", {{"p_thread_id", threadId}});
        // The manager must be turned away outright; for teacherA the two flags checked next are
        // the evidence.
        QVERIFY(refused(rpc(who("managerA"), "sefta_exam_committee_chat_mark_read_v1", {{"p_thread_id", threadId}})));
        QCOMPARE(AccessHarness::dataOf("exam_committee_messages/" + fromTeacher).value("isRead").toBool(), false);
        QCOMPARE(AccessHarness::dataOf("exam_committee_messages/" + fromCommittee).value("isRead").toBool(), false);
        // After the teacher's mark, only the committee's message may be read. Checking the
        // teacher's own message before the committee marks is what proves that one call does not
        // flip both.
        QCOMPARE(rpc(who("teacherA2"), "sefta_exam_committee_chat_mark_read_v1", {{"p_thread_id", threadId}}).status, 200);
        QCOMPARE(AccessHarness::dataOf("exam_committee_messages/" + fromCommittee).value("isRead").toBool(), true);
        QCOMPARE(AccessHarness::dataOf("exam_committee_messages/" + fromTeacher).value("isRead").toBool(), false);
        QCOMPARE(rpc(who("committeeA"), "sefta_exam_committee_chat_mark_read_v1", {{"p_thread_id", threadId}}).status, 200);
        QCOMPARE(AccessHarness::dataOf("exam_committee_messages/" + fromTeacher).value("isRead").toBool(), true);
    }

    void aTeacherMarksTheCommitteesNoticesOfThatSchool()
    {
        // Seeds an unread notice for teacherA and returns its path for dataOf. Fields in extra are
        // added to the base ones, or replace them when the key is the same.
        auto notice = [&](const QString &name, const QJsonObject &extra) {
            QJsonObject data{{"type", "monthlyPlanRequest"}, {"recipientUid", uid("teacherA")}, {"isRead", false}, {"title", "طلب خطة"}};
            for (auto it = extra.begin(); it != extra.end(); ++it)
                data.insert(it.key(), it.value());
            AccessHarness::seed("exam_committee_messages", id(name), data);
            return "exam_committee_messages/" + id(name);
        };
        // This notice matches both the committee and the school of the call below. The next two
        // each break one of those matches, and the last two leave fields out.
        const QString thisSchool = notice("n-this", {{"committeeUid", uid("committeeA")}, {"schoolId", m_schoolA}});
        const QString otherSchool = notice("n-other", {{"committeeUid", uid("committeeA")}, {"schoolId", m_schoolB}});
        const QString otherCommittee = notice("n-committee", {{"committeeUid", uid("committeeB")}, {"schoolId", m_schoolA}});
        // Carries neither a committee nor a school, and is expected to be marked too.
        const QString everywhere = notice("n-any", {});
        // Names no committee and gives its schools as a list; having school A among them is
        // enough.
        const QString listed = notice("n-listed", {{"schoolIds", QJsonArray{m_schoolB, m_schoolA}}});
        // The committee passes its own uid and its own school and is still refused, since marking
        // belongs to the receiving teacher.
        QVERIFY(refused(rpc(who("committeeA"), "sefta_exam_committee_notices_mark_read_v1",
                            {{"p_committee_uid", uid("committeeA")}, {"p_school_id", m_schoolA}})));
        QCOMPARE(rpc(who("teacherA"), "sefta_exam_committee_notices_mark_read_v1", {{"p_committee_uid", uid("committeeA")}, {"p_school_id", m_schoolA}})
                     .status,
                 200);
        QCOMPARE(AccessHarness::dataOf(thisSchool).value("isRead").toBool(), true);
        QCOMPARE(AccessHarness::dataOf(everywhere).value("isRead").toBool(), true);
        QCOMPARE(AccessHarness::dataOf(listed).value("isRead").toBool(), true);
        // A field that names something else keeps the notice unread, while a field that is absent,
        // as in the "everywhere" notice, does not.
        QCOMPARE(AccessHarness::dataOf(otherSchool).value("isRead").toBool(), false);
        QCOMPARE(AccessHarness::dataOf(otherCommittee).value("isRead").toBool(), false);
    }

    void presenceAnswersOnlyForTheOpenThread()
    {
        // Puts a message in the thread here, so the case does not lean on an earlier one having
        // done so.
        QCOMPARE(send("teacherA", "teacherA", "committeeA", m_schoolA).status, 200);
        const QString threadId = thread("teacherA", "committeeA", m_schoolA);
        // Any status other than 200 also reads as not open, so a negative answer here does not
        // tell a refusal from a plain "false". The manager's refusal is therefore checked
        // separately below.
        auto isOpen = [&](const QString &asker, const QString &recipient, const QString &t) {
            const HttpReply r = rpc(who(asker), "sefta_exam_committee_chat_is_open", {{"p_recipient_uid", uid(recipient)}, {"p_thread_id", t}});
            return r.status == 200 && QString::fromUtf8(r.body).trimmed() == "true";
        };
        // Presence is reported by committeeA alone; the teacher is the one who asks.
        auto presence = [&](bool active, const QString &t) {
            return rpc(who("committeeA"), "sefta_exam_committee_chat_presence_v1", {{"p_active", active}, {"p_school_id", m_schoolA}, {"p_thread_id", t}});
        };
        // Taken before any presence is written, so the later positive answer must come from the
        // report.
        QVERIFY(!isOpen("teacherA", "committeeA", threadId));
        const int written = presence(true, threadId).status;
        // A call that has nothing to return may answer 204 in place of 200, so both count as
        // written.
        QVERIFY2(written == 200 || written == 204, QByteArray::number(written).constData());
        QVERIFY(isOpen("teacherA", "committeeA", threadId));
        QVERIFY(!isOpen("teacherA", "committeeA", threadId + "x"));      // another thread
        QVERIFY(!isOpen("teacherA2", "committeeA", threadId));           // not a side of it
        QVERIFY(!isOpen("committeeB", "committeeA", threadId));
        QVERIFY(refused(rpc(who("managerA"), "sefta_exam_committee_chat_is_open", {{"p_recipient_uid", uid("committeeA")}, {"p_thread_id", threadId}})));
        // The presence record is the server's: nobody reads it, nobody writes it directly.
        QCOMPARE(outcomeName(AccessHarness::select(who("committeeA"), "exam_committee_chat_presence", uid("committeeA"))), outcomeName(Outcome::Hidden));
        QVERIFY(AccessHarness::update(who("committeeA"), "exam_committee_chat_presence", uid("committeeA"), {{"isActive", true}}) != Outcome::Allowed);
        // A stale presence is not open; nor is one switched off.
        auto db = Backend::shared().superuser();
        // The jsonb "||" replaces only updatedAt and leaves the other fields as the report wrote
        // them, so age alone must close the thread. It needs the superuser connection, because the
        // committee's own direct update has just been turned down.
        db->exec("UPDATE public.sefta_documents SET data = data || '{\"updatedAt\": \"2020-01-01T00:00:00.000Z\"}'::jsonb WHERE path = $1",
                 {("exam_committee_chat_presence/" + uid("committeeA")).toUtf8()});
        QVERIFY(!isOpen("teacherA", "committeeA", threadId));
        // A new report makes the presence fresh again. It has to come before the switch-off, or
        // the last negative answer could be due to the old time and not to the inactive flag.
        presence(true, threadId);
        QVERIFY(isOpen("teacherA", "committeeA", threadId));
        presence(false, threadId);
        QVERIFY(!isOpen("teacherA", "committeeA", threadId));
        // Switching off must also clear the thread. An absent field and an empty one both pass
        // here.
        QCOMPARE(AccessHarness::dataOf("exam_committee_chat_presence/" + uid("committeeA")).value("activeThreadId").toString(), QString());
    }
};

// Supplies a main() with a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in a .cpp.
QTEST_GUILESS_MAIN(TestCommitteeChatRules)
#include "test_committee_chat_rules.moc"
