#include "pg_pool.h"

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
            auto conn = std::move(m_idle.back());
            m_idle.pop_back();
            lock.unlock();
            if (!conn->isHealthy())
                conn->reset();
            return Lease(this, std::move(conn));
        }
        if (m_created < m_size) {
            ++m_created;
            lock.unlock();
            try {
                auto conn = std::make_unique<PgConnection>(m_conninfo);
                conn->exec("SET TIME ZONE 'UTC'");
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
        m_idle.push_back(std::move(conn));
    }
    m_cv.notify_one();
}

namespace {

std::atomic<int> g_anonTimeoutMs{-1};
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
