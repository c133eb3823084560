// Sign-in, profile, switching and sign-out against the local backend, as real accounts of each role.
#include "account_fixtures.h"
#include "app_test_support.h"
#include "signin_test_support.h"
#include "services/auth/account_manager.h"
#include "services/auth/auth_service.h"
#include "platform/secure_storage.h"
#include "services/auth/transport_saved_accounts.h"
#include "services/backend/backend_client.h"
#include "services/backend/backend_errors.h"
#include "test_backend.h"
#include "core/clock.h"

#include <QElapsedTimer>
#include <qcorotimer.h>
#include <QJsonArray>
#include <QtTest>

#include <functional>

using apptest::await;
using signintest::failureOf;
using sefta::test::Account;
using sefta::test::makeAccount;
using sefta::test::putDoc;
using sefta::test::readDoc;
using sefta::test::uniqueSuffix;

namespace {

const QString kPassword = QStringLiteral("secret-12");

QString newName(const QString &prefix)
{
    return (prefix + QLatin1Char('_') + uniqueSuffix()).toLower();
}

// An account with a users record that signs in under `username`.
Account accountNamed(const QString &username, QJsonObject profile, const QString &password = kPassword)
{
    profile.insert(QStringLiteral("username"), username);
    return makeAccount(QStringLiteral("svc"), profile, password);
}

int callsTo(const apptest::RequestLog &log, const QString &fragment)
{
    int n = 0;
    for (const QUrl &u : log.urls)
        n += u.path().contains(fragment) ? 1 : 0;
    return n;
}

QString storedText(const QString &path, const char *key)
{
    return readDoc(path).value_or(QJsonObject()).value(QLatin1String(key)).toString();
}

} // namespace

class TestAuthService : public QObject
{
    Q_OBJECT

    MemorySecureStorage m_store;
    std::unique_ptr<ScopedSecureStorage> m_scope;

private slots:
    void initTestCase()
    {
        apptest::initSharedClient();
        m_scope = std::make_unique<ScopedSecureStorage>(&m_store);
    }
    void init()
    {
        apptest::signOutLocally();
        AuthService::resetForTests();
        AccountManager::resetForTests();
        m_store.entries.clear();
        m_store.failReads = m_store.failWrites = false;
    }

    void signInByNameOrEmail_data()
    {
        QTest::addColumn<int>("form");
        QTest::newRow("username") << 0;
        QTest::newRow("username in capitals with spaces") << 1;
        QTest::newRow("e-mail") << 2;
        QTest::newRow("e-mail in capitals with spaces") << 3;
        QTest::newRow("username with Arabic-Indic digits") << 4;
        QTest::newRow("username with Persian digits") << 5;
    }

