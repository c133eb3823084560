// The administration page of one school as its manager sees it, with its two live inputs fed here: the sending card's
// status line and pill for the counts and flags that matter, the switch that follows the school record only, the
// order of the entries and the pages they open; and the monitor's performance menu with its two targets.

#include "route_test_support.h"

#include "pages/school_admin/manager_administration_page.h"
#include "pages/teachers/monitor_teacher_performance_page.h"
#include "sefta_app_routes.h"
#include "shell/routes/attendance_routes.h"
#include "shell/routes/committee_routes.h"
#include "shell/routes/lessons_routes.h"
#include "shell/routes/oversight_routes.h"
#include "shell/routes/school_routes.h"
#include "shell/routes/statistics_routes.h"
#include "shell/routes/teachers_routes.h"
#include "widgets/brand/pro_card.h"
#include "widgets/common/sefta_message_bar.h"

#include <QCheckBox>
#include <QtTest>

using Rows = QList<QJsonObject>;

namespace {

// Holds the two stream cores behind the card, so a case can push snapshots or errors by hand. Both
// sources ignore the school id they are given: whichever id the card asks for, it listens to the
// same two feeds.
struct Feeds
{
    std::shared_ptr<LiveStreamCore<Rows>> school = std::make_shared<LiveStreamCore<Rows>>();
    std::shared_ptr<LiveStreamCore<Rows>> pending = std::make_shared<LiveStreamCore<Rows>>();
    TeacherSubmissionControlCard::Sources sources()
    {
        // The lambdas keep copies of the shared pointers rather than of this, so the cores live as
        // long as the sources do.
        auto s = school;
        auto p = pending;
        return {[s](QString) { return LiveStream<Rows>(s); }, [p](QString) { return LiveStream<Rows>(p); }};
    }
};

// Rows with the ids "0" to n-1. The card counts rows, so requests(3) should read as 3 in its line
// and in its pill.
Rows requests(int n)
{
    Rows out;
    for (int i = 0; i < n; ++i)
        out << QJsonObject{{"_documentId", QString::number(i)}};
    return out;
}

// Searches all descendants and compares the whole title, so one changed letter in a title gives
// nullptr.
ProCard *cardTitled(QWidget *page, const QString &title)
{
    for (ProCard *c : page->findChildren<ProCard *>())
        if (c->title() == title)
            return c;
    return nullptr;
}

// Clicks the middle of the widget with a real mouse event: 200 by 60 is hit at (100, 30). The
// widget must not be null, as its size is read first.
void tap(QWidget *w)
{
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
}

} // namespace

// Runs without a backend: the card gets its data from Feeds, and opened pages are caught by route
// probes instead of being judged by their content.
class TestManagerAdministration : public QObject
{
    Q_OBJECT
private slots:
    // Done once before the first case; managerHomeReachesTheAdministration relies on it to find
    // and create its page by route.
    void initTestCase() { seftaRegisterAllRoutes(); }

    // Qt runs pill() once for each row. The rows sit on the edges: 0 has no text, 99 is the last
    // exact count, 100 the first one capped.
    void pill_data()
    {
        QTest::addColumn<int>("pending");
        QTest::addColumn<QString>("badge");
        QTest::newRow("none") << 0 << QString();
        QTest::newRow("one") << 1 << "1";
        QTest::newRow("ninety-nine") << 99 << "99";
        QTest::newRow("a hundred") << 100 << "99+";
    }
    void pill()
    {
        QFETCH(int, pending);
        QFETCH(QString, badge);
        QCOMPARE(TeacherSubmissionControlCard::pendingBadgeText(pending), badge);
    }

    // The open flag wins over the count: with 3 pending the open line names no number. A paused
    // school names the count, and with 0 it says instead that approval is needed.
    void statusLines()
    {
        QCOMPARE(TeacherSubmissionControlCard::statusLine(true, 3), QStringLiteral("مفتوح لجميع المدرسين"));
        QCOMPARE(TeacherSubmissionControlCard::statusLine(false, 0), QStringLiteral("موقوف • يحتاج المدرس موافقة الإدارة"));
        QCOMPARE(TeacherSubmissionControlCard::statusLine(false, 3), QStringLiteral("موقوف • 3 طلب بانتظارك"));
    }

