// The root navigator: the page stack, results of pushed pages, the page transition, modals, and the desktop back rule
// (Esc pops or reaches the root guard; the window's close request asks the root page).
#include "shell_test_support.h"

#include "shell/sefta_admin_app.h"
#include "platform/sefta_memory_release.h"
#include "shell/sefta_app_navigator.h"
#include "shell/sefta_main_window.h"
#include "shell/sefta_modal.h"
#include "widgets/common/sefta_app_bar.h"
#include "widgets/home/sefta_home_app_bar.h"

#include <QCoro/QCoroTask>
#include <QLabel>
#include <QSignalSpy>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The object name doubles as the page's identity, which stackNames() and the tests read back. The
// page is created without a parent and handed to the navigator.
QWidget *page(const QString &name)
{
    auto *w = new QLabel(name);
    w->setObjectName(name);
    return w;
}

// A root page that keeps the back request for itself, the way a home page asks before the program closes.
class GuardedPage : public QWidget, public SeftaBackGuard
{
public:
    // Counts questions from both Esc and the window's close request, so a test can prove that one
    // of them did not ask.
    int requests = 0;
    // True means the page keeps the request, so neither going back nor closing happens.
    bool intercept = true;
    bool interceptBackRequest() override
    {
        ++requests;
        return intercept;
    }
};

// Lists the stack from the root at index 0 up to the current page.
QStringList stackNames(const SeftaAppNavigator &navigator)
{
    QStringList names;
    for (int i = 0; i < navigator.depth(); ++i)
        names << navigator.pageAt(i)->objectName();
    return names;
}

} // namespace

