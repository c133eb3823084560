// An access token stops working everywhere the moment its session ends, not when it expires: after a sign-out
// (of this session, of all, of the others), after the administrator sets the account's password (the auth admin
// API and the change-account-password function) and after the account is deleted. Each service is asked with the
// old token: a REST read and write, a procedure, storage, a server function.

#include "test_backend.h"

#include <QtTest>

using namespace sefta;
using namespace sefta::test;

namespace {

QString endpoint() { return Backend::shared().endpoint; }

QByteArray signIn(const TestUser &u)
{
    const QJsonObject grant{{QStringLiteral("email"), u.email}, {QStringLiteral("password"), u.password}};
    const HttpReply t = request("POST", endpoint() + QStringLiteral("/auth/v1/token?grant_type=password"), Caller{}.headers(),
                                QJsonDocument(grant).toJson(QJsonDocument::Compact));
    return t.object().value(QStringLiteral("access_token")).toString().toLatin1();
}

Caller service() { return Caller{Backend::shared().serviceKey, Backend::shared().serviceKey}; }

// The answers a token gets from each service.
QList<QPair<QString, HttpReply>> useToken(const TestUser &u, const QByteArray &token)
{
    const Caller c{token, {}};
    const QString own = QStringLiteral("sefta_selftest/%1/session").arg(u.uid);
    const QString id = uniqueSuffix();
    const QByteArray doc = QJsonDocument(QJsonObject{{QStringLiteral("path"), own + QLatin1Char('/') + id},
                                                     {QStringLiteral("collection_path"), own},
                                                     {QStringLiteral("document_id"), id},
                                                     {QStringLiteral("data"), QJsonObject{}}})
                               .toJson(QJsonDocument::Compact);
    const QList<QPair<QByteArray, QByteArray>> json{{"Content-Type", "application/json"}};
    return {
        {QStringLiteral("rest read"), request("GET", endpoint() + QStringLiteral("/rest/v1/sefta_documents?select=path&collection_path=eq.") + own, c.headers())},
        {QStringLiteral("rest write"), request("POST", endpoint() + QStringLiteral("/rest/v1/sefta_documents"), c.headers(json), doc)},
        {QStringLiteral("procedure"), request("POST", endpoint() + QStringLiteral("/rest/v1/rpc/sefta_login_settings_v1"), c.headers(json), "{}")},
        {QStringLiteral("storage"), request("POST", endpoint() + QStringLiteral("/storage/v1/object/list/school-notice-images"), c.headers(json),
                                           R"({"prefix":"","limit":1})")},
        {QStringLiteral("function"), request("POST", endpoint() + QStringLiteral("/functions/v1/send-notification"), c.headers(json),
                                            R"({"external_id":"nobody","title":"t","message":"m","data":{"type":"test"}})")},
        {QStringLiteral("auth user"), request("GET", endpoint() + QStringLiteral("/auth/v1/user"), c.headers())},
    };
}

void expectWorking(const TestUser &u, const QByteArray &token)
{
    for (const auto &[what, r] : useToken(u, token))
        QVERIFY2(r.status != 401, qPrintable(what + QStringLiteral(": ") + QString::fromUtf8(r.body)));
}

void expectRefused(const TestUser &u, const QByteArray &token)
{
    for (const auto &[what, r] : useToken(u, token)) {
        QVERIFY2(r.status == 401 || (what == QLatin1String("auth user") && r.status == 403),
                 qPrintable(what + QStringLiteral(": %1 ").arg(r.status) + QString::fromUtf8(r.body)));
    }
}

} // namespace

class SessionEndTest : public QObject {
    Q_OBJECT

private slots:
    void tokensStopWhenTheirSessionEnds_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("otherSessionKeeps");
        QTest::newRow("sign-out of this session") << "logout local" << true;
        QTest::newRow("sign-out everywhere") << "logout global" << false;
        QTest::newRow("administrator sets the password (auth admin)") << "admin password" << false;
        QTest::newRow("administrator sets the password (function)") << "function password" << false;
        QTest::newRow("account deleted") << "delete" << false;
    }

    void tokensStopWhenTheirSessionEnds()
    {
        QFETCH(QString, how);
        QFETCH(bool, otherSessionKeeps);
        const TestUser u = createUser(QStringLiteral("session-end"), {});
        const QByteArray token = u.accessToken;
        const QByteArray other = signIn(u);
        QVERIFY(!token.isEmpty() && !other.isEmpty());
        expectWorking(u, token);

        HttpReply r;
        const QList<QPair<QByteArray, QByteArray>> json{{"Content-Type", "application/json"}};
        if (how == QLatin1String("logout local") || how == QLatin1String("logout global"))
            r = request("POST", endpoint() + QStringLiteral("/auth/v1/logout?scope=") + how.section(QLatin1Char(' '), 1), Caller{token, {}}.headers());
        else if (how == QLatin1String("admin password"))
            r = request("PUT", endpoint() + QStringLiteral("/auth/v1/admin/users/") + u.uid, service().headers(json), R"({"password":"another-654321"})");
        else if (how == QLatin1String("function password"))
            r = request("POST", endpoint() + QStringLiteral("/functions/v1/change-account-password"), service().headers(json),
                        QJsonDocument(QJsonObject{{QStringLiteral("email"), u.email}, {QStringLiteral("newPassword"), QStringLiteral("another-654321")}})
                            .toJson(QJsonDocument::Compact));
        else
            r = request("DELETE", endpoint() + QStringLiteral("/auth/v1/admin/users/") + u.uid, service().headers());
        QVERIFY2(r.status >= 200 && r.status < 300, r.body.constData());

        expectRefused(u, token);
        const HttpReply refused = request("GET", endpoint() + QStringLiteral("/rest/v1/sefta_documents?select=path&limit=1"), Caller{token, {}}.headers());
        QCOMPARE(refused.object().value(QStringLiteral("code")).toString(), QStringLiteral("PT401"));
        if (otherSessionKeeps)
            expectWorking(u, other);
        else
            expectRefused(u, other);
    }

    void tokensWithoutASessionAreTheServersOwn()
    {
        // Tokens the server's secret signs without a session (the tests' own) keep working: only the secret's
        // holder makes them, and the auth service never issues one.
        const TestUser u = createUser(QStringLiteral("session-none"), {});
        const QByteArray minted = Backend::shared().accessTokenFor(u.uid, u.email);
        const HttpReply r = request("GET", endpoint() + QStringLiteral("/rest/v1/sefta_documents?select=path&limit=1"), Caller{minted, {}}.headers());
        QCOMPARE(r.status, 200);
    }
};

QTEST_GUILESS_MAIN(SessionEndTest)
#include "test_session_end.moc"
