#include "account_fixtures.h"
#include "app_test_support.h"
#include "signin_test_support.h"
#include "services/auth/firebase_auth.h"
#include "services/auth/profile_school_scope.h"
#include "services/auth/user_account_provisioning_service.h"
#include "services/backend/backend_client.h"
#include "services/backend/backend_errors.h"
#include "test_backend.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <functional>

using apptest::await;
using signintest::failureOf;

namespace {

QString uniqueEmail(const QString &prefix)
{
    return (prefix + QLatin1Char('.') + sefta::test::uniqueSuffix() + QStringLiteral("@test.sefta.local")).toLower();
}

// Counts the requests the isolated client sends while alive.
struct IsolatedRequests {
    int count = 0;
    IsolatedRequests()
    {
        SeftaBackend::isolatedClient().transport().setObserver([this](const HttpCall &) { ++count; });
    }
    ~IsolatedRequests() { SeftaBackend::isolatedClient().transport().setObserver({}); }
};

// Installs an account of the test database as the session of the shared client.
void useSession(const sefta::test::Account &a)
{
    apptest::signIn(apptest::DbUser{a.uid, a.email, a.token});
}

} // namespace

class TestSigninServices : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { apptest::initSharedClient(); }

    // The error codes, display names and school scope are checked without a backend in test_signin_rules.
    void signInErrorsAreMapped();
    void isolatedSignInLeavesSession();
    void createAccountValidation_data();
    void createAccountValidation();
    void createAccountAgainstBackend();
    void createAccountRefusedToCallersNotEntitled_data();
    void createAccountRefusedToCallersNotEntitled();
    void changePasswordValidation_data();
    void changePasswordValidation();
    void changePasswordAgainstBackend();
};

void TestSigninServices::signInErrorsAreMapped()
{
    const auto user = sefta::test::createUser(QStringLiteral("signin-map"), {});
    const FirebaseAuth isolated(true);
    const auto wrong = failureOf([&] { await(isolated.signInWithEmailAndPassword(user.email, QStringLiteral("not-the-password"))); });
    QCOMPARE(wrong.first, QStringLiteral("invalid-credential"));
    QCOMPARE(wrong.second, QStringLiteral("Invalid login credentials"));

    const auto taken = failureOf([&] { await(isolated.createUserWithEmailAndPassword(user.email, QStringLiteral("another-pass-1"))); });
    QCOMPARE(taken.first, QStringLiteral("email-already-in-use"));
    QVERIFY(!isolated.currentUser());
}

void TestSigninServices::isolatedSignInLeavesSession()
{
    const auto admin = apptest::insertUser(QStringLiteral("signin-keyboard"));
    apptest::signIn(admin);
    int sessionEvents = 0;
    auto conn = QObject::connect(&SeftaBackend::client().auth(), &SeftaAuthClient::authStateChanged,
                                 [&sessionEvents](SeftaAuthClient::AuthEvent, const AuthSession &) { ++sessionEvents; });

    const auto other = sefta::test::createUser(QStringLiteral("signin-other"), {});
    const FirebaseAuth isolated(true);
    const UserCredential c = await(isolated.signInWithEmailAndPassword(other.email, other.password));
    QVERIFY(c.user);
    QCOMPARE(c.user->uid(), other.uid);
    QCOMPARE(c.user->email().value_or(QString()), other.email);
    QCOMPARE(isolated.currentUser()->uid(), other.uid);
    QCOMPARE(FirebaseAuth(false).currentUser()->uid(), admin.uid);

    await(isolated.signOut());
    QVERIFY(!isolated.currentUser());
    QCOMPARE(FirebaseAuth(false).currentUser()->uid(), admin.uid);
    QCOMPARE(sessionEvents, 0);
    QObject::disconnect(conn);
    apptest::signOutLocally();
}

void TestSigninServices::createAccountValidation_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("five characters") << "12345";
    QTest::newRow("six only with outer spaces") << "  12345  ";
    QTest::newRow("empty") << "";
    QTest::newRow("spaces") << "        ";
}

