// The reachability probe against the real local backend: reachable while it runs, with the public key only.
#include "shell/sefta_backend_reachability.h"
#include "test_backend.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

class TestProbeBackend : public QObject
{
    Q_OBJECT
private slots:
    void localBackendIsReachable()
    {
        const sefta::test::Backend &backend = sefta::test::Backend::shared();
        SeftaHttpReachabilityProbe probe(QUrl(backend.endpoint), QString::fromUtf8(backend.anonKey), {}, nullptr, 60000, 5000);
        QSignalSpy probed(&probe, &SeftaHttpReachabilityProbe::probed);
        probe.probeNow();
        QVERIFY(probed.wait(10000));
        QCOMPARE(probed.first().first().toBool(), true);
        QVERIFY(probe.isReachable());
    }

    void wrongPortIsNot()
    {
        // A port on loopback where nothing listens: the backend's own port with the listener gone is not available,
        // so take a fresh one and close it.
        QTcpServer spare;
        QVERIFY(spare.listen(QHostAddress::LocalHost));
        const quint16 port = spare.serverPort();
        spare.close();
        SeftaHttpReachabilityProbe probe(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)), QStringLiteral("k"), {}, nullptr, 60000, 2000);
        QSignalSpy changed(&probe, &SeftaBackendReachability::reachabilityChanged);
        probe.probeNow();
        QVERIFY(changed.wait(5000));
        QCOMPARE(changed.first().first().toBool(), false);
    }
};

QTEST_GUILESS_MAIN(TestProbeBackend)
#include "test_probe_backend.moc"
