// The student's home with its sources in memory: the figures and cards from what was read (and a failed read said),
// the services and the counters opening their pages (or the "not available yet" page) with the student's profile, the
// latest events live and their taps, the account menu and the three-second sign-out, activity recording, and the
// layout at the three window sizes.

#include "widgets/common/sefta_layout_kit.h"
#include "student_home_fakes.h"

#include "page_layout_check.h"
#include "shell/routes/role_home_registry.h"
#include "route_test_support.h"
#include "sefta_app_routes.h"
#include "shell/routes/attendance_routes.h"
#include "shell/routes/marks_routes.h"
#include "shell/routes/shell_routes.h"
#include "shell/routes/student_app_routes.h"
#include "shell/routes/teacher_workspace_routes.h"
#include "shell/routes/timetables_routes.h"
#include "shell/sefta_modal.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/home/sefta_home_tile.h"
#include "home_test_support.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

namespace {

// Builds a record that passes the filter in StudentHomeFakes, so only its status decides which
// figure it adds to.
QJsonObject daily(const char *status)
{
    return {{"status", status}, {"attendanceType", "dailyGeneral"}, {"source", "manager"}};
}

// Holds one opened home with its sources and navigator. The sources and the sign-out callback
// point into this object, so it must not be copied or moved once open() has run. The fakes are
// declared before the navigator and are therefore destroyed after it.
struct Home
{
    StudentHomeFakes fakes;
    int signOuts = 0;
    StudentHomePage *page = nullptr;
    std::unique_ptr<TestNavigator> nav;

    // Fill in the fakes before calling this, because the page may start reading as soon as it is
    // built and shown.
    void open(const QJsonObject &profile = StudentHomeFakes::profile())
    {
        page = new StudentHomePage(SeftaHomeContext{profile, [this]() -> QCoro::Task<> {
                                                        ++signOuts;
                                                        co_return;
                                                    }},
                                   fakes.sources());
        nav = std::make_unique<TestNavigator>(page);
    }
    SeftaHomeTile *tile(const QString &title) const { return tileTitled(page, title); }
    // The short wait runs the event loop, so that work queued by the pop is handled before the
    // next click.
    void back()
    {
        popToRoot(nav->navigator);
        QTest::qWait(20);
    }
    // Rows are matched by the title's tooltip and not by its visible text. The result is null when
    // no row has that title, and callers use it without a check, so wait for the rows to appear
    // first.
    QWidget *eventRow(const QString &title) const
    {
        for (QWidget *row : page->latestEvents()->rows())
            if (auto *l = row->findChild<QLabel *>(QStringLiteral("eventTitle")); l && l->toolTip() == title)
                return row;
        return nullptr;
    }
};

// Sends real mouse events to the middle of the widget, since counters and event rows are reached
// as plain widgets with no click() of their own.
void click(QWidget *w)
{
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

} // namespace

class TestStudentHome : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the tests. Routes have to be registered here because the tests below look
    // them up or open them.
    void initTestCase()
    {
        SeftaLayoutCheck::useProgramTheme();
        seftaRegisterAllRoutes();
    }

    void theStudentsHomeIsRegistered()
    {
        QVERIFY(SeftaRoutes::isRegistered(SeftaHomeRoutes::student.name()));
        QVERIFY(SeftaRoleHomeRegistry::hasHome(QStringLiteral("student")));
    }

