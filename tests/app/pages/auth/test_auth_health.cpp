// The health endpoint of the local auth service (GET /auth/v1/health), which the program's connection probe asks: it
// answers with the project's key, refuses without one like every auth endpoint, and takes only GET and HEAD.

#include "test_backend.h"

#include <QtTest>

using namespace sefta::test;
using Headers = QList<QPair<QByteArray, QByteArray>>;

// Sends real HTTP requests to the shared test backend and compares the status codes. The rows of
// answers_data feed answers, which turns the key number into an apikey header, sends the request
// and, after a successful GET, looks into the JSON body. A second test pins down which paths near
// the endpoint still reach it.
class TestAuthHealth : public QObject
{
    Q_OBJECT

private slots:
    void answers_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<int>("key");  // 0 none, 1 anonymous key, 2 service key, 3 a user's token as key
        QTest::addColumn<int>("status");
        QTest::newRow("GET anonymous key") << QByteArray("GET") << 1 << 200;
        QTest::newRow("GET service key") << QByteArray("GET") << 2 << 200;
        QTest::newRow("HEAD anonymous key") << QByteArray("HEAD") << 1 << 200;
        QTest::newRow("GET without key") << QByteArray("GET") << 0 << 401;
        QTest::newRow("GET with a user token as key") << QByteArray("GET") << 3 << 401;
        // Both refused methods carry a valid key, so the 405 comes from the method and cannot be
        // confused with the 401 of a missing key.
        QTest::newRow("POST") << QByteArray("POST") << 1 << 405;
        QTest::newRow("DELETE") << QByteArray("DELETE") << 1 << 405;
    }
    void answers()
    {
        QFETCH(QByteArray, method);
        QFETCH(int, key);
        QFETCH(int, status);
        const Backend &b = Backend::shared();
        // Stays empty for key 0, so that row sends no apikey header at all.
        Headers h;
        if (key == 1)
            h.append({"apikey", b.anonKey});
        else if (key == 2)
            h.append({"apikey", b.serviceKey});
        else if (key == 3)
            h.append({"apikey", b.accessTokenFor(QStringLiteral("00000000-0000-4000-8000-000000000002"))});
        const HttpReply r = request(method, b.endpoint + QStringLiteral("/auth/v1/health"), h,
                                    method == "POST" ? QByteArray("{}") : QByteArray());
        QCOMPARE(r.status, status);
        // A HEAD reply has status 200 too but carries no body, so only GET can be checked for its
        // fields.
        if (status == 200 && method == "GET") {
            const QJsonObject body = r.object();
            QCOMPARE(body.value(QStringLiteral("name")).toString(), QStringLiteral("GoTrue"));
            QVERIFY(!body.value(QStringLiteral("version")).toString().isEmpty());
        }
    }

    void trailingSlashAndNeighbours()
    {
        const Backend &b = Backend::shared();
        const Headers h{{"apikey", b.anonKey}};
        QCOMPARE(request("GET", b.endpoint + QStringLiteral("/auth/v1/health/"), h).status, 200);
        // A route matched by prefix alone would answer 200 here.
        QCOMPARE(request("GET", b.endpoint + QStringLiteral("/auth/v1/healthz"), h).status, 404);
    }
};

QTEST_GUILESS_MAIN(TestAuthHealth)
#include "test_auth_health.moc"
