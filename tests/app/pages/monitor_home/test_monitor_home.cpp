// The monitor's home without a backend: the scope rules, what the owner sync's answer (or its failure) does to the
// scope, the visible schools, the ten cards (greyed without a school, each opening its route with the visible ids or
// the "not available yet" page), the grade-change badge's highlight, and the immediate sign-out.

#include "core/sefta_error.h"
#include "widgets/common/sefta_state_view.h"
#include "pages/monitor_home/monitor_home_page.h"
#include "pages/student_reports/student_reports_routes.h"
#include "route_test_support.h"
#include "sefta_app_routes.h"
#include "shell/routes/attendance_routes.h"
#include "shell/routes/lessons_routes.h"
#include "shell/routes/marks_routes.h"
#include "shell/routes/notices_routes.h"
#include "shell/routes/plans_routes.h"
#include "shell/routes/results_routes.h"
#include "shell/routes/school_routes.h"
#include "shell/routes/statistics_routes.h"
#include "shell/routes/student_routes.h"
#include "shell/routes/teachers_routes.h"
#include "widgets/brand/sefta_clamped_text.h"
#include "widgets/brand/sefta_role_header.h"
#include "widgets/home/sefta_home_tile.h"

#include <QCoroTimer>
#include <QJsonArray>
#include <QTimer>
#include <QToolButton>
#include "shell/routes/tuition_routes.h"

#include <QtTest>

namespace {

using Rows = QList<QJsonObject>;

// Builds one school row as the stream delivers it. The id goes under "_documentId", the key the
// rows carry beside their own fields, and an empty name leaves the "name" field out altogether
// instead of storing a blank.
QJsonObject school(const QString &id, const QString &name = {})
{
    QJsonObject o{{"_documentId", id}};
    if (!name.isEmpty())
        o.insert("name", name);
    return o;
}

// One home page with its inputs in the test's hands: the schools stream, the owner sync's answer
// and the sign-out. The callbacks capture this, so a Home has to stay where it was constructed;
// moving it would leave them pointing at the old object.
struct Home
{
    // The same core is handed to the page through sources.schools, so rows and errors put in here
    // reach whatever stream the page has opened.
    std::shared_ptr<LiveStreamCore<Rows>> schools = std::make_shared<LiveStreamCore<Rows>>();
    int syncs = 0;
    int signOuts = 0;
    MonitorHomePage *page = nullptr;
    std::unique_ptr<TestNavigator> nav;

    // sync: the owner sync's answer; none makes it fail.
    Home(const QJsonObject &profile, std::optional<MonitorOwnerScope> sync = MonitorOwnerScope{}, int delayMs = 0)
    {
        SeftaHomeContext context{profile, [this]() -> QCoro::Task<> {
                                     ++signOuts;
                                     co_return;
                                 }};
        MonitorHomePage::Sources sources;
        // The stream factory captures its own shared pointer instead of this, so the core stays
        // alive for as long as the page keeps the factory.
        auto core = schools;
        sources.schools = [core] { return LiveStream<Rows>(core); };
        sources.signedInUid = QStringLiteral("viewer-uid");
        // A coroutine lambda reads its captures from the function object itself, also after it
        // resumes. The page's stored copy therefore has to outlive a sync that is still waiting,
        // because sync is read after the timer.
        sources.syncOwnerScope = [this, sync, delayMs]() -> QCoro::Task<MonitorOwnerScope> {
            // Counted before the wait and before the throw, so a failing sync still counts as one
            // call.
            ++syncs;
            // With no delay the coroutine never suspends and its answer is ready at once. With a
            // delay it resumes only from the event loop, which the QTRY macros keep running.
            if (delayMs > 0) {
                QTimer timer;
                timer.setSingleShot(true);
                timer.start(delayMs);
                co_await timer;
            }
            // Thrown inside the coroutine, so the error surfaces where the page awaits the task,
            // as a failed request would.
            if (!sync)
                throw SeftaError::state(QStringLiteral("تعذر الاتصال"));
            co_return *sync;
        };
        page = new MonitorHomePage(context, sources);
        nav = std::make_unique<TestNavigator>(page);
    }
    // The tests read the page straight after a feed without waiting, so they rely on the core
    // handing the rows to its listeners synchronously.
    void feed(const Rows &rows) { schools->add(rows); }
    // Pops until nothing is left above the first page, so the next card is again activated from
    // the home itself.
    void back()
    {
        while (nav->navigator.canPop())
            nav->navigator.pop();
    }
};

// An owner that exists and was found, with the given schools. An empty list means a found owner
// without schools, which is a different case from an owner that was not found.
MonitorOwnerScope owner(const QStringList &ids)
{
    MonitorOwnerScope s;
    s.hasOwner = true;
    s.ownerFound = true;
    s.ownerSchoolIds = ids;
    return s;
}

} // namespace

