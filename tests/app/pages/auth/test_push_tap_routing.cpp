// Routing of tapped pushes: the student table, the committee and teacher rules, the duplicate test, the bounded waiting
// for a profile and a navigator, and targets whose page is not part of the program yet.

#include "widgets/common/sefta_push_tap_routing.h"
#include "sefta_app_routes.h"
#include "shell/routes/attendance_routes.h"
#include "shell/routes/committee_routes.h"
#include "shell/routes/marks_routes.h"
#include "shell/routes/notices_routes.h"
#include "shell/routes/student_app_routes.h"
#include "shell/routes/teacher_workspace_routes.h"
#include "shell/routes/timetables_routes.h"
#include "shell/sefta_app_navigator.h"
#include "shell/sefta_modal.h"
#include "widgets/common/sefta_message_bar.h"

#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QtTest>

#include <functional>
#include <optional>

Q_DECLARE_METATYPE(SeftaPushPage)

namespace {

struct Opened
{
    QString page;
    QJsonObject arguments;
};

QList<Opened> g_opened;
std::optional<QJsonObject> g_profile;
int g_profileReads = 0;
QHash<QString, bool> g_registeredByTheProgram;

// The typed arguments a route's page got, as JSON (a profile only when one was handed on).
QJsonObject withProfileOf(QJsonObject arguments, const QJsonObject &profile)
{
    if (!profile.isEmpty())
        arguments.insert(QStringLiteral("profile"), profile);
    return arguments;
}

// Each push page's route gets a recording page, named as the page it stands for.
template <typename Args>
void recordRoute(const SeftaPageRoute<Args> &route, const QString &name, std::function<QJsonObject(const Args &)> toJson)
{
    SeftaRoutes::add(route, [name, toJson](const Args &a) -> QWidget * {
        g_opened.append({name, toJson(a)});
        return new QLabel(name);
    });
}

void registerRecordingPages()
{
    recordRoute<SeftaMarksRoutes::StudentMarksArgs>(SeftaMarksRoutes::studentMarks, "StudentMarksPage", [](const auto &a) {
        return withProfileOf({{"subjectName", a.subjectName}, {"initialTab", a.initialTab}}, a.profile);
    });
    recordRoute<SeftaTeacherWorkspaceRoutes::ProfileArgs>(SeftaTeacherWorkspaceRoutes::studentBehavior, "StudentBehaviorPage",
                                                          [](const auto &a) { return withProfileOf({}, a.profile); });
    recordRoute<SeftaAttendanceRoutes::StudentOwnArgs>(SeftaAttendanceRoutes::studentOwn, "StudentAttendancePage", [](const auto &a) {
        return withProfileOf(a.statusFilter.isEmpty() ? QJsonObject() : QJsonObject{{"statusFilter", a.statusFilter}}, a.profile);
    });
    const auto profileOnly = [](const SeftaStudentAppRoutes::ProfileArgs &a) { return withProfileOf({}, a.profile); };
    recordRoute<SeftaStudentAppRoutes::ProfileArgs>(SeftaStudentAppRoutes::payments, "StudentPaymentsPage", profileOnly);
    recordRoute<SeftaStudentAppRoutes::ProfileArgs>(SeftaStudentAppRoutes::lessonPlans, "StudentLessonPlansPage", profileOnly);
    recordRoute<SeftaStudentAppRoutes::ProfileArgs>(SeftaStudentAppRoutes::transport, "StudentTransportPage", profileOnly);
    recordRoute<SeftaTimetableRoutes::StudentWeekArgs>(SeftaTimetableRoutes::studentWeek, "StudentSchedulePage", [](const auto &a) {
        return withProfileOf(a.examScheduleId.isEmpty() ? QJsonObject() : QJsonObject{{"examScheduleId", a.examScheduleId}}, a.profile);
    });
    recordRoute<SeftaStudentAppRoutes::NoticeArgs>(SeftaStudentAppRoutes::notice, "StudentNotificationDeepLinkPage",
                                                   [](const auto &a) { return withProfileOf({{"eventId", a.eventId}}, a.profile); });
    recordRoute<SeftaCommitteeRoutes::EditRequestArgs>(SeftaCommitteeRoutes::monthlyEditRequestReview, "CommitteeMonthlyEditRequestReviewPage",
                                                       [](const auto &a) { return QJsonObject{{"editRequestId", a.editRequestId}}; });
    recordRoute<SeftaNoticeRoutes::ChatThreadArgs>(SeftaNoticeRoutes::schoolChatThread, "SchoolChatThreadPage", [](const auto &a) {
        return QJsonObject{{"schoolId", a.schoolId}, {"teacherId", a.teacherId}, {"studentId", a.studentId},
                           {"isTeacher", a.isTeacher}, {"partnerName", a.partnerName}};
    });
}

QJsonObject tap(const QString &type, const QString &eventId = {}, QJsonObject extra = {})
{
    extra.insert(QStringLiteral("type"), type);
    if (!eventId.isNull())
        extra.insert(QStringLiteral("eventId"), eventId);
    return extra;
}

} // namespace