    void signInByNameOrEmail()
    {
        QFETCH(int, form);
        const QString name = newName(QStringLiteral("ali"));
        const Account a = accountNamed(name, {{"role", "teacher"}, {"fullName", "علي"}, {"schoolId", "S1"}});
        // The name's digits as an Arabic keyboard types them (U+0660.. or the Persian U+06F0..).
        const auto withDigitsFrom = [&](char16_t zero) {
            QString out = name;
            for (QChar &c : out) {
                if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                    c = QChar(char16_t(zero + (c.unicode() - u'0')));
            }
            return out;
        };
        QVERIFY(std::any_of(name.begin(), name.end(), [](QChar c) { return c.isDigit(); }));
        const QString typed = form == 0 ? name
                            : form == 1 ? QStringLiteral("  ") + name.toUpper() + QStringLiteral(" ")
                            : form == 2 ? a.email
                            : form == 3 ? QStringLiteral(" ") + a.email.toUpper()
                            : form == 4 ? withDigitsFrom(0x0660)
                                        : withDigitsFrom(0x06F0);
        apptest::RequestLog log;
        // The password is used without its outer spaces.
        await(AuthService::signIn(typed, QStringLiteral("  ") + kPassword + QStringLiteral(" ")));
        QCOMPARE(AuthService::currentUserId(), a.uid);
        // Nothing of users is read while signed out: the lookup is the server's procedure.
        QCOMPARE(callsTo(log, QStringLiteral("sefta_find_login_v1")), 1);
        QCOMPARE(callsTo(log, QStringLiteral("sefta_sync_my_profile_v1")), 1);
        QCOMPARE(callsTo(log, QStringLiteral("sefta_sync_school_contact_v1")), 1);

        const auto profile = await(AuthService::myProfile());
        QVERIFY(profile);
        QCOMPARE(profile->value("uid").toString(), a.uid);
        QCOMPARE(profile->value("role").toString(), QStringLiteral("teacher"));
        QCOMPARE(profile->value("fullName").toString(), QStringLiteral("علي"));
        QCOMPARE(profile->value("username").toString(), name);
        QCOMPARE(profile->value("email").toString(), a.email);
        QCOMPARE(profile->value("studentId").toString(), QString());
        QCOMPARE(profile->value("schoolIds").toArray(), QJsonArray());
        await(AuthService::signOut());
        QVERIFY(AuthService::currentUserId().isEmpty());
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("backendAsked");  // whether the auth service's sign-in was reached
        QTest::newRow("disabled") << "disabled" << "SeftaError" << "هذا الحساب معطل" << false;
        QTest::newRow("wrong password") << "wrong" << "invalid-credential" << "Invalid login credentials" << true;
        QTest::newRow("unknown name") << "unknown" << "invalid-credential" << "Invalid login credentials" << true;
        QTest::newRow("blank password") << "blank" << "SeftaError" << "اكتب اسم المستخدم وكلمة المرور" << false;
    }

    void refusals()
    {
        QFETCH(QString, kind);
        QFETCH(QString, code);
        QFETCH(QString, message);
        QFETCH(bool, backendAsked);
        const QString name = newName(QStringLiteral("ref"));
        QString password = kPassword;
        if (kind == QLatin1String("disabled"))
            accountNamed(name, {{"role", "student"}, {"isActive", false}});
        else if (kind == QLatin1String("wrong"))
            accountNamed(name, {{"role", "teacher"}}), password = QStringLiteral("not-the-one");
        else if (kind == QLatin1String("blank"))
            password = QStringLiteral("   ");
        apptest::RequestLog log;
        const auto f = failureOf([&] { await(AuthService::signIn(name, password)); });
        QCOMPARE(f.first, code);
        QCOMPARE(f.second, message);
        QCOMPARE(callsTo(log, QStringLiteral("/auth/v1/token")) > 0, backendAsked);
        QVERIFY(AuthService::currentUserId().isEmpty());
        QVERIFY(!await(AuthService::myProfile()));
    }

    // A system-administrator record under another username than the administrator's is refused before any
    // password is tried (the right password as well as a wrong one), and the sign-in page shows its general failure.
    void administratorRecordUnderAnotherNameIsRefused_data()
    {
        QTest::addColumn<QString>("password");
        QTest::newRow("its own password") << kPassword;
        QTest::newRow("a wrong password") << QStringLiteral("not-the-one");
    }
    void administratorRecordUnderAnotherNameIsRefused()
    {
        QFETCH(QString, password);
        const QString name = newName(QStringLiteral("root"));
        accountNamed(name, {{"role", "superAdmin"}});
        apptest::RequestLog log;
        std::exception_ptr error;
        try {
            await(AuthService::signIn(name, password));
        } catch (...) {
            error = std::current_exception();
        }
        QVERIFY(error);
        const auto f = failureOf([&] { std::rethrow_exception(error); });
        QCOMPARE(f, qMakePair(QStringLiteral("SeftaError"), QStringLiteral("استخدم حساب مدير النظام الأصلي")));
        QCOMPARE(AuthService::friendlyLoginError(error), QStringLiteral("تعذّر تسجيل الدخول حاليًا. حاول مجددًا بعد قليل."));
        QCOMPARE(callsTo(log, QStringLiteral("/auth/v1/token")), 0);
        QVERIFY(AuthService::currentUserId().isEmpty());
        // Adding it as a saved account is refused the same way.
        const auto saved = failureOf([&] { await(AuthService::verifyAccountWithoutSwitch(name, password)); });
        QCOMPARE(saved.second, QStringLiteral("استخدم حساب مدير النظام الأصلي"));
        QCOMPARE(callsTo(log, QStringLiteral("/auth/v1/token")), 0);
    }

