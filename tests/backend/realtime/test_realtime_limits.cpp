// The realtime service's limits and recovery, on a service of its own (in this process, with short
// limits) over the test backend's database: dead sockets are closed, live ones kept by pings, the
// channel, message-size and message-rate caps hold, sockets are limited per address and per user,
// sockets that join nothing are let go, and a lost database listener makes every channel rejoin (so
// its owner reloads) instead of silently missing changes.

#include "core/api_context.h"
#include "core/jwt.h"
#include "http/http_server.h"
#include "pg/pg_connection.h"
#include "pg/pg_pool.h"
#include "realtime/realtime_service.h"
#include "rt_client.h"
#include "test_backend.h"

#include <QFile>
#include <QTcpSocket>
#include <QtTest>

using namespace sefta;
using namespace sefta::test;

namespace {

// Every connection built from conninfo() carries this name, which lets
// lostListenerMakesChannelsRejoin find this service's sessions in pg_stat_activity and leave the
// rest of the database's clients alone.
const char *kAppName = "sefta-rt-limits-test";

// The host is a directory, so libpq connects through the Unix socket there, and the port only
// selects the socket file's name.
QByteArray conninfo()
{
    return ("host='" + Backend::shared().pgSocketDir + "' port=5432 user=postgres dbname=sefta application_name=" + kAppName).toUtf8();
}

// Has to be the secret the shared test backend signs with, or this service would refuse its
// anonKey, serviceKey and accessTokenFor tokens. Surrounding whitespace, such as a final newline,
// is not part of the key.
QByteArray jwtSecret()
{
    QFile f(Backend::shared().dataDir + QStringLiteral("/secrets/jwt-secret"));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("cannot read the test backend's secret");
    return f.readAll().trimmed();
}

} // namespace

// Qt Test runs the slots in declaration order against one service, so a socket left by one test
// can still be counted when the next begins. Tests that compare exact socket counts therefore wait
// for zero first.
class RealtimeLimitsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<http::Server> m_http;
    // The WebSocket handler in m_http keeps a raw pointer to this object, so it must outlive the
    // server. Default member destruction would run the other way round, which is why
    // cleanupTestCase resets both by hand.
    std::unique_ptr<realtime::RealtimeService> m_service;
    quint16 m_port = 0;
    std::unique_ptr<pg::PgConnection> m_db;
    // Unique to this run, so rows written by other tests do not match the bindings used here.
    QString m_collection;

    QString url(const QByteArray &apikey) const
    {
        return QStringLiteral("ws://127.0.0.1:%1/realtime/v1/websocket?apikey=%2&vsn=2.0.0").arg(m_port).arg(QString::fromLatin1(apikey));
    }

    // An RtClient pointed at this test's own service.
    std::unique_ptr<RtClient> client()
    {
        // Returns null when the connection is not up within 5 seconds. QVERIFY cannot be used here
        // because it expands to a plain return, so each caller checks the pointer itself.
        auto c = std::make_unique<RtClient>();
        c->socket().open(QUrl(url(Backend::shared().anonKey)));
        if (!QTest::qWaitFor([&] { return c->isConnected(); }, 5000))
            return nullptr;
        return c;
    }

