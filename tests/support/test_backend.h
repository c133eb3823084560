#pragma once

// What tests share: the running test backend (address, keys, a superuser connection to its
// database) and a small synchronous HTTP client for talking to it.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

#include <memory>

namespace sefta::pg { class PgConnection; }

namespace sefta::test {

struct Backend {
    QString endpoint;      // http://127.0.0.1:<port>
    QByteArray anonKey;
    QByteArray serviceKey;
    QString pgSocketDir;
    QString dataDir;

    // The shared backend of this test run (QFAIL-style abort when it is not running).
    static const Backend &shared();
    // A superuser connection to the backend's database, for arranging fixtures and checking state.
    std::unique_ptr<pg::PgConnection> superuser() const;
    // The same, kept open for the whole test process (one per thread), for fixtures' plain statements and whole
    // transactions: a new connection costs the database a new session (a process, its caches, the rules' functions
    // compiled again), which a test seeding a dozen documents per case paid a dozen times. Never for session
    // settings or for a transaction held open beside another connection: use superuser() for those.
    pg::PgConnection &session() const;
    // A token signed with the backend's own secret (for tests that must not depend on the auth
    // service, or need an expired or odd token). Claims are taken as given.
    QByteArray mintToken(const QJsonObject &claims) const;
    // An authenticated access token for an auth user id, valid for an hour.
    QByteArray accessTokenFor(const QString &uid, const QString &email = {}) const;
};

struct HttpReply {
    int status = 0;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    QString networkError;

    QByteArray header(const QByteArray &name) const;
    QJsonDocument json() const { return QJsonDocument::fromJson(body); }
    QJsonObject object() const { return json().object(); }
    QJsonArray array() const { return json().array(); }
};

// One request, waited for. headers are sent as given; body may be empty.
HttpReply request(const QByteArray &method, const QString &url, const QList<QPair<QByteArray, QByteArray>> &headers = {},
                  const QByteArray &body = {}, int timeoutMs = 30000);

// Calls as a given caller: apikey = anon key, Authorization = bearer token (anon key when empty).
struct Caller {
    QByteArray token;   // access token; empty: anonymous
    QByteArray apiKey;  // empty: the anon key
    QList<QPair<QByteArray, QByteArray>> headers(const QList<QPair<QByteArray, QByteArray>> &extra = {}) const;
};

// A signed-in test user made through the auth admin API, with a users/<uid> profile document written
// by the service role (profile may be empty: no document).
struct TestUser {
    QString uid;
    QString email;
    QString password;
    QByteArray accessToken;
    Caller caller() const { return Caller{accessToken, {}}; }
};

// Creates an auth user (confirmed) and signs it in; writes users/<uid> = profile when not empty.
TestUser createUser(const QString &emailPrefix, const QJsonObject &profile, const QString &password = QStringLiteral("pass-123456"));
// A unique suffix for names in one test run.
QString uniqueSuffix();

} // namespace sefta::test