    void legacyRecordIsClaimed()
    {
        const QString name = newName(QStringLiteral("legacy"));
        const QString school = QStringLiteral("lschool_") + uniqueSuffix();
        putDoc(QStringLiteral("users/") + name, {{"uid", name}, {"username", name}, {"role", "teacher"}, {"fullName", "معلم قديم"},
                                                 {"schoolId", school}, {"password", " first-pass "}});
        // The wrong password claims nothing.
        const auto wrong = failureOf([&] { await(AuthService::signIn(name, QStringLiteral("other-pass"))); });
        QCOMPARE(wrong, qMakePair(QStringLiteral("SeftaError"), QStringLiteral("كلمة المرور غير صحيحة")));
        QVERIFY(AuthService::currentUserId().isEmpty());

        await(AuthService::signIn(name.toUpper(), QStringLiteral(" first-pass ")));
        const QString uid = AuthService::currentUserId();
        QVERIFY(!uid.isEmpty());
        QVERIFY(uid != name);
        const auto profile = await(AuthService::myProfile());
        QCOMPARE(profile->value("role").toString(), QStringLiteral("teacher"));
        QCOMPARE(profile->value("schoolId").toString(), school);
        QCOMPARE(profile->value("uid").toString(), uid);
        QVERIFY(!profile->contains("password"));
        QCOMPARE(readDoc(QStringLiteral("users/") + name)->value("_deleted").toBool(), true);
        await(AuthService::signOut());

        // Signing in again goes straight to the account.
        apptest::RequestLog log;
        await(AuthService::signIn(name, QStringLiteral("first-pass")));
        QCOMPARE(AuthService::currentUserId(), uid);
        QCOMPARE(callsTo(log, QStringLiteral("sefta_claim_legacy_account_v1")), 0);
        await(AuthService::signOut());
    }

    void verificationClaimsLegacyRecordWithoutTouchingTheSession()
    {
        const QString keyboard = newName(QStringLiteral("kbd"));
        const Account me = accountNamed(keyboard, {{"role", "manager"}});
        await(AuthService::signIn(keyboard, kPassword));
        const QString name = newName(QStringLiteral("vlegacy"));
        putDoc(QStringLiteral("users/") + name, {{"uid", name}, {"username", name}, {"role", "student"}, {"name", "طالب قديم"},
                                                 {"schoolNames", QJsonArray{"مدرسة س"}}, {"password", "stud-pass-1"}});
        const auto wrong = failureOf([&] { await(AuthService::verifyAccountWithoutSwitch(name, QStringLiteral("nope-nope"))); });
        QCOMPARE(wrong, qMakePair(QStringLiteral("SeftaError"), QStringLiteral("كلمة المرور غير صحيحة")));
        const SavedAccount v = await(AuthService::verifyAccountWithoutSwitch(name, QStringLiteral(" stud-pass-1 ")));
        QVERIFY(!v.uid.isEmpty() && v.uid != name);
        QCOMPARE(v.role, QStringLiteral("student"));
        QCOMPARE(v.fullName, QStringLiteral("طالب قديم"));
        QCOMPARE(v.schoolName, QStringLiteral("مدرسة س"));
        QCOMPARE(v.password, QStringLiteral("stud-pass-1"));
        QCOMPARE(AuthService::currentUserId(), me.uid);
        QVERIFY(!FirebaseAuth(true).currentUser());

        const auto unknown = failureOf([&] { await(AuthService::verifyAccountWithoutSwitch(newName(QStringLiteral("ghost")), kPassword)); });
        QCOMPARE(unknown, qMakePair(QStringLiteral("user-not-found"), QStringLiteral("User not found")));
        const QString offName = newName(QStringLiteral("voff"));
        accountNamed(offName, {{"role", "teacher"}, {"isActive", false}});
        const auto off = failureOf([&] { await(AuthService::verifyAccountWithoutSwitch(offName, kPassword)); });
        QCOMPARE(off, qMakePair(QStringLiteral("SeftaError"), QStringLiteral("هذا الحساب معطل")));
        QCOMPARE(AuthService::currentUserId(), me.uid);
        await(AuthService::signOut());
    }