private slots:
    void initTestCase()
    {
        m_db = Backend::shared().superuser();
        m_collection = QStringLiteral("rt_limits_") + uniqueSuffix();
        ApiContext ctx;
        ctx.pool = std::make_shared<pg::PgPool>(conninfo(), 2);
        ctx.jwt = std::make_shared<Jwt>(jwtSecret());
        realtime::RealtimeOptions opt;
        // Four ping intervals fit in one idle period (4 x 150 = 600 ms), so a live peer has
        // several chances to answer before it counts as dead.
        opt.idleTimeoutMs = 600;
        opt.pingIntervalMs = 150;
        opt.maxChannelsPerSocket = 2;
        opt.maxMessageBytes = 4096;
        opt.maxMessagesPerSecond = 20;
        opt.maxSocketsPerAddress = 6;
        opt.maxSocketsPerUser = 2;
        // Must stay above the 1500 ms that livePeerIsKeptByPings waits, since its client joins
        // nothing and would otherwise be closed for that reason.
        opt.joinTimeoutMs = 2500;
        m_service = std::make_unique<realtime::RealtimeService>(ctx, opt);
        m_service->start();
        m_http = std::make_unique<http::Server>(2);
        realtime::RealtimeService *svc = m_service.get();
        m_http->setWebSocketHandler(QStringLiteral("/realtime/v1/websocket"), [svc](std::unique_ptr<QWebSocket> ws, QTcpSocket *connection) {
            svc->accept(std::move(ws), connection);
        });
        // Port 0 lets the system pick a free port; the one actually bound is returned and goes
        // into every client URL.
        m_port = m_http->listen(QStringLiteral("127.0.0.1"), 0);
        QVERIFY(m_port != 0);
        ctx.publicUrl = QStringLiteral("http://127.0.0.1:%1").arg(m_port);
    }

    void cleanupTestCase()
    {
        // The server goes first: its handler calls into the service, so no connection may arrive
        // once the service is gone.
        m_http.reset();
        m_service.reset();
    }

    void deadSocketIsClosed()
    {
        // A peer that completed the upgrade and then went silent (answers no ping).
        QTcpSocket raw;
        // A plain TCP socket has no WebSocket code behind it, so the pings that arrive are just
        // unread bytes and no pong goes back.
        raw.connectToHost(QStringLiteral("127.0.0.1"), m_port);
        QVERIFY(raw.waitForConnected(5000));
        raw.write(QStringLiteral("GET /realtime/v1/websocket?apikey=%1&vsn=2.0.0 HTTP/1.1\r\nHost: 127.0.0.1:%2\r\n"
                                 "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                 "Sec-WebSocket-Version: 13\r\n\r\n")
                      .arg(QString::fromLatin1(Backend::shared().anonKey))
                      .arg(m_port)
                      .toLatin1());
        QVERIFY(QTest::qWaitFor([&] { return raw.bytesAvailable() > 0; }, 5000));
        // A refused upgrade would also end in a closed socket, so the 101 status is checked first
        // to show that the later close hits an accepted one.
        QVERIFY(raw.peek(64).startsWith("HTTP/1.1 101"));
        QTRY_VERIFY_WITH_TIMEOUT(m_service->socketCount() >= 1, 2000);
        QVERIFY(QTest::qWaitFor([&] { return raw.state() == QAbstractSocket::UnconnectedState; }, 8000));
    }

    void livePeerIsKeptByPings()
    {
        // QWebSocket answers pings by itself: a quiet but live peer stays connected.
        auto c = client();
        QVERIFY(c);
        // Two and a half idle periods, so surviving it depends on the pongs, yet still short of
        // joinTimeoutMs.
        QTest::qWait(1500);
        QVERIFY(c->isConnected());
    }

    void channelCap()
    {
        auto c = client();
        QVERIFY(c);
        const QJsonArray b{RtClient::binding(QStringLiteral("collection_path=eq.") + m_collection)};
        for (int i = 0; i < 2; ++i) {
            const auto r = c->join(QStringLiteral("realtime:cap%1").arg(i), b, Backend::shared().serviceKey);
            QVERIFY(r);
            QCOMPARE(r->payload.value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
        }
        // Topics cap0 and cap1 already fill the cap of 2. The third join gets an error reply, and
        // the socket stays open for the rejoin below.
        const auto r = c->join(QStringLiteral("realtime:cap2"), b, Backend::shared().serviceKey);
        QVERIFY(r);
        QCOMPARE(r->payload.value(QStringLiteral("status")).toString(), QStringLiteral("error"));
        QCOMPARE(r->payload.value(QStringLiteral("response")).toObject().value(QStringLiteral("reason")).toString(), QStringLiteral("Too many channels"));
        // Joining a joined topic again replaces it and is not counted twice.
        QString joinRef;
        const auto again = c->join(QStringLiteral("realtime:cap0"), b, Backend::shared().serviceKey, &joinRef);
        QVERIFY(again);
        QCOMPARE(again->payload.value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
        // The earlier join of cap0 is told that it ended, which shows a replacement and not a
        // second channel.
        QVERIFY(c->takeEvent(QStringLiteral("realtime:cap0"), QStringLiteral("phx_close")));
    }

    void oversizedMessageClosesSocket()
    {
        auto c = client();
        QVERIFY(c);
        // The padding alone is 8000 characters, nearly twice the 4096-byte limit, whatever the
        // envelope adds.
        c->push(QStringLiteral("realtime:big"), QStringLiteral("phx_join"), {{QStringLiteral("pad"), QString(8000, QLatin1Char('x'))}});
        QVERIFY(c->waitClosed(5000));
    }

    void messageFloodClosesSocket()
    {
        auto c = client();
        QVERIFY(c);
        // Three times the allowance of 20 per second, sent with no pause in the loop.
        for (int i = 0; i < 60; ++i)
            c->push(QStringLiteral("phoenix"), QStringLiteral("heartbeat"), {});
        QVERIFY(c->waitClosed(5000));
    }

    void socketsWithoutChannelAreClosed()
    {
        // With the public key alone a socket costs nothing to open: one that joins no channel in time
        // is closed; one that joined stays.
        auto idle = client();
        auto joined = client();
        QVERIFY(idle && joined);
        const auto r = joined->join(QStringLiteral("realtime:stays"), {RtClient::binding(QStringLiteral("collection_path=eq.") + m_collection)},
                                    Backend::shared().anonKey);
        QVERIFY(r);
        QCOMPARE(r->payload.value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
        // This client still answers pings, so the idle timeout does not apply to it; the 2500 ms
        // join timeout ends it, well within this wait.
        QVERIFY(idle->waitClosed(6000));
        QVERIFY(joined->isConnected());
    }

    void socketsLimitedPerAddress()
    {
        // The public key's flood from one address fills that address's share, not the server.
        QTRY_COMPARE_WITH_TIMEOUT(m_service->socketCount(), 0, 8000);
        std::vector<std::unique_ptr<RtClient>> held;
        // These sockets join nothing, so the join timeout also runs for them: the count checks
        // below have to finish within 2500 ms of the first one opening.
        for (int i = 0; i < 6; ++i) {
            held.push_back(client());
            QVERIFY(held.back());
        }
        QTRY_COMPARE_WITH_TIMEOUT(m_service->socketCount(), 6, 3000);
        // Opened without client(), which waits for a connection and gives null on failure; here
        // the close itself is what has to be seen.
        auto extra = std::make_unique<RtClient>();
        extra->socket().open(QUrl(url(Backend::shared().anonKey)));
        QVERIFY(extra->waitClosed(5000));
        QCOMPARE(m_service->socketCount(), 6);
        // A slot freed is a slot for the next one.
        held.pop_back();
        QTRY_COMPARE_WITH_TIMEOUT(m_service->socketCount(), 5, 3000);
        QVERIFY(client());
    }

    void socketsLimitedPerUser()
    {
        QTRY_COMPARE_WITH_TIMEOUT(m_service->socketCount(), 0, 8000);
        // Builds a fresh UUID-shaped id for each run from the last 12 digits of the clock:
        // 1700000000123 ms gives 700000000123. Smaller remainders are padded with zeros to keep
        // the length.
        const QString user = QStringLiteral("00000000-0000-4000-8000-") + QString::number(QDateTime::currentMSecsSinceEpoch() % 1000000000000LL).rightJustified(12, QLatin1Char('0'));
        const QByteArray token = Backend::shared().accessTokenFor(user);
        const QJsonArray b{RtClient::binding(QStringLiteral("collection_path=eq.") + m_collection)};
        std::vector<std::unique_ptr<RtClient>> held;
        // All three open with the public key, so no user is attached yet; the user's token comes
        // only with the joins. Three sockets are within the address limit of 6, leaving the user
        // limit of 2 as the one under test.
        for (int i = 0; i < 3; ++i) {
            held.push_back(client());
            QVERIFY(held.back());
        }
        for (int i = 0; i < 2; ++i) {
            const auto r = held[size_t(i)]->join(QStringLiteral("realtime:user%1").arg(i), b, token);
            QVERIFY(r);
            QCOMPARE(r->payload.value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
        }
        // A second channel on a socket already counted for the user is no new socket.
        auto more = held[0]->join(QStringLiteral("realtime:user0b"), b, token);
        QVERIFY(more);
        QCOMPARE(more->payload.value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
        auto refused = held[2]->join(QStringLiteral("realtime:user2"), b, token);
        QVERIFY(refused);
        QCOMPARE(refused->payload.value(QStringLiteral("status")).toString(), QStringLiteral("error"));
        QCOMPARE(refused->payload.value(QStringLiteral("response")).toObject().value(QStringLiteral("reason")).toString(),
                 QStringLiteral("Too many connections for this user"));
        // Another user is not held back, and a socket the user gives up frees its place.
        const QByteArray other = Backend::shared().accessTokenFor(QStringLiteral("00000000-0000-4000-8000-00000000abcd"));
        auto ok = held[2]->join(QStringLiteral("realtime:other"), b, other);
        QVERIFY(ok);
        QCOMPARE(ok->payload.value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
        held[1].reset();
        QTRY_COMPARE_WITH_TIMEOUT(m_service->socketCount(), 2, 3000);
        // The user now holds held[0] alone, so held[2] becomes the second socket. It is also that
        // socket's second channel, after realtime:other, and so still within the channel cap.
        auto now = held[2]->join(QStringLiteral("realtime:user2"), b, token);
        QVERIFY(now);
        QCOMPARE(now->payload.value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
    }

    void lostListenerMakesChannelsRejoin()
    {
        auto c = client();
        QVERIFY(c);
        const QString topic = QStringLiteral("realtime:resync");
        QString joinRef;
        QVERIFY(c->join(topic, {RtClient::binding(QStringLiteral("collection_path=eq.") + m_collection)}, Backend::shared().serviceKey, &joinRef));
        // pg_stat_activity shows a session's latest statement, so an idle listener still shows its
        // LISTEN. The name and that prefix together pick the listener and spare the service's
        // other sessions.
        m_db->exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = $1 AND query LIKE 'LISTEN%'",
                   {QByteArray(kAppName)});
        const auto err = c->takeEvent(topic, QStringLiteral("phx_error"), 8000);
        QVERIFY(err);
        // The error names the join it ends, so a client can tell it from one meant for a later
        // join of the same topic.
        QCOMPARE(err->joinRef.toString(), joinRef);
        // The client rejoins; changes flow again.
        const auto r = c->join(topic, {RtClient::binding(QStringLiteral("collection_path=eq.") + m_collection)}, Backend::shared().serviceKey);
        QVERIFY(r);
        QCOMPARE(r->payload.value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
        // Inserted only after the rejoin was answered with ok, and with the collection_path the
        // binding filters on, so the change should reach the new channel.
        m_db->exec("INSERT INTO public.sefta_documents (path, collection_path, document_id) VALUES ($1, $2, 'after')",
                   {(m_collection + QStringLiteral("/after")).toUtf8(), m_collection.toUtf8()});
        QVERIFY(c->take([&](const RtMessage &m) { return m.topic == topic && m.event == QLatin1String("postgres_changes"); }));
    }
};

QTEST_GUILESS_MAIN(RealtimeLimitsTest)
#include "test_realtime_limits.moc"