    // A JSON false alone pauses the school. A missing field, and even the string "false", leave
    // sending open.
    void flagOfTheSchoolRecord_data()
    {
        QTest::addColumn<QJsonValue>("flag");
        QTest::addColumn<bool>("open");
        // Undefined stands for a record without the field: the case then skips the insert.
        QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << true;
        QTest::newRow("true") << QJsonValue(true) << true;
        QTest::newRow("the word false") << QJsonValue("false") << true;
        QTest::newRow("false") << QJsonValue(false) << false;
    }
    void flagOfTheSchoolRecord()
    {
        QFETCH(QJsonValue, flag);
        QFETCH(bool, open);
        Feeds feeds;
        TeacherSubmissionControlCard card("s1", "مدرسة", feeds.sources());
        QVERIFY(card.shownEnabled());   // before the first snapshot: open
        QJsonObject school{{"_documentId", "s1"}};
        if (!flag.isUndefined())
            school.insert("teacherLessonSubmissionEnabled", flag);
        feeds.school->add(Rows{school});
        // Compared straight after add with no event loop between, so the card has to take in a
        // snapshot within that call.
        QCOMPARE(card.shownEnabled(), open);
        QCOMPARE(card.sendingSwitch()->isChecked(), open);
    }

    void pausedSchoolWithRequests()
    {
        Feeds feeds;
        TeacherSubmissionControlCard card("s1", "مدرسة", feeds.sources());
        card.show();
        feeds.school->add(Rows{QJsonObject{{"teacherLessonSubmissionEnabled", false}}});
        feeds.pending->add(requests(3));
        // Three rows and a false flag give the paused line with its count, from two streams that
        // arrive separately.
        QCOMPARE(card.shownStatus(), QStringLiteral("موقوف • 3 طلب بانتظارك"));
        QCOMPARE(card.shownBadge(), QStringLiteral("3"));
        // Opened: the line says so, the pill stays.
        feeds.school->add(Rows{QJsonObject{{"teacherLessonSubmissionEnabled", true}}});
        QCOMPARE(card.shownStatus(), QStringLiteral("مفتوح لجميع المدرسين"));
        QCOMPARE(card.shownBadge(), QStringLiteral("3"));
        // A failing count stream shows no pill; a failing school stream the open state.
        feeds.pending->addError(std::make_exception_ptr(std::runtime_error("offline")));
        // The 3 shown until now must go: a failed stream does not leave the last count standing.
        QCOMPARE(card.shownBadge(), QString());
    }

    void switchFollowsTheRecordOnly()
    {
        Feeds feeds;
        auto *pagePtr = new ManagerAdministrationPage("s1", "مدرسة النور", feeds.sources());
        ManagerAdministrationPage &page = *pagePtr;
        TestNavigator nav(pagePtr);
        feeds.school->add(Rows{QJsonObject{{"teacherLessonSubmissionEnabled", true}}});
        QCheckBox *sw = page.submissionCard()->sendingSwitch();
        QVERIFY(sw->isChecked());
        // A tap asks the server (no backend here: the save fails and says so); the switch keeps the record's position.
        sw->click();
        // Checked before any reply can arrive. A plain check box would already have turned off
        // after this click.
        QVERIFY(sw->isChecked());
        // The save fails asynchronously, so its message is given up to five seconds.
        QVERIFY(QTest::qWaitFor([&] { return !SeftaMessageBar::of(&page)->history().isEmpty(); }, 5000));
        // Compared by prefix, which leaves the text after it free to carry the reason.
        QVERIFY(SeftaMessageBar::of(&page)->history().first().startsWith(TeacherSubmissionControlCard::failurePrefix));
        QVERIFY(sw->isChecked());
    }

