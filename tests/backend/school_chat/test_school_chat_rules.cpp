// The school chat as real users against the local backend: a teacher and a student of a section the teacher
// teaches correspond in their school; nobody else (another section's student or teacher, a manager, an exam
// committee, another school's users, signed out) sends into, reads or follows their thread; only the teacher edits
// and deletes their own messages; a retried message id stores nothing twice; unread counts fall with the read mark;
// a student cannot write to a teacher whose switch is off; each message's push is released once, by its sender.

#include "access_harness.h"
#include "pg/pg_connection.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace sefta::test;

namespace {

HttpReply rpc(const HarnessUser &who, const char *name, const QJsonObject &params)
{
    return AccessHarness::rpc(who, QString::fromLatin1(name), params);
}

// Asks the delivery function to release the push of one event. eachMessageIsPushedOnceBySender
// builds the event as "chat:", the thread id, ":" and the message id.
HttpReply release(const HarnessUser &who, const QString &event)
{
    return AccessHarness::function(who, QStringLiteral("sefta-release-delivery"), {{"event", event}});
}

// A 400 is deliberately not a refusal: the cases use it for bad text from someone who is allowed
// to write.
bool refused(const HttpReply &r)
{
    return r.status == 401 || r.status == 403;
}

// Describes one signed-in user for the realtime query in
// onlyTheParticipantsReadAndFollowTheThread. The claims go in as a string of compact JSON, not as
// a nested object, with role and sub repeated beside it.
QJsonObject group(const HarnessUser &who)
{
    const QJsonObject claims{{"role", "authenticated"}, {"sub", who.uid}};
    return {{"role", "authenticated"}, {"claims", QString::fromUtf8(QJsonDocument(claims).toJson(QJsonDocument::Compact))}, {"sub", who.uid}};
}

} // namespace

// The accounts and records made in initTestCase serve all cases, which Qt Test runs in declaration
// order. Messages accumulate in the thread of teacherA and student1, so a case that counts
// messages needs a pair of its own, and one that changes a switch must put it back.
class TestSchoolChatRules : public QObject
{
    Q_OBJECT

    QString m_suffix, m_schoolA, m_schoolB, m_secA1, m_secA2;
    QHash<QString, HarnessUser> m_users;
    // Goes up with each messageId() call, so ids differ within a run even when the label is the
    // same.
    int m_counter = 0;

    QString id(const QString &name) const { return name + "-" + m_suffix; }
    // The name must already be in m_users, since there is no fallback for a missing one; that is
    // why who() takes "anon" aside first. The reference points into the hash, so do not hold it
    // across an insert.
    const HarnessUser &user(const QString &name) const { return m_users.find(name).value(); }
    HarnessUser who(const QString &name) const { return name == "anon" ? AccessHarness::anonymous() : user(name); }
    // The argument is only a label, such as "send" or "retry", and need not be a user. The first
    // call with "send" gives "sefta_send_", the suffix and "_1". It is not const because it
    // advances the counter.
    QString messageId(const QString &sender) { return "sefta_" + sender + "_" + m_suffix + "_" + QString::number(++m_counter); }
    // Joins school, teacher uid and student uid in that order, whoever writes, and changes no
    // characters. An empty school means school A.
    QString thread(const QString &teacher, const QString &student, const QString &school = {}) const
    {
        return (school.isEmpty() ? m_schoolA : school) + "_" + user(teacher).uid + "_" + user(student).uid;
    }

    // The sender is given apart from the teacher and student, so a row can name someone else's
    // conversation. Both ids are account uids, not the studentId of the student's record. The
    // caller chooses the message id, which is what makes a retry possible.
    HttpReply send(const QString &sender, const QString &teacher, const QString &student, const QString &msgId,
                   const QString &text = QStringLiteral("السلام عليكم"), const QString &school = {})
    {
        return rpc(who(sender), "sefta_chat_send_app_v1",
                   {{"p_school_id", school.isEmpty() ? m_schoolA : school}, {"p_teacher_id", m_users.value(teacher).uid},
                    {"p_student_id", m_users.value(student).uid}, {"p_text", text}, {"p_message_id", msgId}});
    }

