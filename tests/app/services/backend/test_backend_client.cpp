// The backend client against the local backend's auth, REST and function services: the session kept
// in the preferences store and restored by a new client, refresh before expiry and after a refusal
// for an expired token, a refused refresh token ending the session, sign-out, the isolated client,
// password change, the service's error texts, procedure results and the function status rule.

#include "app_test_support.h"
#include "services/backend/backend_errors.h"
#include "platform/preferences_store.h"
#include "test_backend.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

using namespace apptest;

namespace {

std::unique_ptr<SeftaBackendClient> makeClient(PreferencesStore *store, bool autoRefresh = true)
{
    SeftaBackendClient::Options o;
    o.autoRefresh = autoRefresh;
    o.persistSession = store != nullptr;
    o.storage = store;
    return std::make_unique<SeftaBackendClient>(testConfig(), o);
}

QJsonObject storedSession(const PreferencesStore &store)
{
    const auto v = store.value(testConfig().sessionStorageKey());
    return v ? QJsonDocument::fromJson(v->toUtf8()).object() : QJsonObject();
}

QString selftestRead(SeftaBackendClient &client, const QString &uid)
{
    RestQuery q(QStringLiteral("sefta_documents"));
    q.select(QStringLiteral("path")).eq(QStringLiteral("collection_path"), QStringLiteral("sefta_selftest/") + uid).limit(1);
    const RestResult r = await(client.select(q));
    return QString::number(r.rows().size());
}

} // namespace

Q_DECLARE_METATYPE(SeftaAuthClient::AuthEvent)

class BackendClientTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        qRegisterMetaType<SeftaAuthClient::AuthEvent>();
        initSharedClient();
    }

    // A backend that does not answer: the user reads Arabic, the transport's own text stays in the details.
    void unreachableBackendSaysSoInArabic()
    {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        SeftaConfig config = testConfig();
        config.endpoint = QStringLiteral("http://127.0.0.1:%1").arg(port);
        config.caFile.clear();
        SeftaBackendClient client(config, SeftaBackendClient::Options{});
        RestQuery q(QStringLiteral("sefta_documents"));
        q.select(QStringLiteral("path")).limit(1);
        try {
            await(client.select(q));
            QFAIL("no backend answered, yet the read succeeded");
        } catch (const BackendError &e) {
            QVERIFY(e.isNetworkError());
            QCOMPARE(e.message(), BackendError::unreachableMessage);
            QVERIFY2(!e.details().isEmpty(), "the transport's text is kept for the logs");
        }
        try {
            await(client.auth().signInWithPassword(QStringLiteral("nobody@sefta.local"), QStringLiteral("secret1")));
            QFAIL("no backend answered, yet the sign-in succeeded");
        } catch (const AuthError &e) {
            QVERIFY(e.isNetworkError());
            QCOMPARE(e.message(), BackendError::unreachableMessage);
        }
    }

    void sessionKeptAndRestored()
    {
        const auto u = sefta::test::createUser(QStringLiteral("client.persist"), {});
        MemoryPreferencesStore store;
        auto first = makeClient(&store);
        first->auth().restoreSession();
        QVERIFY(first->currentUserId().isEmpty());
        const AuthSession s = await(first->auth().signInWithPassword(u.email, u.password));
        QCOMPARE(s.userId(), u.uid);
        const QJsonObject kept = storedSession(store);
        QCOMPARE(kept.value(QStringLiteral("access_token")).toString(), s.accessToken);
        QVERIFY(!kept.value(QStringLiteral("refresh_token")).toString().isEmpty());
        QCOMPARE(kept.value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString(), u.uid);

        // A new client on the same store (the next start of the program) is signed in at once.
        auto second = makeClient(&store);
        QSignalSpy spy(&second->auth(), &SeftaAuthClient::authStateChanged);
        second->auth().restoreSession();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).value<SeftaAuthClient::AuthEvent>(), SeftaAuthClient::AuthEvent::InitialSession);
        QCOMPARE(second->currentUserId(), u.uid);
        QCOMPARE(await(second->auth().getUser()).value(QStringLiteral("id")).toString(), u.uid);
        QCOMPARE(selftestRead(*second, u.uid), QStringLiteral("0"));
    }

    void refreshBeforeExpiry()
    {
        const auto u = sefta::test::createUser(QStringLiteral("client.refresh"), {});
        MemoryPreferencesStore store;
        auto client = makeClient(&store);
        AuthSession s = await(client->auth().signInWithPassword(u.email, u.password));
        // The session says it ends in five seconds: the next request refreshes it first.
        s.expiresAt = QDateTime::currentSecsSinceEpoch() + 5;
        client->auth().setSession(s, SeftaAuthClient::AuthEvent::TokenRefreshed);
        QSignalSpy spy(&client->auth(), &SeftaAuthClient::authStateChanged);
        QCOMPARE(selftestRead(*client, u.uid), QStringLiteral("0"));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).value<SeftaAuthClient::AuthEvent>(), SeftaAuthClient::AuthEvent::TokenRefreshed);
        const AuthSession now = client->auth().currentSession();
        QVERIFY(now.refreshToken != s.refreshToken);
        QVERIFY(now.expiresAt > s.expiresAt);
        QCOMPARE(storedSession(store).value(QStringLiteral("refresh_token")).toString(), now.refreshToken);
    }

    void expiredTokenRefusedThenRetried()
    {
        const auto u = sefta::test::createUser(QStringLiteral("client.expired"), {});
        auto client = makeClient(nullptr);
        AuthSession s = await(client->auth().signInWithPassword(u.email, u.password));
        // An access token that has expired although the session's own clock says otherwise.
        const qint64 t = QDateTime::currentSecsSinceEpoch();
        s.accessToken = QString::fromLatin1(sefta::test::Backend::shared().mintToken(
            {{QStringLiteral("sub"), u.uid}, {QStringLiteral("role"), QStringLiteral("authenticated")},
             {QStringLiteral("aud"), QStringLiteral("authenticated")}, {QStringLiteral("iat"), double(t - 7200)},
             {QStringLiteral("exp"), double(t - 3600)}}));
        s.expiresAt = t + 3600;
        client->auth().setSession(s);
        int restCalls = 0;
        client->transport().setObserver([&](const HttpCall &c) { restCalls += c.url.path().startsWith(QLatin1String("/rest/")) ? 1 : 0; });
        QCOMPARE(selftestRead(*client, u.uid), QStringLiteral("0"));
        QCOMPARE(restCalls, 2);
        QVERIFY(client->auth().currentSession().accessToken != s.accessToken);
    }

    void refusedRefreshEndsSession()
    {
        const auto u = sefta::test::createUser(QStringLiteral("client.refused"), {});
        MemoryPreferencesStore store;
        auto client = makeClient(&store);
        AuthSession s = await(client->auth().signInWithPassword(u.email, u.password));
        s.refreshToken = QStringLiteral("not-a-refresh-token");
        s.expiresAt = QDateTime::currentSecsSinceEpoch() - 10;
        client->auth().setSession(s);
        QSignalSpy spy(&client->auth(), &SeftaAuthClient::authStateChanged);
        QVERIFY_THROWS_EXCEPTION(AuthError, await(client->auth().refreshSession()));
        QVERIFY(!client->auth().currentSession().isValid());
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).value<SeftaAuthClient::AuthEvent>(), SeftaAuthClient::AuthEvent::SignedOut);
        QVERIFY(storedSession(store).isEmpty());
    }

    void signOutEndsBothSides()
    {
        const auto u = sefta::test::createUser(QStringLiteral("client.signout"), {});
        MemoryPreferencesStore store;
        auto client = makeClient(&store);
        const AuthSession s = await(client->auth().signInWithPassword(u.email, u.password));
        await(client->auth().signOut());
        QVERIFY(client->currentUserId().isEmpty());
        QVERIFY(storedSession(store).isEmpty());
        // The server ended the session too: its refresh token is no longer accepted.
        auto other = makeClient(nullptr);
        AuthSession stale = s;
        other->auth().setSession(stale);
        QVERIFY_THROWS_EXCEPTION(AuthError, await(other->auth().refreshSession()));
    }

    void isolatedClientLeavesSessionAlone()
    {
        const auto keyboard = sefta::test::createUser(QStringLiteral("client.keyboard"), {});
        const auto other = sefta::test::createUser(QStringLiteral("client.provisioned"), {});
        SeftaBackendClient &shared = SeftaBackend::client();
        await(shared.auth().signInWithPassword(keyboard.email, keyboard.password));
        QSignalSpy spy(&shared.auth(), &SeftaAuthClient::authStateChanged);
        SeftaBackendClient &isolated = SeftaBackend::isolatedClient();
        QCOMPARE(&isolated, &SeftaBackend::isolatedClient());
        await(isolated.auth().signInWithPassword(other.email, other.password));
        QCOMPARE(isolated.currentUserId(), other.uid);
        QCOMPARE(shared.currentUserId(), keyboard.uid);
        await(isolated.auth().signOut());
        QCOMPARE(spy.count(), 0);
        QCOMPARE(shared.currentUserId(), keyboard.uid);
        QVERIFY(!isolated.auth().options().autoRefresh);
        QVERIFY(!isolated.auth().options().persistSession);
        await(shared.auth().signOut());
    }

    void passwordChangeAndSignUp()
    {
        const QString email = QStringLiteral("client.signup.") + sefta::test::uniqueSuffix() + QStringLiteral("@test.sefta.local");
        auto client = makeClient(nullptr);
        const SignUpResult r = await(client->auth().signUp(email, QStringLiteral("first-pass-1"), {{QStringLiteral("full_name"), QStringLiteral("سارة")}}));
        QVERIFY(!r.user.value(QStringLiteral("id")).toString().isEmpty());
        if (!r.session)
            await(client->auth().signInWithPassword(email, QStringLiteral("first-pass-1")));
        await(client->auth().updatePassword(QStringLiteral("second-pass-2")));
        await(client->auth().signOut());
        QString message;
        try {
            await(client->auth().signInWithPassword(email, QStringLiteral("first-pass-1")));
        } catch (const AuthError &e) {
            message = e.message();
        }
        QCOMPARE(message, QStringLiteral("Invalid login credentials"));
        await(client->auth().signInWithPassword(email, QStringLiteral("second-pass-2")));
        // Signing up an address again reports the service's own text.
        message.clear();
        try {
            await(makeClient(nullptr)->auth().signUp(email, QStringLiteral("third-pass-3")));
        } catch (const AuthError &e) {
            message = e.message();
        }
        QCOMPARE(message, QStringLiteral("User already registered"));
    }

    void procedureResults()
    {
        const auto u = insertUser(QStringLiteral("client.rpc"));
        signIn(u);
        const QString coll = selftest(u, QStringLiteral("rpc"));
        const QJsonObject params{{QStringLiteral("p_path"), coll + QStringLiteral("/a")}, {QStringLiteral("p_collection_path"), coll},
                                 {QStringLiteral("p_document_id"), QStringLiteral("a")}, {QStringLiteral("p_data"), QJsonObject{{QStringLiteral("x"), 1}}},
                                 {QStringLiteral("p_updated_at"), QStringLiteral("2024-01-01T00:00:00Z")}};
        const QJsonValue result = await(SeftaBackend::client().rpc(QStringLiteral("sefta_merge_document_v1"), params));
        QVERIFY(result.isNull());  // a procedure that returns nothing
        QVERIFY(SeftaBackendClient::asObjectList(result).isEmpty());
        QCOMPARE(SeftaBackendClient::asNumber(result), 0.0);
        // A name that is not a plain procedure name is refused before anything is sent.
        RequestLog log;
        QVERIFY_THROWS_EXCEPTION(SeftaError, await(SeftaBackend::client().rpc(QStringLiteral("../auth/v1/user"), {})));
        QCOMPARE(log.count(), 0);
        // A procedure the caller may not run is a backend error.
        signOutLocally();
        QVERIFY_THROWS_EXCEPTION(BackendError, await(SeftaBackend::client().rpc(QStringLiteral("sefta_merge_document_v1"), params)));
    }

    void functionStatusRule_data()
    {
        QTest::addColumn<QString>("function");
        QTest::addColumn<int>("bodyKind");  // 0 valid push to a colleague, 1 no recipient, 2 broadcast
        QTest::addColumn<int>("status");    // 200: success
        QTest::newRow("success") << "send-notification" << 0 << 200;
        QTest::newRow("bad request") << "send-notification" << 1 << 400;
        QTest::newRow("not allowed") << "send-notification" << 2 << 403;
        QTest::newRow("no such function") << "no-such-function" << 0 << 404;
    }
    void functionStatusRule()
    {
        QFETCH(QString, function);
        QFETCH(int, bodyKind);
        QFETCH(int, status);
        const QString school = QStringLiteral("school-") + sefta::test::uniqueSuffix();
        const QJsonObject profile{{QStringLiteral("role"), QStringLiteral("manager")}, {QStringLiteral("schoolId"), school},
                                  {QStringLiteral("schoolIds"), QJsonArray{school}}};
        const auto sender = sefta::test::createUser(QStringLiteral("client.push"), profile);
        const auto colleague = sefta::test::createUser(QStringLiteral("client.push.to"), profile);
        auto client = makeClient(nullptr);
        await(client->auth().signInWithPassword(sender.email, sender.password));
        QJsonObject body{{QStringLiteral("title"), QStringLiteral("عنوان")}, {QStringLiteral("message"), QStringLiteral("رسالة")},
                         {QStringLiteral("data"), QJsonObject{{QStringLiteral("type"), QStringLiteral("selfTest")}}}};
        if (bodyKind == 0)
            body.insert(QStringLiteral("external_ids"), QJsonArray{colleague.uid});
        else if (bodyKind == 2)
            body.insert(QStringLiteral("broadcast"), true);
        int got = 0;
        QByteArray details;
        try {
            const FunctionResponse r = await(client->invokeFunction(function, body));
            got = r.status;
            QVERIFY(r.data.isObject());  // decoded: the answer says application/json
        } catch (const FunctionError &e) {
            got = e.httpStatus();
            details = e.body();
            QVERIFY(e.message().contains(QString::number(e.httpStatus())));
        }
        QCOMPARE(got, status);
        if (status != 200)
            QVERIFY(!details.isEmpty());
    }
};

QTEST_GUILESS_MAIN(BackendClientTest)
#include "test_backend_client.moc"
