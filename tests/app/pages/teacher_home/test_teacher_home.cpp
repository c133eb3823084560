// The teacher's home without a backend: the greeting, every card opening its registered page (or the "not available
// yet" page) with the profile as stored now, the footer and sign-out; and the lesson sheet page refusing to save a
// day whose records could not be read until a load succeeds.

#include "../../services/teacher_workspace/lesson_sheet_fake_store.h"
#include "task_wait.h"
#include "core/coro_copy.h"
#include "pages/lesson_sheets/section_attendance_page.h"
#include "widgets/common/sefta_push_tap_routing.h"
#include "pages/teacher_home/teacher_home_page.h"
#include "route_test_support.h"
#include "sefta_app_routes.h"
#include "shell/routes/timetables_routes.h"
#include "shell/routes/admin_routes.h"
#include "shell/routes/home_routes.h"
#include "shell/routes/shell_routes.h"
#include "shell/routes/student_routes.h"
#include "shell/routes/teacher_workspace_routes.h"
#include "shell/sefta_modal.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_stale_notice.h"
#include "widgets/home/sefta_home_tile.h"
#include "home_test_support.h"

#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>
#include <QLineEdit>

using namespace SeftaTeacherWorkspaceRoutes;

namespace {

const QJsonObject kProfile{{"uid", "t-1"}, {"fullName", "أستاذ سامر"}, {"role", "teacher"}, {"schoolIds", QJsonArray{"sc-1"}}};
const QJsonObject kStored{{"uid", "t-1"}, {"fullName", "أستاذ سامر"}, {"role", "teacher"}, {"schoolIds", QJsonArray{"sc-1", "sc-2"}},
                          {"_documentId", "t-1"}};

struct Home
{
    int reads = 0;
    bool failRead = false;
    std::optional<QJsonObject> stored = kStored;
    QString session = QStringLiteral("t-1");
    int signOuts = 0;
    TeacherHomePage *page = nullptr;
    std::unique_ptr<TestNavigator> nav;

    explicit Home(const QJsonObject &profile = kProfile)
    {
        TeacherHomePage::Sources sources;
        sources.sessionUserId = [this] { return session; };
        sources.readUser = [this](QString) -> QCoro::Task<std::optional<QJsonObject>> {
            ++reads;
            if (failRead)
                throw SeftaError(SeftaError::Kind::Backend, QStringLiteral("انقطع الاتصال"));
            co_return seftaCopy(stored);
        };
        page = new TeacherHomePage(SeftaHomeContext{profile, [this]() -> QCoro::Task<> {
                                                        ++signOuts;
                                                        co_return;
                                                    }},
                                   sources);
        nav = std::make_unique<TestNavigator>(page);
    }
    SeftaHomeTile *tile(const QString &title) const { return tileTitled(page, title); }
    void back()
    {
        popToRoot(nav->navigator);
        QTest::qWait(20);
    }
};

// A lesson sheet page on the fake store, shown, whose roster of two students arrives once the page is ready.
struct LessonSheetPageHost
{
    std::shared_ptr<LiveStreamCore<QList<SeftaDoc>>> core = std::make_shared<LiveStreamCore<QList<SeftaDoc>>>();
    SectionAttendancePage *page = nullptr;
    std::unique_ptr<TestNavigator> nav;

    explicit LessonSheetPageHost(FakeSheetStore &fake)
    {
        auto roster = core;
        page = new SectionAttendancePage({"sec-1", "r-1", "الأول - أ - رياضيات", {}, {}}, fake.store(),
                                         [roster](QString) { return LiveStream<QList<SeftaDoc>>(roster); });
        nav = std::make_unique<TestNavigator>(page);
    }
    bool rosterShown()
    {
        if (!QTest::qWaitFor([&] { return page->isReady(); }))
            return false;
        core->add(QList<SeftaDoc>{SeftaDoc{"s1", {{"fullName", "علي"}}}, SeftaDoc{"s2", {{"fullName", "عمر"}}}});
        return true;
    }
};

} // namespace