    // Returns -1 when the call fails, so a refused count cannot be taken for zero unread messages.
    // The body is a bare number, not an object.
    qint64 unread(const QString &name, const QString &school = {})
    {
        const HttpReply r = rpc(user(name), "sefta_chat_unread_v1", {{"p_school_id", school.isEmpty() ? m_schoolA : school}});
        if (r.status != 200)
            return -1;
        return QString::fromUtf8(r.body).trimmed().toLongLong();
    }

    // The status is handed out only when asked for. Callers that leave it out look just at the
    // rows.
    QJsonArray inbox(const QString &name, int *status = nullptr)
    {
        const HttpReply r = rpc(user(name), "sefta_chat_inbox_v1", {{"p_school_id", m_schoolA}});
        if (status)
            *status = r.status;
        return r.array();
    }

    // Returns the first row with that uid, or an empty object when there is none; the cases use
    // isEmpty() on the result to say that a person is not listed.
    static QJsonObject rowOf(const QJsonArray &rows, const QString &uid)
    {
        for (const QJsonValue &v : rows)
            if (v.toObject().value("uid").toString() == uid)
                return v.toObject();
        return {};
    }

private slots:
    void initTestCase()
    {
        // Must be set before the ids below, which all end in it.
        m_suffix = uniqueSuffix();
        m_schoolA = id("school-A");
        m_schoolB = id("school-B");
        m_secA1 = id("sec-A1");
        m_secA2 = id("sec-A2");
        AccessHarness::seed("schools", m_schoolA, {{"name", "مدرسة النور"}});
        // An assignment ties a teacher to a section and a subject. Its sectionId is what matches a
        // teacher with the students seeded below.
        auto assignment = [](const QString &school, const QString &section, const QString &subject) {
            return QJsonObject{{"schoolId", school}, {"sectionId", section}, {"gradeName", "الأول"}, {"sectionName", "أ"}, {"subjectName", subject}};
        };
        auto teacher = [&](const QString &name, const QString &school, const QJsonArray &assignments) {
            m_users.insert(name, AccessHarness::makeUser({{"role", "teacher"}, {"fullName", name}, {"schoolId", school},
                                                          {"schoolIds", QJsonArray{school}}, {"assignments", assignments}}));
        };
        // Two subjects in the same section, which inboxListsThePartnersOfTheCallersSections
        // expects to see as one teacher with both subjects.
        teacher("teacherA", m_schoolA, {assignment(m_schoolA, m_secA1, "الرياضيات"), assignment(m_schoolA, m_secA1, "العلوم")});
        teacher("teacherA2", m_schoolA, {assignment(m_schoolA, m_secA2, "التربية الإسلامية")});
        teacher("teacherB", m_schoolB, {assignment(m_schoolB, id("sec-B1"), "الرياضيات")});
        // Makes an account and a record that point at each other: the account holds the record's
        // id in studentId, and the record holds the account's uid in userUid. The account has to
        // come first, because its uid is not known until it exists.
        auto student = [&](const QString &name, const QString &school, const QString &section, bool hidden = false) {
            const QString record = id("st-" + name);
            m_users.insert(name, AccessHarness::makeUser({{"role", "student"}, {"schoolId", school}, {"studentId", record}}));
            QJsonObject data{{"fullName", name}, {"schoolId", school}, {"sectionId", section}, {"gradeName", "الأول"},
                             {"sectionName", "أ"}, {"userUid", m_users.value(name).uid}};
            // The flag is added only for a hidden student, so the other records do not have the
            // field at all.
            if (hidden)
                data.insert("isDeleted", true);
            AccessHarness::seed("students", record, data);
        };
        student("student1", m_schoolA, m_secA1);
        student("student2", m_schoolA, m_secA2);
        // Shares school and section with student1, so the deleted flag is the difference that must
        // keep this student out.
        student("studentHidden", m_schoolA, m_secA1, true);
        student("studentB", m_schoolB, id("sec-B1"));
        m_users.insert("managerA", AccessHarness::makeUser({{"role", "manager"}, {"schoolId", m_schoolA}, {"schoolIds", QJsonArray{m_schoolA}}}));
        m_users.insert("committeeA", AccessHarness::makeUser({{"role", "examCommittee"}, {"schoolIds", QJsonArray{m_schoolA}}}));
        m_users.insert("monitorA", AccessHarness::makeUser({{"role", "monitor"}, {"schoolIds", QJsonArray{m_schoolA}}}));
    }

