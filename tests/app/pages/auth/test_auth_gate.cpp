// The sign-in gate with hand-driven services: what it shows for each state, the bounded profile retries and their
// timing, account switches, the student lock check, the forced password change and the back guard of home pages.

#include "gate_test_support.h"

#include "pages/auth/sefta_gate_screens.h"
#include "pages/home/home_routes.h"
#include "pages/home/role_workspace_placeholder_page.h"
#include "pages/shell/shell_routes.h"
#include "pages/shell/student_account_locked_screen.h"
#include "shell/sefta_app_navigator.h"
#include "shell/sefta_modal.h"

#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

using Shown = AuthGate::Shown;
// Has to stand outside any namespace, because the macro specialises a template of Qt's global
// namespace.
Q_DECLARE_METATYPE(AuthGate::Shown)

namespace {

// One gate with its fake services and its navigator, made anew by each test so that no state
// passes from one to the next. The services are shared with the gate through its options, and a
// test can go on changing them while the gate runs.
struct Fixture
{
    std::shared_ptr<FakeGateServices> services = std::make_shared<FakeGateServices>();
    SeftaAppNavigator navigator;
    AuthGate *gate = nullptr;
    int passwordPages = 0;
    std::function<void()> passwordChanged;

    Fixture()
    {
        navigator.resize(900, 700);
        // Without transitions a test need not allow for an animation when it looks at the screen
        // after a change of state.
        navigator.setTransitionsEnabled(false);
    }

    // Call it after setting the user and the profiles, since the gate starts from what the
    // services hold at that moment. Tests that wait for retries pass much shorter times than these
    // defaults.
    AuthGate *start(int maxRetries = 5, int retryDelayMs = 450, int pauseMs = 350)
    {
        AuthGate::Options options;
        options.services = services;
        options.loginPage = []() { return new QLabel(QStringLiteral("login")); };
        options.changePasswordPage = [this](std::function<void()> changed) {
            ++passwordPages;
            // The gate's callback is kept so that a test can call it in place of a real password
            // page. The lambda holds a pointer to this fixture, which must therefore outlive the
            // gate.
            passwordChanged = std::move(changed);
            return new QLabel(QStringLiteral("password"));
        };
        options.maxAutomaticRetries = maxRetries;
        options.retryDelayMs = retryDelayMs;
        options.reloadPauseMs = pauseMs;
        gate = new AuthGate(options);
        navigator.push(gate);
        navigator.show();
        return gate;
    }
};

QJsonObject profile(const QString &role, QJsonObject extra = {})
{
    // Role and name are inserted last, so they replace entries of the same name in extra.
    extra.insert(QStringLiteral("role"), role);
    extra.insert(QStringLiteral("fullName"), QStringLiteral("مستخدم تجريبي"));
    return extra;
}

} // namespace

// A typical test fills the fake services, starts the gate and waits with QTRY_ macros, because the
// profile and document reads are coroutines that may need the event loop. Plain QCOMPARE right
// after a call is used where the change must happen at once.
class TestAuthGate : public QObject
{
    Q_OBJECT

private slots:
    // The gate's placeholder homes and the locked student's screen are routes; the roles' own homes stay unregistered.
    void initTestCase()
    {
        seftaRegisterShellRoutes();
        seftaRegisterHomeRoutes();
    }

    void signedOutShowsLogin()
    {
        Fixture f;
        AuthGate *gate = f.start();
        // No waiting here: without a user there is nothing to read, so the login page must be up
        // as soon as start() returns.
        QCOMPARE(gate->shown(), Shown::Login);
        QCOMPARE(qobject_cast<QLabel *>(gate->currentScreen())->text(), QStringLiteral("login"));
    }