class TestTeacherHome : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { seftaRegisterAllRoutes(); }

    void teacherHomeIsRegistered()
    {
        QVERIFY(SeftaRoutes::isRegistered(SeftaHomeRoutes::teacher.name()));
        QVERIFY(SeftaRoutes::isRegistered(SeftaStudentRoutes::sectionAttendance.name()));
        QVERIFY(SeftaRoutes::isRegistered(SeftaStudentRoutes::studentBehavior.name()));
        QVERIFY(SeftaRoutes::isRegistered(studentBehavior.name()));
        // A tapped behaviour push opens the student's own notes with the profile the routing hands it.
        QVERIFY(SeftaPushTargets::isRegistered(SeftaPushPage::StudentBehavior));
        std::unique_ptr<QWidget> page(SeftaPushTargets::create({SeftaPushPage::StudentBehavior, {}}));
        QCOMPARE(page->objectName(), QStringLiteral("StudentBehaviorPage"));
    }

    void greeting_data()
    {
        QTest::addColumn<QJsonObject>("profile");
        QTest::addColumn<QString>("name");
        QTest::newRow("full name") << QJsonObject{{"fullName", "سامر"}, {"name", "x"}} << "سامر";
        QTest::newRow("name") << QJsonObject{{"name", "هدى"}} << "هدى";
        QTest::newRow("neither") << QJsonObject{} << "مدرس";
        QTest::newRow("empty full name stays empty") << QJsonObject{{"fullName", ""}, {"name", "x"}} << "";
    }
    void greeting()
    {
        QFETCH(QJsonObject, profile);
        QFETCH(QString, name);
        QCOMPARE(TeacherHomePage::teacherName(profile), name);
    }

    void cardsAndFooter()
    {
        Home home;
        QStringList titles;
        for (SeftaHomeTile *t : home.page->tiles())
            titles << t->title();
        QCOMPARE(titles, (QStringList{"المدارس والصفوف والشعب", "جدول المدرس", "التحضير والامتحانات والكوزات", "إرسال إشعار للطلاب",
                                      "إضافة درجات", "السلوك", "الحضور والنشاط", "كل موادي PDF", "حول البرنامج"}));
        QCOMPARE(home.page->footerLabel()->text(), QStringLiteral("Sefta Teacher - نظام إدارة الصفوف والطلاب"));
        QCOMPARE(home.page->teacherId(), QStringLiteral("t-1"));
        Home noIds(QJsonObject{{"fullName", "x"}});
        QCOMPARE(noIds.page->teacherId(), QStringLiteral("t-1"));  // the session's id
        QCOMPARE(noIds.page->schoolScope(), QStringList());
    }

    void quickFlowCardsOpenWithTheStoredProfile_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("mode");
        QTest::newRow("behaviour") << "السلوك" << int(QuickFlowMode::Behavior);
        QTest::newRow("attendance") << "الحضور والنشاط" << int(QuickFlowMode::Attendance);
    }
    void quickFlowCardsOpenWithTheStoredProfile()
    {
        QFETCH(QString, title);
        QFETCH(int, mode);
        RouteProbe<QuickFlowArgs> probe(quickFlow);
        Home home;
        home.tile(title)->activate();
        QTRY_COMPARE(probe.opened.size(), 1);
        QCOMPARE(home.reads, 1);
        QCOMPARE(int(probe.opened.first().mode), mode);
        QCOMPARE(probe.opened.first().profile.value("schoolIds").toArray().size(), 2);  // the stored record, not the sign-in one
    }

    void schoolsCardOpensTheSchoolsPage()
    {
        RouteProbe<SeftaAdminRoutes::SchoolsPageArgs> probe(SeftaAdminRoutes::schools);
        Home home;
        home.tile("المدارس والصفوف والشعب")->activate();
        QTRY_COMPARE(probe.opened.size(), 1);
        QCOMPARE(probe.opened.first().profile.value("_documentId").toString(), QStringLiteral("t-1"));
    }

    void freshProfileFallsBack()
    {
        RouteProbe<QuickFlowArgs> probe(quickFlow);
        Home absent;
        absent.stored = std::nullopt;
        absent.tile("السلوك")->activate();
        QTRY_COMPARE(probe.opened.size(), 1);
        QCOMPARE(probe.opened.first().profile, kProfile);
        Home signedOut;
        signedOut.session.clear();
        signedOut.tile("السلوك")->activate();
        QTRY_COMPARE(probe.opened.size(), 2);
        QCOMPARE(signedOut.reads, 0);
        QCOMPARE(probe.opened.at(1).profile, kProfile);
    }

    void failedReadOpensNothingAndSaysSo()
    {
        RouteProbe<QuickFlowArgs> probe(quickFlow);
        Home home;
        home.failRead = true;
        home.tile("الحضور والنشاط")->activate();
        QTRY_VERIFY(!SeftaMessageBar::of(home.page)->history().isEmpty());
        QVERIFY(SeftaMessageBar::of(home.page)->history().constLast().startsWith(TeacherHomePage::profileFailedPrefix));
        QCOMPARE(probe.opened.size(), 0);
        QVERIFY(home.nav->top() == home.page);
    }

    void noticeCardOpensTheGroupNotification()
    {
        RouteProbe<ProfileArgs> notice(groupNotification);
        Home home;
        home.tile("إرسال إشعار للطلاب")->activate();
        QTRY_COMPARE(notice.opened.size(), 1);
        QCOMPARE(notice.opened.first().profile.value("role").toString(), QStringLiteral("teacher"));
    }

    void lessonsCardOpensTheLessonFeed()
    {
        RouteProbe<SeftaNoArgs> feed(lessonPlans);
        Home home;
        home.tile("التحضير والامتحانات والكوزات")->activate();
        QTRY_COMPARE(feed.opened.size(), 1);
    }

    void marksCardOpensTheMarksFlow()
    {
        RouteProbe<ProfileArgs> flow(marksFlow);
        Home home;
        home.tile("إضافة درجات")->activate();
        QTRY_COMPARE(flow.opened.size(), 1);
    }

    void allMarksCardOpensTheTeachersFile()
    {
        RouteProbe<ProfileArgs> file(allMarksPdf);
        Home home;
        home.tile("كل موادي PDF")->activate();
        QTRY_COMPARE(file.opened.size(), 1);
        QCOMPARE(file.opened.first().profile.value("role").toString(), QStringLiteral("teacher"));
    }

    void timetableCardOpensTheTeachersWeek()
    {
        RouteProbe<SeftaNoArgs> week(SeftaTimetableRoutes::teacherWeek);
        Home home;
        home.tile("جدول المدرس")->activate();
        QTRY_COMPARE(week.opened.size(), 1);
    }

    void committeeChatAndAbout()
    {
        Home home;
        {
            RouteProbe<SeftaTeacherWorkspaceRoutes::ProfileArgs> hub(committeeHub);
            home.page->committeeCard()->activate();
            QTRY_COMPARE(hub.opened.size(), 1);
            home.back();
        }
        QVERIFY(home.page->chatButton()->findChild<QWidget *>(QStringLiteral("chatCountBadge")));
        home.page->chatButton()->click();
        QTRY_VERIFY(home.nav->top() && home.nav->top()->objectName() == QLatin1String("SchoolChatPage"));
        QVERIFY(home.nav->top()->findChild<QWidget *>(QStringLiteral("chatSwitch")));
        home.back();
        RouteProbe<SeftaNoArgs> about(SeftaShellRoutes::about);
        home.tile("حول البرنامج")->activate();
        QTRY_COMPARE(about.opened.size(), 1);
    }

    void signOutOnlyOnYes()
    {
        Home home;
        home.page->signOutButton()->click();
        SeftaModal *modal = nullptr;
        QTRY_VERIFY((modal = home.nav->navigator.findChild<SeftaModal *>()) != nullptr);
        modal->findChild<QPushButton *>(QStringLiteral("cancel"))->click();
        QTest::qWait(50);
        QCOMPARE(home.signOuts, 0);
        home.page->signOutButton()->click();
        QTRY_VERIFY((modal = home.nav->navigator.findChild<SeftaModal *>()) != nullptr && !modal->isFinished());
        modal->findChild<QPushButton *>(QStringLiteral("confirm"))->click();
        QTRY_COMPARE(home.signOuts, 1);
    }

    // The sheet page: a day that could not be read shows why, keeps "حفظ" off and saves nothing until a reload works.
    void sheetFailedLoadBlocksSaving()
    {
        FakeSheetStore fake;
        fake.failDayRead = true;
        LessonSheetPageHost host(fake);
        SectionAttendancePage *page = host.page;
        QVERIFY(host.rosterShown());
        QTRY_VERIFY(page->loadErrorLabel()->isVisible());
        QVERIFY(page->loadErrorLabel()->text().startsWith(LessonSheet::loadFailedPrefix));
        QVERIFY(!page->saveButton()->isEnabled());
        apptest::await(page->save());
        QCOMPARE(fake.saveCalls, 0);
        QCOMPARE(SeftaMessageBar::of(page)->history().constLast(), LessonSheet::saveBlocked);
        fake.failDayRead = false;
        page->reloadButton()->click();
        QTRY_VERIFY(page->saveButton()->isEnabled());
        QVERIFY(!page->loadErrorLabel()->isVisible());
        page->setStatus("s2", LessonSheet::absent);
        page->saveButton()->click();
        QTRY_COMPARE(fake.saveCalls, 1);
        QTRY_COMPARE(SeftaMessageBar::of(page)->history().constLast(), LessonSheet::savedPrefix + page->sheet().selectedDateText());
        QCOMPARE(page->studentCards().size(), 2);
        // The mark shows on its own button: filled for the mark the student has, none for an absent student.
        page->setPrepared("s1", true);
        QTest::qWait(20);
        auto button = [&](int card, const char *name) {
            return page->studentCards().at(card)->findChild<QToolButton *>(QString::fromLatin1(name));
        };
        QVERIFY(button(0, "prepared")->isChecked());
        QVERIFY(button(0, "prepared")->styleSheet().contains(QStringLiteral("border: none")));
        QVERIFY(!button(0, "notPrepared")->styleSheet().contains(QStringLiteral("border: none")));
        QVERIFY(!button(1, "prepared")->isEnabled());
        page->searchField()->setText(QStringLiteral("عمر"));
        QTRY_COMPARE(page->studentCards().size(), 1);
    }

    // A save refused because another window changed the lesson since the sheet read it: the band says so, the marks
    // stay as the teacher set them, and "إعادة التحميل" reads the day again and hides the band.
    void sheetOnAnOldCopyKeepsTheMarks()
    {
        FakeSheetStore fake;
        LessonSheetPageHost host(fake);
        SectionAttendancePage *page = host.page;
        QVERIFY(host.rosterShown());
        QTRY_VERIFY(page->saveButton()->isEnabled());
        QVERIFY(page->staleNotice()->isHidden());
        page->setStatus("s2", LessonSheet::absent);
        fake.staleSave = true;
        page->saveButton()->click();
        QTRY_VERIFY(page->staleNotice()->isVisible());
        QCOMPARE(page->staleNotice()->text(), LessonSheet::staleText);
        QCOMPARE(page->sheet().statusOf("s2"), LessonSheet::absent);
        QVERIFY(page->saveButton()->isEnabled());
        fake.staleSave = false;
        page->staleNotice()->reloadButton()->click();
        QTRY_VERIFY(page->staleNotice()->isHidden());
        QCOMPARE(page->sheet().statusOf("s2"), LessonSheet::present);
    }
};

QTEST_MAIN(TestTeacherHome)
#include "test_teacher_home.moc"
