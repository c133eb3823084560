#pragma once

#include "pg_connection.h"

#include <QJsonObject>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace sefta::pg {

// A fixed set of connections shared by the request workers. acquire() blocks a worker thread (never the
// event loop thread) until a connection is free.
class PgPool {
public:
    PgPool(QByteArray conninfo, int size);
    ~PgPool();

    class Lease {
    public:
        Lease(PgPool *pool, std::unique_ptr<PgConnection> conn) : m_pool(pool), m_conn(std::move(conn)) {}
        Lease(Lease &&) = default;
        ~Lease();
        PgConnection *operator->() const { return m_conn.get(); }
        PgConnection &operator*() const { return *m_conn; }

    private:
        PgPool *m_pool;
        std::unique_ptr<PgConnection> m_conn;
    };

    Lease acquire();
    // The database was restarted: every connection opened before is opened again before its next use
    // (instead of failing the next request that gets it).
    void reconnectAll();
    const QByteArray &conninfo() const { return m_conninfo; }
    int size() const { return m_size; }

private:
    void release(std::unique_ptr<PgConnection> conn);
    QByteArray m_conninfo;
    int m_size;
    int m_created = 0;
    int m_generation = 0;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<std::pair<std::unique_ptr<PgConnection>, int>> m_idle;   // with the generation it was opened in
    // Generations of the connections handed out, by connection.
    std::vector<std::pair<PgConnection *, int>> m_leased;
};

// What a request runs as: the database role and the verified JWT claims, the way the hosted service sets them.
struct RequestIdentity {
    QByteArray role = "anon";   // anon, authenticated or service_role
    QJsonObject claims;          // the verified token's claims ({"role":"anon"} for the bare anonymous key)
    QString userId() const { return claims.value(QStringLiteral("sub")).toString(); }
};

// Runs fn inside one transaction with SET LOCAL ROLE and request.jwt.claims set from the identity.
// Commits when fn returns, rolls back when it throws (the exception propagates).
template <typename Fn>
auto runAs(PgConnection &conn, const RequestIdentity &who, Fn &&fn) -> decltype(fn(conn));

// How long one statement of a request may run, by role, as a hosted project limits its API roles
// (SET LOCAL statement_timeout in every request transaction; 0: no limit). Defaults: anon 3 s,
// authenticated 8 s, service_role none; SEFTA_DB_ANON_STATEMENT_TIMEOUT_MS and SEFTA_DB_STATEMENT_TIMEOUT_MS.
struct StatementTimeouts {
    int anonMs = 3000;
    int authenticatedMs = 8000;
    static StatementTimeouts fromEnvironment();
};
void setStatementTimeouts(StatementTimeouts timeouts);
StatementTimeouts statementTimeouts();

// Whether every request's transaction first checks that a signed-in token's session still exists
// (auth.require_session of the local platform layer; PT401 when it has ended): on for the server's own
// cluster, where its auth service keeps the sessions. Off by default.
void setSessionCheck(bool on);
bool sessionCheck();
// The session id a request's claims carry ('' for none).
QByteArray sessionIdOf(const RequestIdentity &who);

void beginAs(PgConnection &conn, const RequestIdentity &who);
void rollbackQuietly(PgConnection &conn);

template <typename Fn>
auto runAs(PgConnection &conn, const RequestIdentity &who, Fn &&fn) -> decltype(fn(conn))
{
    beginAs(conn, who);
    try {
        if constexpr (std::is_void_v<decltype(fn(conn))>) {
            fn(conn);
            conn.exec("COMMIT");
        } else {
            auto result = fn(conn);
            conn.exec("COMMIT");
            return result;
        }
    } catch (...) {
        rollbackQuietly(conn);
        throw;
    }
}

} // namespace sefta::pg
