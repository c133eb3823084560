// The account functions over HTTP as each kind of caller (create-account, change-account-password)
// and the system administrator made at the first start of a new backend.

#include "account_fixtures.h"

#include "accounts/admin_bootstrap.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QtTest>

using namespace sefta::test;

class AccountFunctionsTest : public QObject {
    Q_OBJECT

    QString m_sfx, m_A, m_B;
    QHash<QString, Account> m_acc;

    HttpReply call(const QString &who, const QString &function, const QJsonObject &body, const QByteArray &method = "POST")
    {
        const Backend &b = Backend::shared();
        Caller c;
        if (who == QStringLiteral("service"))
            c = Caller{b.serviceKey, b.serviceKey};
        else if (who != QStringLiteral("anon"))
            c = Caller{m_acc[who].token, {}};
        return request(method, b.endpoint + QStringLiteral("/functions/v1/") + function, c.headers(), json(body));
    }

private slots:
    void initTestCase()
    {
        m_sfx = uniqueSuffix();
        m_A = QStringLiteral("fschA_") + m_sfx;
        m_B = QStringLiteral("fschB_") + m_sfx;
        m_acc[QStringLiteral("admin")] = makeAccount(QStringLiteral("fadmin"), {{"role", "superAdmin"}});
        m_acc[QStringLiteral("managerA")] = makeAccount(QStringLiteral("fmgr"), {{"role", "manager"}, {"schoolId", m_A}});
        // As the account functions make them: what each account was made for is in its app_metadata.
        auto madeFor = [](const char *role, const QString &school) {
            return QJsonObject{{"created_by", "service"}, {"created_by_role", "service"}, {"created_for_role", role},
                               {"created_for_school_ids", QJsonArray{school}}};
        };
        m_acc[QStringLiteral("teacherA")] = makeAccount(QStringLiteral("ftch"), {{"role", "teacher"}, {"schoolId", m_A}}, QStringLiteral("pass-123456"), madeFor("teacher", m_A));
        m_acc[QStringLiteral("teacherB")] = makeAccount(QStringLiteral("ftchb"), {{"role", "teacher"}, {"schoolId", m_B}}, QStringLiteral("pass-123456"), madeFor("teacher", m_B));
        m_acc[QStringLiteral("studentA")] = makeAccount(QStringLiteral("fstu"), {{"role", "student"}, {"schoolId", m_A}}, QStringLiteral("pass-123456"), madeFor("student", m_A));
        // A teacher record of school A whose account was made for nothing (another school's, or before
        // accounts recorded it): its record alone does not let the manager set its password.
        m_acc[QStringLiteral("teacherAUnmade")] = makeAccount(QStringLiteral("ftchu"), {{"role", "teacher"}, {"schoolId", m_A}});
        m_acc[QStringLiteral("disabledAdmin")] = makeAccount(QStringLiteral("foff"), {{"role", "superAdmin"}, {"isActive", false}});
        m_acc[QStringLiteral("existing")] = makeAccount(QStringLiteral("fexist"), {{"role", "teacher"}, {"schoolId", m_A}}, QStringLiteral("known-pass"));
    }