void TestSigninServices::createAccountValidation()
{
    QFETCH(QString, password);
    IsolatedRequests requests;
    apptest::RequestLog sessionRequests;
    const auto f = failureOf([&] { await(UserAccountProvisioningService::createAccount(QStringLiteral("a@b.local"), password)); });
    QCOMPARE(f.first, QStringLiteral("weak-password"));
    QCOMPARE(f.second, QStringLiteral("كلمة المرور يجب ألا تقل عن 6 أحرف"));
    QCOMPARE(requests.count, 0);
    QCOMPARE(sessionRequests.count(), 0);
}

void TestSigninServices::createAccountAgainstBackend()
{
    const auto admin = sefta::test::makeAccount(QStringLiteral("signin-admin"), {{"role", "superAdmin"}});
    useSession(admin);

    const QString email = uniqueEmail(QStringLiteral("NEW-Account"));
    // Outer spaces and capitals are dropped from the e-mail, outer spaces from the password.
    const QString uid = await(UserAccountProvisioningService::createAccount(QStringLiteral("  ") + email.toUpper() + QStringLiteral(" "),
                                                                            QStringLiteral("  secret-1  ")));
    QVERIFY(!uid.isEmpty());
    QVERIFY(!FirebaseAuth(true).currentUser());
    QCOMPARE(FirebaseAuth(false).currentUser()->uid(), admin.uid);

    // The account opens with the trimmed password.
    const FirebaseAuth isolated(true);
    QCOMPARE(await(isolated.signInWithEmailAndPassword(email, QStringLiteral("secret-1"))).user->uid(), uid);
    await(isolated.signOut());

    // The same e-mail with the same password is reused; with another password the sign-in's error ends it.
    QCOMPARE(await(UserAccountProvisioningService::createAccount(email, QStringLiteral("secret-1"))), uid);
    QVERIFY(!FirebaseAuth(true).currentUser());
    const auto f = failureOf([&] { await(UserAccountProvisioningService::createAccount(email, QStringLiteral("other-pass"))); });
    QCOMPARE(f.first, QStringLiteral("invalid-credential"));
    QVERIFY(!FirebaseAuth(true).currentUser());
    QCOMPARE(FirebaseAuth(false).currentUser()->uid(), admin.uid);
    apptest::signOutLocally();
}

void TestSigninServices::createAccountRefusedToCallersNotEntitled_data()
{
    QTest::addColumn<QString>("callerRole");
    QTest::addColumn<QString>("newRole");
    QTest::addColumn<bool>("ownSchool");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("teacher makes a student") << "teacher" << "student" << true << false;
    QTest::newRow("student makes a teacher") << "student" << "teacher" << true << false;
    QTest::newRow("manager makes a manager") << "manager" << "manager" << true << false;
    QTest::newRow("manager, another school") << "manager" << "teacher" << false << false;
    QTest::newRow("manager, own school") << "manager" << "teacher" << true << true;
    QTest::newRow("signed out") << "" << "teacher" << true << false;
}

void TestSigninServices::createAccountRefusedToCallersNotEntitled()
{
    QFETCH(QString, callerRole);
    QFETCH(QString, newRole);
    QFETCH(bool, ownSchool);
    QFETCH(bool, allowed);
    const QString school = QStringLiteral("prov_school_") + sefta::test::uniqueSuffix();
    if (callerRole.isEmpty()) {
        apptest::signOutLocally();
    } else {
        useSession(sefta::test::makeAccount(QStringLiteral("prov-") + callerRole, {{"role", callerRole}, {"schoolId", school}}));
    }
    const QString email = uniqueEmail(QStringLiteral("prov-new"));
    AccountProvisioningScope scope;
    scope.role = newRole;
    scope.schoolId = ownSchool ? school : QStringLiteral("someone_elses_school");
    QString uid;
    const auto f = failureOf([&] { uid = await(UserAccountProvisioningService::createAccount(email, QStringLiteral("secret-12"), scope)); });
    QVERIFY(!FirebaseAuth(true).currentUser());
    if (allowed) {
        QCOMPARE(f.first, QStringLiteral("none"));
        QVERIFY(!uid.isEmpty());
        QVERIFY(sefta::test::authUserExists(email));
    } else {
        QCOMPARE(f.first, QStringLiteral("SeftaError"));
        QVERIFY2(!f.second.isEmpty(), "the refusal carries the server's message");
        QVERIFY(!sefta::test::authUserExists(email));
    }
    apptest::signOutLocally();
}