    void legacyRecordWithoutPasswordIsNotClaimed()
    {
        const QString name = newName(QStringLiteral("nopass"));
        putDoc(QStringLiteral("users/") + name, {{"uid", name}, {"username", name}, {"role", "student"}});
        const auto f = failureOf([&] { await(AuthService::signIn(name, QStringLiteral("any-pass-1"))); });
        QCOMPARE(f.first, QStringLiteral("SeftaError"));
        QVERIFY(f.second != QStringLiteral("كلمة المرور غير صحيحة"));
        QVERIFY(!f.second.isEmpty());
        QVERIFY(AuthService::currentUserId().isEmpty());
        QVERIFY(!readDoc(QStringLiteral("users/") + name)->value("_deleted").toBool());
    }

    void restoredSessionOfDisabledAccountIsSignedOut()
    {
        const QString name = newName(QStringLiteral("later_off"));
        const Account a = accountNamed(name, {{"role", "teacher"}});
        await(AuthService::signIn(name, kPassword));
        QCOMPARE(AuthService::currentUserId(), a.uid);
        QJsonObject data = *readDoc(a.path());
        data.insert(QStringLiteral("isActive"), false);
        putDoc(a.path(), data);
        QVERIFY(!await(AuthService::myProfile()));
        QVERIFY(AuthService::currentUserId().isEmpty());
    }

    void schoolContactsWrittenByTheServer()
    {
        const QString a = QStringLiteral("sA_") + uniqueSuffix();
        const QString b = QStringLiteral("sB_") + uniqueSuffix();
        putDoc(QStringLiteral("schools/") + a, {{"name", "أ"}});
        putDoc(QStringLiteral("schools/") + b, {{"name", "ب"}});

        const QString manager = newName(QStringLiteral("mgr"));
        const Account m = accountNamed(manager, {{"role", "manager"}, {"schoolId", a}, {"fullName", "مدير"}});
        await(AuthService::signIn(manager, kPassword));
        QCOMPARE(storedText(QStringLiteral("schools/") + a, "managerId"), m.uid);
        QCOMPARE(storedText(QStringLiteral("schools/") + a, "managerName"), QStringLiteral("مدير"));
        await(AuthService::signOut());

        const QString owner = newName(QStringLiteral("own"));
        const Account o = accountNamed(owner, {{"role", "investor"}, {"schoolIds", QJsonArray{a, b + QStringLiteral(" "), ""}}, {"name", "مالك"}});
        await(AuthService::signIn(owner, kPassword));
        QCOMPARE(storedText(QStringLiteral("schools/") + a, "investorId"), o.uid);
        QCOMPARE(storedText(QStringLiteral("schools/") + b, "investorId"), o.uid);
        QCOMPARE(storedText(QStringLiteral("schools/") + b, "investorName"), QStringLiteral("مالك"));
        await(AuthService::signOut());

        // A record without role is written back as a teacher's.
        const QString plain = newName(QStringLiteral("norole"));
        const Account p = accountNamed(plain, {{"fullName", "بلا دور"}});
        await(AuthService::signIn(plain, kPassword));
        QCOMPARE(storedText(p.path(), "role"), QStringLiteral("teacher"));
        await(AuthService::signOut());
    }

