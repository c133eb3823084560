// The push sender against the local backend: recipients trimmed, blanks and duplicates dropped in their order (read
// back from the server's record of the request), no request when nobody is left, and a refused push that is only
// a log line with the sender's prefix, after a business write that stays written.

#include "app_test_support.h"
#include "services/backend/backend_errors.h"
#include "services/push/sefta_push_sender.h"
#include "test_backend.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include "pg/pg_connection.h"

using namespace sefta::test;

namespace {

QStringList g_log;
void captureLog(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_log.append(message);
}

// The recipients of the newest request the server recorded from this sender, and how many it recorded.
QPair<QJsonArray, qint64> lastRequest(const QString &sender)
{
    auto db = Backend::shared().superuser();
    const auto rows = db->exec("SELECT array_to_json(recipients)::text, (SELECT count(*) FROM sefta_private.push_outbox "
                               "WHERE sender = $1::uuid) FROM sefta_private.push_outbox WHERE sender = $1::uuid "
                               "ORDER BY created_at DESC LIMIT 1",
                               {sender.toUtf8()});
    if (rows.rows() == 0)
        return {QJsonArray(), 0};
    return {QJsonDocument::fromJson(rows.value(0, 0)).array(), rows.text(0, 1).toLongLong()};
}

std::unique_ptr<SeftaBackendClient> signedInClient(const TestUser &user)
{
    SeftaBackendClient::Options o;
    o.persistSession = false;
    auto client = std::make_unique<SeftaBackendClient>(apptest::testConfig(), o);
    apptest::await(client->auth().signInWithPassword(user.email, user.password));
    return client;
}

QJsonObject schoolProfile(const QString &school)
{
    return {{QStringLiteral("role"), QStringLiteral("manager")}, {QStringLiteral("schoolId"), school},
            {QStringLiteral("schoolIds"), QJsonArray{school}}};
}

} // namespace

