#pragma once

#include <QByteArray>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace sefta::pg {

class PgCluster;

// Watches the database on a thread of its own: once a second a new connection and a trivial statement.
// When the database stops answering and it is the server's own cluster whose postmaster died, the cluster is
// started again (retried every second until it comes up); once the database answers again, onBack runs (the
// pools open their connections anew). The state is what /health reports.
class DatabaseSupervisor {
public:
    enum class State { Up, Down, Restarting };

    // cluster may be null (a database of someone else's: watched and reconnected to, never restarted).
    DatabaseSupervisor(QByteArray conninfo, PgCluster *cluster, std::function<void()> onBack, int intervalMs = 1000);
    ~DatabaseSupervisor();

    void start();
    void stop();
    State state() const { return m_state.load(); }
    static const char *name(State s);

private:
    void run();
    bool probe();

    QByteArray m_conninfo;
    PgCluster *m_cluster;
    std::function<void()> m_onBack;
    int m_intervalMs;
    std::atomic<State> m_state{State::Up};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace sefta::pg