    // Each round sets its probe before the tap, so the opening is recorded, then resets the
    // navigator to the administration page so that the next card can be tapped.
    void entriesAndTheirPages()
    {
        Feeds feeds;
        auto *pagePtr = new ManagerAdministrationPage("s1", "مدرسة النور", feeds.sources());
        ManagerAdministrationPage &page = *pagePtr;
        TestNavigator nav(pagePtr);
        // The list compare covers the order too. The extra parentheses keep the commas inside the
        // braces from splitting the macro's arguments.
        QCOMPARE(page.cardTitles(), (QStringList{"بيانات التواصل للمدرسة", "طلابنا المتميزون", "نسب النجاح", "نشاط المواد",
                                                  "إرسال التحضير والكوز", "حضور المدرسين"}));
        RouteProbe rates(SeftaOversightRoutes::successRates);
        tap(cardTitled(&page, "نسب النجاح"));
        QCOMPARE(rates.opened.size(), 1);
        QCOMPARE(rates.opened.first().schoolIds, QStringList{"s1"});
        nav.navigator.resetTo(&page);
        RouteProbe activity(SeftaStatisticsRoutes::subjectsActivity);
        tap(cardTitled(&page, "نشاط المواد"));
        QCOMPARE(activity.opened.size(), 1);
        QCOMPARE(activity.opened.first().schoolIds, QStringList{"s1"});
        nav.navigator.resetTo(&page);
        RouteProbe attendance(SeftaAttendanceRoutes::teacherAttendance);
        tap(cardTitled(&page, "حضور المدرسين"));
        QCOMPARE(attendance.opened.size(), 1);
        QCOMPARE(attendance.opened.first().schoolName, QStringLiteral("مدرسة النور"));
        nav.navigator.resetTo(&page);
        RouteProbe control(SeftaLessonRoutes::submissionControl);
        // A tap on the card itself opens the control page, while the switch inside it asks for a
        // save, as switchFollowsTheRecordOnly shows.
        tap(page.submissionCard());
        QCOMPARE(control.opened.size(), 1);
        QCOMPARE(control.opened.first().schoolId, QStringLiteral("s1"));
    }

    void managerHomeReachesTheAdministration()
    {
        QVERIFY(SeftaRoutes::isRegistered(SeftaSchoolRoutes::administration.name()));
        QWidget *page = SeftaRoutes::create(SeftaSchoolRoutes::administration, {"s1", "مدرسة"});
        // The cast proves that the route builds this very page type, not merely some widget.
        QVERIFY(qobject_cast<ManagerAdministrationPage *>(page));
        // The page was given no parent and no navigator, so the case deletes it itself.
        delete page;
    }

    // Both options must hand on the monitor's whole school list in its order, not just the first
    // school.
    void monitorPerformanceMenu()
    {
        auto *pagePtr = new MonitorTeacherPerformancePage({"a", "b"});
        MonitorTeacherPerformancePage &page = *pagePtr;
        TestNavigator nav(pagePtr);
        QCOMPARE(page.optionTitles(), (QStringList{"معلومات المدرسين", "نسب النجاح"}));
        RouteProbe info(SeftaCommitteeRoutes::teachersInfo);
        tap(cardTitled(&page, "معلومات المدرسين"));
        QCOMPARE(info.opened.size(), 1);
        QCOMPARE(info.opened.first().schoolIds, (QStringList{"a", "b"}));
        nav.navigator.resetTo(&page);
        RouteProbe rates(SeftaOversightRoutes::successRates);
        tap(cardTitled(&page, "نسب النجاح"));
        QCOMPARE(rates.opened.first().schoolIds, (QStringList{"a", "b"}));
        QVERIFY(qobject_cast<MonitorTeacherPerformancePage *>(SeftaRoutes::create(SeftaTeacherRoutes::monitorPerformance, {{"a"}})));
    }
};

// Supplies the main function with the application object that widgets need. The moc include after
// it is required because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestManagerAdministration)
#include "test_manager_administration.moc"