    void figuresAndCards()
    {
        Home home;
        // Two present, one absent and one with another status give the figures 2 and 1. The fourth
        // record is in neither, so the percentage is 2 of 3, or 66.7, shown as 67%; counting all
        // four would give 50%.
        home.fakes.records = {daily("حاضر"), daily("حاضر"), daily("غائب"), daily("مجاز")};
        // The first notice has no isRead and so counts as unread, while the second is read. That
        // makes one unread notice, the third hero figure and the bell's number, and its quizMark
        // type is what turns the marks card to its "new mark" text.
        home.fakes.notices = {QJsonObject{{"type", "quizMark"}}, QJsonObject{{"type", "lessonPlan"}, {"isRead", true}}};
        home.fakes.school = QJsonObject{{"transportEnabled", true}};
        home.open();
        QTRY_VERIFY(!home.page->isLoading());
        QCOMPARE(home.page->heroFigures(), (QStringList{"2", "1", "1"}));
        QCOMPARE(home.page->bellBadge(), QStringLiteral("1"));
        QCOMPARE(home.page->attendancePercentLabel()->text(), QStringLiteral("67%"));
        QCOMPARE(home.page->marksCardText()->text(), QStringLiteral("درجة جديدة"));
        QVERIFY(!home.page->transportBanner()->isHidden());
        QCOMPARE(home.page->greetingLabel()->text(), QStringLiteral("صباح الخير"));
        QCOMPARE(home.page->classLabel()->text(), QStringLiteral("الأول المتوسط - أ"));

        // A refresh shows the new figures; a hundred unread notices show as "99+".
        for (int i = 0; i < 100; ++i)
            home.fakes.notices.append(QJsonObject{{"type", "managerNotice"}});
        // The text "true" is not the boolean true, so the banner must go away after the refresh.
        home.fakes.school = QJsonObject{{"transportEnabled", "true"}};
        home.page->refreshButton()->click();
        // The count is now 101, the first unread notice plus the hundred added. Waiting for the
        // badge also ensures that the refresh has finished before the checks below.
        QTRY_COMPARE(home.page->bellBadge(), QStringLiteral("99+"));
        QVERIFY(home.page->transportBanner()->isHidden());
        // One load for opening and one for the refresh, so a page that loaded twice for either
        // would fail here.
        QCOMPARE(home.fakes.figureLoads, 2);
    }

    // The records hold one present day and the school has transport enabled, yet the page shows
    // neither. When the count fails, the results of the other reads are not shown alone.
    void aFailedReadShowsZerosAndSaysWhy()
    {
        Home home;
        home.fakes.records = {daily("حاضر")};
        home.fakes.failNotices = true;
        home.fakes.school = QJsonObject{{"transportEnabled", true}};
        home.open();
        // Waiting for a message both marks the end of the failed load and makes constLast() valid
        // on the next line.
        QTRY_VERIFY(!SeftaMessageBar::of(home.page)->history().isEmpty());
        // Only the start is compared, as the reason for the failure may follow the prefix.
        QVERIFY(SeftaMessageBar::of(home.page)->history().constLast().startsWith(StudentHomePage::figuresFailedPrefix));
        QCOMPARE(home.page->heroFigures(), (QStringList{"0", "0", "0"}));
        QCOMPARE(home.page->marksCardText()->text(), QStringLiteral("كل درجاتك"));
        QVERIFY(home.page->transportBanner()->isHidden());
        QCOMPARE(home.page->bellBadge(), QString());
    }

    // The profile has an id and a linkedStudentId but no studentId, and neither may be used in its
    // place.
    void anEmptyProfileReadsNothing()
    {
        Home home;
        home.open(QJsonObject{{"role", "student"}, {"id", "x"}, {"linkedStudentId", "y"}});
        // There is no event to wait for when nothing should happen, so the loop runs briefly to
        // give an unwanted load time to start.
        QTest::qWait(30);
        QCOMPARE(home.fakes.figureLoads, 0);
        // Without a student the events section is hidden altogether and does not stay in its
        // loading state. The name, school and class fall back to general words.
        QVERIFY(home.page->latestEvents()->isHidden());
        QCOMPARE(home.page->nameLabel()->toolTip(), QStringLiteral("طالب"));
        QCOMPARE(home.page->schoolLabel()->toolTip(), QStringLiteral("مدرسة غير محددة"));
        QCOMPARE(home.page->classLabel()->text(), QStringLiteral("صف غير محدد"));
    }

    void servicesInTheirOrder()
    {
        // Compares the whole list, so a service added, removed, renamed or moved fails here until
        // the expected titles are updated.
        Home home;
        home.open();
        QStringList titles;
        for (SeftaHomeTile *t : home.page->tiles())
            titles << t->title();
        QCOMPARE(titles, (QStringList{"درجاتي", "حضوري", "التحضير", "الإشعارات", "جدولي", "السلوك", "الأقساط", "التواصل", "حول"}));
    }