    void homeOfRole_data()
    {
        QTest::addColumn<QJsonObject>("profile");
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("guarded");
        QTest::newRow("manager") << profile("manager") << "manager" << true;
        // The flag wins over the stored role: "investor" with isFounder true must open the
        // founder's home.
        QTest::newRow("founder by flag") << profile("investor", {{"isFounder", true}}) << "founder" << true;
        QTest::newRow("driver") << profile("driver") << "driver" << false;
        QTest::newRow("contractor") << profile("contractor") << "contractor" << false;
    }
    void homeOfRole()
    {
        // Inside this function the fetched object hides the helper function of the same name.
        QFETCH(QJsonObject, profile);
        QFETCH(QString, role);
        QFETCH(bool, guarded);
        Fixture f;
        f.services->uid = QStringLiteral("u1");
        f.services->profiles.insert(QStringLiteral("u1"), profile);
        AuthGate *gate = f.start();
        QTRY_COMPARE(gate->shown(), Shown::Home);
        QCOMPARE(gate->shownRole(), role);
        auto *home = qobject_cast<RoleWorkspacePlaceholderPage *>(gate->homePage());
        QVERIFY(home);
        QCOMPARE(home->role(), role);
        QVERIFY(home->userLabel()->text().contains(QStringLiteral("مستخدم تجريبي")));
        // With a guard the current screen is the guard and homePage() is the page itself. For the
        // driver and the contractor no guard stands there.
        QCOMPARE(qobject_cast<SeftaRootBackGuard *>(gate->currentScreen()) != nullptr, guarded);
        // The stored profile has no readOnly field, so the gate must have added it for the
        // founder.
        if (role == QLatin1String("founder"))
            QCOMPARE(home->profile().value("readOnly"), QJsonValue(true));
        // The first load of a user reads at once.
        QCOMPARE(f.services->profileReadTimes.size(), 1);
    }

    void backGuardAsksBeforeClosing()
    {
        Fixture f;
        f.services->uid = QStringLiteral("u1");
        f.services->profiles.insert(QStringLiteral("u1"), profile("teacher"));
        AuthGate *gate = f.start();
        QTRY_COMPARE(gate->shown(), Shown::Home);
        QSignalSpy closing(&f.navigator, &SeftaAppNavigator::applicationCloseRequested);
        // A back request and then a close request arrive before anyone answers. They must lead to
        // a single question: once it is dismissed below, no modal may be left.
        QCOMPARE(f.navigator.handleBackRequest(), SeftaAppNavigator::BackOutcome::Intercepted);
        QVERIFY(!f.navigator.handleCloseRequest());
        SeftaModal *question = f.navigator.topModal();
        QVERIFY(question);
        // A tap outside does not close it; "البقاء" keeps the program open.
        QTest::mouseClick(question, Qt::LeftButton, {}, QPoint(3, 3));
        QCOMPARE(f.navigator.topModal(), question);
        QPushButton *stay = question->content()->findChild<QPushButton *>(QStringLiteral("cancel"));
        QCOMPARE(stay->text(), SeftaRootBackGuard::stayText);
        stay->click();
        QTRY_COMPARE(f.navigator.topModal(), nullptr);
        // Staying must not ask the application to close; the same spy counts 1 only after the exit
        // button.
        QCOMPARE(closing.count(), 0);
        // Asked again, "نعم، خروج" closes the program.
        QVERIFY(!f.navigator.handleCloseRequest());
        QTRY_VERIFY(f.navigator.topModal());
        QPushButton *exit = f.navigator.topModal()->content()->findChild<QPushButton *>(QStringLiteral("confirm"));
        QCOMPARE(exit->text(), SeftaRootBackGuard::exitText);
        exit->click();
        QTRY_COMPARE(closing.count(), 1);
    }

    void transportHomesAreNotGuarded()
    {
        Fixture f;
        f.services->uid = QStringLiteral("u1");
        f.services->profiles.insert(QStringLiteral("u1"), profile("driver"));
        AuthGate *gate = f.start();
        QTRY_COMPARE(gate->shown(), Shown::Home);
        QVERIFY(!gate->interceptBackRequest());
        // The close request is granted straight away, and no question is opened for it.
        QVERIFY(f.navigator.handleCloseRequest());
        QCOMPARE(f.navigator.topModal(), nullptr);
    }

