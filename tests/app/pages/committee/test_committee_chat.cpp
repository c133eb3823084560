// The committee's correspondence with teachers: what the pages compute from the records, and their layout.

#include "page_layout_check.h"
#include "pages/committee/committee_chat_pages.h"
#include "route_test_support.h"
#include "sefta_app_routes.h"
#include "services/committee/exam_committee_service.h"
#include "shell/routes/teacher_workspace_routes.h"

#include <QJsonArray>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

using S = ExamCommitteeService;

class TestCommitteeChat : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        SeftaLayoutCheck::useProgramTheme();
        seftaRegisterAllRoutes();
    }

    void threadIdCleansEachPart_data()
    {
        QTest::addColumn<QString>("teacher");
        QTest::addColumn<QString>("committee");
        QTest::addColumn<QString>("school");
        QTest::addColumn<QString>("id");
        QTest::newRow("plain") << "t-1" << "c_2" << "s3" << "committee_chat_t-1_c_2_s3";
        QTest::newRow("a dot, a slash, a space") << "t.1" << "c/2" << "s 3" << "committee_chat_t_1_c_2_s_3";
        QTest::newRow("Arabic letters, one mark each, nothing trimmed") << "أحمد" << " c" << "s" << "committee_chat_______c_s";
    }

    void threadIdCleansEachPart()
    {
        QFETCH(QString, teacher);
        QFETCH(QString, committee);
        QFETCH(QString, school);
        QFETCH(QString, id);
        QCOMPARE(S::committeeChatThreadId(teacher, committee, school), id);
    }

    void noticesOfAConversation_data()
    {
        QTest::addColumn<QJsonObject>("message");
        QTest::addColumn<bool>("belongs");
        const QJsonObject base{{"recipientUid", "t"}, {"type", "monthlyPlanRequest"}};
        auto with = [&](const QJsonObject &extra) {
            QJsonObject o = base;
            for (auto it = extra.begin(); it != extra.end(); ++it)
                o.insert(it.key(), it.value());
            return o;
        };
        QTest::newRow("this committee and school") << with({{"committeeUid", "c"}, {"schoolId", "s"}}) << true;
        QTest::newRow("no committee, no school") << with({}) << true;
        QTest::newRow("listed among its schools") << with({{"schoolIds", QJsonArray{"x", "s"}}}) << true;
        QTest::newRow("another school") << with({{"committeeUid", "c"}, {"schoolId", "x"}}) << false;
        QTest::newRow("another school's list") << with({{"schoolIds", QJsonArray{"x"}}}) << false;
        QTest::newRow("another committee") << with({{"committeeUid", "d"}}) << false;
        QTest::newRow("another teacher") << with({{"recipientUid", "u"}}) << false;
        QTest::newRow("a conversation message") << with({{"type", "committeeChat"}}) << false;
    }

    void noticesOfAConversation()
    {
        QFETCH(QJsonObject, message);
        QFETCH(bool, belongs);
        QCOMPARE(S::belongsSystemMessage(message, "t", "c", "s"), belongs);
    }

    void timelineIsOldestFirstWithUndatedFirst()
    {
        const QList<QJsonObject> chat{{{"_documentId", "c2"}, {"createdAt", "2025-03-01T09:00:00.000Z"}},
                                      {{"_documentId", "c1"}, {"createdAt", "2025-03-01T07:00:00.000Z"}}};
        const QList<QJsonObject> notices{{{"_documentId", "n1"}, {"recipientUid", "t"}, {"createdAt", "2025-03-01T08:00:00.000Z"}},
                                         {{"_documentId", "n0"}, {"recipientUid", "t"}},
                                         {{"_documentId", "gone"}, {"recipientUid", "t"}, {"schoolId", "x"}}};
        QStringList ids;
        QList<bool> kinds;
        for (const QJsonObject &item : S::committeeChatTimeline(chat, notices, "t", "c", "s")) {
            ids << item.value("_documentId").toString();
            kinds << item.value("_chatItem").toBool();
        }
        QCOMPARE(ids, (QStringList{"n0", "c1", "n1", "c2"}));
        QCOMPARE(kinds, (QList<bool>{false, true, false, true}));
    }

    void committeesListEveryTeacherOfEachSchool()
    {
        const QList<CommitteeSchoolOption> schools{{"s2", "مدرسة ب"}, {"s1", ""}};
        const QList<QList<QJsonObject>> teachers{{{{"uid", "t1"}, {"fullName", "زيد"}}, {{"_documentId", "t2"}, {"name", "أحمد"}}, {{"fullName", "بلا معرف"}}},
                                                 {{{"uid", "t1"}, {"fullName", "زيد"}}}};
        const QList<CommitteeChatRow> rows = CommitteeTeacherInboxPage::rowsOf(schools, teachers);
        QStringList seen;
        for (const CommitteeChatRow &r : rows)
            seen << r.schoolName + "/" + r.teacherUid + "/" + r.teacherName;
        // The school without a name shows its id; a teacher of two schools stands under both.
        QCOMPARE(seen, (QStringList{"s1/t1/زيد", "مدرسة ب/t2/أحمد", "مدرسة ب/t1/زيد"}));
    }

    void teachersListTheCommitteesOfTheirLinks()
    {
        const QList<QJsonObject> links{
            {{"schoolId", "s1"}, {"schoolName", "مدرسة أ"}, {"committees", QJsonArray{QJsonObject{{"uid", "c1"}, {"name", "لجنة"}}, QJsonObject{{"uid", "c2"}}, 5}}},
            {{"schoolId", "s2"}, {"committees", "not a list"}},
            {{"schoolId", "s3"}, {"committees", QJsonArray{QJsonObject{{"uid", "c3"}, {"name", "ج"}}}}}};
        QStringList seen;
        for (const CommitteeChatRow &r : TeacherCommitteeInboxPage::rowsOf(links))
            seen << r.schoolName + "/" + r.committeeUid + "/" + r.committeeName;
        QCOMPARE(seen, (QStringList{"مدرسة أ/c1/لجنة", "مدرسة أ/c2/اللجنة الامتحانية", "s3/c3/ج"}));
    }

    void timeTextIsHourAndMinute()
    {
        QCOMPARE(ExamCommitteeChatThreadPage::timeText({{"createdAt", "2025-03-01T08:05:00"}}), QStringLiteral("08:05"));
        QCOMPARE(ExamCommitteeChatThreadPage::timeText({}), QString());
    }

    // A teacher reaches the list of their committees from the committee hub of their home.
    void teachersReachTheirListFromTheCommitteeHub()
    {
        QWidget *hub = SeftaRoutes::create(SeftaTeacherWorkspaceRoutes::committeeHub, {QJsonObject{{"fullName", "أحمد"}}});
        TestNavigator nav(hub);
        auto *entry = hub->findChild<QPushButton *>("committeeChat");
        QVERIFY(entry);
        entry->click();
        QTRY_VERIFY(nav.top() && nav.top()->objectName() == QLatin1String("TeacherCommitteeInboxPage"));
    }

    void pagesLayOut()
    {
        {
            SeftaLayoutHost host(new CommitteeTeacherInboxPage({{"fullName", "لجنة"}, {"schoolIds", QJsonArray{"s1"}}}));
            SEFTA_VERIFY_LAYOUT(host.page());
        }
        {
            SeftaLayoutHost host(new TeacherCommitteeInboxPage({{"fullName", "أحمد"}}));
            SEFTA_VERIFY_LAYOUT(host.page());
        }
        auto *thread = new ExamCommitteeChatThreadPage({"t", "أحمد", "c", "لجنة النور", "s1", "مدرسة النور", "teacher", "أحمد"});
        SeftaLayoutHost host(thread);
        QCOMPARE(thread->threadId(), QStringLiteral("committee_chat_t_c_s1"));
        QVERIFY(thread->composer());
        SEFTA_VERIFY_LAYOUT(host.page());
    }
};

QTEST_MAIN(TestCommitteeChat)
#include "test_committee_chat.moc"
