// The epoll event dispatcher the server can run its main thread on (SEFTA_EPOLL_EVENT_LOOP=1): this program runs its
// own main thread on it, as the server then does, and checks what Qt's code relies on: timers (single, repeating, zero
// interval, stopped by another timer of the same turn, not fired again inside their own nested loop), socket
// notifiers (a notifier switched off or deleted by an earlier one of the same turn hears nothing; a hang-up reaches a
// read notifier), a call posted from another thread waking a loop that waits without timers, and real sockets: TCP
// with megabytes each way and a WebSocket echo on both sides.

#include "core/epoll_event_dispatcher.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <memory>
#include <thread>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// A connected pair of local stream sockets, closed at the end.
struct EpollTestPair {
    int fd[2] = {-1, -1};
    EpollTestPair() { QVERIFY(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fd) == 0); }
    ~EpollTestPair()
    {
        for (int f : fd)
            if (f >= 0)
                ::close(f);
    }
    void send(int side) const { QCOMPARE(::write(fd[side], "x", 1), ssize_t(1)); }
};

bool epollTestWait(const std::function<bool()> &done, int ms = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return done();
}

} // namespace

class EpollEventLoopTest : public QObject {
    Q_OBJECT
private slots:
    void runsOnTheDispatcher()
    {
        QVERIFY(qobject_cast<sefta::EpollEventDispatcher *>(QAbstractEventDispatcher::instance()));
    }

    void timers()
    {
        int single = 0, repeated = 0, zero = 0;
        QTimer::singleShot(30, this, [&] { ++single; });
        QTimer rep;
        rep.setInterval(10);
        connect(&rep, &QTimer::timeout, this, [&] { ++repeated; });
        rep.start();
        QTimer z;
        z.setInterval(0);
        connect(&z, &QTimer::timeout, this, [&] {
            if (++zero == 100)
                z.stop();
        });
        z.start();
        QVERIFY(rep.remainingTime() >= 0 && rep.remainingTime() <= 10);
        QElapsedTimer t;
        t.start();
        QVERIFY(epollTestWait([&] { return zero == 100 && single == 1 && repeated >= 5; }));
        rep.stop();
        QCOMPARE(zero, 100);
        QCOMPARE(single, 1);
        QVERIFY2(t.elapsed() < 2000, "the timers fell far behind");
        QCOMPARE(rep.remainingTime(), -1);
        // A timer stopped by one of the same turn does not fire.
        QTimer a, b;
        int fired = 0;
        a.setSingleShot(true);
        b.setSingleShot(true);
        connect(&a, &QTimer::timeout, this, [&] { ++fired; b.stop(); });
        connect(&b, &QTimer::timeout, this, [&] { ++fired; a.stop(); });
        a.start(5);
        b.start(5);
        QTest::qWait(60);
        QCOMPARE(fired, 1);
    }

    void timerNotFiredAgainInsideItsOwnNestedLoop()
    {
        QTimer t;
        t.setInterval(5);
        int depth = 0, maxDepth = 0, fired = 0;
        connect(&t, &QTimer::timeout, this, [&] {
            ++fired;
            maxDepth = qMax(maxDepth, ++depth);
            if (fired == 1) {
                QEventLoop inner;
                QTimer::singleShot(50, &inner, &QEventLoop::quit);
                inner.exec();
            }
            --depth;
        });
        t.start();
        QVERIFY(epollTestWait([&] { return fired >= 3; }));
        t.stop();
        QCOMPARE(maxDepth, 1);
    }