    void whoMaySend_data()
    {
        // The rows stream their values in this order; "A" and "B" are turned into the school ids
        // in whoMaySend.
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("teacher");
        QTest::addColumn<QString>("student");
        QTest::addColumn<QString>("school");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("student to their section's teacher") << "student1" << "teacherA" << "student1" << "A" << true;
        QTest::newRow("teacher to a student of their section") << "teacherA" << "teacherA" << "student1" << "A" << true;
        QTest::newRow("teacher to another section's student") << "teacherA" << "teacherA" << "student2" << "A" << false;
        QTest::newRow("student to a teacher of another section") << "student2" << "teacherA" << "student2" << "A" << false;
        // student1 is allowed to write to teacherA, but here names student2 as the student, so the
        // row tests speaking for someone else.
        QTest::newRow("student naming another student") << "student1" << "teacherA" << "student2" << "A" << false;
        QTest::newRow("teacher naming another teacher") << "teacherA2" << "teacherA" << "student1" << "A" << false;
        QTest::newRow("hidden student") << "studentHidden" << "teacherA" << "studentHidden" << "A" << false;
        // The same pair as the first allowed row with only the school changed, so the school must
        // be checked as well as the people.
        QTest::newRow("student naming another school") << "student1" << "teacherA" << "student1" << "B" << false;
        // teacherB names itself correctly, so what fails is its lack of any tie to school A and to
        // student1.
        QTest::newRow("other school's teacher") << "teacherB" << "teacherB" << "student1" << "A" << false;
        QTest::newRow("other school's student") << "studentB" << "teacherA" << "studentB" << "A" << false;
        QTest::newRow("manager of the school") << "managerA" << "teacherA" << "student1" << "A" << false;
        QTest::newRow("exam committee of the school") << "committeeA" << "teacherA" << "student1" << "A" << false;
        QTest::newRow("signed out") << "anon" << "teacherA" << "student1" << "A" << false;
    }

    void whoMaySend()
    {
        QFETCH(QString, sender);
        QFETCH(QString, teacher);
        QFETCH(QString, student);
        QFETCH(QString, school);
        QFETCH(bool, allowed);
        const QString msg = messageId("send");
        const HttpReply r = send(sender, teacher, student, msg, "مرحبا", school == "A" ? m_schoolA : m_schoolB);
        QVERIFY2((r.status == 200) == allowed, r.body.constData());
        if (!allowed)
            QVERIFY2(refused(r), r.body.constData());
        // The path follows the school named in the row, so a refused message is looked for exactly
        // where it would have been stored.
        const QString path = "school_chat_messages/" + thread(teacher, student, school == "A" ? m_schoolA : m_schoolB) + "/" + msg;
        // A refusal must also leave nothing behind: the record exists if and only if the row is
        // allowed.
        QCOMPARE(AccessHarness::exists(path), allowed);
        if (allowed) {
            const QJsonObject stored = AccessHarness::dataOf(path);
            QCOMPARE(stored.value("senderUid").toString(), user(sender).uid);
            // The school is left at its default, A, which holds because both allowed rows use "A".
            QCOMPARE(stored.value("threadId").toString(), thread(teacher, student));
            QCOMPARE(stored.value("text").toString(), QStringLiteral("مرحبا"));
            // The trailing "Z" marks a UTC time in ISO 8601 form.
            QVERIFY(stored.value("createdAt").toString().endsWith('Z'));
        }
    }

    void badTextsAreRefusedWithAnArabicMessage_data()
    {
        QTest::addColumn<QString>("text");
        // Includes a line break, so trimming spaces alone would not be enough to find it blank.
        QTest::newRow("blank") << "   \n ";
        // The text is 5001 plain letters long, and student1 may write to teacherA, so length is
        // the only ground for refusing it.
        QTest::newRow("too long") << QString(5001, QChar('x'));
    }

    void badTextsAreRefusedWithAnArabicMessage()
    {
        QFETCH(QString, text);
        const HttpReply r = send("student1", "teacherA", "student1", messageId("bad"), text);
        QCOMPARE(r.status, 400);
        // The reply must carry an Arabic text that mentions the message, not just the status.
        QVERIFY(r.object().value("message").toString().contains(QStringLiteral("الرسالة")));
    }