    void emptyRoleRetriesOnTimeThenStops()
    {
        Fixture f;
        f.services->uid = QStringLiteral("u1");
        f.services->profiles.insert(QStringLiteral("u1"), profile(QString()));
        AuthGate *gate = f.start(2);
        // With two retries the problem appears after at least 1600 ms (twice 450 + 350), well
        // within this limit.
        QTRY_COMPARE_WITH_TIMEOUT(gate->shown(), Shown::Problem, 5000);
        auto *loading = qobject_cast<SeftaGateLoading *>(gate->currentScreen());
        QVERIFY(loading && loading->isShowingProblem());
        QCOMPARE(loading->problemText(), AuthGate::emptyRoleProblem);
        // One first read and two retries, each 450 ms after the load ended plus the 350 ms pause before its read.
        const QList<qint64> reads = f.services->profileReadTimes;
        QCOMPARE(reads.size(), 3);
        // The expected gap is 450 + 350 = 800 ms; the check allows 20 ms less for inexact timers.
        // There is no upper bound, so a slow machine does not fail the test.
        for (int i = 1; i < reads.size(); ++i)
            QVERIFY2(reads[i] - reads[i - 1] >= 780, qPrintable(QString::number(reads[i] - reads[i - 1])));
        // The counter holds the retries only: three reads, of which the first is not counted.
        QCOMPARE(gate->attemptCounter(), 2);
        // No further retry happens by itself.
        QTest::qWait(1000);
        // The wait of 1000 ms is longer than one full retry cycle of 800 ms, so a fourth read
        // would have shown up by now.
        QCOMPARE(f.services->profileReadTimes.size(), 3);

        // "إعادة المحاولة" tries again; once the role is there the user gets home.
        f.services->profiles.insert(QStringLiteral("u1"), profile("manager"));
        // Using up the automatic retries does not block the button: a press starts a new load,
        // which finds the role stored just before.
        loading->retryButton()->click();
        QTRY_COMPARE(gate->shown(), Shown::Home);
    }

    void problemScreenSignsOut()
    {
        Fixture f;
        f.services->uid = QStringLiteral("u1");
        // More failures than this test can use up, so every read throws. With one retry allowed
        // that makes two reads, and the text differs from the one for an empty role.
        f.services->failuresLeft.insert(QStringLiteral("u1"), 100);
        AuthGate *gate = f.start(1, 20, 10);
        QTRY_COMPARE(gate->shown(), Shown::Problem);
        auto *loading = qobject_cast<SeftaGateLoading *>(gate->currentScreen());
        QCOMPARE(loading->problemText(), AuthGate::loadFailedProblem);
        QCOMPARE(f.services->profileReadTimes.size(), 2);
        loading->signOutButton()->click();
        QTRY_COMPARE(gate->shown(), Shown::Login);
        QCOMPARE(f.services->signOuts, 1);
    }

    void failedLoadRecoversOnRetry()
    {
        Fixture f;
        f.services->uid = QStringLiteral("u1");
        f.services->profiles.insert(QStringLiteral("u1"), profile("teacher"));
        // Reads one and two throw and the third succeeds, well inside the five retries allowed, so
        // the user sees the home page and no problem.
        f.services->failuresLeft.insert(QStringLiteral("u1"), 2);
        AuthGate *gate = f.start(5, 20, 10);
        QTRY_COMPARE(gate->shown(), Shown::Home);
        QCOMPARE(f.services->profileReadTimes.size(), 3);
    }