void TestSigninServices::changePasswordValidation_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("next");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");
    const QString noEmail = QStringLiteral("البريد الداخلي للحساب غير موجود");
    const QString weak = QStringLiteral("كلمة المرور يجب ألا تقل عن 6 أحرف");
    QTest::newRow("empty e-mail before bad passwords") << "   " << "1" << "2" << "SeftaError" << noEmail;
    // The current password is not needed any more: the server decides from who asks.
    QTest::newRow("short current is not refused") << "a@b.local" << " 12345 " << " 12345 " << "weak-password" << weak;
    QTest::newRow("short new") << "a@b.local" << "123456" << " 12345 " << "weak-password" << weak;
}

void TestSigninServices::changePasswordValidation()
{
    QFETCH(QString, email);
    QFETCH(QString, current);
    QFETCH(QString, next);
    QFETCH(QString, code);
    QFETCH(QString, message);
    IsolatedRequests requests;
    apptest::RequestLog sessionRequests;
    const auto f = failureOf([&] { await(UserAccountProvisioningService::changePasswordWithKnownPassword(email, current, next)); });
    QCOMPARE(f.first, code);
    QCOMPARE(f.second, message);
    QCOMPARE(requests.count, 0);
    QCOMPARE(sessionRequests.count(), 0);
}

void TestSigninServices::changePasswordAgainstBackend()
{
    const QString school = QStringLiteral("pw_school_") + sefta::test::uniqueSuffix();
    const auto target = sefta::test::makeAccount(QStringLiteral("signin-target"), {{"role", "teacher"}, {"schoolId", school}});

    // A teacher of the same school may not change a colleague's password; nothing changes.
    useSession(sefta::test::makeAccount(QStringLiteral("signin-colleague"), {{"role", "teacher"}, {"schoolId", school}}));
    const auto refused = failureOf([&] {
        await(UserAccountProvisioningService::changePasswordWithKnownPassword(target.email, {}, QStringLiteral("new-pass-1")));
    });
    QCOMPARE(refused.first, QStringLiteral("SeftaError"));
    QVERIFY(sefta::test::authPasswordIs(target.email, target.password));

    // The system administrator may; e-mail and passwords are trimmed, the current password is not needed.
    const auto admin = sefta::test::makeAccount(QStringLiteral("signin-admin2"), {{"role", "superAdmin"}});
    useSession(admin);
    await(UserAccountProvisioningService::changePasswordWithKnownPassword(QStringLiteral(" ") + target.email.toUpper(), QString(),
                                                                        QStringLiteral(" new-pass-1 ")));
    QVERIFY(!FirebaseAuth(true).currentUser());
    QCOMPARE(FirebaseAuth(false).currentUser()->uid(), admin.uid);

    const FirebaseAuth isolated(true);
    const auto old = failureOf([&] { await(isolated.signInWithEmailAndPassword(target.email, target.password)); });
    QCOMPARE(old.first, QStringLiteral("invalid-credential"));
    QCOMPARE(await(isolated.signInWithEmailAndPassword(target.email, QStringLiteral("new-pass-1"))).user->uid(), target.uid);
    await(isolated.signOut());

    // An unknown account.
    const auto missing = failureOf([&] {
        await(UserAccountProvisioningService::changePasswordWithKnownPassword(uniqueEmail(QStringLiteral("nobody")), {},
                                                                            QStringLiteral("new-pass-1")));
    });
    QCOMPARE(missing.first, QStringLiteral("user-not-found"));
    apptest::signOutLocally();
}

QTEST_GUILESS_MAIN(TestSigninServices)
#include "test_signin_services.moc"
