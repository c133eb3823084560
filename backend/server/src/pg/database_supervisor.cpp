#include "database_supervisor.h"

#include "pg_cluster.h"
#include "pg_connection.h"

#include <chrono>
#include <cstdio>

namespace sefta::pg {

DatabaseSupervisor::DatabaseSupervisor(QByteArray conninfo, PgCluster *cluster, std::function<void()> onBack, int intervalMs)
    : m_conninfo(std::move(conninfo)), m_cluster(cluster), m_onBack(std::move(onBack)), m_intervalMs(intervalMs)
{
}

DatabaseSupervisor::~DatabaseSupervisor() { stop(); }

const char *DatabaseSupervisor::name(State s)
{
    switch (s) {
    case State::Up: return "up";
    case State::Down: return "down";
    case State::Restarting: return "restarting";
    }
    return "down";
}

void DatabaseSupervisor::start()
{
    if (m_thread.joinable())
        return;
    m_stopping = false;
    m_thread = std::thread([this] { run(); });
}

void DatabaseSupervisor::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

bool DatabaseSupervisor::probe()
{
    // A new connection each time: what the pools need when they reconnect is a server that accepts one (an
    // open session keeps answering while its server no longer takes new ones).
    if (m_cluster && !m_cluster->postmasterAlive())
        return false;
    try {
        const QByteArray info = m_conninfo.contains("://") ? m_conninfo : QByteArray(m_conninfo + QByteArray(" connect_timeout=3"));
        PgConnection conn(info);
        conn.exec("SELECT 1");
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

void DatabaseSupervisor::run()
{
    bool wasDown = false;
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            if (m_wake.wait_for(lock, std::chrono::milliseconds(m_intervalMs), [this] { return m_stopping; }))
                return;
        }
        if (probe()) {
            if (wasDown) {
                wasDown = false;
                std::fprintf(stderr, "database: answering again\n");
                if (m_onBack)
                    m_onBack();
            }
            m_state = State::Up;
            continue;
        }
        if (!wasDown)
            std::fprintf(stderr, "database: not answering\n");
        wasDown = true;
        if (!m_cluster || m_cluster->postmasterAlive()) {
            m_state = State::Down;
            continue;
        }
        m_state = State::Restarting;
        std::fprintf(stderr, "database: the cluster's server is gone; starting it again\n");
        try {
            m_cluster->restart();
        } catch (const std::exception &e) {
            // Typically the old server's processes still hold its memory for a moment: tried again next time.
            std::fprintf(stderr, "database: start failed (will retry): %s\n", e.what());
        }
    }
}

} // namespace sefta::pg
