#pragma once

#include <QString>

namespace sefta::pg {

// A PostgreSQL cluster owned by the local server: created with initdb on first use, started with pg_ctl,
// reachable only through a unix socket in its own folder (no TCP port, nobody else can connect).
class PgCluster {
public:
    struct Options {
        QString clusterDir;      // the cluster's own folder (data and socket)
        bool fastUnsafe = false; // fsync off: for throw-away test clusters only
    };

    explicit PgCluster(Options options);
    ~PgCluster();

    // Creates the cluster when missing, then starts it. Throws std::runtime_error with the tool's output.
    void start();
    void stop();
    bool isRunning() const { return m_running; }
    // Whether the cluster's postmaster process is alive (its lock file names a live process).
    bool postmasterAlive() const;
    // Starts the cluster again after its postmaster died (a stale lock file is cleared by PostgreSQL
    // itself once the old processes are gone). Throws std::runtime_error while it cannot start yet.
    void restart();
    // libpq connection string for the superuser over the unix socket.
    QByteArray conninfo(const QString &database = QStringLiteral("postgres")) const;
    QString socketDir() const;

    // Where the cluster of a data folder lives: inside it, or, when running as root (the postgres
    // account must own the cluster and may not reach root's folders), under /var/lib/sefta.
    static QString defaultClusterDir(const QString &dataDir);

private:
    void run(const QString &program, const QStringList &args, const QString &what) const;
    Options m_options;
    bool m_running = false;
};

} // namespace sefta::pg
