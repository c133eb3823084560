// The connection banner follows a reachability source; the real source asks the backend over HTTP.
#include "shell_test_support.h"

#include "shell/sefta_backend_reachability.h"
#include "shell/sefta_connection_banner.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

// A source the test switches by hand.
class FakeReachability : public SeftaBackendReachability
{
public:
    // Public so that a test can set the starting state directly, which changes the answer without
    // emitting anything.
    bool reachable = true;
    bool isReachable() const override { return reachable; }
    // Emits only on a real change, and stores the value first, so a slot that calls isReachable()
    // from the signal already sees the new state.
    void set(bool value)
    {
        if (value == reachable)
            return;
        reachable = value;
        emit reachabilityChanged(value);
    }
};

// A one-answer HTTP server on loopback: every request gets `status` and is kept for the test to look at.
class TinyHttpServer : public QObject
{
public:
    // Read when a request arrives, not when the server is built, so a test can set it after
    // construction.
    int status = 404;
    QList<QByteArray> requests;
    QTcpServer server;

    // No port is given to listen(), so the system picks a free one and servers in different tests
    // cannot collide.
    TinyHttpServer()
    {
        QVERIFY(server.listen(QHostAddress::LocalHost));
        connect(&server, &QTcpServer::newConnection, this, [this]() {
            // One newConnection signal may stand for several waiting sockets, so the queue is
            // drained in full.
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                // One readyRead counts as one request and split data is not joined; the check on
                // requests.size() rests on this. The socket is also the context object, so the
                // handler goes away with it.
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket]() {
                    const QByteArray data = socket->readAll();
                    requests.append(data);
                    const QByteArray body = "{}";
                    // Content-Length is taken from the body, 2 bytes here, so the client knows
                    // where the answer ends. The reason phrase is a fixed X because only the
                    // status number matters.
                    socket->write("HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: application/json\r\nContent-Length: "
                                  + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                    // Closes only after the queued answer has been written, so the client still
                    // receives all of it.
                    socket->disconnectFromHost();
                });
                // Deferred because the socket is still emitting its own signal at this point;
                // deleting it directly would pull it from under the caller.
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort())); }
};

} // namespace

class TestConnectionBanner : public QObject
{
    Q_OBJECT
private slots:
    // Anything but an empty string fails here, and Qt Test then runs none of the test functions.
    void initTestCase() { QCOMPARE(applyShellTheme(), QString()); }