// addColumn and QFETCH refuse a type without a metatype declaration. It has to stand at global
// scope and before the first use in the class below.
Q_DECLARE_METATYPE(std::optional<MonitorOwnerScope>)

class TestMonitorHome : public QObject
{
    Q_OBJECT

private slots:
    // The route registry is shared by the whole process, so registering once serves every test.
    // Tests that add a route of their own have to allow for what is already there.
    void initTestCase() { seftaRegisterAllRoutes(); }

    void profileRules_data()
    {
        QTest::addColumn<QJsonObject>("profile");
        QTest::addColumn<QString>("investorKey");
        QTest::addColumn<QStringList>("schoolIds");
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<QString>("subtitle");
        // " b " is trimmed to "b", the empty entry goes, the second "b" stays, and the number 7 is
        // read as the text "7", which gives b, a, b, 7.
        QTest::newRow("direct schools, repeats and order kept, blanks dropped")
            << QJsonObject{{"fullName", "متابع"}, {"schoolIds", QJsonArray{" b ", "", "a", "b", 7}}} << ""
            << QStringList{"b", "a", "b", "7"} << "متابع" << "متابعة: المستثمر • قراءة ومتابعة فقط";
        // A key of spaces counts as missing, so " own-1 " is taken from parentInvestorId and
        // trimmed. The row also shows name standing in for an absent fullName, and
        // monitorInvestorName replacing the default word in the subtitle.
        QTest::newRow("blank monitorInvestorId: the parent id")
            << QJsonObject{{"name", "س"}, {"monitorInvestorId", "  "}, {"parentInvestorId", " own-1 "},
                           {"monitorInvestorName", "شركة"}}
            << "own-1" << QStringList{} << "س" << "متابعة: شركة • قراءة ومتابعة فقط";
        QTest::newRow("monitorInvestorId first") << QJsonObject{{"monitorInvestorId", "own-2"}, {"parentInvestorId", "x"}}
                                                 << "own-2" << QStringList{} << "المتابعة" << "متابعة: المستثمر • قراءة ومتابعة فقط";
        // A bare string is not treated as a list of one: the scope stays empty.
        QTest::newRow("schoolIds not a list") << QJsonObject{{"schoolIds", "a"}} << "" << QStringList{} << "المتابعة"
                                              << "متابعة: المستثمر • قراءة ومتابعة فقط";
    }
    void profileRules()
    {
        QFETCH(QJsonObject, profile);
        QFETCH(QString, investorKey);
        QFETCH(QStringList, schoolIds);
        QFETCH(QString, displayName);
        QFETCH(QString, subtitle);
        const MonitorSchoolScope scope(profile);
        QCOMPARE(scope.investorKey(), investorKey);
        QCOMPARE(scope.schoolIds(), schoolIds);
        QCOMPARE(scope.displayName(), displayName);
        QCOMPARE(scope.headerSubtitle(), subtitle);
    }