class TestNavigator : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QCOMPARE(applyShellTheme(), QString()); }

    void stackOperations()
    {
        SeftaAppNavigator navigator;
        // Without transitions each operation is complete when the call returns, so the stack can
        // be compared right away.
        navigator.setTransitionsEnabled(false);
        navigator.resize(800, 600);
        QSignalSpy changed(&navigator, &SeftaAppNavigator::currentPageChanged);
        navigator.push(page("root"));
        navigator.push(page("a"));
        navigator.push(page("b"));
        QCOMPARE(stackNames(navigator), QStringList({"root", "a", "b"}));
        QCOMPARE(navigator.currentPage()->objectName(), QStringLiteral("b"));
        QCOMPARE(changed.count(), 3);
        QVERIFY(navigator.canPop());

        // A QPointer turns null when its object is destroyed, which makes the deletion visible
        // below.
        QPointer<QWidget> b = navigator.currentPage();
        QVERIFY(navigator.pop());
        QCOMPARE(stackNames(navigator), QStringList({"root", "a"}));
        QTest::qWait(0);
        // Deferred deletions are delivered explicitly, so the check does not depend on when an
        // event loop would get to them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(b.isNull()); // the popped page is deleted

        // Replaces only the top page: "root" stays underneath and the depth stays at 2.
        navigator.replace(page("c"));
        QCOMPARE(stackNames(navigator), QStringList({"root", "c"}));
        // Unlike replace(), this drops the whole stack and leaves the new page as its root.
        navigator.resetTo(page("home"));
        QCOMPARE(stackNames(navigator), QStringList({"home"}));
        QVERIFY(!navigator.canPop());
        QVERIFY(!navigator.pop()); // the root page stays
        QCOMPARE(stackNames(navigator), QStringList({"home"}));
    }

    // Closing pages gives the memory they freed back once, after the quiet time that follows the last of them.
    void closedPagesGiveTheirMemoryBack()
    {
        SeftaAppNavigator navigator;
        navigator.setTransitionsEnabled(false);
        navigator.push(page("root"));
        for (const char *name : {"a", "b", "c"})
            navigator.push(page(name));
        // The counter belongs to the class and not to this navigator, so only its difference from
        // this starting value means anything.
        const int before = SeftaMemoryRelease::releases();
        navigator.pop();
        navigator.replace(page("d"));
        // Shorter than the quiet time, so the next pop has to restart the wait. The two waits add
        // up to 6/5 of it since the first close but only 3/5 since the last; a timer that was not
        // restarted would already have released.
        QTest::qWait(SeftaMemoryRelease::kQuietMs * 3 / 5);
        navigator.pop();
        QTest::qWait(SeftaMemoryRelease::kQuietMs * 3 / 5);
        QCOMPARE(SeftaMemoryRelease::releases(), before);   // still within the quiet time of the last close
        QTRY_COMPARE_WITH_TIMEOUT(SeftaMemoryRelease::releases(), before + 1, 5000);
        // One more full quiet time with no second release: three closed pages led to a single one.
        QTest::qWait(SeftaMemoryRelease::kQuietMs + 200);
        QCOMPARE(SeftaMemoryRelease::releases(), before + 1);
        // A push closes nothing.
        navigator.push(page("e"));
        QTest::qWait(SeftaMemoryRelease::kQuietMs + 200);
        QCOMPARE(SeftaMemoryRelease::releases(), before + 1);
    }

    void pushedPageGivesItsResult_data()
    {
        QTest::addColumn<QVariant>("closedWith");
        QTest::newRow("a value") << QVariant(QStringLiteral("saved"));
        QTest::newRow("no value") << QVariant();
    }
    void pushedPageGivesItsResult()
    {
        QFETCH(QVariant, closedWith);
        SeftaAppNavigator navigator;
        navigator.setTransitionsEnabled(false);
        navigator.push(page("root"));
        QWidget *context = navigator.currentPage();
        bool done = false;
        // Starts with a value that neither row uses, so the "no value" row proves that the result
        // was really overwritten with an empty one.
        QVariant result(42);
        // The coroutine refers to the lambda's captures after it suspends, so the lambda must stay
        // alive in a named variable until done is true. A temporary lambda would leave it with
        // dangling references.
        auto run = [&]() -> QCoro::Task<> {
            result = co_await SeftaDesktopNavigation::push(context, page("editor"));
            done = true;
        };
        // Runs at once up to the co_await: the page is already pushed when this returns, but the
        // code after the wait has not run.
        run();
        QVERIFY(!done);
        QCOMPARE(navigator.currentPage()->objectName(), QStringLiteral("editor"));
        navigator.pop(closedWith);
        QTRY_VERIFY(done); // the waiting code resumes from the event loop
        QCOMPARE(result, closedWith);
    }

    void replaceClosesTheOldRoute()
    {
        SeftaAppNavigator navigator;
        navigator.setTransitionsEnabled(false);
        navigator.push(page("root"));
        // The route returned by push() stands for this one opening of the page and reports how it
        // ended, so the spy is attached before the replacement.
        SeftaRoute *route = navigator.push(page("a"));
        QSignalSpy closed(route, &SeftaRoute::closed);
        // The second argument becomes the result of the page being replaced, not of the new one.
        navigator.replace(page("b"), QStringLiteral("replaced"));
        QCOMPARE(closed.count(), 1);
        QCOMPARE(closed.first().first().toString(), QStringLiteral("replaced"));
    }

    void destroyedNavigatorEndsWaitingPushes()
    {
        // On the heap so that it can be destroyed while a push is still waiting.
        auto *navigator = new SeftaAppNavigator;
        navigator->push(page("root"));
        bool done = false;
        QVariant result(1);
        auto run = [&]() -> QCoro::Task<> {
            result = co_await navigator->pushForResult(page("a"));
            done = true;
        };
        run();
        // A coroutine waiting on this navigator must still be resumed, otherwise its caller would
        // hang forever; it gets an invalid QVariant, as after a close without a value.
        delete navigator;
        QTRY_VERIFY(done);
        QVERIFY(!result.isValid());
    }

    void nearestNavigatorAndGlobalKey()
    {
        {
            // Passing the key registers this navigator as the global one until it is destroyed.
            SeftaAppNavigator global(&SeftaAppNavigator::key);
            QCOMPARE(SeftaAppNavigator::key.navigator(), &global);
            // Both names lead to the same navigator.
            QCOMPARE(seftaNavigatorKey.navigator(), &global);
            // Built without the key, so it leaves the global registration alone and is found only
            // through its own pages.
            SeftaAppNavigator local;
            local.push(page("inner"));
            QCOMPARE(SeftaAppNavigator::of(local.currentPage()), &local);
            QLabel stray;
            QCOMPARE(SeftaAppNavigator::of(&stray), &global); // no ancestor: the global one
            global.push(page("top"));
            QCOMPARE(SeftaAppNavigator::key.currentPage()->objectName(), QStringLiteral("top"));
        }
        // The destructor has cleared the key, so a later lookup gives null and not a dangling
        // pointer; asking the key for the current page is then allowed too.
        QVERIFY(SeftaAppNavigator::key.navigator() == nullptr);
        QCOMPARE(SeftaAppNavigator::key.currentPage(), nullptr);
    }

    void runActionCallsAtOnce()
    {
        int calls = 0;
        // A null context is accepted here, and the action has already run when the call returns.
        SeftaDesktopNavigation::runAction(nullptr, QStringLiteral("ignored label"), [&]() { ++calls; });
        QCOMPARE(calls, 1);
    }

    void transitionFrames_data()
    {
        QTest::addColumn<double>("t");
        QTest::addColumn<bool>("reverse");
        QTest::addColumn<double>("opacity");
        QTest::addColumn<double>("offset");
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("underOpacity");
        QTest::addColumn<double>("underScale");
        // All columns follow the eased progress e in a straight line: opacity e, offset 0.05 * (1
        // - e), scale 0.96 + 0.04 * e, opacity underneath 1 - 0.45 * e, scale underneath 1 - 0.03
        // * e. With e = 0.875 that gives 0.875, 0.00625, 0.995, 0.60625 and 0.97375.
        QTest::newRow("start") << 0.0 << false << 0.0 << 0.05 << 0.96 << 1.0 << 1.0;
        QTest::newRow("end") << 1.0 << false << 1.0 << 0.0 << 1.0 << 0.55 << 0.97;
        // Ease-out cubic at 0.5: 1 - 0.5^3 = 0.875.
        QTest::newRow("half way in") << 0.5 << false << 0.875 << 0.05 * 0.125 << 0.96 + 0.04 * 0.875 << 1 - 0.45 * 0.875 << 1 - 0.03 * 0.875;
        // Leaving, ease-in cubic at 0.5: 0.125.
        QTest::newRow("half way out") << 0.5 << true << 0.125 << 0.05 * 0.875 << 0.96 + 0.04 * 0.125 << 1 - 0.45 * 0.125 << 1 - 0.03 * 0.125;
    }
    void transitionFrames()
    {
        QFETCH(double, t);
        QFETCH(bool, reverse);
        // The frame depends only on its two arguments, so the curve can be checked without running
        // an animation.
        const SeftaTransitionFrame f = SeftaPageTransitionsBuilder::frame(t, reverse);
        QFETCH(double, opacity);
        QFETCH(double, offset);
        QFETCH(double, scale);
        QFETCH(double, underOpacity);
        QFETCH(double, underScale);
        // An absolute tolerance, because some expected values are 0, where a relative comparison
        // is of no use.
        QVERIFY(qAbs(f.arrivingOpacity - opacity) < 1e-6);
        QVERIFY(qAbs(f.arrivingOffset - offset) < 1e-6);
        QVERIFY(qAbs(f.arrivingScale - scale) < 1e-6);
        QVERIFY(qAbs(f.underOpacity - underOpacity) < 1e-6);
        QVERIFY(qAbs(f.underScale - underScale) < 1e-6);
    }

    void transitionRunsFor380ms()
    {
        QCOMPARE(SeftaAppNavigator::transitionMs, 380);
        SeftaAppNavigator navigator;
        navigator.resize(600, 400);
        // The transition is tested on a shown navigator, with transitions left at their default.
        navigator.show();
        QVERIFY(QTest::qWaitForWindowExposed(&navigator));
        navigator.push(page("root"));
        QVERIFY(!navigator.isTransitionRunning()); // the first page has nothing to move over
        navigator.push(page("a"));
        QVERIFY(navigator.isTransitionRunning());
        // Well short of 380 ms, so the transition must still be running even if the timer is
        // somewhat late.
        QTest::qWait(150);
        QVERIFY(navigator.isTransitionRunning());
        QTRY_VERIFY_WITH_TIMEOUT(!navigator.isTransitionRunning(), 1000);
        navigator.pop();
        // Going back is animated as well, and the stack below is checked once that has ended.
        QVERIFY(navigator.isTransitionRunning());
        QTRY_VERIFY_WITH_TIMEOUT(!navigator.isTransitionRunning(), 1000);
        QCOMPARE(navigator.currentPage()->objectName(), QStringLiteral("root"));
    }

    void backRequests()
    {
        SeftaAppNavigator navigator;
        navigator.setTransitionsEnabled(false);
        navigator.resize(600, 400);
        navigator.push(page("root"));
        // At the root the request only reports where it ended up; the page is neither popped nor
        // closed.
        QCOMPARE(navigator.handleBackRequest(), SeftaAppNavigator::BackOutcome::AtRoot);
        QCOMPARE(navigator.depth(), 1);
        QVERIFY(navigator.handleCloseRequest()); // an unguarded root lets the window close

        navigator.push(page("a"));
        QCOMPARE(navigator.handleBackRequest(), SeftaAppNavigator::BackOutcome::Popped);
        QCOMPARE(navigator.depth(), 1);

        // A modal is closed first, the page under it stays.
        navigator.push(page("b"));
        auto *modal = new SeftaModal(new QLabel(QStringLiteral("dialog")));
        navigator.showModal(modal);
        // Attached before the back request, since the modal finishes within that call.
        QSignalSpy finished(modal, &SeftaModal::finished);
        QCOMPARE(navigator.handleBackRequest(), SeftaAppNavigator::BackOutcome::ModalClosed);
        QCOMPARE(finished.count(), 1);
        // Closing by back gives an invalid QVariant, which a caller can tell apart from any real
        // answer.
        QVERIFY(!finished.first().first().isValid());
        QCOMPARE(navigator.depth(), 2);

        // A modal that must be answered ignores the back request.
        auto *mandatory = new SeftaModal(new QLabel(QStringLiteral("must answer")));
        mandatory->setDismissOnBack(false);
        navigator.showModal(mandatory);
        // The request is used up by the modal: page "b" under it must not be popped either.
        QCOMPARE(navigator.handleBackRequest(), SeftaAppNavigator::BackOutcome::ModalKept);
        QCOMPARE(navigator.topModal(), mandatory);
        // Answering is the only way out of this modal here, and it leaves the modal stack at once,
        // so the next back request reaches page "b".
        mandatory->done(true);
        QCOMPARE(navigator.topModal(), nullptr);
        QCOMPARE(navigator.handleBackRequest(), SeftaAppNavigator::BackOutcome::Popped);
    }

    void guardedRootAsksFirst()
    {
        SeftaAppNavigator navigator;
        navigator.setTransitionsEnabled(false);
        // Intercepts by default, so both the back request and the close request below are refused.
        auto *home = new GuardedPage;
        navigator.push(home);
        QCOMPARE(navigator.handleBackRequest(), SeftaAppNavigator::BackOutcome::Intercepted);
        QVERIFY(!navigator.handleCloseRequest());
        // One question from the back request and one from the close request.
        QCOMPARE(home->requests, 2);

        // With a page over the home page, Esc pops that page; the window's close request still asks the home page.
        navigator.push(page("details"));
        QCOMPARE(navigator.handleBackRequest(), SeftaAppNavigator::BackOutcome::Popped);
        navigator.push(page("details"));
        QVERIFY(!navigator.handleCloseRequest());
        // Only the close request added a question. Had the pop of "details" asked the home page
        // too, this would be 4.
        QCOMPARE(home->requests, 3);

        // After the guard's "yes", the program closes without asking again.
        QSignalSpy closing(&navigator, &SeftaAppNavigator::applicationCloseRequested);
        navigator.closeApplication();
        QCOMPARE(closing.count(), 1);
        // closeApplication() leaves the navigator in a state where close requests pass, although
        // the guard would still intercept.
        QVERIFY(navigator.handleCloseRequest());
        QCOMPARE(home->requests, 3);
    }

    void mainWindowRoutesCloseAndEscape()
    {
        SeftaAdminApp::Options options;
        // Keeps this navigator out of the global key, which other tests in this program use and
        // expect to be empty afterwards.
        options.attachToGlobalKey = false;
        options.gate = []() -> QWidget * { return new QLabel(QStringLiteral("gate")); };
        // A very short splash keeps the start-up out of the way of the key presses below.
        options.timings.splashMs = 10;
        auto *root = new SeftaAdminApp(options);
        SeftaMainWindow window(root);
        window.resize(800, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        SeftaAppNavigator *navigator = root->navigator();
        navigator->setTransitionsEnabled(false);

        // Esc on a pushed page goes back.
        navigator->push(page("about"));
        // The key is sent to the page itself, a plain label without any key handling, so the
        // navigation above it has to pick it up.
        QTest::keyClick(navigator->currentPage(), Qt::Key_Escape);
        QCOMPARE(navigator->depth(), 1);
        // Esc at the root does not close the window.
        QTest::keyClick(navigator->currentPage(), Qt::Key_Escape);
        QVERIFY(window.isVisible());

        // A guarding root refuses the close request; after closeApplication() the window closes.
        auto *home = new GuardedPage;
        navigator->resetTo(home);
        // close() returns false when the close event was ignored, which is how the guard's refusal
        // reaches the window.
        QVERIFY(!window.close());
        QVERIFY(window.isVisible());
        QCOMPARE(home->requests, 1);
        // The window is already hidden when this call returns, so the check needs no wait.
        navigator->closeApplication();
        QVERIFY(!window.isVisible());
    }

    void appBarBackButtonOnPushedPagesOnly()
    {
        SeftaAppNavigator navigator;
        navigator.setTransitionsEnabled(false);
        navigator.resize(600, 400);
        navigator.show();
        QVERIFY(QTest::qWaitForWindowExposed(&navigator));
        // Builds a page with the bar in the ordinary way; the stretch below keeps the bar at its
        // natural height at the top.
        auto makePage = [](const QString &title) {
            auto *w = new QWidget;
            auto *column = new QVBoxLayout(w);
            column->addWidget(new SeftaAppBar(title, w));
            column->addStretch(1);
            return w;
        };
        navigator.push(makePage(QStringLiteral("الرئيسية")));
        auto *rootBar = navigator.currentPage()->findChild<SeftaAppBar *>();
        QTRY_VERIFY(rootBar->isVisible());
        // Checked only once the bar is visible, so that an arrow added on showing would be
        // noticed.
        QVERIFY(!rootBar->isBackButtonShown());
        navigator.push(makePage(QStringLiteral("حول البرنامج")));
        auto *bar = navigator.currentPage()->findChild<SeftaAppBar *>();
        // The bar is created before its page is on the stack, so it can learn only later that
        // there is something to go back to.
        QTRY_VERIFY(bar->isBackButtonShown());
        QCOMPARE(bar->title(), QStringLiteral("حول البرنامج"));
        // The back button sits at the start (right) edge and goes back.
        QVERIFY(bar->backButton()->geometry().center().x() > bar->width() / 2);
        QTest::mouseClick(bar->backButton(), Qt::LeftButton);
        QCOMPARE(navigator.depth(), 1);

        // A page built on a home's bar: no arrow as the first page, its way back when opened on top of another.
        auto makeHomeLike = [](const QString &title) {
            auto *w = new QWidget;
            auto *column = new QVBoxLayout(w);
            column->addWidget(new SeftaHomeAppBar(title, w));
            column->addStretch(1);
            return w;
        };
        // Transitions stay on in this navigator, yet the depth is 1 right after the click below:
        // the stack changes at once and only the picture is animated.
        SeftaAppNavigator homes;
        homes.resize(600, 400);
        homes.show();
        QVERIFY(QTest::qWaitForWindowExposed(&homes));
        homes.push(makeHomeLike(QStringLiteral("المتابعة")));
        auto *homeBar = homes.currentPage()->findChild<SeftaHomeAppBar *>();
        QTRY_VERIFY(homeBar->isVisible());
        QVERIFY(!homeBar->isBackButtonShown());
        homes.push(makeHomeLike(QStringLiteral("حضور المدرسين")));
        auto *pushedBar = homes.currentPage()->findChild<SeftaHomeAppBar *>();
        QTRY_VERIFY(pushedBar->isBackButtonShown());
        QTest::mouseClick(pushedBar->backButton(), Qt::LeftButton);
        QCOMPARE(homes.depth(), 1);
    }

    void modalsStayInsideTheNavigator()
    {
        SeftaAppNavigator navigator;
        navigator.resize(1000, 700);
        navigator.show();
        QVERIFY(QTest::qWaitForWindowExposed(&navigator));
        navigator.push(page("root"));
        auto *modal = new SeftaModal(new QLabel(QStringLiteral("dialog")));
        // Any widget inside the navigator serves as context; the modal is attached to the
        // navigator found from it.
        SeftaModal::open(navigator.currentPage(), modal);
        // The navigator and not the page is the parent, so the modal covers the whole navigator.
        QCOMPARE(modal->parentWidget(), &navigator);
        QCOMPARE(modal->geometry(), navigator.rect());
        // The modal has to follow a resize while it is open, otherwise part of the page would be
        // left uncovered and open to clicks.
        navigator.resize(1200, 800);
        QCOMPARE(modal->geometry(), navigator.rect());
        QVERIFY(navigator.rect().contains(modal->content()->geometry()));
        // A tap outside the content dismisses it without a value.
        QSignalSpy finished(modal, &SeftaModal::finished);
        // The modal itself spans the navigator, so a point in its corner is inside the modal but
        // away from the small dialog in it.
        QTest::mouseClick(modal, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(finished.count(), 1);
        QVERIFY(!finished.first().first().isValid());
    }

    // A modal that has already finished answers its result to every later wait, not only the first (the result was
    // once moved out by the first answer, leaving the next wait an empty value).
    void finishedModalAnswersEveryWait()
    {
        SeftaAppNavigator navigator;
        navigator.push(page("root"));
        auto *modal = new SeftaModal(new QLabel(QStringLiteral("dialog")));
        SeftaModal::open(navigator.currentPage(), modal);
        // Finished before anyone waits, so both waits must take the stored result and cannot rely
        // on the finished signal.
        modal->done(QStringLiteral("حفظ"));
        QList<QVariant> answers;
        // Each call starts a coroutine of its own, and both append to the same list through the
        // lambda's captures, so the lambda has a name that outlives them.
        auto wait = [&]() -> QCoro::Task<> { answers.append(co_await modal->waitForResult()); };
        wait();
        wait();
        // Waits through the event loop, since the answers need not have arrived when wait()
        // returns.
        QTRY_COMPARE(answers.size(), 2);
        QCOMPARE(answers.at(0).toString(), QStringLiteral("حفظ"));
        QCOMPARE(answers.at(1).toString(), QStringLiteral("حفظ"));
    }
};

QTEST_MAIN(TestNavigator)
#include "test_navigator.moc"