    void notifiers()
    {
        EpollTestPair p, q;
        int readA = 0, readB = 0;
        auto a = std::make_unique<QSocketNotifier>(p.fd[0], QSocketNotifier::Read);
        QPointer<QSocketNotifier> b = new QSocketNotifier(q.fd[0], QSocketNotifier::Read, this);
        char buf[16];
        // The first one told of a turn deletes or switches off the other: that one hears nothing of the turn.
        connect(a.get(), &QSocketNotifier::activated, this, [&] {
            ++readA;
            [[maybe_unused]] const ssize_t n = ::read(p.fd[0], buf, sizeof buf);
            if (b)
                b->setEnabled(false);
        });
        connect(b.data(), &QSocketNotifier::activated, this, [&] {
            ++readB;
            [[maybe_unused]] const ssize_t n = ::read(q.fd[0], buf, sizeof buf);
            a->setEnabled(false);
        });
        p.send(1);
        q.send(1);
        QVERIFY(epollTestWait([&] { return readA + readB >= 1; }));
        QTest::qWait(30);
        QCOMPARE(readA + readB, 1);
        // Switched on again: it hears of what is still waiting (level-triggered, as poll() is).
        a->setEnabled(true);
        b->setEnabled(true);
        QVERIFY(epollTestWait([&] { return readA + readB >= 2; }));
        // Deleted: nothing more, and the other goes on.
        delete b.data();
        a->setEnabled(true);
        const int before = readA;
        p.send(1);
        q.send(1);
        QVERIFY(epollTestWait([&] { return readA > before; }));
        // A write notifier on a socket with room is told at once.
        QSocketNotifier w(p.fd[1], QSocketNotifier::Write);
        int writable = 0;
        connect(&w, &QSocketNotifier::activated, this, [&] { ++writable; w.setEnabled(false); });
        QVERIFY(epollTestWait([&] { return writable == 1; }));
        // A hang-up reaches the read notifier.
        EpollTestPair h;
        QSocketNotifier r(h.fd[0], QSocketNotifier::Read);
        bool hungUp = false;
        connect(&r, &QSocketNotifier::activated, this, [&] {
            char c;
            if (::read(h.fd[0], &c, 1) == 0) {
                hungUp = true;
                r.setEnabled(false);
            }
        });
        ::close(h.fd[1]);
        h.fd[1] = -1;
        QVERIFY(epollTestWait([&] { return hungUp; }));
        // A regular file (epoll refuses it) counts as always readable, as poll() says.
        QTemporaryFile file;
        QVERIFY(file.open());
        QSocketNotifier f(int(file.handle()), QSocketNotifier::Read);
        int fileReady = 0;
        connect(&f, &QSocketNotifier::activated, this, [&] { if (++fileReady == 3) f.setEnabled(false); });
        QVERIFY(epollTestWait([&] { return fileReady == 3; }));
    }

    void callFromAnotherThreadWakesTheLoop()
    {
        // No timer and no socket but the safety net's: only the posted call can end the wait early.
        for (int round = 0; round < 3; ++round) {
            bool called = false;
            QEventLoop loop;
            QTimer safety;
            safety.setSingleShot(true);
            connect(&safety, &QTimer::timeout, &loop, &QEventLoop::quit);
            safety.start(10000);
            QElapsedTimer t;
            t.start();
            std::thread other([&loop, &called] {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                QMetaObject::invokeMethod(&loop, [&loop, &called] { called = true; loop.quit(); }, Qt::QueuedConnection);
            });
            loop.exec();
            other.join();
            QVERIFY(called);
            QVERIFY(t.elapsed() < 5000);
        }
    }

    void tcpMegabytesBothWays()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, server.serverPort());
        QVERIFY(epollTestWait([&] { return server.hasPendingConnections(); }));
        std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());
        QVERIFY(epollTestWait([&] { return client.state() == QAbstractSocket::ConnectedState; }));
        const QByteArray data(8 * 1024 * 1024, 'a');
        QByteArray atPeer, atClient;
        connect(peer.get(), &QTcpSocket::readyRead, this, [&] { atPeer += peer->readAll(); });
        connect(&client, &QTcpSocket::readyRead, this, [&] { atClient += client.readAll(); });
        client.write(data);
        peer->write(data);
        QVERIFY(epollTestWait([&] { return atPeer.size() == data.size() && atClient.size() == data.size(); }, 20000));
        QVERIFY(atPeer == data && atClient == data);
        client.disconnectFromHost();
        QVERIFY(epollTestWait([&] { return peer->state() == QAbstractSocket::UnconnectedState; }));
    }

    void webSocketEcho()
    {
        QWebSocketServer server(QStringLiteral("epoll test"), QWebSocketServer::NonSecureMode);
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        std::vector<std::unique_ptr<QWebSocket>> peers;
        connect(&server, &QWebSocketServer::newConnection, this, [&] {
            peers.emplace_back(server.nextPendingConnection());
            QWebSocket *ws = peers.back().get();
            connect(ws, &QWebSocket::textMessageReceived, ws, [ws](const QString &m) { ws->sendTextMessage(m); });
        });
        constexpr int kClients = 50;
        std::vector<std::unique_ptr<QWebSocket>> clients;
        int echoed = 0;
        const QString big(200 * 1024, QLatin1Char('b'));
        for (int i = 0; i < kClients; ++i) {
            clients.push_back(std::make_unique<QWebSocket>());
            QWebSocket *c = clients.back().get();
            connect(c, &QWebSocket::connected, c, [c, &big] { c->sendTextMessage(big); });
            connect(c, &QWebSocket::textMessageReceived, this, [&](const QString &m) { echoed += m == big; });
            c->open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(server.serverPort())));
        }
        QVERIFY(epollTestWait([&] { return echoed == kClients; }, 20000));
        for (auto &c : clients)
            c->close();
        QVERIFY(epollTestWait([&] {
            for (auto &p : peers)
                if (p->state() != QAbstractSocket::UnconnectedState)
                    return false;
            return true;
        }));
    }
};

int main(int argc, char **argv)
{
    QCoreApplication::setEventDispatcher(new sefta::EpollEventDispatcher);
    QCoreApplication app(argc, argv);
    EpollEventLoopTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_epoll_event_loop.moc"
