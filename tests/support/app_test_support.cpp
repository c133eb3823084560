/*
 * Points the shared client at the test backend, installs users' sessions in it and keeps the event
 * loop running while a test waits. signIn, signOutLocally and RequestLog initialise the client
 * themselves, so a test may start with whichever it needs. listPlan takes a request's address,
 * such as one kept by RequestLog, and asks PostgreSQL how it would run that query.
 */
#include "app_test_support.h"

#include "pg/pg_connection.h"
#include "rest/rest_query.h"
#include "rest_plan_probe.h"
#include "platform/preferences_store.h"
#include "test_backend.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QUrlQuery>

namespace apptest {

SeftaConfig testConfig()
{
    const auto &b = sefta::test::Backend::shared();
    SeftaConfig c = SeftaConfig::buildDefaults();
    c.endpoint = b.endpoint;
    c.anonKey = QString::fromLatin1(b.anonKey);
    return c;
}

void initSharedClient()
{
    // Makes repeated calls harmless: the first one sets up the client and its preferences, and
    // later ones keep both.
    if (!SeftaBackend::isInitialized())
        SeftaBackend::initialize(testConfig(), std::make_unique<MemoryPreferencesStore>());
}

DbUser insertUser(const QString &prefix)
{
    const auto &b = sefta::test::Backend::shared();
    DbUser u;
    u.email = (prefix + QLatin1Char('.') + sefta::test::uniqueSuffix() + QStringLiteral("@test.sefta.local")).toLower();
    sefta::pg::PgConnection *db = &b.session();
    const auto r = db->exec("INSERT INTO auth.users (email, email_confirmed_at) VALUES ($1, now()) RETURNING id::text", {u.email.toUtf8()});
    u.uid = r.text(0, 0);
    u.token = b.accessTokenFor(u.uid, u.email);
    return u;
}

void signIn(const DbUser &user)
{
    initSharedClient();
    AuthSession s;
    s.accessToken = QString::fromLatin1(user.token);
    s.tokenType = QStringLiteral("bearer");
    s.expiresIn = 3600;
    // Tells the client that the session has an hour left; the value is not read from the token. No
    // refresh token is set.
    s.expiresAt = QDateTime::currentSecsSinceEpoch() + 3600;
    s.user = QJsonObject{{QStringLiteral("id"), user.uid}, {QStringLiteral("email"), user.email}};
    SeftaBackend::client().auth().setSession(s);
}

void signOutLocally()
{
    initSharedClient();
    SeftaBackend::client().auth().setSession(AuthSession(), SeftaAuthClient::AuthEvent::SignedOut);
}

QString selftest(const DbUser &user, const QString &sub)
{
    QString path = QStringLiteral("sefta_selftest/") + user.uid;
    if (!sub.isEmpty())
        path += QLatin1Char('/') + sub;
    return path;
}

bool waitUntil(const std::function<bool()> &pred, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > timeoutMs)
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qSleep(1);
    }
    return true;
}

void spin(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, qMax<qint64>(1, ms - t.elapsed()));
}

RequestLog::RequestLog()
{
    initSharedClient();
    // The observer captures this, so it must not outlive the log; the destructor removes it.
    SeftaBackend::client().transport().setObserver([this](const HttpCall &c) {
        methods << c.method;
        urls << c.url;
    });
}

RequestLog::~RequestLog()
{
    SeftaBackend::client().transport().setObserver({});
}

QByteArray listPlan(const QUrl &url, const QList<QByteArray> &settings, const char *orderOverride)
{
    QList<QPair<QString, QString>> pairs = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    // Rewrites an order parameter that is already there; a request without one stays unordered.
    if (orderOverride)
        for (auto &p : pairs)
            if (p.first == QLatin1String("order"))
                p.second = QString::fromLatin1(orderOverride);
    sefta::rest::SqlParams params;
    const QByteArray sql = "EXPLAIN (FORMAT JSON) " + sefta::test::restReadSql(pairs, params);
    auto db = sefta::test::Backend::shared().superuser();  // a connection of its own: the settings end with it
    for (const QByteArray &setting : settings)
        db->exec("SET " + setting);
    return db->exec(sql, params.values()).value(0, 0);
}

} // namespace apptest
