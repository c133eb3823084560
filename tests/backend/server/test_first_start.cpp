// The server's first start on a new data folder with the shipped defaults (a durable cluster, HTTPS) and a second
// start of the same folder: the cluster's files made and flushed to the disk once, every migration and definition
// applied, the local certificate authority and the server certificate made; the server then answers over HTTPS to
// a client that trusts only the folder's authority (as the program does). The second start makes nothing again,
// keeps the certificate, and answers the same way.

#include "pg/pg_cluster.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct Started
{
    bool ready = false;
    QString endpoint;
    QString caFile;
    QString log;
};

// Runs the server on the folder until its ready file appears, asks for /health over HTTPS with the folder's CA
// alone, and stops it again; `health` gets the answer's status.
Started startAndAsk(const QString &dataDir, int *health)
{
    const QString ready = dataDir + QStringLiteral(".ready.json");
    QFile::remove(ready);
    QProcess server;
    server.start(QStringLiteral(SEFTA_BACKEND_BINARY),
                 {QStringLiteral("--data-dir"), dataDir, QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--ready-file"), ready});
    Started out;
    QElapsedTimer t;
    t.start();
    while (!QFile::exists(ready) && server.state() != QProcess::NotRunning && t.elapsed() < 180000)
        QTest::qWait(20);
    out.ready = QFile::exists(ready);
    *health = 0;
    if (out.ready) {
        QFile file(ready);
        file.open(QIODevice::ReadOnly);
        const QJsonObject info = QJsonDocument::fromJson(file.readAll()).object();
        out.endpoint = info.value(QStringLiteral("endpoint")).toString();
        out.caFile = info.value(QStringLiteral("caFile")).toString();
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.setCaCertificates(QSslCertificate::fromPath(out.caFile));
        QNetworkRequest request(QUrl(out.endpoint + QStringLiteral("/health")));
        request.setSslConfiguration(ssl);
        QNetworkAccessManager network;
        QNetworkReply *reply = network.get(request);
        QElapsedTimer wait;
        wait.start();
        while (!reply->isFinished() && wait.elapsed() < 30000)
            QTest::qWait(20);
        if (reply->error() == QNetworkReply::NoError)
            *health = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        else
            qWarning() << "health over HTTPS:" << reply->errorString();
        delete reply;
    }
    server.terminate();
    if (!server.waitForFinished(60000))
        server.kill();
    out.log = QString::fromUtf8(server.readAllStandardError());
    return out;
}

} // namespace

class FirstStartTest : public QObject {
    Q_OBJECT

private slots:
    void firstAndSecondStart()
    {
        QTemporaryDir root;
        const QString data = root.filePath(QStringLiteral("backend"));
        int health = 0;
        const Started first = startAndAsk(data, &health);
        QVERIFY2(first.ready, qPrintable(first.log));
        QCOMPARE(health, 200);
        QVERIFY2(first.endpoint.startsWith(QStringLiteral("https://")), qPrintable(first.endpoint));
        QVERIFY2(first.log.contains(QStringLiteral("start: database files made (initdb)")), qPrintable(first.log));
        QVERIFY2(first.log.contains(QStringLiteral("start: database files flushed")), qPrintable(first.log));
        QVERIFY2(first.log.contains(QRegularExpression(QStringLiteral("start: project schema \\([1-9]\\d* migrations in \\d+ ms, [1-9]\\d* definitions"))),
                 qPrintable(first.log));
        const QList<QSslCertificate> ca = QSslCertificate::fromPath(first.caFile);
        QCOMPARE(ca.size(), 1);
        QCOMPARE(ca.first().publicKey().algorithm(), QSsl::Ec);

        const Started second = startAndAsk(data, &health);
        QVERIFY2(second.ready, qPrintable(second.log));
        QCOMPARE(health, 200);
        QVERIFY2(!second.log.contains(QStringLiteral("database files made")), qPrintable(second.log));
        QVERIFY2(second.log.contains(QStringLiteral("start: project schema (0 migrations in")), qPrintable(second.log));
        QVERIFY2(second.log.contains(QStringLiteral(", 0 definitions in")), qPrintable(second.log));
        QCOMPARE(QSslCertificate::fromPath(second.caFile), ca);

        QDir(sefta::pg::PgCluster::defaultClusterDir(data)).removeRecursively();
    }
};

QTEST_GUILESS_MAIN(FirstStartTest)
#include "test_first_start.moc"
