// The school chat service against the local backend, signed in as a real student and teacher.

#include "access_harness.h"
#include "app_test_support.h"

#include "core/sefta_error.h"
#include "services/notices/school_chat_service.h"

#include <QJsonArray>
#include <QtTest>

using namespace sefta::test;

// Follows one conversation through the school chat service on the local backend, first as the
// student and then as the teacher. `initTestCase` creates both accounts and the student's record;
// the test then sends, watches, sends again and reads. Requests go out as whoever signed in last,
// so `as` has to be called before each change of side.
class TestSchoolChatLive : public QObject
{
    Q_OBJECT

    QString m_school;
    HarnessUser m_teacher, m_student;

    static void as(const HarnessUser &u) { apptest::signIn(apptest::DbUser{u.uid, QString(), u.token}); }

private slots:
    void initTestCase()
    {
        apptest::initSharedClient();
        const QString suffix = uniqueSuffix();
        m_school = "live-school-" + suffix;
        const QString section = "live-sec-" + suffix;
        // The teacher's assignment and the student's record below name the same school and
        // section, which is what connects the two.
        m_teacher = AccessHarness::makeUser({{"role", "teacher"}, {"fullName", "الأستاذ أحمد"}, {"schoolIds", QJsonArray{m_school}},
                                            {"assignments", QJsonArray{QJsonObject{{"schoolId", m_school}, {"sectionId", section}, {"subjectName", "الرياضيات"}}}}});
        m_student = AccessHarness::makeUser({{"role", "student"}, {"schoolId", m_school}, {"studentId", "live-st-" + suffix}});
        // The link runs both ways: the account holds the `studentId`, and this record holds the
        // account's uid in `userUid`.
        AccessHarness::seed("students", "live-st-" + suffix,
                            {{"fullName", "سارة"}, {"schoolId", m_school}, {"sectionId", section}, {"gradeName", "الأول"}, {"userUid", m_student.uid}});
    }

    void aSentMessageReachesTheOpenThread()
    {
        as(m_student);
        const QString thread = SchoolChatService::threadId(m_school, m_teacher.uid, m_student.uid);
        // Sent before anyone is watching, so the first list has to come from stored messages.
        apptest::await(SchoolChatService::send(SchoolChatService::messageId(m_student.uid, 1), m_school, m_student.uid, m_teacher.uid, "السلام عليكم"));

        QObject context;
        // Keeps every list the stream delivers. Each one is the whole thread and not just the new
        // message, so the checks look at the last.
        QList<QList<QJsonObject>> lists;
        QStringList errors;
        LiveStream<QList<QJsonObject>> stream = SchoolChatService::watch(thread);
        StreamSubscription sub = stream.listen(&context, [&](const QList<QJsonObject> &l) { lists << l; },
                                               [&](const std::exception_ptr &e) { errors << seftaErrorMessage(e); });
        // Delivery is asynchronous, so the test has to wait before it may read `lists.last()`.
        QVERIFY(apptest::waitUntil([&] { return !lists.isEmpty(); }));
        QCOMPARE(lists.last().size(), 1);
        QCOMPARE(lists.last().first().value("text").toString(), QStringLiteral("السلام عليكم"));
        QCOMPARE(lists.last().first().value("_documentId").toString(), SchoolChatService::messageId(m_student.uid, 1));

        // A second message arrives live, after the first.
        apptest::await(SchoolChatService::send(SchoolChatService::messageId(m_student.uid, 2), m_school, m_student.uid, m_teacher.uid, "هل يوجد واجب؟"));
        // Waits for a length of two and not for a number of deliveries, so a repeated list does no
        // harm. On a timeout the collected stream errors are printed.
        QVERIFY2(apptest::waitUntil([&] { return !lists.isEmpty() && lists.last().size() == 2; }), qPrintable(errors.join("; ")));
        QCOMPARE(lists.last().last().value("text").toString(), QStringLiteral("هل يوجد واجب؟"));
        QVERIFY(errors.isEmpty());
        // The stream was opened as the student, so it is ended before the teacher signs in.
        sub.cancel();

        // The teacher sees one partner with two unread messages, reads them, and the count falls.
        as(m_teacher);
        const QList<QJsonObject> contacts = apptest::await(SchoolChatService::contacts(m_school));
        QCOMPARE(contacts.size(), 1);
        QCOMPARE(contacts.first().value("uid").toString(), m_student.uid);
        QCOMPARE(contacts.first().value("unreadCount").toInt(), 2);
        // Only the second message's id is passed, yet the count must fall from 2 to 0: marking a
        // message read covers the earlier ones too.
        apptest::await(SchoolChatService::markRead(thread, SchoolChatService::messageId(m_student.uid, 2)));
        QCOMPARE(apptest::await(SchoolChatService::contacts(m_school)).first().value("unreadCount").toInt(), 0);
    }
};

QTEST_GUILESS_MAIN(TestSchoolChatLive)
#include "test_school_chat_live.moc"
