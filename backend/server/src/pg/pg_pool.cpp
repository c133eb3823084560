#include "pg_pool.h"

#include "../http/http_server.h"

#include <atomic>

#include <QJsonDocument>

namespace sefta::pg {

PgPool::PgPool(QByteArray conninfo, int size) : m_conninfo(std::move(conninfo)), m_size(size < 1 ? 1 : size) {}

PgPool::~PgPool() = default;

PgPool::Lease::~Lease()
{
    if (m_conn && m_pool)
        m_pool->release(std::move(m_conn));
}

PgPool::Lease PgPool::acquire()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (!m_idle.empty()) {
            auto [conn, generation] = std::move(m_idle.back());
            m_idle.pop_back();
            const int now = m_generation;
            m_leased.emplace_back(conn.get(), now);
            lock.unlock();
            if (!conn->isHealthy() || generation != now) {
                // A new session: its settings are put in place again.
                conn->reset();
                if (conn->isHealthy()) {
                    try {
                        conn->exec("SET TIME ZONE 'UTC'");
                    } catch (const PgError &) {
                    }
                }
            }
            return Lease(this, std::move(conn));
        }
        if (m_created < m_size) {
            ++m_created;
            const int now = m_generation;
            lock.unlock();
            try {
                auto conn = std::make_unique<PgConnection>(m_conninfo);
                conn->exec("SET TIME ZONE 'UTC'");
                std::lock_guard relock(m_mutex);
                m_leased.emplace_back(conn.get(), now);
                return Lease(this, std::move(conn));
            } catch (...) {
                std::lock_guard relock(m_mutex);
                --m_created;
                throw;
            }
        }
        m_cv.wait(lock);
    }
}

void PgPool::release(std::unique_ptr<PgConnection> conn)
{
    {
        std::lock_guard lock(m_mutex);
        int generation = m_generation;
        for (auto it = m_leased.begin(); it != m_leased.end(); ++it)
            if (it->first == conn.get()) {
                generation = it->second;
                m_leased.erase(it);
                break;
            }
        m_idle.emplace_back(std::move(conn), generation);
    }
    m_cv.notify_one();
}

void PgPool::reconnectAll()
{
    std::lock_guard lock(m_mutex);
    ++m_generation;
}

namespace {

std::atomic<int> g_anonTimeoutMs{-1};
std::atomic<bool> g_sessionCheck{false};
std::atomic<int> g_authenticatedTimeoutMs{-1};

int envMs(const char *name, int fallback)
{
    bool ok = false;
    const int v = qEnvironmentVariable(name).trimmed().toInt(&ok);
    return ok && v >= 0 ? v : fallback;
}

} // namespace

StatementTimeouts StatementTimeouts::fromEnvironment()
{
    StatementTimeouts t;
    t.anonMs = envMs("SEFTA_DB_ANON_STATEMENT_TIMEOUT_MS", t.anonMs);
    t.authenticatedMs = envMs("SEFTA_DB_STATEMENT_TIMEOUT_MS", t.authenticatedMs);
    return t;
}

void setStatementTimeouts(StatementTimeouts timeouts)
{
    g_anonTimeoutMs = timeouts.anonMs;
    g_authenticatedTimeoutMs = timeouts.authenticatedMs;
}

StatementTimeouts statementTimeouts()
{
    if (g_anonTimeoutMs.load() < 0)
        setStatementTimeouts(StatementTimeouts::fromEnvironment());
    return {g_anonTimeoutMs.load(), g_authenticatedTimeoutMs.load()};
}

void setSessionCheck(bool on) { g_sessionCheck = on; }
bool sessionCheck() { return g_sessionCheck.load(); }

QByteArray sessionIdOf(const RequestIdentity &who)
{
    return who.role == "authenticated" ? who.claims.value(QStringLiteral("session_id")).toString().toUtf8() : QByteArray();
}

void beginAs(PgConnection &conn, const RequestIdentity &who)
{
    static const QList<QByteArray> allowed = {"anon", "authenticated", "service_role"};
    if (!allowed.contains(who.role))
        throw PgError("42501", QStringLiteral("role not allowed"));
    conn.exec("BEGIN");
    try {
        // The role name comes from the fixed list above, never from the request text itself.
        conn.exec("SET LOCAL ROLE " + who.role);
        const QByteArray claims = QJsonDocument(who.claims).toJson(QJsonDocument::Compact);
        const StatementTimeouts limits = statementTimeouts();
        const int timeoutMs = who.role == "anon" ? limits.anonMs : who.role == "authenticated" ? limits.authenticatedMs : 0;
        const QByteArray session = sessionIdOf(who);
        if (sessionCheck() && !session.isEmpty()) {
            try {
                conn.exec("SELECT auth.require_session($1, $2)", {session, who.userId().toUtf8()});
            } catch (const PgError &e) {
                if (e.sqlState != "PT401")
                    throw;
                // The token's session has ended (signed out, password reset, account deleted): every service
                // answers it alike, whatever its own error handling.
                throw http::AnswerNow{http::Response::json(401, QJsonObject{{QStringLiteral("code"), QStringLiteral("PT401")},
                                                                           {QStringLiteral("message"), e.message},
                                                                           {QStringLiteral("error"), QStringLiteral("session_not_found")},
                                                                           {QStringLiteral("hint"), e.hint}})};
            }
        }
        conn.exec("SELECT set_config('request.jwt.claims', $1, true), set_config('request.jwt.claim.sub', $2, true), "
                  "set_config('request.jwt.claim.role', $3, true), set_config('statement_timeout', $4, true)",
                  {claims, who.userId().toUtf8(), who.role, QByteArray::number(timeoutMs)});
    } catch (...) {
        rollbackQuietly(conn);
        throw;
    }
}

void rollbackQuietly(PgConnection &conn)
{
    try {
        conn.exec("ROLLBACK");
    } catch (...) {
    }
}

} // namespace sefta::pg