class TestPushTapRouting : public QObject
{
    Q_OBJECT

    std::unique_ptr<SeftaAppNavigator> m_navigator;

private slots:
    void initTestCase()
    {
        // What the program registers, before the recording pages stand in for the push pages' routes.
        seftaRegisterAllRoutes();
        for (SeftaPushPage page : SeftaPushTargets::pages())
            g_registeredByTheProgram.insert(SeftaPushTargets::routeName(page), SeftaPushTargets::isRegistered(page));
        SeftaPushTapRouting::setProfileSource([]() -> QCoro::Task<std::optional<QJsonObject>> {
            ++g_profileReads;
            // A copy: returning the named global would move from it.
            co_return std::optional<QJsonObject>(g_profile);
        });
    }

    void init()
    {
        SeftaPushTapRouting::resetForTests();
        SeftaPushTapRouting::setAttemptDelayForTests(5);
        registerRecordingPages();
        g_opened.clear();
        g_profileReads = 0;
        g_profile = QJsonObject{{"role", "student"}};
        m_navigator = std::make_unique<SeftaAppNavigator>(&SeftaAppNavigator::key);
        m_navigator->setTransitionsEnabled(false);
        m_navigator->resize(800, 600);
        m_navigator->push(new QLabel(QStringLiteral("home")));
        m_navigator->show();
    }

    void cleanup() { m_navigator.reset(); }

    void studentTable_data()
    {
        QTest::addColumn<QJsonObject>("data");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QJsonObject>("arguments");
        const QJsonObject subject{{"subjectName", " رياضيات "}};
        QTest::newRow("marks") << tap("marks", "e1", subject) << "StudentMarksPage"
                               << QJsonObject{{"subjectName", "رياضيات"}, {"initialTab", 0}};
        QTest::newRow("quizMark") << tap("quizMark", "e1", subject) << "StudentMarksPage"
                                  << QJsonObject{{"subjectName", "رياضيات"}, {"initialTab", 1}};
        QTest::newRow("paperMark") << tap("paperMark", "e1", subject) << "StudentMarksPage"
                                   << QJsonObject{{"subjectName", "رياضيات"}, {"initialTab", 2}};
        QTest::newRow("behavior") << tap("behavior") << "StudentBehaviorPage" << QJsonObject();
        QTest::newRow("tuitionPayment") << tap("tuitionPayment") << "StudentPaymentsPage" << QJsonObject();
        QTest::newRow("scheduleUpdate") << tap("scheduleUpdate") << "StudentSchedulePage" << QJsonObject();
        QTest::newRow("examScheduleUpdate") << tap("examScheduleUpdate", {}, {{"examScheduleId", " x9 "}})
                                            << "StudentSchedulePage" << QJsonObject{{"examScheduleId", "x9"}};
        QTest::newRow("managerAbsence") << tap("managerAbsence") << "StudentAttendancePage" << QJsonObject();
        QTest::newRow("managerLeave") << tap("managerLeave") << "StudentAttendancePage" << QJsonObject();
        for (const char *t : {"lessonPlan", "examNotice", "quizNotice", "lessonMedia"})
            QTest::newRow(t) << tap(t) << "StudentLessonPlansPage" << QJsonObject();
        QTest::newRow("transport") << tap("transport") << "StudentTransportPage" << QJsonObject();
        QTest::newRow("other type with eventId") << tap("teacherGroupNotice", " ev7 ") << "StudentNotificationDeepLinkPage"
                                                 << QJsonObject{{"eventId", "ev7"}};
        QTest::newRow("salary notice for a student") << tap("salaryPickupNotice", "ev8")
                                                     << "StudentNotificationDeepLinkPage" << QJsonObject{{"eventId", "ev8"}};
        QTest::newRow("type names are exact") << tap("Marks", "ev9") << "StudentNotificationDeepLinkPage"
                                              << QJsonObject{{"eventId", "ev9"}};
    }
    void studentTable()
    {
        QFETCH(QJsonObject, data);
        QFETCH(QString, page);
        QFETCH(QJsonObject, arguments);
        SeftaPushTapRouting::openNotificationFromPush(data);
        QTRY_COMPARE(g_opened.size(), 1);
        QCOMPARE(g_opened.first().page, page);
        // The page gets the signed-in student's profile beside the tap's own arguments (the timetable reads it
        // itself).
        const QJsonObject withProfile = page == QLatin1String("StudentSchedulePage") ? arguments : withProfileOf(arguments, *g_profile);
        QCOMPARE(g_opened.first().arguments, withProfile);
        QCOMPARE(m_navigator->depth(), 2);
    }

