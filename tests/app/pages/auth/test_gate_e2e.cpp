// End to end against the local backend: a real user of each role signs in on the sign-in page and lands on the route
// of the role; the forced password change; a locked student; wrong credentials; the system administrator.

#include "app_test_support.h"
#include "pages/auth/auth_gate.h"
#include "pages/auth/change_password_page.h"
#include "pages/auth/login_page.h"
#include "pages/auth/sefta_auth_gate_services.h"
#include "pages/home/home_routes.h"
#include "pages/home/role_workspace_placeholder_page.h"
#include "pages/shell/shell_routes.h"
#include "pages/shell/student_account_locked_screen.h"
#include "services/auth/auth_service.h"
#include "platform/secure_storage.h"
#include "shell/sefta_app_navigator.h"
#include "test_backend.h"
#include "widgets/common/sefta_text_field.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QRegularExpression>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace sefta::test;
using Shown = AuthGate::Shown;
// Runs the real gate, sign-in page and auth services against the local backend, with the secure
// storage replaced by one in memory. Tests that need a user first write its records with the
// service key, then open a Session, sign in through the page's own fields and button, and wait
// until the gate shows the expected screen. The signed-in state behind AuthService is shared, so a
// Session signs out both when it starts and when it ends, and two of them must not overlap.
Q_DECLARE_METATYPE(AuthGate::Shown)

namespace {

// Writes one document as a row whose path is the collection and the id, such as
// schools/e2e-lock-school. The path is the conflict key, so writing an existing document updates
// its row instead of failing, which lets tests use fixed ids and change a record later on.
void serviceUpsert(const QString &collection, const QString &id, const QJsonObject &data)
{
    const Backend &b = Backend::shared();
    const Caller service{b.serviceKey, b.serviceKey};
    const QJsonObject row{{"path", collection + QLatin1Char('/') + id}, {"collection_path", collection},
                          {"document_id", id}, {"data", data}};
    const HttpReply w = request("POST", b.endpoint + QStringLiteral("/rest/v1/sefta_documents?on_conflict=path"),
                                service.headers({{"Prefer", "resolution=merge-duplicates,return=minimal"}}),
                                QJsonDocument(row).toJson(QJsonDocument::Compact));
    // QVERIFY2 returns from this helper only. The test is marked as failed, but its caller carries
    // on with the next line.
    QVERIFY2(w.status < 300, w.body.constData());
}

// An auth user with its users record (e-mail, name, the given role and extra keys).
TestUser makeUser(const QString &prefix, const QJsonObject &extra)
{
    TestUser u = createUser(prefix, {});
    // The caller's keys go in first and the fixed ones after them, so uid, email, fullName and
    // isActive replace any given in extra. A disabled account therefore needs a second write after
    // makeUser.
    QJsonObject data = extra;
    data.insert("uid", u.uid);
    data.insert("email", u.email);
    data.insert("fullName", QStringLiteral("مستخدم ") + prefix);
    data.insert("isActive", true);
    serviceUpsert(QStringLiteral("users"), u.uid, data);
    return u;
}

// One run of the gate in a window of its own. The member order matters: store comes before scoped,
// which points to it, and both come before the navigator, so the window is destroyed while the
// replacement storage is still in place. The sign-out in the destructor body runs before any
// member goes.
struct Session
{
    MemorySecureStorage store;
    ScopedSecureStorage scoped{&store};
    SeftaAppNavigator navigator;
    AuthGate *gate = nullptr;

    Session()
    {
        apptest::initSharedClient();
        // Has to come after the client is set up and before the gate is made, so that a user left
        // over from an earlier test cannot take the gate past the sign-in page.
        apptest::await(AuthService::signOut());
        navigator.setTransitionsEnabled(false);
        navigator.resize(1000, 800);
        gate = new AuthGate(AuthGate::Options{SeftaAuthGateServices::create()});
        navigator.push(gate);
        navigator.show();
    }
    ~Session()
    {
        apptest::await(AuthService::signOut());
    }

    // Null whenever the gate shows another screen, so waiting conditions test it before using it.
    LoginPage *login() const { return qobject_cast<LoginPage *>(gate->currentScreen()); }

    // Waits up to 10 seconds for the sign-in page, then fills it in and clicks. True means only
    // that the button was clicked; whether the sign-in worked is for the caller to wait for.
    bool signIn(const QString &username, const QString &password)
    {
        if (!QTest::qWaitFor([&] { return gate->shown() == Shown::Login && login(); }, 10000))
            return false;
        login()->usernameField()->setText(username);
        login()->passwordField()->setText(password);
        QTest::mouseClick(login()->signInButton(), Qt::LeftButton);
        return true;
    }
};

} // namespace

class TestGateEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    // The gate's placeholder homes and the locked student's screen are routes; the roles' own homes stay unregistered.
    void initTestCase()
    {
        seftaRegisterShellRoutes();
        seftaRegisterHomeRoutes();
    }

    void eachRoleLandsOnItsRoute_data()
    {
        QTest::addColumn<QJsonObject>("record");
        // A column of this type and its QFETCH need the metatype declared above.
        QTest::addColumn<Shown>("shown");
        QTest::addColumn<QString>("role");
        const QJsonObject school{{"schoolId", "e2e-school"}, {"schoolIds", QJsonArray{"e2e-school"}},
                                 {"schoolName", "مدرسة الاختبار"}};
        // Takes the record by value and adds the school keys to the copy, so each row starts from
        // the same unchanged school.
        auto with = [&](QJsonObject o) {
            for (auto it = school.begin(); it != school.end(); ++it)
                o.insert(it.key(), it.value());
            return o;
        };
        // For these seven the role in the record is also the role the gate reports; the rows below
        // cover records where another key decides, or where the role is not known.
        for (const char *role : {"investor", "manager", "teacher", "monitor", "examCommittee", "contractor", "driver"})
            QTest::newRow(role) << with({{"role", role}}) << Shown::Home << QString::fromLatin1(role);
        QTest::newRow("founder") << with({{"role", "founder"}}) << Shown::Home << "founder";
        // The flag outranks the stored role: an investor with isFounder is shown as founder.
        QTest::newRow("owner flagged founder") << with({{"role", "investor"}, {"isFounder", true}}) << Shown::Home
                                               << "founder";
        QTest::newRow("reception") << with({{"role", "monitor"}, {"accountType", "inquiry"}}) << Shown::Home << "inquiry";
        QTest::newRow("teacher of a committee") << with({{"role", "teacher"}, {"committeeAccount", true}}) << Shown::Home
                                                << "examCommittee";
        QTest::newRow("student") << with({{"role", "student"}, {"studentId", "e2e-student-open"}}) << Shown::Home
                                 << "student";
        // Role names are case-sensitive: "Teacher" is not "teacher", so it gets no home, and the
        // gate reports the text as stored.
        QTest::newRow("unknown role") << with({{"role", "Teacher"}}) << Shown::NoAccess << "Teacher";
    }
    void eachRoleLandsOnItsRoute()
    {
        QFETCH(QJsonObject, record);
        QFETCH(Shown, shown);
        QFETCH(QString, role);
        const TestUser user = makeUser(QStringLiteral("e2e.") + role.toLower(), record);
        Session s;
        QVERIFY(s.signIn(user.email, user.password));
        // The sign-in and the loading of the profile go over the network, hence 20 seconds instead
        // of the default 5.
        QTRY_COMPARE_WITH_TIMEOUT(s.gate->shown(), shown, 20000);
        QCOMPARE(s.gate->shownRole(), role);
        if (shown == Shown::Home) {
            auto *home = qobject_cast<RoleWorkspacePlaceholderPage *>(s.gate->homePage());
            QVERIFY(home);
            // The uid comes from the profile handed to the page, which shows that the home belongs
            // to this user and not just to the same role.
            QCOMPARE(home->profile().value("uid").toString(), user.uid);
            QVERIFY(home->userLabel()->text().contains(user.email));
        }
        // Signs out through the gate, unlike the Session's own sign-out, to check that it returns
        // to the sign-in page.
        apptest::await(s.gate->signOut());
        QTRY_COMPARE(s.gate->shown(), Shown::Login);
    }

    void lockedStudentSeesTheLockedScreen()
    {
        serviceUpsert(QStringLiteral("schools"), QStringLiteral("e2e-lock-school"),
                      QJsonObject{{"name", "مدرسة القفل"}, {"ostrelAccountsRegistrationPhone", "07701234567"}});
        // The id is fixed, so this write also restores the lock that the end of an earlier run
        // took off.
        serviceUpsert(QStringLiteral("students"), QStringLiteral("e2e-student-locked"),
                      QJsonObject{{"fullName", "طالب مقيد"}, {"schoolId", "e2e-lock-school"},
                                  {"ostrelStudentAccountLocked", true}});
        // The lock is on the profile too: the students rules decide whether a student may read its own record.
        const TestUser user = makeUser(QStringLiteral("e2e.locked"),
                                       {{"role", "student"}, {"studentId", "e2e-student-locked"},
                                        {"ostrelStudentAccountLocked", true},
                                        {"schoolId", "e2e-lock-school"}, {"schoolIds", QJsonArray{"e2e-lock-school"}}});
        Session s;
        QVERIFY(s.signIn(user.email, user.password));
        QTRY_COMPARE_WITH_TIMEOUT(s.gate->shown(), Shown::StudentLocked, 20000);
        auto *screen = qobject_cast<StudentAccountLockedScreen *>(s.gate->currentScreen());
        QVERIFY(screen);
        QVERIFY(!s.gate->interceptBackRequest());
        // The school unlocks the account on the student record: "تحقق" reads it again and leads to the student home.
        serviceUpsert(QStringLiteral("students"), QStringLiteral("e2e-student-locked"),
                      QJsonObject{{"ostrelStudentAccountLocked", false}});
        // Only the student record was unlocked; the profile still says locked. Reaching Home
        // therefore shows that the student record decides once it can be read.
        screen->retryButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(s.gate->shown(), Shown::Home, 20000);
    }

    void forcedPasswordChange()
    {
        const TestUser user = makeUser(QStringLiteral("e2e.newpass"), {{"role", "teacher"}, {"mustChangePassword", true}});
        // Must also satisfy the page's own rule of at least 8 characters, or the change would
        // never start.
        const QString newPassword = QStringLiteral("Nw-") + uniqueSuffix();
        {
            // The inner block ends this session, with its sign-out and its storage, before the
            // second one is built.
            Session s;
            QVERIFY(s.signIn(user.email, user.password));
            QTRY_COMPARE_WITH_TIMEOUT(s.gate->shown(), Shown::ChangePassword, 20000);
            auto *page = qobject_cast<ChangePasswordPage *>(s.gate->currentScreen());
            page->newField()->setText(newPassword);
            page->repeatField()->setText(newPassword);
            QTest::mouseClick(page->saveButton(), Qt::LeftButton);
            QTRY_COMPARE_WITH_TIMEOUT(s.gate->shown(), Shown::Home, 20000);
            QCOMPARE(s.gate->shownRole(), QStringLiteral("teacher"));
            apptest::await(s.gate->signOut());
        }
        // The new password opens the account, straight to the home page.
        Session again;
        QVERIFY(again.signIn(user.email, newPassword));
        // Home instead of ChangePassword also shows that the demand for a new password is gone
        // from the stored record, not just from the first session.
        QTRY_COMPARE_WITH_TIMEOUT(again.gate->shown(), Shown::Home, 20000);
    }

    void wrongPasswordStaysOnLogin()
    {
        const TestUser user = makeUser(QStringLiteral("e2e.wrong"), {{"role", "manager"}});
        Session s;
        QVERIFY(s.signIn(user.email, QStringLiteral("not-the-password")));
        // The gate shows Login before the click as well as after a refusal, so waiting for that
        // screen would pass at once. The end of the busy state together with an error text marks
        // the real outcome.
        QTRY_VERIFY_WITH_TIMEOUT(s.login() && !s.login()->isBusy() && !s.login()->errorText().isEmpty(), 20000);
        QCOMPARE(s.login()->errorText(),
                 QStringLiteral("بيانات الدخول غير صحيحة. تأكد من اسم المستخدم أو الإيميل وكلمة المرور ثم حاول مجددًا."));
        QCOMPARE(s.gate->shown(), Shown::Login);
    }

    void emptyFieldsNeedNoBackend()
    {
        Session s;
        QVERIFY(s.signIn(QString(), QString()));
        QTRY_VERIFY(!s.login()->isBusy());
        // Blank fields get a message of their own, distinct from the one for wrong credentials.
        QCOMPARE(s.login()->errorText(), QStringLiteral("يرجى كتابة اسم المستخدم أو الإيميل وكلمة المرور."));
    }

    void disabledAccount()
    {
        const TestUser user = makeUser(QStringLiteral("e2e.off"), {{"role", "teacher"}});
        // The password stays correct, so the refusal can come only from isActive in the users
        // record.
        serviceUpsert(QStringLiteral("users"), user.uid, QJsonObject{{"isActive", false}});
        Session s;
        QVERIFY(s.signIn(user.email, user.password));
        QTRY_VERIFY_WITH_TIMEOUT(s.login() && !s.login()->isBusy() && !s.login()->errorText().isEmpty(), 20000);
        QCOMPARE(s.login()->errorText(), QStringLiteral("هذا الحساب متوقف حاليًا. يرجى التواصل مع إدارة المدرسة."));
        QCOMPARE(s.gate->shown(), Shown::Login);
    }

    void systemAdministrator()
    {
        // The administrator made at the test backend's first start, whose generated password the start printed once
        // (the test script keeps the console in backend.log). The account is shared by the run: nothing is changed.
        QFile log(QFileInfo(qEnvironmentVariable("SEFTA_TEST_BACKEND")).absolutePath() + QStringLiteral("/backend.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(log.readAll());
        // Captures the text after the label up to the next white space, taking the first match in
        // the log.
        const QRegularExpressionMatch name = QRegularExpression(QStringLiteral("اسم المستخدم: (\\S+)")).match(text);
        const QRegularExpressionMatch password = QRegularExpression(QStringLiteral("كلمة المرور: (\\S+)")).match(text);
        QVERIFY(name.hasMatch() && password.hasMatch());
        Session s;
        QVERIFY(s.signIn(name.captured(1), password.captured(1)));
        QTRY_COMPARE_WITH_TIMEOUT(s.gate->shown(), Shown::Home, 20000);
        QCOMPARE(s.gate->shownRole(), QStringLiteral("superAdmin"));
    }
};

QTEST_MAIN(TestGateEndToEnd)
#include "test_gate_e2e.moc"