    void switchingShowsLoadingNeverTheOldHome()
    {
        Fixture f;
        f.services->uid = QStringLiteral("a");
        f.services->profiles.insert(QStringLiteral("a"), profile("manager"));
        f.services->profiles.insert(QStringLiteral("b"), profile("teacher"));
        // The delay keeps the second user's load open long enough for the loading state to be
        // seen.
        f.services->profileDelayMs.insert(QStringLiteral("b"), 300);
        AuthGate *gate = f.start();
        QTRY_COMPARE(gate->shown(), Shown::Home);
        // A QPointer turns null when the widget is destroyed, which shows at the end that the
        // first user's page was really deleted and not just hidden.
        QPointer<QWidget> oldHome = gate->currentScreen();
        QList<Shown> seen;
        connect(gate, &AuthGate::shownChanged, this, [&](Shown s) { seen << s; });
        f.services->signIn(QStringLiteral("b"));
        // signIn() emits the signal directly, so the old home must be gone from view before the
        // call returns, without a turn of the event loop.
        QCOMPARE(gate->shown(), Shown::Loading);
        QCOMPARE(gate->attemptCounter(), 0);
        QTRY_COMPARE(gate->shownRole(), QStringLiteral("teacher"));
        // The whole list is compared, so a return to the first user's home or a problem screen in
        // between would fail.
        QCOMPARE(seen, (QList<Shown>{Shown::Loading, Shown::Home}));
        QTRY_VERIFY(oldHome.isNull());
    }

    void olderLoadFinishingLaterIsIgnored()
    {
        Fixture f;
        f.services->uid = QStringLiteral("a");
        f.services->profiles.insert(QStringLiteral("a"), profile("manager"));
        f.services->profileDelayMs.insert(QStringLiteral("a"), 400);
        f.services->profiles.insert(QStringLiteral("b"), profile("teacher"));
        AuthGate *gate = f.start();
        f.services->signIn(QStringLiteral("b"));
        QTRY_COMPARE(gate->shownRole(), QStringLiteral("teacher"));
        // The first user's read takes 400 ms and the second's has no delay, so the older answer
        // comes last. After 600 ms it has arrived and must not have replaced the teacher's home.
        QTest::qWait(600);
        QCOMPARE(gate->shownRole(), QStringLiteral("teacher"));
    }

    void sameUserReportedAgainKeepsThePage()
    {
        Fixture f;
        f.services->uid = QStringLiteral("a");
        f.services->profiles.insert(QStringLiteral("a"), profile("manager"));
        AuthGate *gate = f.start();
        QTRY_COMPARE(gate->shown(), Shown::Home);
        QWidget *home = gate->currentScreen();
        f.services->signIn(QStringLiteral("a"));  // a token refresh reports the same user
        // The pointer is compared, not just the state: a rebuilt home would lose whatever the user
        // was doing on it. The read count of 1 shows that the profile was not loaded again either.
        QCOMPARE(gate->currentScreen(), home);
        QCOMPARE(f.services->profileReadTimes.size(), 1);
    }

    void noAccessShowsStoredRoleAndSignsOut()
    {
        Fixture f;
        f.services->uid = QStringLiteral("a");
        // The capital letter is the point: "Teacher" is not accepted as "teacher", and the page
        // shows the role as it is stored.
        f.services->profiles.insert(QStringLiteral("a"), profile("Teacher"));
        AuthGate *gate = f.start();
        QTRY_COMPARE(gate->shown(), Shown::NoAccess);
        auto *page = qobject_cast<SeftaNoAccessPage *>(gate->currentScreen());
        QCOMPARE(page->roleLine(), QStringLiteral("دورك الحالي: Teacher"));
        QVERIFY(!gate->interceptBackRequest());
        page->signOutButton()->click();
        QTRY_COMPARE(gate->shown(), Shown::Login);
        QCOMPARE(f.services->signOuts, 1);
    }

    void passwordChangeThenHome()
    {
        Fixture f;
        f.services->uid = QStringLiteral("a");
        f.services->profiles.insert(QStringLiteral("a"), profile("manager", {{"mustChangePassword", true}}));
        AuthGate *gate = f.start();
        QTRY_COMPARE(gate->shown(), Shown::ChangePassword);
        QCOMPARE(f.passwordPages, 1);
        // The stored profile has to change before the callback runs, because the reload it starts
        // would otherwise find the flag still set and ask for the password again.
        f.services->profiles.insert(QStringLiteral("a"), profile("manager", {{"mustChangePassword", false}}));
        f.passwordChanged();
        // The reload counts as an attempt, unlike the first load of a user.
        QCOMPARE(gate->attemptCounter(), 1);
        QTRY_COMPARE(gate->shown(), Shown::Home);
        // The reload after the change waits its 350 ms before reading.
        const QList<qint64> reads = f.services->profileReadTimes;
        QCOMPARE(reads.size(), 2);
    }