    void aRetriedMessageIdIsStoredOnce()
    {
        const QString msg = messageId("retry");
        QCOMPARE(send("student1", "teacherA", "student1", msg, "أولى").status, 200);
        // The same sender, id and text again, as when a client did not get the first reply. It
        // must succeed, and the "repeated" flag tells it from a first send.
        const HttpReply again = send("student1", "teacherA", "student1", msg, "أولى");
        QCOMPARE(again.status, 200);
        QCOMPARE(again.object().value("repeated").toBool(), true);
        QCOMPARE(AccessHarness::dataOf("school_chat_messages/" + thread("teacherA", "student1") + "/" + msg).value("text").toString(),
                 QStringLiteral("أولى"));
        // The other participant cannot take over the stored id.
        QVERIFY(refused(send("teacherA", "teacherA", "student1", msg, "تغيير")));
        // The teacher belongs to this thread, so the refusal rests on the id being taken by
        // another sender. The stored sender must still be student1.
        QCOMPARE(AccessHarness::dataOf("school_chat_messages/" + thread("teacherA", "student1") + "/" + msg).value("senderUid").toString(),
                 user("student1").uid);
    }

    void onlyTheParticipantsReadAndFollowTheThread()
    {
        const QString msg = messageId("read");
        QCOMPARE(send("teacherA", "teacherA", "student1", msg).status, 200);
        // Each thread is a collection of its own, with the message id as the document's name.
        const QString collection = "school_chat_messages/" + thread("teacherA", "student1");
        // The list covers staff of the same school, users of the other school and a deleted
        // student of the same section. Only the signed-out reader is expected to get Refused; the
        // signed-in ones get Hidden.
        const QList<QPair<QString, Outcome>> readers{
            {"teacherA", Outcome::Allowed},   {"student1", Outcome::Allowed},  {"student2", Outcome::Hidden},
            {"teacherA2", Outcome::Hidden},   {"managerA", Outcome::Hidden},   {"committeeA", Outcome::Hidden},
            {"monitorA", Outcome::Hidden},    {"teacherB", Outcome::Hidden},   {"studentB", Outcome::Hidden},
            {"studentHidden", Outcome::Hidden}, {"anon", Outcome::Refused},
        };
        for (const auto &[name, expected] : readers)
            QVERIFY2(AccessHarness::select(who(name), collection, msg) == expected, qPrintable(name));

        // Nobody writes messages directly, the participants included.
        QJsonObject forged = AccessHarness::dataOf(collection + "/" + msg);
        // Starts from the real stored message and changes only the sender, so the forgery is
        // otherwise well formed.
        forged.insert("senderUid", user("student1").uid);
        for (const QString &name : {QStringLiteral("student1"), QStringLiteral("teacherA"), QStringLiteral("managerA")}) {
            QVERIFY2(AccessHarness::insert(user(name), collection, messageId("forged"), forged) != Outcome::Allowed, qPrintable(name));
            QVERIFY2(AccessHarness::update(user(name), collection, msg, forged) != Outcome::Allowed, qPrintable(name));
            QVERIFY2(AccessHarness::remove(user(name), collection, msg) != Outcome::Allowed, qPrintable(name));
        }
        // Shows that neither the updates nor the removals touched the message: it is still there
        // with its real sender.
        QCOMPARE(AccessHarness::dataOf(collection + "/" + msg).value("senderUid").toString(), user("teacherA").uid);

        // The realtime feed hands the new message to the two participants only.
        QStringList names{"teacherA", "student1", "student2", "teacherA2", "managerA", "committeeA", "teacherB"};
        // The position in this array matters: the query answers with indexes into it, and they are
        // turned back into users through names. Both lists must keep the same order.
        QJsonArray groups;
        for (const QString &n : names)
            groups.append(group(user(n)));
        auto db = Backend::shared().superuser();
        // The first parameter is a PostgreSQL array literal with one quoted element, the message's
        // path. The second is the JSON array of groups.
        const auto r = db->exec("SELECT groups::text FROM sefta_realtime.realtime_visible_rows($1::text[], $2::jsonb)",
                                {("{\"" + collection + "/" + msg + "\"}").toUtf8(), QJsonDocument(groups).toJson(QJsonDocument::Compact)});
        QStringList seen;
        for (int i = 0; i < r.rows(); ++i) {
            // The text form of an array is like "{0,1}". Dropping the first and last characters
            // leaves "0,1", which splits into indexes 0 and 1, teacherA and student1. An empty
            // array "{}" gives one empty piece, which must be skipped, as toInt() would turn it
            // into 0 and report teacherA.
            const QByteArray list = r.value(i, 0);
            for (const QByteArray &g : list.mid(1, list.size() - 2).split(','))
                if (!g.isEmpty())
                    seen << names.value(g.toInt());
        }
        // Sorted because the order of the indexes does not matter. Duplicates are kept, so a user
        // reported twice would fail the comparison.
        seen.sort();
        QCOMPARE(seen, (QStringList{"student1", "teacherA"}));
    }