    void createAccount_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QJsonObject>("account");   // role / schoolId / schoolIds of the request
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        const QString ok;
        QTest::newRow("administrator, a manager account") << "admin" << QJsonObject{{"role", "manager"}, {"schoolId", m_B}} << "secret-1" << 200 << ok;
        QTest::newRow("administrator, nothing said") << "admin" << QJsonObject{} << "secret-1" << 200 << ok;
        QTest::newRow("service key") << "service" << QJsonObject{} << "secret-1" << 200 << ok;
        QTest::newRow("manager, teacher of own school") << "managerA" << QJsonObject{{"role", "teacher"}, {"schoolIds", QJsonArray{m_A}}} << "secret-1" << 200 << ok;
        QTest::newRow("manager, student of own school") << "managerA" << QJsonObject{{"role", "student"}, {"schoolId", m_A}} << "secret-1" << 200 << ok;
        QTest::newRow("manager, teacher of another school") << "managerA" << QJsonObject{{"role", "teacher"}, {"schoolId", m_B}} << "secret-1" << 403 << "forbidden";
        QTest::newRow("manager, own and another school") << "managerA" << QJsonObject{{"role", "teacher"}, {"schoolIds", QJsonArray{m_A, m_B}}} << "secret-1" << 403 << "forbidden";
        QTest::newRow("manager, a manager account") << "managerA" << QJsonObject{{"role", "manager"}, {"schoolId", m_A}} << "secret-1" << 403 << "forbidden";
        QTest::newRow("manager, no school") << "managerA" << QJsonObject{{"role", "teacher"}} << "secret-1" << 403 << "forbidden";
        QTest::newRow("teacher") << "teacherA" << QJsonObject{{"role", "student"}, {"schoolId", m_A}} << "secret-1" << 403 << "forbidden";
        QTest::newRow("disabled administrator") << "disabledAdmin" << QJsonObject{} << "secret-1" << 403 << "forbidden";
        QTest::newRow("signed out") << "anon" << QJsonObject{} << "secret-1" << 401 << "not_signed_in";
        QTest::newRow("five characters") << "admin" << QJsonObject{} << "12345" << 422 << "weak_password";
        QTest::newRow("six characters only with spaces") << "admin" << QJsonObject{} << "  12345  " << 422 << "weak_password";
    }

    void createAccount()
    {
        QFETCH(QString, who);
        QFETCH(QJsonObject, account);
        QFETCH(QString, password);
        QFETCH(int, status);
        QFETCH(QString, error);
        const QString email = QStringLiteral("  New.") + uniqueSuffix() + QStringLiteral("@Accounts.Test.Sefta.Local ");
        const QString normal = email.trimmed().toLower();
        QJsonObject body = account;
        body.insert(QStringLiteral("email"), email);
        body.insert(QStringLiteral("password"), password);
        body.insert(QStringLiteral("user_metadata"), QJsonObject{{"full_name", "حساب جديد"}});
        const HttpReply r = call(who, QStringLiteral("create-account"), body);
        QVERIFY2(r.status == status, qPrintable(QString::number(r.status) + QLatin1Char(' ') + QString::fromUtf8(r.body)));
        if (status != 200) {
            QCOMPARE(r.object().value(QStringLiteral("error")).toString(), error);
            QVERIFY(!r.object().value(QStringLiteral("message")).toString().isEmpty());
            QVERIFY(!authUserExists(normal));
            return;
        }
        const QJsonObject answer = r.object();
        QCOMPARE(answer.value(QStringLiteral("email")).toString(), normal);
        QCOMPARE(answer.value(QStringLiteral("user")).toObject().value(QStringLiteral("id")), answer.value(QStringLiteral("id")));
        QCOMPARE(answer.value(QStringLiteral("user")).toObject().value(QStringLiteral("user_metadata")).toObject().value(QStringLiteral("full_name")).toString(),
                 QStringLiteral("حساب جديد"));
        QVERIFY(authUserExists(normal));
        QVERIFY(authPasswordIs(normal, password.trimmed()));
        // How it was made, for the profile sync to trust.
        const QJsonObject app = answer.value(QStringLiteral("user")).toObject().value(QStringLiteral("app_metadata")).toObject();
        const QString madeBy = who == QStringLiteral("admin") ? QStringLiteral("superAdmin") : who == QStringLiteral("service") ? QStringLiteral("service") : QStringLiteral("manager");
        QCOMPARE(app.value(QStringLiteral("created_by_role")).toString(), madeBy);
        if (madeBy == QStringLiteral("manager"))
            QCOMPARE(app.value(QStringLiteral("created_for_school_ids")), QJsonValue(QJsonArray{m_A}));
        // The account's users record is made with it, with the scope that was checked (no client makes it).
        const auto profile = readDoc(QStringLiteral("users/") + answer.value(QStringLiteral("id")).toString());
        if (!account.contains(QStringLiteral("role"))) {
            QVERIFY(!profile.has_value());
            return;
        }
        QVERIFY(profile.has_value());
        QCOMPARE(profile->value(QStringLiteral("role")), account.value(QStringLiteral("role")));
        QCOMPARE(profile->value(QStringLiteral("uid")).toString(), answer.value(QStringLiteral("id")).toString());
        QCOMPARE(profile->value(QStringLiteral("email")).toString(), normal);
        QCOMPARE(profile->value(QStringLiteral("fullName")).toString(), QStringLiteral("حساب جديد"));
        for (const QString &key : {QStringLiteral("schoolId"), QStringLiteral("schoolIds")})
            QCOMPARE(profile->value(key), account.value(key));
        QCOMPARE(app.value(QStringLiteral("created_for_role")), account.value(QStringLiteral("role")));
    }

    void createAccountForAnExistingEmail()
    {
        // The answer the client's reuse logic expects: "User already registered".
        const Account &e = m_acc[QStringLiteral("existing")];
        const HttpReply r = call(QStringLiteral("admin"), QStringLiteral("create-account"),
                                 {{"email", e.email.toUpper()}, {"password", "other-pass"}});
        QCOMPARE(r.status, 422);
        QCOMPARE(r.object().value(QStringLiteral("error")).toString(), QStringLiteral("user_already_exists"));
        QCOMPARE(r.object().value(QStringLiteral("message")).toString(), QStringLiteral("User already registered"));
        QVERIFY(authPasswordIs(e.email, QStringLiteral("known-pass")));   // untouched
    }

    void createAccountRejectsMalformedRequests_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<int>("status");
        QTest::newRow("GET") << QByteArray("GET") << QJsonObject{} << 405;
        QTest::newRow("no e-mail") << QByteArray("POST") << QJsonObject{{"password", "secret-1"}} << 422;
        QTest::newRow("not an e-mail") << QByteArray("POST") << QJsonObject{{"email", "just-a-name"}, {"password", "secret-1"}} << 422;
        QTest::newRow("metadata not an object") << QByteArray("POST")
            << QJsonObject{{"email", "m@accounts.test.sefta.local"}, {"password", "secret-1"}, {"user_metadata", "x"}} << 400;
    }

    void createAccountRejectsMalformedRequests()
    {
        QFETCH(QByteArray, method);
        QFETCH(QJsonObject, body);
        QFETCH(int, status);
        const HttpReply r = call(QStringLiteral("admin"), QStringLiteral("create-account"), body, method);
        QCOMPARE(r.status, status);
        QVERIFY(r.object().contains(QStringLiteral("error")));
    }

    void changePassword_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("target");        // account name, or an unknown e-mail
        QTest::addColumn<QString>("newPassword");
        QTest::addColumn<int>("status");
        QTest::newRow("administrator") << "admin" << "teacherB" << "changed-1" << 200;
        QTest::newRow("manager, teacher of own school") << "managerA" << "teacherA" << " changed-2 " << 200;
        QTest::newRow("manager, student of own school") << "managerA" << "studentA" << "changed-3" << 200;
        QTest::newRow("manager, teacher of another school") << "managerA" << "teacherB" << "changed-4" << 403;
        QTest::newRow("manager, a record of own school, the account made for none") << "managerA" << "teacherAUnmade" << "changed-4" << 403;
        QTest::newRow("manager, the administrator") << "managerA" << "admin" << "changed-4" << 403;
        QTest::newRow("teacher, a student") << "teacherA" << "studentA" << "changed-5" << 403;
        QTest::newRow("teacher, own account") << "teacherA" << "teacherA" << "changed-6" << 200;
        QTest::newRow("teacher, unknown e-mail") << "teacherA" << "nobody@accounts.test.sefta.local" << "changed-7" << 403;
        QTest::newRow("administrator, unknown e-mail") << "admin" << "nobody@accounts.test.sefta.local" << "changed-7" << 404;
        QTest::newRow("signed out") << "anon" << "teacherA" << "changed-8" << 401;
        QTest::newRow("too short") << "admin" << "teacherB" << "12345" << 422;
    }

    void changePassword()
    {
        QFETCH(QString, who);
        QFETCH(QString, target);
        QFETCH(QString, newPassword);
        QFETCH(int, status);
        const bool known = m_acc.contains(target);
        const QString email = known ? m_acc[target].email : target;
        const QString oldPassword = known ? m_acc[target].password : QString();
        const HttpReply r = call(who, QStringLiteral("change-account-password"),
                                 {{"email", email}, {"currentPassword", "not-needed"}, {"newPassword", newPassword}});
        QVERIFY2(r.status == status, qPrintable(QString::number(r.status) + QLatin1Char(' ') + QString::fromUtf8(r.body)));
        if (!known)
            return;
        if (status == 200) {
            QVERIFY(authPasswordIs(email, newPassword.trimmed()));
            m_acc[target].password = newPassword.trimmed();
        } else {
            QVERIFY(authPasswordIs(email, oldPassword));
            QVERIFY(r.object().contains(QStringLiteral("error")));
        }
    }

    // ------------------------------------------------------------------------------------------
    // First start

    void firstStartMadeTheAdministrator()
    {
        // The test backend is a new backend: its first start made the administrator and printed the
        // generated password once, to the console (which the test script keeps in backend.log).
        const QString log = QFileInfo(qEnvironmentVariable("SEFTA_TEST_BACKEND")).absolutePath() + QStringLiteral("/backend.log");
        QFile f(log);
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(log));
        const QString text = QString::fromUtf8(f.readAll());
        const QString username = setting(QStringLiteral("admin_username"));
        QVERIFY(text.contains(QStringLiteral("اسم المستخدم: ") + username));
        const QRegularExpression pw(QStringLiteral("كلمة المرور: (\\S+)"));
        auto matches = pw.globalMatch(text);
        QStringList found;
        while (matches.hasNext())
            found << matches.next().captured(1);
        QCOMPARE(found.size(), 1);
        QVERIFY(found.first().size() >= 12);

        auto db = Backend::shared().superuser();
        const auto r = db->exec("SELECT u.email, d.data ->> 'role', d.data ->> 'username' FROM auth.users u "
                                "JOIN public.sefta_documents d ON d.path = 'users/' || u.id::text "
                                "WHERE lower(u.email) = sefta_private.admin_login_email()");
        QCOMPARE(r.rows(), 1);
        QCOMPARE(r.text(0, 1), QStringLiteral("superAdmin"));
        QCOMPARE(r.text(0, 2), username);
        QVERIFY(authPasswordIs(r.text(0, 0), found.first()));
        // The password is nowhere in the data folder.
        for (const QString &name : {QStringLiteral("client.json"), QStringLiteral("secrets/service-key")}) {
            QFile g(Backend::shared().dataDir + QLatin1Char('/') + name);
            QVERIFY(g.open(QIODevice::ReadOnly));
            QVERIFY(!g.readAll().contains(found.first().toUtf8()));
        }
    }

    // A lost password: a start asked to reset it gives the administrator's account a new one (shown once, or the
    // given one) and changes nothing else; the account keeps its record and its username.
    void aStartResetsTheAdministratorsPassword()
    {
        auto db = Backend::shared().superuser();
        const QString email = db->exec("SELECT sefta_private.admin_login_email()").text(0, 0);
        // Only the accounts a start makes are counted: other tests create users at the same time.
        const char *startMade = "SELECT count(*) FROM auth.users WHERE raw_app_meta_data->>'created_by_role' = 'first-start'";
        const int accounts = db->exec(startMade).text(0, 0).toInt();
        // The first start's password, to put back at the end (other tests sign in with it).
        const QString log = QFileInfo(qEnvironmentVariable("SEFTA_TEST_BACKEND")).absolutePath() + QStringLiteral("/backend.log");
        QFile f(log);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QRegularExpressionMatch first = QRegularExpression(QStringLiteral("كلمة المرور: (\\S+)")).match(QString::fromUtf8(f.readAll()));
        QVERIFY(first.hasMatch());
        const QString original = first.captured(1);
        QVERIFY(authPasswordIs(email, original));
        // The original password is put back however this test ends: the other tests sign in with it.
        const auto restore = qScopeGuard([&] {
            sefta::AdminBootstrapOptions back;
            back.resetPassword = true;
            back.password = original;
            sefta::ensureSystemAdministrator(*db, back, [](const QString &) {});
        });

        QStringList printed;
        sefta::AdminBootstrapOptions reset;
        reset.resetPassword = true;
        const auto generated = sefta::ensureSystemAdministrator(*db, reset, [&](const QString &line) { printed << line; });
        QVERIFY(!generated.created);
        QCOMPARE(generated.username, setting(QStringLiteral("admin_username")));
        QCOMPARE(printed.size(), 2);
        QVERIFY(printed.first().contains(QStringLiteral("اسم المستخدم: ") + generated.username));
        const QRegularExpressionMatch shown = QRegularExpression(QStringLiteral("كلمة المرور: (\\S+)")).match(printed.at(1));
        QVERIFY(shown.hasMatch() && shown.captured(1).size() >= 12);
        QVERIFY(authPasswordIs(email, shown.captured(1)));
        QVERIFY(!authPasswordIs(email, original));
        QCOMPARE(db->exec(startMade).text(0, 0).toInt(), accounts);

        // A given password, then the original one back; a short one stops the start and changes nothing.
        reset.password = QStringLiteral("given-pass-2026");
        printed.clear();
        sefta::ensureSystemAdministrator(*db, reset, [&](const QString &line) { printed << line; });
        QVERIFY(authPasswordIs(email, QStringLiteral("given-pass-2026")));
        QVERIFY(!printed.join(QLatin1Char(' ')).contains(QStringLiteral("given-pass-2026")));
        reset.password = QStringLiteral("12345");
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, sefta::ensureSystemAdministrator(*db, reset, [](const QString &) {}));
        QVERIFY(authPasswordIs(email, QStringLiteral("given-pass-2026")));
        reset.password = original;
        sefta::ensureSystemAdministrator(*db, reset, [](const QString &) {});
        QVERIFY(authPasswordIs(email, original));
    }

    void laterStartsMakeNothing()
    {
        // Only the accounts a start makes are counted: other tests create users at the same time.
        auto db = Backend::shared().superuser();
        const int before = db->exec("SELECT count(*) FROM auth.users WHERE raw_app_meta_data->>'created_by_role' = 'first-start'").text(0, 0).toInt();
        QStringList printed;
        const auto result = sefta::ensureSystemAdministrator(*db, {}, [&](const QString &line) { printed << line; });
        QVERIFY(!result.created);
        QVERIFY(printed.isEmpty());
        QCOMPARE(db->exec("SELECT count(*) FROM auth.users WHERE raw_app_meta_data->>'created_by_role' = 'first-start'").text(0, 0).toInt(), before);
    }

    void unusableSettingsStopTheStart()
    {
        auto db = Backend::shared().superuser();
        auto print = [](const QString &) {};
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, sefta::ensureSystemAdministrator(*db, {QString(), QStringLiteral(" 12345 ")}, print));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, sefta::ensureSystemAdministrator(*db, {QStringLiteral("two words"), QString()}, print));
    }
};

QTEST_GUILESS_MAIN(AccountFunctionsTest)
#include "test_account_functions.moc"
