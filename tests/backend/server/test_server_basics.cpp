// The server's outer layer: health, unknown paths, API key checks, request limits and migrations.

#include "pg/pg_connection.h"
#include "test_backend.h"

#include <QtTest>

using namespace sefta::test;

// Sends HTTP requests to the shared test backend and compares the status and JSON body, then goes
// to the database as superuser for what a request cannot show. The test slots take the endpoint,
// the anonymous key and the connection from Backend::shared(), so they all examine the same
// backend. None of them needs data left by another, and the one insert is expected to fail.
class ServerBasicsTest : public QObject {
    Q_OBJECT
private slots:
    void health()
    {
        const HttpReply r = request("GET", Backend::shared().endpoint + QStringLiteral("/health"));
        QCOMPARE(r.status, 200);
        QCOMPARE(r.object().value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
    }

    void unknownPathIs404()
    {
        const HttpReply r = request("GET", Backend::shared().endpoint + QStringLiteral("/nothing/here"));
        QCOMPARE(r.status, 404);
    }

    void apiKeyChecks_data()
    {
        QTest::addColumn<QByteArray>("apikey");
        QTest::addColumn<QByteArray>("bearer");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        const Backend &b = Backend::shared();
        // The copy differs from the real key in one character, third from the end: an 'A' there
        // becomes 'B', anything else becomes 'A', so the change can never be a no-op. In unpadded
        // base64url the very last character can carry unused bits, so changing that one might
        // decode to the same bytes.
        QByteArray forged = b.anonKey;
        forged[forged.size() - 3] = forged[forged.size() - 3] == 'A' ? 'B' : 'A';
        QTest::newRow("no key") << QByteArray() << QByteArray() << 401 << QStringLiteral("No API key found in request");
        QTest::newRow("forged key") << forged << QByteArray() << 401 << QStringLiteral("Invalid API key");
        QTest::newRow("garbage key") << QByteArray("abc") << QByteArray() << 401 << QStringLiteral("Invalid API key");
        // The genuine key gets this request past the key check, so the different message has to
        // come from checking the bearer token.
        QTest::newRow("forged bearer") << b.anonKey << forged << 401 << QStringLiteral("JWT could not be decoded");
    }

    void apiKeyChecks()
    {
        QFETCH(QByteArray, apikey);
        QFETCH(QByteArray, bearer);
        QFETCH(int, status);
        QFETCH(QString, message);
        QList<QPair<QByteArray, QByteArray>> headers;
        // An empty column leaves the header out instead of sending it empty, which is what the "no
        // key" row needs.
        if (!apikey.isEmpty())
            headers.append({"apikey", apikey});
        if (!bearer.isEmpty())
            headers.append({"Authorization", "Bearer " + bearer});
        const HttpReply r = request("GET", Backend::shared().endpoint + QStringLiteral("/rest/v1/sefta_documents?select=path"), headers);
        QCOMPARE(r.status, status);
        QCOMPARE(r.object().value(QStringLiteral("message")).toString(), message);
    }

    void migrationsRecorded()
    {
        auto db = Backend::shared().superuser();
        const auto r = db->exec("SELECT grp, name FROM sefta_private.schema_migrations ORDER BY grp, name");
        QVERIFY(r.rows() >= 2);
        QStringList names;
        // Group and name are joined with a slash, so grp "project" and name "0001_documents.sql"
        // give "project/0001_documents.sql".
        for (int i = 0; i < r.rows(); ++i)
            names << r.text(i, 0) + QLatin1Char('/') + r.text(i, 1);
        QVERIFY2(names.contains(QStringLiteral("project/0001_documents.sql")), qPrintable(names.join(QLatin1Char(','))));
        QVERIFY(names.contains(QStringLiteral("platform/0001_hosted_platform.sql")));
    }

    void rowKeyMustMatchCollectionAndId()
    {
        // Even the server's own role cannot store a row whose path is not collection_path/document_id.
        auto db = Backend::shared().superuser();
        try {
            db->exec("INSERT INTO public.sefta_documents (path, collection_path, document_id) VALUES ('users/x', 'other', 'x')");
            QFAIL("insert with a mismatched path was accepted");
        } catch (const sefta::pg::PgError &e) {
            // 23514 is PostgreSQL's check_violation. Comparing the code keeps a permission or
            // not-null error from passing as the expected refusal; here 'other' and 'x' would
            // require the path 'other/x'.
            QCOMPARE(e.sqlState, QByteArray("23514"));
        }
    }
};

QTEST_GUILESS_MAIN(ServerBasicsTest)
#include "test_server_basics.moc"