    // What the sync answers decides the scope: the owner's ids when it has some, else the profile's.
    void scopeAfterTheSync_data()
    {
        QTest::addColumn<QJsonObject>("profile");
        QTest::addColumn<std::optional<MonitorOwnerScope>>("sync");
        QTest::addColumn<int>("syncs");
        QTest::addColumn<QStringList>("visible");
        // "s-missing" never appears in the rows fed later, so wherever the profile's list applies
        // only "s-c" can be visible.
        const QJsonObject own{{"schoolIds", QJsonArray{"s-c", "s-missing"}}};
        QJsonObject ofOwner = own;
        ofOwner.insert("monitorInvestorId", "own-1");
        // The prepared answer names "s-a". Seeing "s-c" with a count of 0 shows that the sync was
        // not asked at all, since the profile has no owner key.
        QTest::newRow("no owner: no sync, the profile's schools") << own << std::optional(owner({"s-a"})) << 0 << QStringList{"s-c"};
        // The owner's ids replace the profile's and are not merged with them, so "s-c" disappears.
        // The order follows the names: "s-b" is ب and "s-a" is ي, so "s-b" comes first.
        QTest::newRow("owner's schools, in name order") << ofOwner << std::optional(owner({"s-a", "s-b"})) << 1
                                                        << QStringList{"s-b", "s-a"};
        QTest::newRow("owner without schools") << ofOwner << std::optional(owner({})) << 1 << QStringList{"s-c"};
        // Written out field by field because owner() sets ownerFound to true.
        QTest::newRow("owner not found") << ofOwner << std::optional(MonitorOwnerScope{true, false, {}, {}, false}) << 1
                                         << QStringList{"s-c"};
        QTest::newRow("the sync fails") << ofOwner << std::optional<MonitorOwnerScope>() << 1 << QStringList{"s-c"};
    }
    void scopeAfterTheSync()
    {
        QFETCH(QJsonObject, profile);
        QFETCH(std::optional<MonitorOwnerScope>, sync);
        QFETCH(int, syncs);
        QFETCH(QStringList, visible);
        Home home(profile, sync);
        // The page starts listening only when the sync has ended, so the rows are fed after that.
        // The wait also shows that a failed sync still ends and does not leave the page hanging.
        QTRY_VERIFY(home.page->isScopeSyncDone());
        QCOMPARE(home.syncs, syncs);
        home.feed({school("s-a", "ي"), school("s-b", "ب"), school("s-c", "ج")});
        QCOMPARE(home.page->visibleSchoolIds(), visible);
        // A scope id without a school record gets no row.
        QCOMPARE(home.page->schoolRows().size(), visible.size());
    }

    void theSchoolsAreFollowedOnlyAfterTheSync()
    {
        // The 100 ms delay opens a window in which the two negative checks below run while the
        // sync is still pending.
        Home home(QJsonObject{{"monitorInvestorId", "own-1"}}, owner({"s-a"}), 100);
        // Nothing listens before the sync answered.
        QVERIFY(!home.page->isScopeSyncDone());
        QVERIFY(!home.schools->hasListeners());
        QTRY_VERIFY(home.page->isScopeSyncDone());
        QVERIFY(home.schools->hasListeners());
        home.feed({school("s-a", "أ")});
        QCOMPARE(home.page->schoolRows(), QStringList{"أ"});
    }

    void noVisibleSchoolGreysEveryCard()
    {
        // The probe records the arguments of each opening of the plans route, so an empty list
        // later means that card opened nothing.
        RouteProbe<SeftaSchoolsArgs> plans(SeftaPlanRoutes::monitorPlans);
        Home home(QJsonObject{{"schoolIds", QJsonArray{"gone"}}});
        home.feed({school("s-a", "أ")});
        QCOMPARE(home.page->cards().size(), 11);
        for (SeftaHomeTile *card : home.page->cards()) {
            QVERIFY(!card->isTappable());
            // Activated although it is greyed: the card itself has to ignore the call, not just
            // look disabled.
            card->activate();
        }
        QVERIFY(plans.opened.isEmpty());
        // The probe watches a single route. This check covers the other cards, since any page they
        // opened would now be on top.
        QCOMPARE(home.nav->top(), home.page);
        QCOMPARE(home.page->schoolRows(), QStringList{MonitorHomePage::noSchools});
    }