    void onlyTheTeacherManagesTheirOwnMessages()
    {
        const QString own = messageId("own");
        const QString theirs = messageId("theirs");
        QCOMPARE(send("teacherA", "teacherA", "student1", own, "نص أول").status, 200);
        QCOMPARE(send("student1", "teacherA", "student1", theirs, "سؤال").status, 200);
        const QString base = "school_chat_messages/" + thread("teacherA", "student1") + "/";
        // The text is a QJsonValue so that a delete can send null. The teacher is not a parameter:
        // the call names only the student, and the caller's own identity has to supply the other
        // side.
        auto manage = [&](const QString &name, const QString &msg, const QString &action, const QJsonValue &text) {
            return rpc(who(name), "sefta_chat_manage_message_v1",
                       {{"p_school_id", m_schoolA}, {"p_student_uid", user("student1").uid}, {"p_message_id", msg},
                        {"p_action", action}, {"p_text", text}});
        };
        // The student wrote this message and still may not edit it; managing messages is for the
        // teacher alone.
        QVERIFY(refused(manage("student1", theirs, "edit", "تعديل")));
        // The reverse limit: the teacher may not delete what the student wrote.
        QVERIFY(refused(manage("teacherA", theirs, "delete", QJsonValue())));
        QVERIFY(manage("teacherA2", own, "edit", "تعديل").status != 200);
        QVERIFY(manage("managerA", own, "edit", "تعديل").status != 200);
        QVERIFY(manage("anon", own, "edit", "تعديل").status != 200);
        // The teacher may edit this message, so the 400 comes from the blank text.
        QCOMPARE(manage("teacherA", own, "edit", "  ").status, 400);
        // Must be checked before the successful edit below, since it shows that none of the
        // attempts so far changed the text.
        QCOMPARE(AccessHarness::dataOf(base + own).value("text").toString(), QStringLiteral("نص أول"));

        QCOMPARE(manage("teacherA", own, "edit", "نص معدل").status, 200);
        QJsonObject stored = AccessHarness::dataOf(base + own);
        QCOMPARE(stored.value("text").toString(), QStringLiteral("نص معدل"));
        // The field appears with the edit and is expected to be gone after the delete.
        QVERIFY(stored.contains("editedAt"));
        QCOMPARE(manage("teacherA", own, "delete", QJsonValue()).status, 200);
        // Deleting keeps the record: it is flagged, its text is emptied and its edit time is
        // removed.
        stored = AccessHarness::dataOf(base + own);
        QCOMPARE(stored.value("isDeleted").toBool(), true);
        QCOMPARE(stored.value("text").toString(), QString());
        QVERIFY(!stored.contains("editedAt"));
        // The student's message in the same thread must survive both the refused delete and the
        // teacher's delete of another message.
        QCOMPARE(AccessHarness::dataOf(base + theirs).value("text").toString(), QStringLiteral("سؤال"));
    }

