// The HTTP layer's bounds, attacked as a client on the wire would: TLS connections dropped before
// their hello or left half-way, headers and bodies sent slowly or never, bodies too large for their
// route or without the key, more body bytes at once than the server holds, malformed framing. Each
// is refused or timed out, frees what it held, and the server keeps answering everyone else.
// The server runs in this process (its own short limits), HTTPS with a certificate made for the test.

#include "core/tls.h"
#include "http/http_server.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>

using namespace sefta;

namespace {

struct RawReply {
    int status = 0;
    QByteArray head;
    QByteArray body;
    bool closed = false;   // the server closed the connection after it
};

// Reads one answer (status line, headers, Content-Length body) from a socket. The server runs on this
// thread, so every wait here runs its events.
RawReply readReply(QTcpSocket &s, int timeoutMs = 5000)
{
    // Takes exactly one answer off the socket: a second answer sent right behind it stays for the next call.
    RawReply r;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        const QByteArray buf = s.peek(s.bytesAvailable());
        const qsizetype end = buf.indexOf("\r\n\r\n");
        if (end >= 0) {
            const QByteArray head = buf.left(end);
            qint64 length = 0;
            for (const QByteArray &l : head.split('\n'))
                if (l.toLower().startsWith("content-length:"))
                    length = l.mid(15).trimmed().toLongLong();
            if (buf.size() - (end + 4) >= length) {
                r.head = head;
                r.status = head.split('\n').value(0).split(' ').value(1).toInt();
                s.read(end + 4);
                r.body = s.read(length);
                break;
            }
        }
        // The server runs on this thread: wait by running its events, never by blocking.
        QTest::qWait(5);
        if (s.state() == QAbstractSocket::UnconnectedState && s.bytesAvailable() == buf.size())
            break;
    }
    r.closed = s.state() == QAbstractSocket::UnconnectedState || r.head.toLower().contains("connection: close");
    return r;
}

QByteArray sha(const QByteArray &b) { return QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex(); }

} // namespace

class HttpLimitsTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<http::Server> m_tls;
    std::unique_ptr<http::Server> m_plain;
    quint16 m_tlsPort = 0;
    quint16 m_plainPort = 0;
    std::atomic<qint64> m_lastBodySize{-1};

    std::unique_ptr<http::Server> makeServer(bool tls)
    {
        auto s = std::make_unique<http::Server>(4);
        http::Server::Limits l;
        l.tlsHandshakeTimeoutMs = 600;
        l.headerTimeoutMs = 600;
        l.bodyStallTimeoutMs = 600;
        l.idleTimeoutMs = 3000;
        l.writeTimeoutMs = 1000;
        l.maxBufferedBodyBytes = 1024 * 1024;
        s->setLimits(l);
        if (tls) {
            const TlsFiles files = ensureTlsFiles(m_dir.filePath(QStringLiteral("tls")));
            QFile cert(files.certFile), key(files.keyFile);
            if (!cert.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly))
                qFatal("no test certificate");
            QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
            ssl.setLocalCertificate(QSslCertificate(cert.readAll(), QSsl::Pem));
            ssl.setPrivateKey(loadPrivateKey(key.readAll()));   // the server's own reading (P-256, older RSA)
            ssl.setPeerVerifyMode(QSslSocket::VerifyNone);
            s->enableTls(ssl);
        }
        // /echo answers the size and digest of the body it got; it needs the key "good" and takes at most 900 KB.
        http::RouteOptions echo;
        echo.maxBodyBytes = 900 * 1024;
        echo.admit = [](const http::Request &r) { return r.header("apikey") == "good"; };
        s->addRoute(QStringLiteral("/echo"), [this](const http::Request &r) {
            m_lastBodySize = r.body.size();
            if (r.header("apikey") != "good")
                return http::Response::json(401, QJsonObject{{QStringLiteral("message"), QStringLiteral("Invalid API key")}});
            return http::Response::json(200, QJsonObject{{QStringLiteral("size"), double(r.body.size())},
                                                         {QStringLiteral("sha"), QString::fromLatin1(sha(r.body))}});
        }, echo);
        // /big answers 8 MB (for a peer that never reads).
        s->addRoute(QStringLiteral("/big"), [](const http::Request &) {
            http::Response r;
            r.body = QByteArray(8 * 1024 * 1024, 'b');
            r.setHeader("Content-Type", "application/octet-stream");
            return r;
        });
        return s;
    }

    std::unique_ptr<QSslSocket> tlsClient()
    {
        auto s = std::make_unique<QSslSocket>();
        s->setPeerVerifyMode(QSslSocket::VerifyNone);
        s->connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_tlsPort);
        if (!QTest::qWaitFor([&] { return s->isEncrypted(); }, 5000))
            return nullptr;
        return s;
    }

    std::unique_ptr<QTcpSocket> plainClient()
    {
        auto s = std::make_unique<QTcpSocket>();
        s->connectToHost(QStringLiteral("127.0.0.1"), m_plainPort);
        if (!s->waitForConnected(5000))
            return nullptr;
        return s;
    }

    static QByteArray post(const QByteArray &path, const QByteArray &key, const QByteArray &body, const QByteArray &extra = {})
    {
        return "POST " + path + " HTTP/1.1\r\nHost: t\r\napikey: " + key + "\r\nContent-Length: " + QByteArray::number(body.size())
            + "\r\n" + extra + "\r\n" + body;
    }

    // Waits (pumping events for the in-process server) until the socket is closed by the server.
    static bool waitClosedByServer(QTcpSocket &s, int timeoutMs)
    {
        return QTest::qWaitFor([&] {
            s.readAll();
            return s.state() == QAbstractSocket::UnconnectedState;
        }, timeoutMs);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_tls = makeServer(true);
        m_plain = makeServer(false);
        m_tlsPort = m_tls->listen(QStringLiteral("127.0.0.1"), 0);
        m_plainPort = m_plain->listen(QStringLiteral("127.0.0.1"), 0);
        QVERIFY(m_tlsPort != 0 && m_plainPort != 0);
    }

    void tlsConnectionsDroppedBeforeHelloFreeTheirSlot()
    {
        // A port scan: hundreds of connections that close before their TLS hello.
        for (int i = 0; i < 300; ++i) {
            QTcpSocket s;
            s.connectToHost(QStringLiteral("127.0.0.1"), m_tlsPort);
            QVERIFY(s.waitForConnected(2000));
            s.abort();
            if (i % 50 == 0)
                QTest::qWait(1);
        }
        // Well before any handshake timeout, the slots are free and a real client is served.
        QTRY_COMPARE_WITH_TIMEOUT(m_tls->connectionCount(), 0, 500);
        auto c = tlsClient();
        QVERIFY(c);
        c->write("GET /echo HTTP/1.1\r\nHost: t\r\napikey: good\r\n\r\n");
        QCOMPARE(readReply(*c).status, 200);
    }

    void tlsHandshakeTimesOut_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("nothing") << QByteArray();
        QTest::newRow("half a hello") << QByteArray("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11);
        QTest::newRow("not TLS at all") << QByteArray("GET / HTTP/1.1\r\n\r\n");
    }

    void tlsHandshakeTimesOut()
    {
        QFETCH(QByteArray, sent);
        QTcpSocket s;
        s.connectToHost(QStringLiteral("127.0.0.1"), m_tlsPort);
        QVERIFY(s.waitForConnected(2000));
        if (!sent.isEmpty())
            s.write(sent);
        QVERIFY(waitClosedByServer(s, 3000));
        QTRY_COMPARE_WITH_TIMEOUT(m_tls->connectionCount(), 0, 2000);
    }

    void tlsBodiesLargerThanTheReadBuffer()
    {
        auto c = tlsClient();
        QVERIFY(c);
        const QByteArray body(850 * 1024, 'z');
        c->write(post("/echo", "good", body));
        const RawReply r = readReply(*c, 10000);
        QCOMPARE(r.status, 200);
        QCOMPARE(QJsonDocument::fromJson(r.body).object().value(QStringLiteral("sha")).toString(), QString::fromLatin1(sha(body)));
    }

    void bodyRefusedFromItsHeaders_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<qint64>("length");
        QTest::addColumn<int>("status");
        QTest::newRow("over the route's limit") << QByteArray("good") << qint64(61 * 1024 * 1024) << 413;
        QTest::newRow("one byte over") << QByteArray("good") << qint64(900 * 1024 + 1) << 413;
        QTest::newRow("without the key") << QByteArray("bad") << qint64(500 * 1000) << 401;
    }

    void bodyRefusedFromItsHeaders()
    {
        // The answer comes without a single body byte sent, and nothing is held for it.
        QFETCH(QByteArray, key);
        QFETCH(qint64, length);
        QFETCH(int, status);
        auto c = plainClient();
        QVERIFY(c);
        m_lastBodySize = -1;
        c->write("POST /echo HTTP/1.1\r\nHost: t\r\napikey: " + key + "\r\nContent-Length: " + QByteArray::number(length) + "\r\n\r\n");
        QElapsedTimer t;
        t.start();
        const RawReply r = readReply(*c, 3000);
        QCOMPARE(r.status, status);
        QVERIFY(t.elapsed() < 2000);
        QVERIFY(r.closed);
        QCOMPARE(m_plain->bufferedBodyBytes(), qint64(0));
        if (status == 401)
            QCOMPARE(qint64(m_lastBodySize), qint64(0));   // the handler answered from the headers
    }

    void expectContinue()
    {
        auto c = plainClient();
        QVERIFY(c);
        const QByteArray body(1000, 'e');
        c->write("POST /echo HTTP/1.1\r\nHost: t\r\napikey: good\r\nExpect: 100-continue\r\nContent-Length: 1000\r\n\r\n");
        QVERIFY(QTest::qWaitFor([&] { return c->bytesAvailable() >= 25; }, 3000));
        QCOMPARE(c->read(25), QByteArray("HTTP/1.1 100 Continue\r\n\r\n"));
        c->write(body);
        const RawReply r = readReply(*c);
        QCOMPARE(r.status, 200);
        QCOMPARE(QJsonDocument::fromJson(r.body).object().value(QStringLiteral("size")).toInt(), 1000);
    }

    void slowSendersTimeOut_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("headers never finished") << QByteArray("GET /echo HTTP/1.1\r\nHost: t\r\n");
        QTest::newRow("body stalled") << QByteArray("POST /echo HTTP/1.1\r\napikey: good\r\nContent-Length: 500000\r\n\r\n") + QByteArray(1000, 'x');
    }

    void slowSendersTimeOut()
    {
        QFETCH(QByteArray, sent);
        auto c = plainClient();
        QVERIFY(c);
        c->write(sent);
        QTRY_VERIFY_WITH_TIMEOUT(m_plain->connectionCount() >= 1, 1000);
        const RawReply r = readReply(*c, 4000);
        QCOMPARE(r.status, 408);
        QVERIFY(waitClosedByServer(*c, 4000));
        QCOMPARE(m_plain->bufferedBodyBytes(), qint64(0));
    }

    void trickledBodyTimesOut()
    {
        // A byte now and then keeps no body alive: it must arrive at a minimum average rate.
        auto c = plainClient();
        QVERIFY(c);
        c->write("POST /echo HTTP/1.1\r\napikey: good\r\nContent-Length: 800000\r\n\r\n");
        QElapsedTimer t;
        t.start();
        bool closed = false;
        while (t.elapsed() < 5000 && !closed) {
            c->write("x");
            QTest::qWait(100);
            c->readAll();
            closed = c->state() == QAbstractSocket::UnconnectedState;
        }
        QVERIFY(closed);
        QCOMPARE(m_plain->bufferedBodyBytes(), qint64(0));
    }

    void bodiesShareOneBudget()
    {
        // 1 MB for all bodies at once: a second stalled 600 KB body does not fit; once the first is
        // gone, the next one does.
        auto first = plainClient();
        auto second = plainClient();
        QVERIFY(first && second);
        const QByteArray head = "POST /echo HTTP/1.1\r\napikey: good\r\nContent-Length: 600000\r\n\r\n";
        first->write(head);
        QTRY_COMPARE_WITH_TIMEOUT(m_plain->bufferedBodyBytes(), qint64(600000), 1000);
        second->write(head);
        const RawReply refused = readReply(*second, 2000);
        QCOMPARE(refused.status, 503);
        QCOMPARE(m_plain->bufferedBodyBytes(), qint64(600000));
        QCOMPARE(readReply(*first, 4000).status, 408);
        QTRY_COMPARE_WITH_TIMEOUT(m_plain->bufferedBodyBytes(), qint64(0), 2000);
        auto third = plainClient();
        QVERIFY(third);
        third->write(head + QByteArray(600000, 'y'));
        QCOMPARE(readReply(*third, 4000).status, 200);
    }

    void unreadAnswerTimesOut()
    {
        // A peer that asks for a large answer and never reads it does not hold its connection.
        QTcpSocket s;
        s.setReadBufferSize(4096);
        s.connectToHost(QStringLiteral("127.0.0.1"), m_plainPort);
        QVERIFY(s.waitForConnected(2000));
        s.write("GET /big HTTP/1.1\r\nHost: t\r\n\r\n");
        s.flush();
        QTRY_VERIFY_WITH_TIMEOUT(m_plain->connectionCount() >= 1, 1000);
        QTRY_COMPARE_WITH_TIMEOUT(m_plain->connectionCount(), 0, 6000);
    }

    void keepAliveChunkedAndPipelined()
    {
        auto c = plainClient();
        QVERIFY(c);
        const QByteArray body = "hello, world";
        c->write(post("/echo", "good", body)
                 + "POST /echo HTTP/1.1\r\napikey: good\r\nTransfer-Encoding: chunked\r\n\r\n5;x=y\r\nhello\r\n7\r\n, world\r\n0\r\nT: v\r\n\r\n");
        const RawReply a = readReply(*c);
        const RawReply b = readReply(*c);
        QCOMPARE(a.status, 200);
        QCOMPARE(b.status, 200);
        QCOMPARE(QJsonDocument::fromJson(a.body).object().value(QStringLiteral("sha")).toString(), QString::fromLatin1(sha(body)));
        QCOMPARE(QJsonDocument::fromJson(b.body).object().value(QStringLiteral("sha")).toString(), QString::fromLatin1(sha(body)));
        QVERIFY(!b.closed);
    }

    void malformedRequests_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<int>("status");
        QTest::newRow("no version") << QByteArray("GET /echo\r\n\r\n") << 400;
        QTest::newRow("bad version") << QByteArray("GET /echo HTTP/2.0\r\n\r\n") << 400;
        QTest::newRow("absolute target") << QByteArray("GET http://x/echo HTTP/1.1\r\n\r\n") << 400;
        QTest::newRow("bare line feeds") << QByteArray("GET /echo HTTP/1.1\nHost: t\r\n\r\n") << 400;
        QTest::newRow("folded header") << QByteArray("GET /echo HTTP/1.1\r\nA: b\r\n c\r\n\r\n") << 400;
        QTest::newRow("length and chunked") << QByteArray("POST /echo HTTP/1.1\r\napikey: good\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n") << 400;
        QTest::newRow("two lengths") << QByteArray("POST /echo HTTP/1.1\r\napikey: good\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd") << 400;
        QTest::newRow("negative length") << QByteArray("POST /echo HTTP/1.1\r\napikey: good\r\nContent-Length: -1\r\n\r\n") << 400;
        QTest::newRow("unknown coding") << QByteArray("POST /echo HTTP/1.1\r\napikey: good\r\nTransfer-Encoding: gzip\r\n\r\n") << 400;
        QTest::newRow("bad chunk size") << QByteArray("POST /echo HTTP/1.1\r\napikey: good\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n") << 400;
        QTest::newRow("chunk over the limit") << QByteArray("POST /echo HTTP/1.1\r\napikey: good\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFF\r\n") << 413;
        QTest::newRow("huge headers") << QByteArray("GET /echo HTTP/1.1\r\nX: ") + QByteArray(70 * 1024, 'h') + "\r\n\r\n" << 431;
        QTest::newRow("unknown expectation") << QByteArray("POST /echo HTTP/1.1\r\napikey: good\r\nExpect: magic\r\nContent-Length: 1\r\n\r\nx") << 417;
        QTest::newRow("no route") << QByteArray("GET /nowhere HTTP/1.1\r\n\r\n") << 404;
    }

    void malformedRequests()
    {
        QFETCH(QByteArray, sent);
        QFETCH(int, status);
        auto c = plainClient();
        QVERIFY(c);
        c->write(sent);
        QCOMPARE(readReply(*c).status, status);
        // The server goes on serving.
        auto next = plainClient();
        QVERIFY(next);
        next->write("GET /echo HTTP/1.1\r\napikey: good\r\n\r\n");
        QCOMPARE(readReply(*next).status, 200);
    }
};

QTEST_GUILESS_MAIN(HttpLimitsTest)
#include "test_http_limits.moc"
