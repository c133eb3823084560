// The backend brings its database back: with the cluster's server frozen, /health reports the database down;
// with it killed (kill -9 of the postmaster), the backend starts the cluster again, its pools open their
// connections anew and the realtime feed listens again, so reads, writes and change events work as before
// without restarting the backend. Runs against a backend of its own, as it kills that backend's database.

#include "../realtime/rt_client.h"
#include "test_backend.h"

#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

#include <signal.h>

using namespace sefta;
using namespace sefta::test;

namespace {

qint64 postmasterPid()
{
    QFile f(Backend::shared().pgSocketDir + QStringLiteral("/data/postmaster.pid"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return f.readLine().trimmed().toLongLong();
}

HttpReply health() { return request("GET", Backend::shared().endpoint + QStringLiteral("/health"), {}, {}, 10000); }

// Waits until /health answers `status` (and, when given, names the database state); false after timeoutMs.
bool waitForHealth(int status, const QString &database, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        const HttpReply r = health();
        if (r.status == status && (database.isEmpty() || r.object().value(QStringLiteral("database")).toString() == database))
            return true;
        QTest::qWait(100);
    }
    return false;
}

QByteArray documentJson(const QString &collection, const QString &id)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("path"), collection + QLatin1Char('/') + id},
                                     {QStringLiteral("collection_path"), collection},
                                     {QStringLiteral("document_id"), id},
                                     {QStringLiteral("data"), QJsonObject{{QStringLiteral("n"), 1}}}})
        .toJson(QJsonDocument::Compact);
}

} // namespace

class DatabaseRecoveryTest : public QObject {
    Q_OBJECT

    TestUser m_user;
    QString m_collection;

    HttpReply readOwn() const
    {
        return request("GET", Backend::shared().endpoint + QStringLiteral("/rest/v1/sefta_documents?select=path&collection_path=eq.") + m_collection,
                       m_user.caller().headers(), {}, 10000);
    }
    HttpReply write(const QString &id) const
    {
        return request("POST", Backend::shared().endpoint + QStringLiteral("/rest/v1/sefta_documents"),
                       m_user.caller().headers({{"Content-Type", "application/json"}}), documentJson(m_collection, id), 10000);
    }

private slots:
    void initTestCase()
    {
        m_user = createUser(QStringLiteral("recovery"), {});
        m_collection = QStringLiteral("sefta_selftest/%1/recovery").arg(m_user.uid);
        QVERIFY(postmasterPid() > 0);
        const HttpReply r = health();
        QCOMPARE(r.status, 200);
        QCOMPARE(r.object().value(QStringLiteral("database")).toString(), QStringLiteral("up"));
    }

    void healthReportsADatabaseThatDoesNotAnswer()
    {
        const qint64 pid = postmasterPid();
        QCOMPARE(::kill(pid_t(pid), SIGSTOP), 0);
        const bool down = waitForHealth(503, QStringLiteral("down"), 15000);
        QCOMPARE(::kill(pid_t(pid), SIGCONT), 0);
        QVERIFY2(down, "/health kept saying ok while the database did not answer");
        QVERIFY(waitForHealth(200, QStringLiteral("up"), 15000));
        // Nothing was restarted: the same server answers.
        QCOMPARE(postmasterPid(), pid);
        QCOMPARE(readOwn().status, 200);
    }

    void aKilledDatabaseIsBroughtBack()
    {
        QCOMPARE(write(QStringLiteral("before")).status, 201);
        // The test cluster commits without waiting for its log (synchronous_commit off); its log writer hands a
        // commit to the system within 0.6 s, after which a killed server loses nothing.
        QTest::qWait(1500);
        RtClient old;
        QVERIFY(old.open());
        const auto joined = old.join(QStringLiteral("realtime:before"), QJsonArray{RtClient::binding(QStringLiteral("collection_path=eq.") + m_collection)},
                                     m_user.accessToken);
        QVERIFY(joined && joined->payload.value(QStringLiteral("status")).toString() == QLatin1String("ok"));

        const qint64 pid = postmasterPid();
        QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
        // A new server of the cluster, and /health says so.
        QTRY_VERIFY_WITH_TIMEOUT(postmasterPid() > 0 && postmasterPid() != pid, 90000);
        QVERIFY2(waitForHealth(200, QStringLiteral("up"), 30000), "the database did not come back");

        // Every pooled connection was opened anew: as many requests as the backend has workers, and more,
        // all answer.
        for (int i = 0; i < 12; ++i) {
            const HttpReply r = readOwn();
            QVERIFY2(r.status == 200, r.body.constData());
            QVERIFY(r.body.contains("/before"));
        }
        // The channel that was joined is told it missed changes; a new one gets the changes again.
        QVERIFY(old.takeEvent(QStringLiteral("realtime:before"), QStringLiteral("phx_error"), 15000));
        RtClient fresh;
        QVERIFY(fresh.open());
        const auto again = fresh.join(QStringLiteral("realtime:after"), QJsonArray{RtClient::binding(QStringLiteral("collection_path=eq.") + m_collection)},
                                      m_user.accessToken);
        QVERIFY(again && again->payload.value(QStringLiteral("status")).toString() == QLatin1String("ok"));
        QVERIFY(fresh.takeEvent(QStringLiteral("realtime:after"), QStringLiteral("system"), 10000));
        // The feed's listener reconnects on its own schedule: a change made once it listens arrives.
        bool delivered = false;
        for (int attempt = 0; attempt < 10 && !delivered; ++attempt) {
            QCOMPARE(write(QStringLiteral("after-%1").arg(attempt)).status, 201);
            delivered = fresh.takeEvent(QStringLiteral("realtime:after"), QStringLiteral("postgres_changes"), 2000).has_value();
        }
        QVERIFY2(delivered, "no change event after the database came back");
    }
};

QTEST_GUILESS_MAIN(DatabaseRecoveryTest)
#include "test_database_recovery.moc"