    void inboxListsThePartnersOfTheCallersSections()
    {
        int status = 0;
        const QJsonArray teacherRows = inbox("teacherA", &status);
        QCOMPARE(status, 200);
        // Rows are looked up by account uid, while the name and grade match the student's seeded
        // record.
        const QJsonObject s1 = rowOf(teacherRows, user("student1").uid);
        QCOMPARE(s1.value("name").toString(), QStringLiteral("student1"));
        QCOMPARE(s1.value("gradeName").toString(), QStringLiteral("الأول"));
        QCOMPARE(s1.value("schoolName").toString(), QStringLiteral("مدرسة النور"));
        // student2 is in a section teacherA does not teach. studentHidden is in the right section
        // but deleted.
        QVERIFY(rowOf(teacherRows, user("student2").uid).isEmpty());
        QVERIFY(rowOf(teacherRows, user("studentHidden").uid).isEmpty());

        const QJsonArray studentRows = inbox("student1", &status);
        QCOMPARE(status, 200);
        const QJsonObject tA = rowOf(studentRows, user("teacherA").uid);
        QCOMPARE(tA.value("name").toString(), QStringLiteral("teacherA"));
        QStringList subjects;
        for (const QJsonValue &v : tA.value("subjects").toArray())
            subjects << v.toString();
        // The order of subjects is not part of what is checked, so both sides are compared sorted.
        subjects.sort();
        QCOMPARE(subjects, (QStringList{"الرياضيات", "العلوم"}));
        // No message is sent in this case, so a time here relies on the cases before it having
        // written in this thread.
        QVERIFY(!tA.value("lastMessageAt").toString().isEmpty());
        QVERIFY(rowOf(studentRows, user("teacherA2").uid).isEmpty());
        QVERIFY(rowOf(inbox("student2"), user("teacherA").uid).isEmpty());

        // inbox() always asks for school A, so the two users of school B are asking about a school
        // that is not theirs, while the manager and the committee are in it but have no chat
        // there.
        for (const QString &name : {QStringLiteral("managerA"), QStringLiteral("committeeA"), QStringLiteral("teacherB"), QStringLiteral("studentB")}) {
            inbox(name, &status);
            QVERIFY2(status == 401 || status == 403, qPrintable(name));
        }
    }

    void unreadCountsFollowTheReadMark()
    {
        // A fresh pair keeps the counts of this case apart from the other cases'.
        m_users.insert("student3", AccessHarness::makeUser({{"role", "student"}, {"schoolId", m_schoolA}, {"studentId", id("st-student3")}}));
        // The section is the one teacherA2 teaches, which makes the two a valid pair. The record
        // needs the uid, so the account is inserted first.
        AccessHarness::seed("students", id("st-student3"), {{"fullName", "student3"}, {"schoolId", m_schoolA}, {"sectionId", m_secA2},
                                                            {"userUid", user("student3").uid}});
        // Holds only while no earlier case sends anything to teacherA2.
        QCOMPARE(unread("teacherA2"), 0);
        const QString m1 = messageId("u1"), m2 = messageId("u2"), m3 = messageId("u3");
        QCOMPARE(send("student3", "teacherA2", "student3", m1, "١").status, 200);
        QCOMPARE(send("student3", "teacherA2", "student3", m2, "٢").status, 200);
        QCOMPARE(unread("teacherA2"), 2);
        QCOMPARE(unread("student3"), 0);  // one's own messages are never unread
        // The inbox must agree with the separate unread call, and show the later of the two texts.
        QCOMPARE(rowOf(inbox("teacherA2"), user("student3").uid).value("unreadCount").toInt(), 2);
        QCOMPARE(rowOf(inbox("teacherA2"), user("student3").uid).value("lastMessage").toString(), QStringLiteral("٢"));

        const QString threadId = thread("teacherA2", "student3");
        // Only a participant moves their own mark.
        for (const QString &name : {QStringLiteral("student2"), QStringLiteral("teacherA"), QStringLiteral("managerA")})
            QVERIFY2(refused(rpc(user(name), "sefta_chat_mark_read_v1", {{"p_thread_id", threadId}, {"p_message_id", m2}})), qPrintable(name));
        // The refused marks must not have moved the teacher's count.
        QCOMPARE(unread("teacherA2"), 2);
        // A mark covers everything up to the message it names. Marking the first of two leaves 1
        // unread, marking the second leaves 0, and going back to the first must leave it at 0.
        QCOMPARE(rpc(user("teacherA2"), "sefta_chat_mark_read_v1", {{"p_thread_id", threadId}, {"p_message_id", m1}}).status, 200);
        QCOMPARE(unread("teacherA2"), 1);
        QCOMPARE(rpc(user("teacherA2"), "sefta_chat_mark_read_v1", {{"p_thread_id", threadId}, {"p_message_id", m2}}).status, 200);
        QCOMPARE(unread("teacherA2"), 0);
        // An older mark does not bring messages back.
        QCOMPARE(rpc(user("teacherA2"), "sefta_chat_mark_read_v1", {{"p_thread_id", threadId}, {"p_message_id", m1}}).status, 200);
        QCOMPARE(unread("teacherA2"), 0);
        QCOMPARE(send("teacherA2", "teacherA2", "student3", m3, "٣").status, 200);
        // The reply counts for the student only; the teacher's own count stays at 0.
        QCOMPARE(unread("student3"), 1);
        QCOMPARE(unread("teacherA2"), 0);
        QVERIFY(rpc(user("managerA"), "sefta_chat_unread_v1", {{"p_school_id", m_schoolA}}).status != 200);
        // student3 is accepted for school A just above, so here the school alone makes the call
        // fail.
        QVERIFY(rpc(user("student3"), "sefta_chat_unread_v1", {{"p_school_id", m_schoolB}}).status != 200);
    }

