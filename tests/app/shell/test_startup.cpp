// The splash (size unit, phases, animations) and the start-up shell around it: 2650 ms cover that takes every click,
// then a 360 ms fade during which the page underneath is already usable; the start-error page after a start error.
#include "sefta_app_routes.h"
#include "shell_test_support.h"

#include "pages/auth/login_page.h"
#include "pages/shell/backend_error_page.h"
#include "shell/sefta_premium_splash_page.h"
#include "shell/sefta_admin_app.h"
#include "shell/sefta_app_navigator.h"
#include "shell/sefta_connection_banner.h"
#include "shell/sefta_root_frame.h"
#include "shell/sefta_startup_shell.h"
#include "shell/sefta_update_checker.h"

#include <QElapsedTimer>
#include <QThread>
#include <QScreen>
#include <QWindow>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

class TestStartup : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QCOMPARE(applyShellTheme(), QString());
        seftaRegisterAllRoutes();  // the start error page is a route of the shell's pages
    }

    void timings()
    {
        QCOMPARE(SeftaStartupShell::splashMs, 2650);
        QCOMPARE(SeftaStartupShell::fadeMs, 360);
        QCOMPARE(SeftaPremiumSplashPage::introMs, 2300);
        QCOMPARE(SeftaPremiumSplashPage::pulseMs, 1600);
        const SeftaStartupShell::Timings defaults;
        QCOMPARE(defaults.splashMs, 2650);
        QCOMPARE(defaults.fadeMs, 360);
        QCOMPARE(defaults.introMs, 2300);
        QCOMPARE(defaults.pulseMs, 1600);
    }

    void sizeUnit_data()
    {
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<double>("unit");
        QTest::newRow("300 wide") << 300 << 114.0;
        QTest::newRow("447 wide") << 447 << 169.86;
        QTest::newRow("448 wide") << 448 << 170.0;
        QTest::newRow("2000 wide") << 2000 << 170.0;
    }
    void sizeUnit()
    {
        QFETCH(int, windowWidth);
        QFETCH(double, unit);
        QVERIFY(qAbs(SeftaPremiumSplashPage::sizeUnit(windowWidth) - unit) < 1e-9);
    }

    void phases_data()
    {
        QTest::addColumn<double>("intro");
        QTest::addColumn<bool>("markVisible");
        QTest::addColumn<bool>("wordVisible");
        QTest::addColumn<bool>("taglineVisible");
        QTest::addColumn<double>("progress");
        QTest::newRow("start") << 0.0 << false << false << false << 0.02;
        QTest::newRow("just before the mark") << 0.049 << false << false << false << 0.02;
        QTest::newRow("mark rising, progress at its minimum") << 0.3 << true << false << false << 0.02;
        QTest::newRow("just before the word") << 0.449 << true << false << false << -1.0;
        QTest::newRow("word, no tagline yet") << 0.57 << true << true << false << -1.0;
        QTest::newRow("everything") << 0.9 << true << true << true << -1.0;
        QTest::newRow("end of the intro") << 1.0 << true << true << true << 1.0;
    }
    void phases()
    {
        QFETCH(double, intro);
        QFETCH(bool, markVisible);
        QFETCH(bool, wordVisible);
        QFETCH(bool, taglineVisible);
        QFETCH(double, progress);
        const auto p = SeftaPremiumSplashPage::phasesAt(intro);
        QCOMPARE(p.mark > 0, markVisible);
        QCOMPARE(p.word > 0, wordVisible);
        QCOMPARE(p.tagline > 0, taglineVisible);
        if (progress >= 0)
            QVERIFY(qAbs(SeftaPremiumSplashPage::progressFill(intro) - progress) < 1e-9);
        else
            QVERIFY(SeftaPremiumSplashPage::progressFill(intro) > 0.02);
        if (intro >= 1.0) {
            // At the end the mark is upright at full size: its phase is exactly 1.
            QCOMPARE(p.mark, 1.0);
            QCOMPARE(p.rings, 1.0);
            QCOMPARE(p.word, 1.0);
            QCOMPARE(p.tagline, 1.0);
        }
    }

    void markOvershootsOnItsWay()
    {
        // Ease-out-back: the mark grows past full size before it settles.
        double highest = 0;
        for (double intro = 0.05; intro <= 0.45; intro += 0.01)
            highest = std::max(highest, SeftaPremiumSplashPage::phasesAt(intro).mark);
        QVERIFY(highest > 1.0);
    }

    void introPlaysOncePulseKeepsGoing()
    {
        SeftaPremiumSplashPage splash(nullptr, 60, 40);
        splash.resize(400, 600);
        splash.show();
        QVERIFY(QTest::qWaitForWindowExposed(&splash));
        QVERIFY(splash.isIntroRunning());
        QVERIFY(splash.isPulseRunning());
        QTRY_VERIFY(!splash.isIntroRunning());
        QCOMPARE(splash.intro(), 1.0); // its end state stays
        QTest::qWait(100);
        QVERIFY(splash.isPulseRunning());
        QCOMPARE(splash.intro(), 1.0);
        splash.stopAnimations();
        QVERIFY(!splash.isPulseRunning());
    }

    void splashCoversThenFades()
    {
        int clicks = 0;
        SeftaStartupShell::Timings t;
        t.splashMs = 300;
        t.fadeMs = 200;
        auto gate = [&clicks]() -> QWidget * {
            auto *button = new QPushButton(QStringLiteral("دخول"));
            button->setObjectName(QStringLiteral("gateButton"));
            QObject::connect(button, &QPushButton::clicked, [&clicks]() { ++clicks; });
            return button;
        };
        SeftaStartupShell shell(QString(), gate, t);
        shell.resize(500, 400);
        shell.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shell));
        auto *button = shell.findChild<QPushButton *>(QStringLiteral("gateButton"));
        QVERIFY(button);
        QCOMPARE(shell.lowerLayer(), button);
        QVERIFY(shell.isSplashVisible());
        QCOMPARE(shell.splashOpacity(), 1.0);

        // While the splash is up, a click in the middle lands on the splash, not on the gate.
        QCOMPARE(shell.childAt(250, 200), static_cast<QWidget *>(shell.splash()));
        QTest::mouseClick(shell.splash(), Qt::LeftButton, {}, QPoint(250, 200));
        QCOMPARE(clicks, 0);

        QSignalSpy hidden(&shell, &SeftaStartupShell::splashHidden);
        QVERIFY(hidden.wait(1000));
        QVERIFY(!shell.isSplashVisible());
        // At once, even before the fade has ended, clicks reach the page underneath.
        QVERIFY(shell.splashOpacity() > 0.5);
        QCOMPARE(shell.childAt(250, 200), static_cast<QWidget *>(button));
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(clicks, 1);
        // The fade ends with the splash gone and its animations stopped.
        QTRY_COMPARE(shell.splashOpacity(), 0.0);
        QVERIFY(shell.splash()->isHidden());
        QVERIFY(!shell.splash()->isPulseRunning());
    }

    void splashEndsAtItsTimeEvenWhenTheGateIsBusy()
    {
        SeftaStartupShell::Timings t;
        t.splashMs = 200;
        t.fadeMs = 50;
        QElapsedTimer clock;
        clock.start();
        SeftaStartupShell shell(QString(), []() -> QWidget * { return new QLabel(QStringLiteral("…")); }, t);
        shell.resize(300, 300);
        shell.show();
        QSignalSpy hidden(&shell, &SeftaStartupShell::splashHidden);
        QVERIFY(hidden.wait(1000));
        QVERIFY(clock.elapsed() >= 190);
        QCOMPARE(hidden.count(), 1);
        QTest::qWait(300);
        QCOMPARE(hidden.count(), 1); // it never returns
    }

    void startErrorShowsTheErrorPage()
    {
        const QString error = QStringLiteral("عنوان الخادم غير مضبوط في إعدادات البرنامج.");
        bool gateMade = false;
        SeftaStartupShell::Timings t;
        t.splashMs = 50;
        t.fadeMs = 20;
        SeftaStartupShell shell(error, [&gateMade]() -> QWidget * {
            gateMade = true;
            return new QLabel;
        }, t);
        QVERIFY(!gateMade);
        auto *page = qobject_cast<BackendErrorPage *>(shell.lowerLayer());
        QVERIFY(page);
        QCOMPARE(page->error(), error);
        QCOMPARE(page->errorLabel()->text(), error);
        QVERIFY(page->errorLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
        QVERIFY(page->findChildren<QPushButton *>().isEmpty()); // no buttons: the program must be started again
        QStringList texts;
        for (const QLabel *label : page->findChildren<QLabel *>())
            texts << label->text();
        QVERIFY(texts.contains(BackendErrorPage::title));
        QVERIFY(texts.contains(QStringLiteral("تعذر تهيئة خدمات التطبيق. حاول تحديث الصفحة.")));
        QVERIFY(texts.contains(QStringLiteral("سبب الخطأ:")));
        shell.resize(400, 400);
        shell.show();
        QSignalSpy hidden(&shell, &SeftaStartupShell::splashHidden);
        QVERIFY(hidden.wait(1000));
        // Once the splash has gone, the error page takes the clicks.
        QWidget *hit = shell.childAt(200, 300);
        QVERIFY(hit && (hit == page || page->isAncestorOf(hit)));
    }

    void rootApplication()
    {
        // The root lays the frame, the update checker, the banner and the navigator around the start-up shell.
        SeftaAdminApp::Options options;
        options.attachToGlobalKey = false;
        options.gate = []() -> QWidget * { return new QLabel(QStringLiteral("gate")); };
        SeftaAdminApp root(options);
        QCOMPARE(SeftaAdminApp::title, QStringLiteral("Sefta"));
        QCOMPARE(root.layoutDirection(), Qt::RightToLeft);
        QCOMPARE(root.frame()->content(), static_cast<QWidget *>(root.updateChecker()));
        QCOMPARE(root.updateChecker()->child(), static_cast<QWidget *>(root.banner()));
        QCOMPARE(root.banner()->child(), static_cast<QWidget *>(root.navigator()));
        QCOMPARE(root.navigator()->rootPage(), static_cast<QWidget *>(root.startupShell()));
        QCOMPARE(root.startErrorCopy(), SeftaAdminApp::startError());
        QCOMPARE(root.updateChecker()->isCheckEnabled(), SeftaAdminApp::startError().isEmpty());

        QSignalSpy firstFrame(&root, &SeftaAdminApp::firstFrameDrawn);
        root.resize(2000, 700);
        root.show();
        QVERIFY(firstFrame.wait(1000));
        QCOMPARE(root.updateChecker()->geometry(), QRect(280, 0, 1440, 700));
        QTest::qWait(50);
        QCOMPARE(firstFrame.count(), 1);
    }

    // On a first start (nobody signed in) the sign-in page lies under the splash. What the window shows, frame by
    // frame while the splash is up, is the splash alone: nothing of the sign-in page shows through it — also when the
    // program is busy for a while between building the window and its first frame, as a first start with cold
    // caches is (the splash's time runs from its first frame).
    void signInPageNeverShowsThroughTheSplash_data()
    {
        QTest::addColumn<int>("busyBeforeShowMs");
        QTest::addColumn<int>("busyAfterShowMs");
        QTest::newRow("a quick start") << 0 << 0;
        QTest::newRow("busy before the window is shown") << 1700 << 0;
        QTest::newRow("busy before the first frame") << 0 << 1700;
    }
    void signInPageNeverShowsThroughTheSplash()
    {
        QFETCH(int, busyBeforeShowMs);
        QFETCH(int, busyAfterShowMs);
        SeftaAdminApp::Options options;
        options.attachToGlobalKey = false;
        options.gate = []() -> QWidget * { return new LoginPage(LoginPage::Options{}); };
        options.timings.splashMs = 1500;
        SeftaAdminApp root(options);
        QThread::msleep(ulong(busyBeforeShowMs));
        root.resize(1280, 720);
        root.show();
        QThread::msleep(ulong(busyAfterShowMs));
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        SeftaStartupShell *shell = root.startupShell();
        QVERIFY(shell && shell->splash());
        QVERIFY(shell->isSplashVisible());
        QElapsedTimer clock;
        clock.start();
        int frames = 0;
        while (clock.elapsed() < 1200 && shell->isSplashVisible()) {
            QTest::qWait(40);
            // What the window's backing store holds now, and the splash drawn alone in the same state.
            const QImage shown = root.windowHandle()->screen()->grabWindow(root.winId()).toImage().convertToFormat(QImage::Format_RGB32);
            const QImage alone = shell->splash()->grab().toImage().convertToFormat(QImage::Format_RGB32);
            const QPoint at = shell->splash()->mapTo(&root, QPoint(0, 0));
            int differing = 0;
            int samples = 0;
            for (int y = 0; y < alone.height(); y += 3) {
                for (int x = 0; x < alone.width(); x += 3) {
                    const QRgb a = shown.pixel(at.x() + x, at.y() + y), b = alone.pixel(x, y);
                    ++samples;
                    if (qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b)) > 24)
                        ++differing;
                }
            }
            // The splash moves between the window's last frame and this grab (its intro and pulse), more so on a busy
            // machine: a few hundred samples may differ by that alone. The sign-in card showing through even at 92%
            // cover differs on tens of thousands of them, so 1% of the samples tells the two apart.
            QVERIFY2(differing <= samples / 100,
                     qPrintable(QStringLiteral("frame %1 at %2 ms: %3 of %4 samples differ").arg(frames).arg(clock.elapsed()).arg(differing).arg(samples)));
            ++frames;
        }
        QVERIFY2(frames > 5, qPrintable(QString::number(frames)));
        QVERIFY(shell->isSplashVisible());   // still covering, 1.2 s after its first frame
        // The intro plays from its start where it can be seen.
        QVERIFY2(shell->splash()->intro() < 1.0, qPrintable(QString::number(shell->splash()->intro())));
    }

    void startErrorIsSetOnce()
    {
        // The last case of the run: it sets the process-wide start error.
        SeftaAdminApp::setStartError(QString());
        QCOMPARE(SeftaAdminApp::startError(), QString());
        SeftaAdminApp::setStartError(QStringLiteral("first"));
        SeftaAdminApp::setStartError(QStringLiteral("second"));
        QCOMPARE(SeftaAdminApp::startError(), QStringLiteral("first"));
        SeftaAdminApp::Options options;
        options.attachToGlobalKey = false;
        options.gate = []() -> QWidget * { return new QLabel(QStringLiteral("gate")); };
        SeftaAdminApp root(options);
        QVERIFY(!root.updateChecker()->isCheckEnabled());
        QVERIFY(qobject_cast<BackendErrorPage *>(root.startupShell()->lowerLayer()));
    }
};

QTEST_MAIN(TestStartup)
#include "test_startup.moc"