    // Each probe records the arguments its route is opened with, for as long as the probe lives.
    // The blocks limit each one to its own service, and back() returns to the home before the next
    // tile is used.
    void servicesOpenTheirPagesWithTheProfile()
    {
        Home home;
        home.open();
        const QJsonObject profile = StudentHomeFakes::profile();
        {
            RouteProbe<SeftaMarksRoutes::StudentMarksArgs> marks(SeftaMarksRoutes::studentMarks);
            home.tile("درجاتي")->activate();
            QTRY_COMPARE(marks.opened.size(), 1);
            QCOMPARE(marks.opened.first().profile, profile);
            // From the tile, the marks open on the first tab with no subject. A tapped quiz event
            // opens the same route on tab 1 with its subject, as latestEventsFollowTheNoticesLive
            // checks.
            QCOMPARE(marks.opened.first().initialTab, 0);
            QCOMPARE(marks.opened.first().subjectName, QString());
            home.back();
        }
        {
            RouteProbe<SeftaAttendanceRoutes::StudentOwnArgs> attendance(SeftaAttendanceRoutes::studentOwn);
            home.tile("حضوري")->activate();
            QTRY_COMPARE(attendance.opened.size(), 1);
            // An empty filter means the tile asks for no particular status, unlike the counters
            // below.
            QCOMPARE(attendance.opened.first().statusFilter, QString());
            home.back();
            // The hero's counters open the attendance with their status.
            const QList<QWidget *> counters = home.page->findChildren<QLabel *>(QStringLiteral("heroNumber")).isEmpty()
                                                  ? QList<QWidget *>{}
                                                  : QList<QWidget *>{home.page->findChildren<QLabel *>(QStringLiteral("heroNumber")).at(0)->parentWidget(),
                                                                     home.page->findChildren<QLabel *>(QStringLiteral("heroNumber")).at(1)->parentWidget()};
            // The clickable counter is the parent of its number label. Index 0 is present and
            // index 1 is absent, the order heroFigures() uses. When no label is found the list is
            // empty, and this check stops the test before at() is reached.
            QCOMPARE(counters.size(), 2);
            click(counters.at(0));
            // The same probe is still in use, so its list grows: entry 0 came from the tile, and
            // entries 1 and 2 come from the counters.
            QTRY_COMPARE(attendance.opened.size(), 2);
            QCOMPARE(attendance.opened.at(1).statusFilter, QStringLiteral("حاضر"));
            home.back();
            click(counters.at(1));
            QTRY_COMPARE(attendance.opened.size(), 3);
            QCOMPARE(attendance.opened.at(2).statusFilter, QStringLiteral("غائب"));
            home.back();
        }
        {
            RouteProbe<SeftaTimetableRoutes::StudentWeekArgs> week(SeftaTimetableRoutes::studentWeek);
            home.tile("جدولي")->activate();
            QTRY_COMPARE(week.opened.size(), 1);
            QCOMPARE(week.opened.first().examScheduleId, QString());
            QCOMPARE(week.opened.first().profile, profile);
            home.back();
        }
        {
            RouteProbe<SeftaTeacherWorkspaceRoutes::ProfileArgs> behaviour(SeftaTeacherWorkspaceRoutes::studentBehavior);
            home.tile("السلوك")->activate();
            QTRY_COMPARE(behaviour.opened.size(), 1);
            QCOMPARE(behaviour.opened.first().profile, profile);
            home.back();
        }
        {
            // Contact is given the school and student ids and not the whole profile, so they are
            // compared with the values in StudentHomeFakes::profile().
            RouteProbe<SeftaStudentAppRoutes::ContactArgs> contact(SeftaStudentAppRoutes::contact);
            home.tile("التواصل")->activate();
            QTRY_COMPARE(contact.opened.size(), 1);
            QCOMPARE(contact.opened.first().schoolId, QStringLiteral("sc-1"));
            QCOMPARE(contact.opened.first().studentId, QStringLiteral("st-1"));
            home.back();
        }
        {
            RouteProbe<SeftaStudentAppRoutes::ProfileArgs> lessons(SeftaStudentAppRoutes::lessonPlans);
            home.tile("التحضير")->activate();
            QTRY_COMPARE(lessons.opened.size(), 1);
            QCOMPARE(lessons.opened.first().profile, profile);
            home.back();
        }
        {
            RouteProbe<SeftaStudentAppRoutes::ProfileArgs> payments(SeftaStudentAppRoutes::payments);
            home.tile("الأقساط")->activate();
            QTRY_COMPARE(payments.opened.size(), 1);
            QCOMPARE(payments.opened.first().profile, profile);
            home.back();
        }
        // This probe needs no block and no back(), because nothing is opened after it.
        RouteProbe<SeftaNoArgs> about(SeftaShellRoutes::about);
        home.tile("حول")->activate();
        QTRY_COMPARE(about.opened.size(), 1);
    }