    void aSwitchedOffTeacherTakesNoStudentMessages()
    {
        // The teacher turns the switch off for themselves in one school. student1 could write to
        // this teacher before, so the refusal that follows comes from the switch.
        QCOMPARE(rpc(user("teacherA"), "sefta_teacher_chat_toggle_v1", {{"p_school_id", m_schoolA}, {"p_enabled", false}}).status, 200);
        const HttpReply r = send("student1", "teacherA", "student1", messageId("off"));
        QVERIFY(refused(r));
        QVERIFY(r.object().value("message").toString().contains(QStringLiteral("أوقف المدرس")));
        // The switch stops only the students' direction; the teacher can still write.
        QCOMPARE(send("teacherA", "teacherA", "student1", messageId("off-teacher")).status, 200);
        // Turns the switch back on, which the next case needs, since student1 writes to teacherA
        // there too.
        QCOMPARE(rpc(user("teacherA"), "sefta_teacher_chat_toggle_v1", {{"p_school_id", m_schoolA}, {"p_enabled", true}}).status, 200);
        QCOMPARE(send("student1", "teacherA", "student1", messageId("on")).status, 200);
    }

    void eachMessageIsPushedOnceBySender()
    {
        const QString msg = messageId("push");
        QCOMPARE(send("student1", "teacherA", "student1", msg, "هل يوجد واجب؟").status, 200);
        const QString event = "chat:" + thread("teacherA", "student1") + ":" + msg;
        // The recipient tries first. The call succeeds but releases nothing, and it must not use
        // up the release that the sender is about to ask for.
        const HttpReply byOther = release(user("teacherA"), event);
        QCOMPARE(byOther.status, 200);
        QCOMPARE(byOther.object().value("released").toBool(), false);
        const HttpReply first = release(user("student1"), event);
        QVERIFY2(first.status == 200, first.body.constData());
        QCOMPARE(first.object().value("released").toBool(), true);
        // A second request from the sender is answered, but reports that nothing was released.
        QCOMPARE(release(user("student1"), event).object().value("released").toBool(), false);
        QVERIFY(release(AccessHarness::anonymous(), event).status == 401);

        auto db = Backend::shared().superuser();
        // The message id sits in a nested object, hence data->'data'. Reading the stored
        // deliveries confirms the replies: four release calls have been made and only one may have
        // left a row.
        const auto rows = db->exec("SELECT data->>'recipientUid', data->>'message', data->'data'->>'type' FROM public.sefta_documents "
                                   "WHERE collection_path = 'push_deliveries' AND data->'data'->>'messageId' = $1",
                                   {msg.toUtf8()});
        QCOMPARE(rows.rows(), 1);
        // The recipient is the teacher, the side that did not write, although the student asked
        // for the release.
        QCOMPARE(rows.text(0, 0), user("teacherA").uid);
        QCOMPARE(rows.text(0, 1), QStringLiteral("هل يوجد واجب؟"));
        QCOMPARE(rows.text(0, 2), QStringLiteral("schoolChat"));
    }
};

// Provides a main() without a GUI. The moc include has to follow the class, since Q_OBJECT is used
// in a .cpp.
QTEST_GUILESS_MAIN(TestSchoolChatRules)
#include "test_school_chat_rules.moc"