class TestPushSender : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { apptest::initSharedClient(); }

    void recipientsAreCleaned_data()
    {
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("trimmed, blank and repeat dropped")
            << QStringList{QStringLiteral("a"), QStringLiteral("  a "), QString(), QStringLiteral("b")} << QStringList{QStringLiteral("a"), QStringLiteral("b")};
        QTest::newRow("order of first occurrence") << QStringList{QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("b ")}
                                                   << QStringList{QStringLiteral("b"), QStringLiteral("a")};
        QTest::newRow("only blanks") << QStringList{QString(), QStringLiteral("   "), QStringLiteral("\t")} << QStringList();
    }
    void recipientsAreCleaned()
    {
        QFETCH(QStringList, ids);
        QFETCH(QStringList, expected);
        QCOMPARE(SeftaPushSender::recipients(ids), expected);
    }

    // One recipient travels as external_id, several as external_ids (the server function takes both).
    void bodyNamesItsRecipients_data()
    {
        QTest::addColumn<QStringList>("recipients");
        QTest::addColumn<QJsonValue>("externalId");
        QTest::addColumn<QJsonValue>("externalIds");
        QTest::newRow("one") << QStringList{QStringLiteral("u1")} << QJsonValue(QStringLiteral("u1")) << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("two") << QStringList{QStringLiteral("u1"), QStringLiteral("u2")} << QJsonValue(QJsonValue::Undefined)
                             << QJsonValue(QJsonArray{QStringLiteral("u1"), QStringLiteral("u2")});
    }
    void bodyNamesItsRecipients()
    {
        QFETCH(QStringList, recipients);
        QFETCH(QJsonValue, externalId);
        QFETCH(QJsonValue, externalIds);
        const QJsonObject data{{QStringLiteral("type"), QStringLiteral("tuitionPayment")}};
        const QJsonObject body = SeftaPushSender::requestBody(recipients, QStringLiteral("t"), QStringLiteral("m"), data);
        QCOMPARE(body.value(QStringLiteral("external_id")), externalId);
        QCOMPARE(body.value(QStringLiteral("external_ids")), externalIds);
        QCOMPARE(body.value(QStringLiteral("title")).toString(), QStringLiteral("t"));
        QCOMPARE(body.value(QStringLiteral("message")).toString(), QStringLiteral("m"));
        QCOMPARE(body.value(QStringLiteral("data")).toObject(), data);
        QCOMPARE(body.size(), 4);
    }

    // A single recipient's push, as the payment pushes send it, reaches the server and is recorded for that one.
    void sentToOneRecipient()
    {
        const QString school = QStringLiteral("school-") + uniqueSuffix();
        const TestUser sender = createUser(QStringLiteral("push.single"), schoolProfile(school));
        const TestUser only = createUser(QStringLiteral("push.only"), schoolProfile(school));
        auto client = signedInClient(sender);
        const QJsonObject data{{QStringLiteral("type"), QStringLiteral("selfTest")},
                               {QStringLiteral("eventId"), SeftaPushSender::eventId(QStringLiteral("selfTest"), only.uid)}};
        QVERIFY(apptest::await(SeftaPushSender::send({QStringLiteral(" ") + only.uid}, QStringLiteral("عنوان"), QStringLiteral("رسالة"), data,
                                                     QStringLiteral("Test notification error: "), client.get())));
        const auto recorded = lastRequest(sender.uid);
        QCOMPARE(recorded.second, qint64(1));
        QCOMPARE(recorded.first, (QJsonArray{only.uid}));
    }

    void sentToTheDistinctTrimmedIds()
    {
        const QString school = QStringLiteral("school-") + uniqueSuffix();
        const TestUser sender = createUser(QStringLiteral("push.sender"), schoolProfile(school));
        const TestUser first = createUser(QStringLiteral("push.first"), schoolProfile(school));
        const TestUser second = createUser(QStringLiteral("push.second"), schoolProfile(school));
        auto client = signedInClient(sender);
        const QJsonObject data{{QStringLiteral("type"), QStringLiteral("selfTest")},
                               {QStringLiteral("eventId"), SeftaPushSender::eventId(QStringLiteral("selfTest"), first.uid)}};
        const bool sent = apptest::await(SeftaPushSender::send({first.uid, QStringLiteral("  ") + first.uid + QStringLiteral(" "), QString(), second.uid},
                                                               QStringLiteral("عنوان"), QStringLiteral("رسالة"), data,
                                                               QStringLiteral("Test notification error: "), client.get()));
        QVERIFY(sent);
        const auto recorded = lastRequest(sender.uid);
        QCOMPARE(recorded.second, qint64(1));
        QCOMPARE(recorded.first, (QJsonArray{first.uid, second.uid}));
    }

    void nobodyLeftSendsNothing()
    {
        const TestUser sender = createUser(QStringLiteral("push.none"), schoolProfile(QStringLiteral("school-") + uniqueSuffix()));
        auto client = signedInClient(sender);
        g_log.clear();
        const QtMessageHandler previous = qInstallMessageHandler(captureLog);
        const bool sent = apptest::await(SeftaPushSender::send({QString(), QStringLiteral("  ")}, QStringLiteral("t"), QStringLiteral("m"),
                                                               {{QStringLiteral("type"), QStringLiteral("selfTest")}},
                                                               QStringLiteral("Test notification error: "), client.get()));
        qInstallMessageHandler(previous);
        QVERIFY(!sent);
        QCOMPARE(lastRequest(sender.uid).second, qint64(0));
        QVERIFY(g_log.isEmpty());
    }

    void failureIsLoggedAndTheWriteStays()
    {
        // A manager writes a document, then pushes to an account of another school: the server refuses the push.
        const TestUser sender = createUser(QStringLiteral("push.refused"), schoolProfile(QStringLiteral("school-") + uniqueSuffix()));
        const TestUser stranger = createUser(QStringLiteral("push.stranger"), schoolProfile(QStringLiteral("school-") + uniqueSuffix()));
        auto client = signedInClient(sender);
        const QString collection = QStringLiteral("sefta_selftest/") + sender.uid;
        const QString path = collection + QStringLiteral("/payment");
        const QJsonObject params{{QStringLiteral("p_path"), path}, {QStringLiteral("p_collection_path"), collection},
                                 {QStringLiteral("p_document_id"), QStringLiteral("payment")},
                                 {QStringLiteral("p_data"), QJsonObject{{QStringLiteral("amount"), 5}}},
                                 {QStringLiteral("p_updated_at"), QStringLiteral("2026-01-01T00:00:00Z")}};
        apptest::await(client->rpc(QStringLiteral("sefta_merge_document_v1"), params));

        g_log.clear();
        const QtMessageHandler previous = qInstallMessageHandler(captureLog);
        const bool sent = apptest::await(SeftaPushSender::send({stranger.uid}, QStringLiteral("t"), QStringLiteral("m"),
                                                               {{QStringLiteral("type"), QStringLiteral("selfTest")}},
                                                               QStringLiteral("Payment notification error: "), client.get()));
        qInstallMessageHandler(previous);
        QVERIFY(!sent);
        QCOMPARE(g_log.size(), 1);
        QVERIFY2(g_log.first().startsWith(QStringLiteral("Payment notification error: HTTP 403")), qPrintable(g_log.first()));
        QCOMPARE(lastRequest(sender.uid).second, qint64(0));

        RestQuery q(QStringLiteral("sefta_documents"));
        q.select(QStringLiteral("path")).eq(QStringLiteral("path"), path);
        QCOMPARE(apptest::await(client->select(q)).rows().size(), 1);
    }

    void signedOutFailureIsLoggedToo()
    {
        SeftaBackendClient::Options o;
        o.persistSession = false;
        SeftaBackendClient anonymous(apptest::testConfig(), o);
        g_log.clear();
        const QtMessageHandler previous = qInstallMessageHandler(captureLog);
        const bool sent = apptest::await(SeftaPushSender::send({QStringLiteral("someone")}, QStringLiteral("t"), QStringLiteral("m"),
                                                               {{QStringLiteral("type"), QStringLiteral("selfTest")}},
                                                               QStringLiteral("Behavior notification error: "), &anonymous));
        qInstallMessageHandler(previous);
        QVERIFY(!sent);
        QCOMPARE(g_log.size(), 1);
        QVERIFY2(g_log.first().startsWith(QStringLiteral("Behavior notification error: HTTP 401")), qPrintable(g_log.first()));
    }

    void broadcastFailureIsRaised()
    {
        // Only the system administrator may broadcast; for anybody else the caller gets the error to show.
        const TestUser manager = createUser(QStringLiteral("push.broadcast"), schoolProfile(QStringLiteral("school-") + uniqueSuffix()));
        auto client = signedInClient(manager);
        try {
            apptest::await(SeftaPushSender::broadcast(QStringLiteral("t"), QStringLiteral("m"), {{QStringLiteral("type"), QStringLiteral("systemBroadcast")}},
                                                      client.get()));
            QFAIL("a refused broadcast was taken for a success");
        } catch (const FunctionError &e) {
            QCOMPARE(e.httpStatus(), 403);
        }
        QCOMPARE(lastRequest(manager.uid).second, qint64(0));
    }
};

QTEST_MAIN(TestPushSender)
#include "test_push_sender.moc"