    void tileAndBellOpenTheNotices()
    {
        // One probe covers both ways in, so the second opening is seen as the list growing from 1
        // to 2.
        RouteProbe<SeftaStudentAppRoutes::ProfileArgs> notifications(SeftaStudentAppRoutes::notifications);
        Home home;
        home.open();
        home.tile("الإشعارات")->activate();
        QTRY_COMPARE(notifications.opened.size(), 1);
        QCOMPARE(notifications.opened.first().profile, StudentHomeFakes::profile());
        home.back();
        home.page->bellButton()->click();
        QTRY_COMPARE(notifications.opened.size(), 2);
    }

    // The chat button opens the school chat of the student's own school, on the student's side, with the unread
    // count's badge over it.
    void chatOpensTheSchoolChat()
    {
        Home home;
        home.open();
        QVERIFY(home.page->chatButton()->findChild<QWidget *>(QStringLiteral("chatCountBadge")));
        home.page->chatButton()->click();
        // No probe exists yet, so the real chat page opens and its contents can be checked. The
        // probe made further down then catches the second opening, to look at its arguments.
        // Creating it earlier would keep the real page from being shown.
        QTRY_VERIFY(home.nav->top() && home.nav->top()->objectName() == QLatin1String("SchoolChatPage"));
        QVERIFY(seftaShownTexts(home.nav->top()).contains(QStringLiteral("مراسلة المدرس")));
        // The student's side of the chat must not offer the switch.
        QVERIFY(!home.nav->top()->findChild<QWidget *>(QStringLiteral("chatSwitch")));
        home.back();
        RouteProbe<SeftaStudentAppRoutes::ChatArgs> chat(SeftaStudentAppRoutes::chat);
        home.page->chatButton()->click();
        QTRY_COMPARE(chat.opened.size(), 1);
        QCOMPARE(chat.opened.first().isTeacher, false);
        QCOMPARE(chat.opened.first().schoolIds.size(), 1);
        QVERIFY(!chat.opened.first().schoolIds.first().isEmpty());
    }

    void latestEventsFollowTheNoticesLive()
    {
        Home home;
        home.open();
        // Nothing has been added to the stream yet, so the section must still say that it is
        // loading. An empty list is a different state with its own text, checked next.
        QCOMPARE(home.page->latestEvents()->stateText(), StudentLatestEvents::loadingText);
        home.fakes.stream->add({});
        QTRY_COMPARE(home.page->latestEvents()->stateText(), StudentLatestEvents::emptyText);
        home.fakes.stream->add(StudentHomeFakes::week());
        // The fixture has five notices and four rows are expected: the behaviour notice is left
        // out although it is the newest.
        QTRY_COMPARE(home.page->latestEvents()->rows().size(), 4);
        QStringList titles;
        for (const QJsonObject &n : home.page->latestEvents()->shownNotices())
            titles << n.value("title").toString();
        QCOMPARE(titles, (QStringList{"درجة كوز الرياضيات", "تحضير درس العلوم", "عطلة رسمية", "درجة ورقة عمل"}));
        // Unread rows carry the "جديد" chip; the read one does not.
        QVERIFY(home.eventRow("درجة كوز الرياضيات")->findChild<QLabel *>("eventNewChip"));
        QVERIFY(!home.eventRow("تحضير درس العلوم")->findChild<QLabel *>("eventNewChip"));
        // The notice is from 05:00 UTC and the fake clock stands at 07:30 UTC. Two and a half
        // hours have passed, and the age shows the two whole hours.
        QCOMPARE(home.eventRow("درجة كوز الرياضيات")->findChild<QLabel *>("eventAge")->text(), QStringLiteral("قبل 2 س"));

        RouteProbe<SeftaMarksRoutes::StudentMarksArgs> marks(SeftaMarksRoutes::studentMarks);
        click(home.eventRow("درجة كوز الرياضيات"));
        QTRY_COMPARE(marks.opened.size(), 1);
        // A quiz mark leads to its own subject on tab 1, so both the tab and the subject must be
        // carried over from the notice.
        QCOMPARE(marks.opened.first().initialTab, 1);
        QCOMPARE(marks.opened.first().subjectName, QStringLiteral("الرياضيات"));
        home.back();
        {
            RouteProbe<SeftaStudentAppRoutes::ProfileArgs> notifications(SeftaStudentAppRoutes::notifications);
            // A manager's notice has no service page of its own here, so tapping it opens the
            // notices list.
            click(home.eventRow("عطلة رسمية"));
            QTRY_COMPARE(notifications.opened.size(), 1);
            home.back();
        }

        // The error comes after rows were already shown, so this checks that a stream failing
        // midway is reported as well.
        home.fakes.stream->addError(std::make_exception_ptr(SeftaError(SeftaError::Kind::Backend, QStringLiteral("انقطع الاتصال"))));
        QTRY_VERIFY(home.page->latestEvents()->stateText().startsWith(StudentLatestEvents::failedPrefix));
    }

