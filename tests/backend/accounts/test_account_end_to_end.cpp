// Accounts through the real interfaces the application uses: REST (/rest/v1, rpc), the auth service
// (/auth/v1) and the account functions. A claimed record and a created account sign in; the first-start
// administrator signs in; the users rules hold over REST; a password set for someone ends their sessions;
// public sign-up defaults to off.

#include "account_fixtures.h"

#include "accounts/account_functions.h"
#include "auth/auth_api.h"
#include "http/http_server.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <QtTest>

using namespace sefta::test;

namespace {

HttpReply rpc(const Caller &who, const QString &name, const QJsonObject &params)
{
    return request("POST", Backend::shared().endpoint + QStringLiteral("/rest/v1/rpc/") + name, who.headers(), json(params));
}

struct Session {
    int status = 0;
    QByteArray access;
    QByteArray refresh;
};

Session signIn(const QString &email, const QString &password)
{
    const HttpReply r = request("POST", Backend::shared().endpoint + QStringLiteral("/auth/v1/token?grant_type=password"), Caller{}.headers(),
                                json({{"email", email}, {"password", password}}));
    return {r.status, r.object().value(QStringLiteral("access_token")).toString().toLatin1(),
            r.object().value(QStringLiteral("refresh_token")).toString().toLatin1()};
}

QString documents(const QString &query)
{
    return Backend::shared().endpoint + QStringLiteral("/rest/v1/sefta_documents") + query;
}

QString pathEq(const QString &path)
{
    return QStringLiteral("path=eq.") + QString::fromUtf8(QUrl::toPercentEncoding(path));
}

} // namespace

class AccountEndToEndTest : public QObject {
    Q_OBJECT

    QString m_A;

private slots:
    void initTestCase() { m_A = QStringLiteral("eschA_") + uniqueSuffix(); }

    void claimedRecordSignsIn()
    {
        const QString name = QStringLiteral("e2e_") + uniqueSuffix();
        putDoc(QStringLiteral("users/") + name, {{"uid", name}, {"username", name}, {"role", "teacher"}, {"fullName", "معلم قديم"},
                                                 {"schoolId", m_A}, {"password", " first-pass "}});
        const Caller anon;
        const QJsonObject lookup = rpc(anon, QStringLiteral("sefta_find_login_v1"), {{"p_identifier", name.toUpper()}}).object();
        QCOMPARE(lookup.value(QStringLiteral("hasAccount")), QJsonValue(false));
        const QString email = lookup.value(QStringLiteral("email")).toString();
        QCOMPARE(signIn(email, QStringLiteral("first-pass")).status, 400);   // no account yet

        const HttpReply wrong = rpc(anon, QStringLiteral("sefta_claim_legacy_account_v1"), {{"p_identifier", name}, {"p_password", "nope-nope"}});
        QCOMPARE(wrong.status, 200);
        QCOMPARE(wrong.object().value(QStringLiteral("error")).toString(), QStringLiteral("wrong-password"));
        const HttpReply claim = rpc(anon, QStringLiteral("sefta_claim_legacy_account_v1"), {{"p_identifier", name}, {"p_password", "first-pass"}});
        QVERIFY2(claim.status == 200, claim.body.constData());
        QCOMPARE(claim.object().value(QStringLiteral("email")).toString(), email);

        const Session s = signIn(email, QStringLiteral("first-pass"));
        QCOMPARE(s.status, 200);
        const HttpReply own = request("GET", documents(QStringLiteral("?select=document_id,data&collection_path=eq.users")), Caller{s.access, {}}.headers());
        QCOMPARE(own.status, 200);
        QCOMPARE(own.array().size(), 1);
        const QJsonObject record = own.array().first().toObject();
        QCOMPARE(record.value(QStringLiteral("document_id")).toString(), claim.object().value(QStringLiteral("uid")).toString());
        QCOMPARE(record.value(QStringLiteral("data")).toObject().value(QStringLiteral("role")).toString(), QStringLiteral("teacher"));
        QCOMPARE(record.value(QStringLiteral("data")).toObject().value(QStringLiteral("schoolId")).toString(), m_A);
        const HttpReply sync = rpc(Caller{s.access, {}}, QStringLiteral("sefta_sync_my_profile_v1"), {});
        QCOMPARE(sync.status, 200);
        QCOMPARE(sync.object().value(QStringLiteral("fullName")).toString(), QStringLiteral("معلم قديم"));
    }