    // The index counts from 0 and the row name from 1, so row "7" is cards()[6]. Moving a card in
    // the grid means changing these rows and the fixed indexes used in the tests below.
    void everyCardOpensItsRoute_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("route");
        QTest::newRow("1") << 0 << "أداء المدرسين" << SeftaTeacherRoutes::monitorPerformance.name();
        QTest::newRow("2") << 1 << "نشاط المواد" << SeftaStatisticsRoutes::subjectsActivity.name();
        QTest::newRow("3") << 2 << "الحضور والغياب" << SeftaAttendanceRoutes::monitorStudents.name();
        QTest::newRow("4") << 3 << "نتائج الطلاب" << SeftaResultRoutes::studentGrades.name();
        QTest::newRow("5") << 4 << "الخطة" << SeftaPlanRoutes::monitorPlans.name();
        QTest::newRow("6") << 5 << "إرسال إشعار للطلاب" << SeftaNoticeRoutes::monitorStudents.name();
        QTest::newRow("7") << 6 << "مستوى الطالب" << SeftaStudentRoutes::monitorLevels.name();
        QTest::newRow("8") << 7 << "حضور المدرسين" << SeftaAttendanceRoutes::monitorTeacherSummary.name();
        QTest::newRow("9") << 8 << "قفل التحضير" << SeftaLessonRoutes::monitorPreparationLock.name();
        QTest::newRow("10") << 9 << "سجل الدرجات" << SeftaMarksRoutes::supervisorGradeChanges.name();
        QTest::newRow("11") << 10 << "المبالغ المسترجعة للطلاب" << SeftaTuitionRoutes::refundSchools.name();
    }
    void everyCardOpensItsRoute()
    {
        QFETCH(int, index);
        QFETCH(QString, title);
        QFETCH(QString, route);
        Home home(QJsonObject{{"schoolIds", QJsonArray{"s-a"}}});
        home.feed({school("s-a", "أ")});
        SeftaHomeTile *card = home.page->cards().value(index);
        QVERIFY(card);
        QCOMPARE(card->title(), title);
        QVERIFY(card->isTappable());
        // Only a route without a registered page goes on to the activation; for the others the
        // title and the tappable state are what this test checks.
        if (SeftaRoutes::isRegistered(route)) {
            // A page of today: opened with its arguments in theLevelCardOpensTheLevelPage.
            return;
        }
        card->activate();
        QTRY_VERIFY2(home.nav->showsNotAvailable(route), qPrintable(route));
    }

    void theLevelCardOpensTheLevelPage()
    {
        {
            // The inner braces end the probe and the home before the real registration below, so
            // the two do not overlap.
            RouteProbe<SeftaStudentRoutes::SchoolsArgs> levels(SeftaStudentRoutes::monitorLevels);
            Home home(QJsonObject{{"schoolIds", QJsonArray{"s-a", "s-b"}}});
            home.feed({school("s-a", "ي"), school("s-b", "ب")});
            home.page->cards().at(6)->activate();
            QTRY_COMPARE(levels.opened.size(), 1);
            QCOMPARE(levels.opened[0].schoolIds, (QStringList{"s-b", "s-a"}));
        }
        // Registers the student reports area by itself and checks that it claims the very name the
        // card opens, so the two cannot drift apart.
        seftaRegisterStudentReportsRoutes();
        QVERIFY(SeftaRoutes::isRegistered(SeftaStudentRoutes::monitorLevels.name()));
    }

    void cardsPassTheirArguments()
    {
        RouteProbe<SeftaSchoolsArgs> plans(SeftaPlanRoutes::monitorPlans);
        RouteProbe<SeftaResultRoutes::StudentGradesArgs> results(SeftaResultRoutes::studentGrades);
        RouteProbe<SeftaNoticeRoutes::MonitorNoticeArgs> notices(SeftaNoticeRoutes::monitorStudents);
        RouteProbe<SeftaMarksRoutes::GradeChangesArgs> changes(SeftaMarksRoutes::supervisorGradeChanges);
        Home home(QJsonObject{{"fullName", "المتابع"}, {"schoolIds", QJsonArray{"s-a", "s-b"}}});
        home.feed({school("s-a", "ي"), school("s-b", "ب")});
        const QStringList ids{"s-b", "s-a"};
        // Goes back after each opening so that the four cards start from the same state.
        auto openAndBack = [&](int index) {
            home.page->cards().at(index)->activate();
            home.back();
        };
        openAndBack(4);
        openAndBack(3);
        openAndBack(5);
        openAndBack(9);
        // value(0) yields default arguments when nothing was opened, so a card that did not open
        // fails the comparison instead of reading past the end of the list.
        QCOMPARE(plans.opened.value(0).schoolIds, ids);
        QCOMPARE(results.opened.value(0).scope.value("schoolIds").toArray(), QJsonArray::fromStringList(ids));
        // The monitor only reads: the results open read-only, and the grade changes below open
        // without the right to edit marks.
        QVERIFY(results.opened.value(0).readOnly);
        QCOMPARE(results.opened.value(0).title, QStringLiteral("نتائج الطلاب"));
        QCOMPARE(notices.opened.value(0).schoolIds, ids);
        QCOMPARE(notices.opened.value(0).senderName, QStringLiteral("المتابع"));
        QCOMPARE(changes.opened.value(0).schoolIds, ids);
        QCOMPARE(changes.opened.value(0).viewerId, QStringLiteral("viewer-uid"));
        QVERIFY(!changes.opened.value(0).canEditMarks);
    }

    // Card 10 pulses while the badge reports unseen changes; the badge is placed once its area registers it.
    void theGradeChangeCardPulsesWithUnseenChanges()
    {
        // The factory below holds a reference to this list, and it is removed from the shared
        // registry before the list goes out of scope.
        QList<SeftaMarksRoutes::GradeChangesBadgeArgs> made;
        SeftaRoutes::add(SeftaMarksRoutes::gradeChangesBadge, [&made](const SeftaMarksRoutes::GradeChangesBadgeArgs &a) -> QWidget * {
            // Keeping the arguments keeps their onUnseenCount callback, so the test can play the
            // badge's part and report counts itself.
            made << a;
            return new QWidget;
        });
        {
            Home home(QJsonObject{{"schoolIds", QJsonArray{"s-a"}}});
            home.feed({school("s-a", "أ")});
            QCOMPARE(made.size(), 1);
            QCOMPARE(made[0].schoolIds, QStringList{"s-a"});
            QCOMPARE(made[0].viewerId, QStringLiteral("viewer-uid"));
            QVERIFY(home.page->gradeChangesBadge());
            SeftaHomeTile *card = home.page->gradeChangesCard();
            QVERIFY(!card->isHighlighted());
            // Any count above zero turns the highlight on and zero turns it off, here 3 and then
            // 0, with no event loop turn in between.
            made[0].onUnseenCount(3);
            QVERIFY(card->isHighlighted());
            for (int i = 0; i < 9; ++i)
                QVERIFY(!home.page->cards().at(i)->isHighlighted());
            made[0].onUnseenCount(0);
            QVERIFY(!card->isHighlighted());
            // The same schools again: the badge stays; other schools: a new badge for them.
            home.feed({school("s-a", "أ")});
            // A badge rebuilt for an equal list of schools would have made this 2.
            QCOMPARE(made.size(), 1);
        }
        // Takes the badge out for the second half, where the home has to work without one, and
        // leaves the registry as the other tests expect it.
        SeftaRoutes::remove(SeftaMarksRoutes::gradeChangesBadge.name());
        Home without(QJsonObject{{"schoolIds", QJsonArray{"s-a"}}});
        without.feed({school("s-a", "أ")});
        QVERIFY(!without.page->gradeChangesBadge());
    }

    void streamErrorIsShown()
    {
        Home home(QJsonObject{{"schoolIds", QJsonArray{"s-a"}}});
        // The error arrives before any rows, so the page has no earlier list to show in its place.
        home.schools->addError(std::make_exception_ptr(SeftaError::state(QStringLiteral("انقطع"))));
        QCOMPARE(home.page->stateView()->message(), QStringLiteral("تعذر تحميل المدارس: انقطع"));
    }

    void signOutAtOnce()
    {
        // No schools are fed: signing out must not depend on the list having loaded.
        Home home(QJsonObject{{"schoolIds", QJsonArray{"s-a"}}});
        home.page->signOutButton()->click();
        QTRY_COMPARE(home.signOuts, 1);
    }
};

QTEST_MAIN(TestMonitorHome)
#include "test_monitor_home.moc"