    void duplicateTapOpensOnce()
    {
        const QJsonObject data = tap("paperMark", "e1", {{"subjectName", "رياضيات"}});
        bool finished = false;
        auto run = [&]() -> QCoro::Task<> {
            co_await SeftaPushTapRouting::openNotificationFromPush(data);
            finished = true;
        };
        run();
        QTRY_COMPARE(g_opened.size(), 1);
        SeftaPushTapRouting::openNotificationFromPush(data);
        QTest::qWait(50);
        QCOMPARE(g_opened.size(), 1);
        // The handler finishes when the opened page is closed again.
        QVERIFY(!finished);
        m_navigator->pop();
        QTRY_VERIFY(finished);
        // Another subject is another tap.
        SeftaPushTapRouting::openNotificationFromPush(tap("paperMark", "e1", {{"subjectName", "علوم"}}));
        QTRY_COMPARE(g_opened.size(), 2);
        // A, B, A opens A twice: only the last key is kept.
        SeftaPushTapRouting::openNotificationFromPush(data);
        QTRY_COMPARE(g_opened.size(), 3);
    }

    void chatPushOpensTheConversation_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("me");
        QTest::addColumn<QJsonObject>("data");
        QTest::addColumn<QJsonObject>("arguments");   // empty: nothing opens
        const auto chat = [](const QString &thread, const QString &sender, const QString &message) {
            return QJsonObject{{"type", "schoolChat"}, {"threadId", thread}, {"schoolId", "s1"}, {"senderUid", sender}, {"messageId", message}};
        };
        QTest::newRow("teacher: the student wrote") << "teacher" << "t1" << chat("s1_t1_u1", "u1", "m1")
                                                    << QJsonObject{{"schoolId", "s1"}, {"teacherId", "t1"}, {"studentId", "u1"},
                                                                   {"isTeacher", true}, {"partnerName", "الطالب"}};
        QTest::newRow("student: the teacher wrote") << "student" << "u1" << chat("s1_t1_u1", "t1", "m2")
                                                    << QJsonObject{{"schoolId", "s1"}, {"teacherId", "t1"}, {"studentId", "u1"},
                                                                   {"isTeacher", false}, {"partnerName", "المدرس"}};
        QTest::newRow("somebody else's thread") << "teacher" << "t1" << chat("s1_t9_u1", "u1", "m3") << QJsonObject();
        QTest::newRow("own message") << "teacher" << "t1" << chat("s1_t1_t1", "t1", "m4") << QJsonObject();
        QTest::newRow("a manager has no conversation") << "manager" << "t1" << chat("s1_t1_u1", "u1", "m5") << QJsonObject();
    }

    void chatPushOpensTheConversation()
    {
        QFETCH(QString, role);
        QFETCH(QString, me);
        QFETCH(QJsonObject, data);
        QFETCH(QJsonObject, arguments);
        g_profile = QJsonObject{{"role", role}, {"uid", me}};
        SeftaPushTapRouting::openNotificationFromPush(data);
        if (arguments.isEmpty()) {
            QTest::qWait(60);
            QVERIFY(g_opened.isEmpty());
            QCOMPARE(m_navigator->depth(), 1);
            return;
        }
        QTRY_COMPARE(g_opened.size(), 1);
        QCOMPARE(g_opened.first().page, QStringLiteral("SchoolChatThreadPage"));
        QCOMPARE(g_opened.first().arguments, arguments);
        QCOMPARE(m_navigator->depth(), 2);
    }

    void eachChatMessageIsItsOwnTap()
    {
        // Chat pushes carry no eventId: the message id keeps two messages apart, the same one is handled once.
        g_profile = QJsonObject{{"role", "teacher"}, {"uid", "t1"}};
        const auto chat = [](const QString &message) {
            return QJsonObject{{"type", "schoolChat"}, {"threadId", "s1_t1_u1"}, {"schoolId", "s1"}, {"senderUid", "u1"}, {"messageId", message}};
        };
        SeftaPushTapRouting::openNotificationFromPush(chat("a"));
        QTRY_COMPARE(g_opened.size(), 1);
        SeftaPushTapRouting::openNotificationFromPush(chat("a"));
        QTest::qWait(50);
        QCOMPARE(g_opened.size(), 1);
        SeftaPushTapRouting::openNotificationFromPush(chat("b"));
        QTRY_COMPARE(g_opened.size(), 2);
        QCOMPARE(SeftaPushTapRouting::duplicateKey(tap("marks", "e1")), QStringLiteral("marks|e1|"));
    }

    void systemBroadcastOpensNothingAndMarksTheKey()
    {
        SeftaPushTapRouting::openNotificationFromPush(tap("systemBroadcast", "b1"));
        QTest::qWait(50);
        QCOMPARE(g_opened.size(), 0);
        QCOMPARE(g_profileReads, 0);
        QCOMPARE(SeftaPushTapRouting::lastHandledKey(), QStringLiteral("systemBroadcast|b1|"));
        SeftaPushTapRouting::openNotificationFromPush(tap("systemBroadcast", "b1"));
        QCOMPARE(g_profileReads, 0);
    }

    void studentTapWithoutEventIdIsIgnoredAndNotStored()
    {
        SeftaPushTapRouting::openNotificationFromPush(tap("unknownType"));
        QTest::qWait(50);
        QCOMPARE(g_opened.size(), 0);
        QCOMPARE(g_profileReads, 1);
        QVERIFY(SeftaPushTapRouting::lastHandledKey().isEmpty());
        SeftaPushTapRouting::openNotificationFromPush(tap("unknownType"));
        QTRY_COMPARE(g_profileReads, 2);
    }

    void committeeEditRequest_data()
    {
        QTest::addColumn<QJsonObject>("profile");
        QTest::addColumn<QJsonObject>("data");
        QTest::addColumn<bool>("opens");
        QTest::newRow("committee") << QJsonObject{{"role", "examCommittee"}}
                                   << tap("monthlyPlanEditRequest", "e", {{"editRequestId", " r1 "}}) << true;
        QTest::newRow("without request id") << QJsonObject{{"role", "examCommittee"}} << tap("monthlyPlanEditRequest", "e")
                                            << false;
        QTest::newRow("teacher flagged committee") << QJsonObject{{"role", "teacher"}, {"committeeAccount", true}}
                                                   << tap("monthlyPlanEditRequest", "e", {{"editRequestId", "r1"}})
                                                   << false;
    }
    void committeeEditRequest()
    {
        QFETCH(QJsonObject, profile);
        QFETCH(QJsonObject, data);
        QFETCH(bool, opens);
        g_profile = profile;
        bool done = false;
        auto run = [&]() -> QCoro::Task<> {
            co_await SeftaPushTapRouting::openNotificationFromPush(data);
            done = true;
        };
        run();
        if (opens) {
            QTRY_COMPARE(g_opened.size(), 1);
            QCOMPARE(g_opened.first().arguments.value("editRequestId").toString(), QStringLiteral("r1"));
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(done, 3000);
            QCOMPARE(g_opened.size(), 0);
        }
    }

    void salaryDialogForTeacher_data()
    {
        QTest::addColumn<QJsonObject>("data");
        QTest::addColumn<QString>("message");
        QTest::newRow("with message") << tap("salaryPickupNotice", "s1", {{"message", " راتب آذار جاهز "}})
                                      << " راتب آذار جاهز ";
        QTest::newRow("without message") << tap("salaryPickupNotice", "s2") << SeftaPushTapRouting::salaryDefaultMessage;
    }
    void salaryDialogForTeacher()
    {
        QFETCH(QJsonObject, data);
        QFETCH(QString, message);
        g_profile = QJsonObject{{"role", "teacher"}};
        bool done = false;
        auto run = [&]() -> QCoro::Task<> {
            co_await SeftaPushTapRouting::openNotificationFromPush(data);
            done = true;
        };
        run();
        QTRY_VERIFY(m_navigator->topModal());
        QWidget *card = m_navigator->topModal()->content();
        QStringList texts;
        for (const QLabel *l : card->findChildren<QLabel *>())
            texts << l->text();
        QVERIFY(texts.contains(SeftaPushTapRouting::salaryTitle));
        QVERIFY(texts.contains(message));
        QVERIFY(!done);
        QPushButton *thanks = nullptr;
        for (QPushButton *b : card->findChildren<QPushButton *>())
            if (b->text() == SeftaPushTapRouting::salaryThanks)
                thanks = b;
        QVERIFY(thanks);
        thanks->click();
        QTRY_VERIFY(done);
        QCOMPARE(g_opened.size(), 0);
    }

    void otherRolesAreDroppedAfterTheAttempts()
    {
        g_profile = QJsonObject{{"role", "manager"}};
        bool done = false;
        auto run = [&]() -> QCoro::Task<> {
            co_await SeftaPushTapRouting::openNotificationFromPush(tap("gradeChange", "g1"));
            done = true;
        };
        run();
        QTRY_VERIFY_WITH_TIMEOUT(done, 5000);
        QCOMPARE(g_profileReads, SeftaPushTapRouting::maxAttempts);
        QCOMPARE(g_opened.size(), 0);
    }

    void waitsForProfileAndNavigator()
    {
        SeftaPushTapRouting::setAttemptDelayForTests(40);
        g_profile.reset();
        m_navigator.reset();
        SeftaPushTapRouting::openNotificationFromPush(tap("behavior", "b1"));
        QTRY_VERIFY(g_profileReads >= 3);
        g_profile = QJsonObject{{"role", "student"}};
        QTest::qWait(30);
        QCOMPARE(g_opened.size(), 0);  // still no navigator
        m_navigator = std::make_unique<SeftaAppNavigator>(&SeftaAppNavigator::key);
        m_navigator->setTransitionsEnabled(false);
        m_navigator->push(new QLabel(QStringLiteral("home")));
        QTRY_COMPARE(g_opened.size(), 1);
    }

    void unregisteredPageSaysSo()
    {
        SeftaRoutes::remove(SeftaTeacherWorkspaceRoutes::studentBehavior.name());
        SeftaPushTapRouting::openNotificationFromPush(tap("behavior", "b1"));
        QTRY_VERIFY(SeftaMessageBar::current(m_navigator->currentPage()));
        QCOMPARE(SeftaMessageBar::current(m_navigator->currentPage())->text(), SeftaPushTargets::unavailableText);
        QCOMPARE(m_navigator->depth(), 1);
    }

    // Every page a push opens is a typed route the program registers.
    void everyTargetIsARegisteredRoute_data()
    {
        QTest::addColumn<SeftaPushPage>("page");
        QTest::addColumn<QString>("route");
        QTest::addColumn<bool>("built");
        QTest::newRow("marks") << SeftaPushPage::StudentMarks << "marks.studentMarks" << true;
        QTest::newRow("behaviour") << SeftaPushPage::StudentBehavior << "teacherWorkspace.studentBehavior" << true;
        QTest::newRow("attendance") << SeftaPushPage::StudentAttendance << "attendance.studentOwn" << true;
        QTest::newRow("payments") << SeftaPushPage::StudentPayments << "tuition.studentPayments" << true;
        QTest::newRow("timetable") << SeftaPushPage::StudentSchedule << "timetables.studentWeek" << true;
        QTest::newRow("lesson plans") << SeftaPushPage::StudentLessonPlans << "lessons.studentPlans" << true;
        QTest::newRow("transport") << SeftaPushPage::StudentTransport << "transport.student" << true;
        QTest::newRow("notice") << SeftaPushPage::StudentNotice << "studentApp.notice" << true;
        QTest::newRow("edit request review") << SeftaPushPage::EditRequestReview << "committee.monthlyEditRequestReview" << true;
        QTest::newRow("school chat") << SeftaPushPage::SchoolChatThread << "notices.schoolChatThread" << true;
    }
    void everyTargetIsARegisteredRoute()
    {
        QFETCH(SeftaPushPage, page);
        QFETCH(QString, route);
        QFETCH(bool, built);
        QVERIFY(SeftaPushTargets::pages().contains(page));
        QCOMPARE(SeftaPushTargets::routeName(page), route);
        QCOMPARE(g_registeredByTheProgram.value(route, false), built);
        bool declared = false;
        for (const SeftaRouteCatalog::Entry &entry : SeftaRouteCatalog::declared())
            if (entry.name == route) {
                declared = true;
                QVERIFY(entry.status == (built ? SeftaRouteStatus::Built : SeftaRouteStatus::ComingLater));
            }
        QVERIFY(declared);
    }

    // The table above names every page a push can open.
    void everyTargetIsInTheTable()
    {
        QCOMPARE(SeftaPushTargets::pages().size(), 10);
        QSet<QString> routes;
        for (SeftaPushPage page : SeftaPushTargets::pages())
            routes.insert(SeftaPushTargets::routeName(page));
        QCOMPARE(routes.size(), 10);
        QVERIFY(!routes.contains(QString()));
    }
};

QTEST_MAIN(TestPushTapRouting)
#include "test_push_tap_routing.moc"