    void accountWithoutRecordGetsTheDefaultProfile()
    {
        const Account a = makeAccount(QStringLiteral("norec"), {}, kPassword);
        await(AuthService::signIn(a.email, kPassword));
        QCOMPARE(AuthService::currentUserId(), a.uid);
        const auto profile = await(AuthService::myProfile());
        QVERIFY(profile);
        QCOMPARE(profile->value("role").toString(), QString());
        QCOMPARE(profile->value("fullName").toString(), QStringLiteral("مستخدم"));
        QCOMPARE(profile->value("name").toString(), QStringLiteral("مستخدم"));
        QCOMPARE(profile->value("mustChangePassword").toBool(true), false);
        QElapsedTimer t;
        t.start();
        const auto gate = await(AuthService::myProfileForGate());
        QVERIFY(gate);
        QVERIFY(gate->value("role").toString().isEmpty());
        QVERIFY2(t.elapsed() >= 1400, qPrintable(QString::number(t.elapsed())));
        await(AuthService::signOut());
    }

    void recordUnderAnotherIdIsMovedByEmail()
    {
        const Account a = makeAccount(QStringLiteral("moved"), {}, kPassword, {{"created_by_role", "service"}});
        const QString oldId = QStringLiteral("old_") + uniqueSuffix();
        putDoc(QStringLiteral("users/") + oldId, {{"email", a.email}, {"role", "teacher"}, {"fullName", "منقول"}});
        await(AuthService::signIn(a.email, kPassword));
        const auto profile = await(AuthService::myProfile());
        QCOMPARE(profile->value("uid").toString(), a.uid);
        QCOMPARE(profile->value("role").toString(), QStringLiteral("teacher"));
        QCOMPARE(profile->value("fullName").toString(), QStringLiteral("منقول"));
        await(AuthService::signOut());
    }