    void studentLock_data()
    {
        QTest::addColumn<QJsonObject>("profileExtra");
        QTest::addColumn<QJsonObject>("student");   // empty: no document
        QTest::addColumn<bool>("studentReadFails");
        QTest::addColumn<bool>("locked");
        // A student document that can be read decides alone, and a missing field there means
        // unlocked. The lock in the profile counts only when the document does not exist or its
        // read fails.
        const QJsonObject base{{"studentId", "s1"}, {"schoolId", "sch1"}};
        QJsonObject lockedProfile = base;
        lockedProfile.insert("ostrelStudentAccountLocked", true);
        QTest::newRow("document locks") << base << QJsonObject{{"ostrelStudentAccountLocked", true}} << false << true;
        QTest::newRow("document false beats profile true")
            << lockedProfile << QJsonObject{{"ostrelStudentAccountLocked", false}} << false << false;
        QTest::newRow("document without the field beats profile true")
            << lockedProfile << QJsonObject{{"fullName", "x"}} << false << false;
        QTest::newRow("no document keeps the profile's lock") << lockedProfile << QJsonObject() << false << true;
        QTest::newRow("failed read keeps the profile's value") << base << QJsonObject() << true << false;
        QTest::newRow("failed read, profile locked") << lockedProfile << QJsonObject() << true << true;
    }
    void studentLock()
    {
        QFETCH(QJsonObject, profileExtra);
        QFETCH(QJsonObject, student);
        QFETCH(bool, studentReadFails);
        QFETCH(bool, locked);
        Fixture f;
        f.services->uid = QStringLiteral("st");
        f.services->profiles.insert(QStringLiteral("st"), profile("student", profileExtra));
        // An empty object stands for a missing document: it is not stored, so the fake answers
        // with nullopt.
        if (!student.isEmpty())
            f.services->documents.insert(QStringLiteral("students/s1"), student);
        if (studentReadFails)
            f.services->failingDocuments.insert(QStringLiteral("students/s1"));
        // The spaces at both ends must be gone on the screen, while those inside the number and
        // the dash stay: " 0770 123-4567 " becomes "0770 123-4567".
        f.services->documents.insert(QStringLiteral("schools/sch1"), QJsonObject{{"accountsPhone", " 0770 123-4567 "}});
        AuthGate *gate = f.start();
        // Waits for either outcome, so a wrong decision fails at the next line instead of running
        // into the timeout.
        QTRY_VERIFY(gate->shown() == Shown::StudentLocked || gate->shown() == Shown::Home);
        QCOMPARE(gate->shown() == Shown::StudentLocked, locked);
        if (locked) {
            auto *screen = qobject_cast<StudentAccountLockedScreen *>(gate->currentScreen());
            QCOMPARE(screen->phone(), QStringLiteral("0770 123-4567"));
            QVERIFY(!gate->interceptBackRequest());
        } else {
            QVERIFY(qobject_cast<SeftaRootBackGuard *>(gate->currentScreen()));
        }
    }

    void studentPhoneFromFirstSchoolOfScope()
    {
        Fixture f;
        f.services->uid = QStringLiteral("st");
        // There is no schoolId here, so the first entry of schoolIds is used, and its spaces must
        // be removed to find schools/sch2. Of that school's two numbers the
        // ostrelAccountsRegistrationPhone is preferred.
        f.services->profiles.insert(QStringLiteral("st"),
                                    profile("student", {{"studentId", "s1"}, {"schoolIds", QJsonArray{" sch2 ", "sch3"}}}));
        f.services->documents.insert(QStringLiteral("students/s1"), QJsonObject{{"ostrelStudentAccountLocked", true}});
        f.services->documents.insert(QStringLiteral("schools/sch2"),
                                     QJsonObject{{"ostrelAccountsRegistrationPhone", "07801112222"}, {"accountsPhone", "x"}});
        f.services->documents.insert(QStringLiteral("schools/sch3"), QJsonObject{{"accountsPhone", "wrong"}});
        AuthGate *gate = f.start();
        QTRY_COMPARE(gate->shown(), Shown::StudentLocked);
        QCOMPARE(qobject_cast<StudentAccountLockedScreen *>(gate->currentScreen())->phone(), QStringLiteral("07801112222"));
        QVERIFY(!f.services->documentReads.contains(QStringLiteral("schools/sch3")));
    }