    void signOutWaitsThreeSeconds()
    {
        Home home;
        home.open();
        // Goes from the avatar through the account menu to the sign-out dialog and returns the
        // dialog, or null if either fails to appear within two seconds. QVERIFY cannot be used
        // inside, because on failure it returns without a value, so each caller checks the
        // pointer.
        const auto openConfirm = [&]() -> SeftaModal * {
            home.page->avatarButton()->click();
            SeftaModal *menu = nullptr;
            // A finished dialog may still be a child of the navigator for a while, so finding one
            // is not enough: it must also be unfinished.
            if (!QTest::qWaitFor([&] { return (menu = home.nav->navigator.findChild<SeftaModal *>()) != nullptr && !menu->isFinished(); }, 2000))
                return nullptr;
            menu->findChild<QPushButton *>(QStringLiteral("choice1"))->click();
            SeftaModal *confirm = nullptr;
            // The dialog is recognised by the confirm content inside it, since the menu that led
            // to it may still be among the children.
            const auto find = [&] {
                for (SeftaModal *m : home.nav->navigator.findChildren<SeftaModal *>())
                    if (!m->isFinished() && m->findChild<QWidget *>(QStringLiteral("StudentSignOutConfirm")))
                        confirm = m;
                return confirm != nullptr;
            };
            return QTest::qWaitFor(find, 2000) ? confirm : nullptr;
        };
        SeftaModal *first = openConfirm();
        QVERIFY(first);
        QPushButton *confirm = first->findChild<QPushButton *>(QStringLiteral("confirm"));
        // The button starts disabled with 3 in its text, so an early click cannot sign out.
        QVERIFY(!confirm->isEnabled());
        QCOMPARE(confirm->text(), QStringLiteral("سجّل الخروج (3)"));
        first->findChild<QPushButton *>(QStringLiteral("cancel"))->click();
        QTest::qWait(50);
        // Cancelling must leave the callback uncalled, even after the loop has had time to run.
        QCOMPARE(home.signOuts, 0);

        // Opening the dialog again must start a new countdown. The first wait allows 1.5 seconds
        // for the step from 3 to 2, and the second allows 3.5 seconds for the roughly two that
        // remain.
        SeftaModal *second = openConfirm();
        QVERIFY(second);
        confirm = second->findChild<QPushButton *>(QStringLiteral("confirm"));
        QTRY_COMPARE_WITH_TIMEOUT(confirm->text(), QStringLiteral("سجّل الخروج (2)"), 1500);
        QVERIFY(!confirm->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(confirm->isEnabled(), 3500);
        QCOMPARE(confirm->text(), QStringLiteral("سجّل الخروج"));
        confirm->click();
        // The callback may run after the click returns, so the count is waited for.
        QTRY_COMPARE(home.signOuts, 1);
    }

    void activityIsRecordedOnOpenAndOnReturn()
    {
        Home home;
        home.open();
        QTRY_COMPARE(home.fakes.activityCalls, 1);
        // The signal is emitted by hand in place of really switching applications. Going inactive
        // must record nothing; only the return to active adds the second call.
        emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
        QCOMPARE(home.fakes.activityCalls, 1);
        emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
        QTRY_COMPARE(home.fakes.activityCalls, 2);
    }

    void layoutAtThreeSizes()
    {
        StudentHomeFakes fakes;
        fakes.school = QJsonObject{{"transportEnabled", true}};
        // The sign-out callback is left empty, so nothing in this test may confirm a sign-out. The
        // fakes are declared before the host and so outlive it.
        auto *page = new StudentHomePage(SeftaHomeContext{StudentHomeFakes::profile(), {}}, fakes.sources());
        SeftaLayoutHost host(page);
        fakes.stream->add(StudentHomeFakes::week());
        // The rows must be present before measuring, or the check would cover only the loading
        // state of the events section.
        QTRY_COMPARE(page->latestEvents()->rows().size(), 4);
        QTest::qWait(1500);  // the entrance has run
        SEFTA_VERIFY_LAYOUT(host.page());
    }
};

// Supplies main() with a QApplication and runs the private slots. The moc include must follow the
// class, because Q_OBJECT is used in this source file and not in a header.
QTEST_MAIN(TestStudentHome)
#include "test_student_home.moc"