    void createdAccountSignsIn()
    {
        const Account admin = makeAccount(QStringLiteral("e2eadmin"), {{"role", "superAdmin"}});
        const QString email = QStringLiteral("made.") + uniqueSuffix() + QStringLiteral("@accounts.test.sefta.local");
        const HttpReply r = request("POST", Backend::shared().endpoint + QStringLiteral("/functions/v1/create-account"),
                                    Caller{admin.token, {}}.headers(), json({{"email", email}, {"password", "  spaced-pass  "}}));
        QVERIFY2(r.status == 200, r.body.constData());
        const Session s = signIn(email, QStringLiteral("spaced-pass"));
        QCOMPARE(s.status, 200);
        // The same account "created" again answers as the client's reuse logic expects.
        const HttpReply again = request("POST", Backend::shared().endpoint + QStringLiteral("/functions/v1/create-account"),
                                        Caller{admin.token, {}}.headers(), json({{"email", email}, {"password", "spaced-pass"}}));
        QCOMPARE(again.status, 422);
        QCOMPARE(again.object().value(QStringLiteral("message")).toString(), QStringLiteral("User already registered"));
    }

    void firstStartAdministratorSignsIn()
    {
        QFile f(QFileInfo(qEnvironmentVariable("SEFTA_TEST_BACKEND")).absolutePath() + QStringLiteral("/backend.log"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const auto m = QRegularExpression(QStringLiteral("كلمة المرور: (\\S+)")).match(QString::fromUtf8(f.readAll()));
        QVERIFY(m.hasMatch());
        const Caller anon;
        const QJsonObject lookup = rpc(anon, QStringLiteral("sefta_find_login_v1"), {{"p_identifier", setting(QStringLiteral("admin_username"))}}).object();
        QCOMPARE(lookup.value(QStringLiteral("requiresAdminUsername")), QJsonValue(false));
        const Session s = signIn(lookup.value(QStringLiteral("email")).toString(), m.captured(1));
        QCOMPARE(s.status, 200);
        const HttpReply profile = rpc(Caller{s.access, {}}, QStringLiteral("sefta_sync_my_profile_v1"), {});
        QCOMPARE(profile.object().value(QStringLiteral("role")).toString(), QStringLiteral("superAdmin"));
    }

    void usersRulesOverRest_data()
    {
        QTest::addColumn<QString>("who");       // anon, teacher, manager
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QJsonObject>("patch");  // for PATCH / upsert of the teacher's record
        QTest::addColumn<int>("status");
        QTest::newRow("signed out reads users") << "anon" << QByteArray("GET") << QJsonObject{} << 401;
        QTest::newRow("teacher reads users") << "teacher" << QByteArray("GET") << QJsonObject{} << 200;
        QTest::newRow("teacher patches own name") << "teacher" << QByteArray("PATCH") << QJsonObject{{"fullName", "اسم آخر"}} << 204;
        QTest::newRow("teacher patches own role") << "teacher" << QByteArray("PATCH") << QJsonObject{{"role", "manager"}} << 403;
        QTest::newRow("teacher upserts own role") << "teacher" << QByteArray("POST") << QJsonObject{{"role", "superAdmin"}} << 403;
        QTest::newRow("teacher upserts own school") << "teacher" << QByteArray("POST") << QJsonObject{{"schoolIds", QJsonArray{m_A, "x"}}} << 403;
        // A teacher's state changes only through the teacher procedures (81_teachers); the name stays the manager's to write.
        QTest::newRow("manager patches the teacher's state") << "manager" << QByteArray("PATCH") << QJsonObject{{"isActive", false}} << 403;
        QTest::newRow("manager patches the teacher's name") << "manager" << QByteArray("PATCH") << QJsonObject{{"fullName", "اسم من المدير"}} << 204;
        QTest::newRow("signed out patches") << "anon" << QByteArray("PATCH") << QJsonObject{{"fullName", "x"}} << 401;
    }

    void usersRulesOverRest()
    {
        QFETCH(QString, who);
        QFETCH(QByteArray, method);
        QFETCH(QJsonObject, patch);
        QFETCH(int, status);
        const Account teacher = makeAccount(QStringLiteral("rt"), {{"role", "teacher"}, {"schoolId", m_A}, {"fullName", "معلم"}});
        const Account manager = makeAccount(QStringLiteral("rm"), {{"role", "manager"}, {"schoolId", m_A}});
        const Caller as = who == QStringLiteral("anon") ? Caller{} : Caller{(who == QStringLiteral("teacher") ? teacher : manager).token, {}};
        const QJsonObject before = *readDoc(teacher.path());
        QJsonObject data = before;
        for (auto it = patch.begin(); it != patch.end(); ++it)
            data.insert(it.key(), it.value());

        HttpReply r;
        if (method == "GET") {
            r = request("GET", documents(QStringLiteral("?select=document_id&collection_path=eq.users")), as.headers());
        } else if (method == "PATCH") {
            r = request("PATCH", documents(QStringLiteral("?") + pathEq(teacher.path())), as.headers({{"Prefer", "return=minimal"}}),
                        json({{"data", data}}));
        } else {
            r = request("POST", documents(QStringLiteral("?on_conflict=path")),
                        as.headers({{"Prefer", "resolution=merge-duplicates,return=minimal"}}),
                        json({{"path", teacher.path()}, {"collection_path", "users"}, {"document_id", teacher.uid}, {"data", data}}));
        }
        QVERIFY2(r.status == status, qPrintable(QString::number(r.status) + QLatin1Char(' ') + QString::fromUtf8(r.body)));
        if (method == "GET" && status == 200)
            QCOMPARE(r.array(), (QJsonArray{QJsonObject{{"document_id", teacher.uid}}}));
        if (method != "GET")
            QCOMPARE(*readDoc(teacher.path()), status < 300 ? data : before);
        if (status == 403)
            QVERIFY2(r.object().value(QStringLiteral("message")).toString().contains(QStringLiteral("لا يحق لك")), r.body.constData());
    }

    void passwordSetForSomeoneEndsTheirSessions()
    {
        const Account admin = makeAccount(QStringLiteral("pwadmin"), {{"role", "superAdmin"}});
        const Account teacher = makeAccount(QStringLiteral("pwt"), {{"role", "teacher"}, {"schoolId", m_A}}, QStringLiteral("before-1"));
        const Session s = signIn(teacher.email, QStringLiteral("before-1"));
        QCOMPARE(s.status, 200);
        const HttpReply r = request("POST", Backend::shared().endpoint + QStringLiteral("/functions/v1/change-account-password"),
                                    Caller{admin.token, {}}.headers(), json({{"email", teacher.email}, {"newPassword", "after-11"}}));
        QVERIFY2(r.status == 200, r.body.constData());
        const HttpReply refresh = request("POST", Backend::shared().endpoint + QStringLiteral("/auth/v1/token?grant_type=refresh_token"),
                                          Caller{}.headers(), json({{"refresh_token", QString::fromLatin1(s.refresh)}}));
        QCOMPARE(refresh.status, 400);
        QCOMPARE(signIn(teacher.email, QStringLiteral("before-1")).status, 400);
        QCOMPARE(signIn(teacher.email, QStringLiteral("after-11")).status, 200);
    }

    void disabledAccountSignsInButReachesNothing()
    {
        const Account off = makeAccount(QStringLiteral("e2eoff"), {{"role", "student"}, {"schoolId", m_A}, {"isActive", false}});
        const Session s = signIn(off.email, off.password);
        QCOMPARE(s.status, 200);
        const Caller as{s.access, {}};
        QCOMPARE(request("GET", documents(QStringLiteral("?select=path&collection_path=eq.users")), as.headers()).array().size(), 0);
        QCOMPARE(rpc(as, QStringLiteral("sefta_record_student_activity_v1"), {}).status, 403);
        QCOMPARE(rpc(as, QStringLiteral("sefta_sync_my_profile_v1"), {}).status, 403);
    }

    void signUpDefaultsToOff()
    {
        // The server's own default, independent of the test backend (which switches sign-up on).
        const QByteArray saved = qgetenv("SEFTA_AUTH_DISABLE_SIGNUP");
        const bool wasSet = qEnvironmentVariableIsSet("SEFTA_AUTH_DISABLE_SIGNUP");
        sefta::http::Server server(1);
        const sefta::ApiContext ctx;
        qunsetenv("SEFTA_AUTH_DISABLE_SIGNUP");
        sefta::registerAccountFunctions(server, ctx);
        QVERIFY(!sefta::AuthSettings::fromEnvironment().signupEnabled);
        qputenv("SEFTA_AUTH_DISABLE_SIGNUP", "0");
        sefta::registerAccountFunctions(server, ctx);
        QVERIFY(sefta::AuthSettings::fromEnvironment().signupEnabled);
        if (wasSet)
            qputenv("SEFTA_AUTH_DISABLE_SIGNUP", saved);
        else
            qunsetenv("SEFTA_AUTH_DISABLE_SIGNUP");
    }
};

QTEST_GUILESS_MAIN(AccountEndToEndTest)
#include "test_account_end_to_end.moc"