    void lockedRetryKeepsScreenUntilUnlocked()
    {
        Fixture f;
        f.services->uid = QStringLiteral("st");
        f.services->profiles.insert(QStringLiteral("st"), profile("student", {{"studentId", "s1"}}));
        f.services->documents.insert(QStringLiteral("students/s1"), QJsonObject{{"ostrelStudentAccountLocked", true}});
        AuthGate *gate = f.start();
        QTRY_COMPARE(gate->shown(), Shown::StudentLocked);
        auto *screen = qobject_cast<StudentAccountLockedScreen *>(gate->currentScreen());
        // Still locked: the same screen stays.
        f.services->documentDelayMs = 150;
        // The delay is set after the first check, so it slows only the checks started by the
        // button and leaves time to look at the screen meanwhile.
        screen->retryButton()->click();
        QCOMPARE(gate->currentScreen(), screen);
        // The fake notes a read when it begins, before its 150 ms delay. A count of 2 therefore
        // does not mean that the answer is there, and the wait of 250 ms that follows covers it.
        QTRY_COMPARE(f.services->documentReads.count(QStringLiteral("students/s1")), 2);
        QTest::qWait(250);
        QCOMPARE(gate->currentScreen(), screen);
        // Unlocked: the retry leads home; the locked screen stays while the check runs.
        f.services->documents.insert(QStringLiteral("students/s1"), QJsonObject{{"ostrelStudentAccountLocked", false}});
        screen->retryButton()->click();
        QCOMPARE(gate->shown(), Shown::StudentLocked);
        QTRY_COMPARE(gate->shown(), Shown::Home);
        QCOMPARE(gate->shownRole(), QStringLiteral("student"));
    }

    void signInThatEndsAtOnceKeepsTheSameLoginPage()
    {
        Fixture f;
        f.services->profiles.insert(QStringLiteral("a"), profile("manager"));
        f.services->profileDelayMs.insert(QStringLiteral("a"), 200);
        AuthGate *gate = f.start();
        QWidget *login = gate->currentScreen();
        f.services->signIn(QStringLiteral("a"));
        QCOMPARE(gate->shown(), Shown::Loading);
        // The id is cleared before the signal, the order the fake's own signIn() and signOut()
        // keep, so a slot that asks for the current user sees the new state.
        f.services->uid.clear();
        emit f.services->authStateChanged(QString());
        QCOMPARE(gate->shown(), Shown::Login);
        // It must be the very page from before the sign-in, so the gate has to keep it while the
        // profile is loading.
        QCOMPARE(gate->currentScreen(), login);
        QVERIFY(login->isVisible());
    }

    void signOutReturnsToLogin()
    {
        Fixture f;
        f.services->uid = QStringLiteral("a");
        f.services->profiles.insert(QStringLiteral("a"), profile("superAdmin"));
        AuthGate *gate = f.start();
        QTRY_COMPARE(gate->shown(), Shown::Home);
        auto *home = qobject_cast<RoleWorkspacePlaceholderPage *>(gate->homePage());
        home->signOutButton()->click();
        // The home page asks first.
        QTRY_VERIFY(f.navigator.topModal());
        f.navigator.topModal()->content()->findChild<QPushButton *>(QStringLiteral("confirm"))->click();
        QTRY_COMPARE(gate->shown(), Shown::Login);
        QCOMPARE(f.services->signOuts, 1);
        // The gate must forget the user as well, not just change the screen.
        QVERIFY(gate->lastUserId().isEmpty());
    }
};

// Creates a full QApplication, which the navigator and the pages need because they are widgets.
QTEST_MAIN(TestAuthGate)
#include "test_auth_gate.moc"