    void studentActivityIsThrottled()
    {
        ManualClock clock(1'800'000'000'000'000);
        ScopedClock scoped(&clock);
        const QString name = newName(QStringLiteral("stu"));
        const QString studentId = QStringLiteral("stud_") + uniqueSuffix();
        putDoc(QStringLiteral("students/") + studentId, {{"name", "طالب"}});
        const Account s = accountNamed(name, {{"role", "student"}, {"studentId", studentId}});
        apptest::RequestLog log;
        await(AuthService::signIn(name, kPassword));
        const QString activity = QStringLiteral("sefta_record_student_activity_v1");
        QCOMPARE(callsTo(log, activity), 1);
        QVERIFY(!storedText(s.path(), "lastSeenAt").isEmpty());

        const QJsonObject profile = *await(AuthService::myProfile());
        clock.advance(10'000'000);
        await(AuthService::recordCurrentStudentActivity(profile));
        QCOMPARE(callsTo(log, activity), 1);
        clock.advance(290'000'000);  // 300 s after the first attempt
        await(AuthService::recordCurrentStudentActivity(profile));
        QCOMPARE(callsTo(log, activity), 2);
        // Other roles record nothing.
        clock.advance(400'000'000);
        await(AuthService::recordCurrentStudentActivity(QJsonObject{{"role", "teacher"}}));
        QCOMPARE(callsTo(log, activity), 2);
        await(AuthService::signOut());
    }

    void passwordChangeClearsTheFlag()
    {
        const QString name = newName(QStringLiteral("pwchg"));
        const Account a = accountNamed(name, {{"role", "teacher"}, {"mustChangePassword", true}});
        await(AuthService::signIn(name, kPassword));
        QCOMPARE(await(AuthService::myProfile())->value("mustChangePassword").toBool(), true);
        await(AuthService::changePassword(QStringLiteral(" fresh-pass-9 ")));
        QCOMPARE(readDoc(a.path())->value("mustChangePassword").toBool(true), false);
        await(AuthService::signOut());
        await(AuthService::signIn(name, QStringLiteral("fresh-pass-9")));
        QCOMPARE(AuthService::currentUserId(), a.uid);
        await(AuthService::signOut());
    }

    void switchingAndSavedAccounts()
    {
        const QString nameA = newName(QStringLiteral("swa"));
        const QString nameB = newName(QStringLiteral("swb"));
        const Account a = accountNamed(nameA, {{"role", "teacher"}, {"fullName", "أ"}, {"schoolName", "مدرسة أ"}});
        const Account b = accountNamed(nameB, {{"role", "manager"}, {"fullName", "ب"}, {"schoolNames", QJsonArray{"مدرسة ب"}}});

        await(AuthService::signIn(nameA, kPassword));
        AccountManager::rememberCurrentLogin(QStringLiteral(" ") + nameA, QStringLiteral(" ") + kPassword);
        QVERIFY(await(AccountManager::saveCurrentAccountFromStoredRecord()));

        // Verification checks B on the isolated client; the session stays A's.
        const SavedAccount verified = await(AuthService::verifyAccountWithoutSwitch(nameB.toUpper(), QStringLiteral(" ") + kPassword));
        QCOMPARE(verified, (SavedAccount{b.uid, nameB, kPassword, QStringLiteral("ب"), QStringLiteral("manager"), QStringLiteral("مدرسة ب")}));
        QCOMPARE(AuthService::currentUserId(), a.uid);
        QVERIFY(!FirebaseAuth(true).currentUser());
        const auto wrongVerify = failureOf([&] { await(AuthService::verifyAccountWithoutSwitch(nameB, QStringLiteral("bad-pass-1"))); });
        QCOMPARE(wrongVerify.first, QStringLiteral("invalid-credential"));
        QVERIFY(await(AccountManager::saveVerifiedAccount(verified)));
        QList<SavedAccount> saved = await(AccountManager::getAccounts());
        QCOMPARE(saved.size(), 2);
        QCOMPARE(saved[0], (SavedAccount{a.uid, nameA, kPassword, QStringLiteral("أ"), QStringLiteral("teacher"), QStringLiteral("مدرسة أ")}));

        // A switch whose password no longer opens the account fails and keeps A signed in; so does
        // one to an entry without uid (that failure is not passed over).
        SavedAccount stale = verified;
        stale.password = QStringLiteral("changed-elsewhere");
        const auto f1 = failureOf([&] { await(AccountManager::switchTo(stale)); });
        QCOMPARE(f1.first, QStringLiteral("invalid-credential"));
        QCOMPARE(AuthService::currentUserId(), a.uid);
        stale.uid.clear();
        const auto f2 = failureOf([&] { await(AccountManager::switchTo(stale)); });
        QCOMPARE(f2.first, QStringLiteral("invalid-credential"));
        QCOMPARE(AuthService::currentUserId(), a.uid);

        // The real switch: B is signed in and its profile cached until the next sign-in or sign-out.
        await(AccountManager::switchTo(verified));
        QCOMPARE(AuthService::currentUserId(), b.uid);
        QJsonObject record = *readDoc(b.path());
        record.insert(QStringLiteral("fullName"), QStringLiteral("تغير"));
        putDoc(b.path(), record);
        const auto cached = await(AuthService::myProfile());
        QCOMPARE(cached->value("fullName").toString(), QStringLiteral("ب"));
        QCOMPARE(cached->value("role").toString(), QStringLiteral("manager"));
        QCOMPARE(cached->value("username").toString(), nameB);

        // Signing out drops the current account from the list and nothing else.
        await(AccountManager::removeCurrentAccount());
        await(AuthService::signOut());
        QVERIFY(AuthService::currentUserId().isEmpty());
        saved = await(AccountManager::getAccounts());
        QCOMPARE(saved.size(), 1);
        QCOMPARE(saved[0].uid, a.uid);
    }

    void switchToDisabledAccountKeepsSession()
    {
        const QString nameA = newName(QStringLiteral("keep"));
        const Account a = accountNamed(nameA, {{"role", "teacher"}});
        const QString nameOff = newName(QStringLiteral("off"));
        const Account off = accountNamed(nameOff, {{"role", "teacher"}, {"isActive", false}});
        await(AuthService::signIn(nameA, kPassword));
        const auto f = failureOf([&] {
            await(AccountManager::switchTo(SavedAccount{off.uid, nameOff, kPassword, QString(), QString(), QString()}));
        });
        QCOMPARE(f, qMakePair(QStringLiteral("SeftaError"), QStringLiteral("هذا الحساب معطل")));
        QCOMPARE(AuthService::currentUserId(), a.uid);
        await(AuthService::signOut());
    }

    void signOutWithoutNetworkEndsTheLocalSession()
    {
        const QString name = newName(QStringLiteral("offline"));
        accountNamed(name, {{"role", "teacher"}});
        await(AuthService::signIn(name, kPassword));
        QVERIFY(!AuthService::currentUserId().isEmpty());
        int events = 0;
        bool lastWasNone = false;
        StreamSubscription sub = AuthService::authState().listen(this, [&](const std::optional<User> &u) {
            ++events;
            lastWasNone = !u.has_value();
        });
        QCOMPARE(events, 1);  // the current state first
        SeftaBackend::client().transport().setObserver([](const HttpCall &) { throw BackendError::network(QStringLiteral("offline")); });
        await(AuthService::signOut());
        SeftaBackend::client().transport().setObserver({});
        QVERIFY(AuthService::currentUserId().isEmpty());
        QVERIFY(!await(AuthService::myProfile()));
        QCOMPARE(events, 2);
        QVERIFY(lastWasNone);
        sub.cancel();
    }

    void pushServiceNeverHoldsUpSignInOrOut()
    {
        const QString name = newName(QStringLiteral("push"));
        const Account a = accountNamed(name, {{"role", "teacher"}});
        QStringList loggedIn;
        SeftaPushSessionHooks hooks;
        // A push login that fails, and a logout that would take far longer than the sign-out may wait.
        hooks.login = [&loggedIn](QString id) -> QCoro::Task<> {
            loggedIn << id;
            throw SeftaError::state(QStringLiteral("push service unavailable"));
            co_return;
        };
        hooks.logout = []() -> QCoro::Task<> { co_await QCoro::sleepFor(std::chrono::seconds(8)); };
        AuthService::setPushSessionHooks(hooks);
        await(AuthService::signIn(name, kPassword));
        QCOMPARE(AuthService::currentUserId(), a.uid);
        QCOMPARE(loggedIn, QStringList{a.uid});
        QElapsedTimer t;
        t.start();
        await(AuthService::signOut());
        QVERIFY2(t.elapsed() < 3500, qPrintable(QString::number(t.elapsed())));
        QVERIFY(AuthService::currentUserId().isEmpty());
        AuthService::setPushSessionHooks({});
    }

    void driverLoginSavedAtSignIn()
    {
        const QString name = newName(QStringLiteral("drv"));
        accountNamed(name, {{"role", "driver"}, {"fullName", "سائق"}, {"driverId", "D7"}, {"schoolId", "S7"}});
        await(AuthService::signIn(QStringLiteral(" ") + name.toUpper(), QStringLiteral(" ") + kPassword));
        const QList<QJsonObject> logins = await(DriverSavedAccountsService::savedLogins());
        QCOMPARE(logins.size(), 1);
        QCOMPARE(logins[0].value("username").toString(), name);
        QCOMPARE(logins[0].value("password").toString(), kPassword);
        QCOMPARE(logins[0].value("driverId").toString(), QStringLiteral("D7"));
        await(AuthService::signOut());

        // A store that cannot be written ends the sign-in with its error; the session stays.
        m_store.failWrites = true;
        const auto f = failureOf([&] { await(AuthService::signIn(name, kPassword)); });
        QCOMPARE(f.first, QStringLiteral("SeftaError"));
        QVERIFY(!AuthService::currentUserId().isEmpty());
        await(AuthService::signOut());

        const QString cname = newName(QStringLiteral("con"));
        accountNamed(cname, {{"role", "contractor"}, {"contractorId", "C7"}});
        m_store.failWrites = false;
        await(AuthService::signIn(cname, kPassword));
        const QList<QJsonObject> contractors = await(ContractorSavedAccountsService::savedLogins());
        QCOMPARE(contractors.size(), 1);
        QCOMPARE(contractors[0].value("contractorId").toString(), QStringLiteral("C7"));
        await(AuthService::signOut());
    }
};

QTEST_GUILESS_MAIN(TestAuthService)
#include "test_auth_service.moc"