    void noticeFollowsTheSource()
    {
        FakeReachability source;
        auto *content = new QLabel(QStringLiteral("content"));
        // The last argument is how many milliseconds a loss must last before the notice appears.
        SeftaConnectionBanner banner(content, &source, nullptr, 150);
        banner.resize(800, 600);
        banner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&banner));
        // The content keeps the whole area: the notice is laid over it and takes no room from the
        // layout.
        QCOMPARE(content->geometry(), banner.rect());
        QVERIFY(!banner.isNoticeShown());
        QVERIFY(!banner.isCountdownRunning());

        // Lost: the countdown runs, the notice is not there yet.
        source.set(false);
        // Checked with no event loop in between, so the countdown has to start inside the signal
        // itself.
        QVERIFY(banner.isCountdownRunning());
        QVERIFY(!banner.isNoticeShown());
        // Still lost at its end: the notice appears.
        QTRY_VERIFY_WITH_TIMEOUT(banner.isNoticeShown(), 1000);
        QVERIFY(!banner.isCountdownRunning());
        QTRY_VERIFY(banner.noticeLayer()->isVisible());

        // Back: the notice goes at once (its 250 ms animation hides the layer).
        source.set(true);
        // The state flips at once while the layer is still animating out, hence one immediate
        // check and one that waits.
        QVERIFY(!banner.isNoticeShown());
        QTRY_VERIFY_WITH_TIMEOUT(!banner.noticeLayer()->isVisible(), 1000);
    }

    void shortLossShowsNothing()
    {
        FakeReachability source;
        SeftaConnectionBanner banner(new QLabel, &source, nullptr, 200);
        source.set(false);
        // 80 ms is well inside the 200 ms countdown, so the loss ends before the notice is due.
        QTest::qWait(80);
        source.set(true);
        QVERIFY(!banner.isCountdownRunning());
        // About 330 ms have now passed since the loss, so a countdown that was merely hidden and
        // not cancelled would have shown the notice by now.
        QTest::qWait(250);
        QVERIFY(!banner.isNoticeShown());
    }

    void unreachableFromTheStart()
    {
        FakeReachability source;
        // Set before the banner exists, so no signal will ever announce the loss; the banner has
        // to ask the source when it is constructed.
        source.reachable = false;
        SeftaConnectionBanner banner(new QLabel, &source, nullptr, 50);
        QVERIFY(banner.isCountdownRunning());
        QTRY_VERIFY(banner.isNoticeShown());
    }

    void noticeNeverTakesAClick()
    {
        FakeReachability source;
        int clicks = 0;
        auto *button = new QPushButton(QStringLiteral("زر"));
        connect(button, &QPushButton::clicked, [&clicks]() { ++clicks; });
        SeftaConnectionBanner banner(button, &source, nullptr, 0);
        banner.resize(600, 400);
        banner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&banner));
        source.set(false);
        QTRY_VERIFY(banner.isNoticeShown());
        // Outlasts the 250 ms animation, so the layer's geometry below is its resting place.
        QTest::qWait(300);
        QVERIFY(banner.noticeLayer()->testAttribute(Qt::WA_TransparentForMouseEvents));
        // A click on the notice's place reaches the content.
        const QPoint onNotice = banner.noticeLayer()->geometry().center();
        // childAt() passes over widgets that are transparent for mouse events, so it answers with
        // the button although the layer lies on top.
        QCOMPARE(banner.childAt(onNotice), static_cast<QWidget *>(button));
        // The point is in the banner's coordinates; it fits the button too because the content
        // fills the banner from its top left corner.
        QTest::mouseClick(button, Qt::LeftButton, {}, onNotice);
        QCOMPARE(clicks, 1);
        // The notice lies at the top, inset 16 px from both sides.
        QCOMPARE(banner.noticeLayer()->geometry().left(), 16);
        // QRect::right() is the last column inside the rectangle. With a width of 600 it is 583,
        // which leaves columns 584 to 599 free: 16 px.
        QCOMPARE(banner.noticeLayer()->geometry().right(), banner.width() - 17);
        QCOMPARE(SeftaConnectionBanner::noticeText, QStringLiteral("لا يتوفر اتصال بالإنترنت — يعمل Sefta دون اتصال"));
    }

    void withoutSourceContentPassesThrough()
    {
        auto *content = new QLabel;
        // A null source is allowed: nothing is followed, and the content is simply held as the
        // child.
        SeftaConnectionBanner banner(content, nullptr);
        QCOMPARE(banner.child(), static_cast<QWidget *>(content));
        QVERIFY(!banner.isCountdownRunning());
        banner.handleConnection(true);
        QVERIFY(!banner.isNoticeShown());
    }

    void probeAsksTheBackend_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("reachable");
        QTest::newRow("health answered") << 200 << true;
        QTest::newRow("no such route: the server still answered") << 404 << true;
        QTest::newRow("key refused: the server still answered") << 401 << true;
        QTest::newRow("gateway error") << 502 << false;
        QTest::newRow("service unavailable") << 503 << false;
    }
    // Any answer from the backend itself counts as reachable, even a refusal; the 502 and 503 rows
    // count as unreachable although an HTTP answer arrived.
    void probeAsksTheBackend()
    {
        QFETCH(int, status);
        QFETCH(bool, reachable);
        TinyHttpServer server;
        server.status = status;
        // The 60000 ms interval keeps periodic probes out of the test, so the single request
        // counted below is the one from probeNow(). The 2000 ms limit is shorter than the 3000 ms
        // wait, so even a timed-out probe would report in time.
        SeftaHttpReachabilityProbe probe(server.url(), QStringLiteral("the-public-key"), {}, nullptr, 60000, 2000);
        QSignalSpy probed(&probe, &SeftaHttpReachabilityProbe::probed);
        probe.probeNow();
        QVERIFY(probed.wait(3000));
        QCOMPARE(probed.first().first().toBool(), reachable);
        QCOMPARE(probe.isReachable(), reachable);
        QCOMPARE(server.requests.size(), 1);
        const QByteArray request = server.requests.first();
        QVERIFY(request.startsWith("GET /auth/v1/health HTTP/1.1"));
        QVERIFY(request.contains("apikey: the-public-key"));
        // Header names are case-insensitive, so the request is lowered before looking for one that
        // must be absent.
        QVERIFY(!request.toLower().contains("authorization:"));
    }

    void probeNoticesLossAndReturn()
    {
        // Held by pointer so that the test can destroy the server midway; its address and port are
        // copied out first.
        auto server = std::make_unique<TinyHttpServer>();
        const QUrl url = server->url();
        const quint16 port = server->server.serverPort();
        SeftaHttpReachabilityProbe probe(url, QStringLiteral("k"), {}, nullptr, 100, 1000);
        QSignalSpy changes(&probe, &SeftaBackendReachability::reachabilityChanged);
        probe.start();
        // Room for about two rounds at the 100 ms interval.
        QTest::qWait(250);
        QVERIFY(probe.isReachable());
        QCOMPARE(changes.count(), 0); // reachable from the start: no change to report

        // The backend goes away: connection refused.
        server.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!probe.isReachable(), 3000);
        QCOMPARE(changes.count(), 1);
        QCOMPARE(changes.last().first().toBool(), false);
        // About three more failing rounds, none of which may emit again.
        QTest::qWait(300);
        QCOMPARE(changes.count(), 1); // repeated failures are one change

        // It comes back on the same port.
        TinyHttpServer again;
        // The constructor has already listened on a free port, and a listening QTcpServer cannot
        // listen again, so it is closed before taking the old port. Its status is still 404, which
        // counts as reachable.
        again.server.close();
        QVERIFY(again.server.listen(QHostAddress::LocalHost, port));
        QTRY_VERIFY_WITH_TIMEOUT(probe.isReachable(), 3000);
        QCOMPARE(changes.count(), 2);
        probe.stop();
    }

    void probeGivesUpOnASilentServer()
    {
        // A server that accepts the connection and never answers: the time limit makes it unreachable.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        // The 300 ms limit ends the probe long before the 3000 ms wait does, and the long interval
        // rules out a second one.
        SeftaHttpReachabilityProbe probe(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort())), QStringLiteral("k"),
                                         {}, nullptr, 60000, 300);
        QSignalSpy probed(&probe, &SeftaHttpReachabilityProbe::probed);
        probe.probeNow();
        QVERIFY(probed.wait(3000));
        QCOMPARE(probed.first().first().toBool(), false);
    }
};

QTEST_MAIN(TestConnectionBanner)
#include "test_connection_banner.moc"
