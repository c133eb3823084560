#include "pg_cluster.h"

#include <cerrno>
#include <signal.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <QElapsedTimer>

#include <cstdio>
#include <fcntl.h>
#include <pwd.h>
#include <stdexcept>
#include <unistd.h>

namespace sefta::pg {

static bool runningAsRoot() { return geteuid() == 0; }

// Flushes the whole file system that holds the folder to the disk (data and metadata of every file on it) and
// answers whether it did; false where the call is missing or reports a failure.
static bool flushFileSystemOf(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool flushed = ::syncfs(fd) == 0;
    ::close(fd);
    return flushed;
}

static QString pgBinDir()
{
    // pg_config --bindir names the server binaries of the installed major version.
    QProcess p;
    p.start(QStringLiteral("pg_config"), {QStringLiteral("--bindir")});
    if (p.waitForFinished(10000) && p.exitCode() == 0) {
        const QString dir = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
        if (QFileInfo::exists(dir + QStringLiteral("/initdb")))
            return dir;
    }
    for (const QString &dir : {QStringLiteral("/usr/lib/postgresql/15/bin"), QStringLiteral("/usr/lib/postgresql/16/bin")})
        if (QFileInfo::exists(dir + QStringLiteral("/initdb")))
            return dir;
    throw std::runtime_error("PostgreSQL server binaries (initdb, pg_ctl) not found");
}

PgCluster::PgCluster(Options options) : m_options(std::move(options)) {}

PgCluster::~PgCluster()
{
    try {
        stop();
    } catch (...) {
    }
}

QString PgCluster::defaultClusterDir(const QString &dataDir)
{
    if (!runningAsRoot())
        return QDir(dataDir).absoluteFilePath(QStringLiteral("postgres"));
    const QByteArray key = QCryptographicHash::hash(QDir(dataDir).absolutePath().toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    return QStringLiteral("/var/lib/sefta/pg-") + QString::fromLatin1(key);
}

QString PgCluster::socketDir() const { return m_options.clusterDir; }

QByteArray PgCluster::conninfo(const QString &database) const
{
    // Values are quoted per libpq's rules; the folder is ours, not from a request.
    auto quote = [](QString v) { return "'" + v.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('\''), QStringLiteral("\\'")) + "'"; };
    return (QStringLiteral("host=") + quote(socketDir()) + QStringLiteral(" port=5432 user=postgres dbname=") + quote(database)
            + QStringLiteral(" application_name=sefta-backend"))
        .toUtf8();
}

void PgCluster::run(const QString &program, const QStringList &args, const QString &what) const
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (runningAsRoot()) {
        QStringList full = {QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"), program};
        full += args;
        p.start(QStringLiteral("runuser"), full);
    } else {
        p.start(program, args);
    }
    if (!p.waitForStarted(10000))
        throw std::runtime_error((what + QStringLiteral(": cannot start ") + program).toStdString());
    p.waitForFinished(120000);
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error((what + QStringLiteral(" failed: ") + QString::fromLocal8Bit(p.readAll())).toStdString());
}

void PgCluster::start()
{
    if (m_running)
        return;
    const QString bin = pgBinDir();
    const QString dir = m_options.clusterDir;
    const QString data = dir + QStringLiteral("/data");
    QDir().mkpath(dir);
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (runningAsRoot()) {
        struct passwd *pw = getpwnam("postgres");
        if (!pw)
            throw std::runtime_error("the postgres system account is missing (install postgresql-15)");
        if (chown(QFile::encodeName(dir).constData(), pw->pw_uid, pw->pw_gid) != 0)
            throw std::runtime_error("cannot hand the cluster folder to the postgres account");
    }
    if (!QFileInfo::exists(data + QStringLiteral("/PG_VERSION"))) {
        QElapsedTimer clock;
        clock.start();
        // initdb writes the files without flushing them one by one; a durable cluster then has its file system
        // flushed once (as PostgreSQL's own syncfs method does), which makes every file initdb wrote as durable as
        // its per-file flush would, in one call. Where that call fails, initdb flushes the files itself.
        const QStringList args = {QStringLiteral("-D"), data, QStringLiteral("-U"), QStringLiteral("postgres"), QStringLiteral("-A"),
                                  QStringLiteral("trust"), QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--locale=C.UTF-8"),
                                  QStringLiteral("--no-sync")};
        run(bin + QStringLiteral("/initdb"), args, QStringLiteral("initdb"));
        std::fprintf(stderr, "start: database files made (initdb) in %lld ms\n", clock.restart());
        if (!m_options.fastUnsafe) {
            if (!flushFileSystemOf(data))
                run(bin + QStringLiteral("/initdb"), {QStringLiteral("-D"), data, QStringLiteral("--sync-only")}, QStringLiteral("initdb --sync-only"));
            std::fprintf(stderr, "start: database files flushed in %lld ms\n", clock.restart());
        }
    }
    // Only the unix socket in the cluster's own 0700 folder: no TCP listener at all.
    QString opts = QStringLiteral("-c listen_addresses='' -p 5432 -k '") + dir
        + QStringLiteral("' -c unix_socket_permissions=0700 -c max_connections=100 -c shared_buffers=64MB")
        // No JIT: the access rules make every signed-in statement's expressions large, and compiling them
        // (again at every execution) cost a large school's list several times the list itself.
        + QStringLiteral(" -c jit=off");
    if (m_options.fastUnsafe)
        opts += QStringLiteral(" -c fsync=off -c synchronous_commit=off -c full_page_writes=off");
    // A server left running by an earlier crash of ours is stopped first so the options apply.
    if (QFileInfo::exists(data + QStringLiteral("/postmaster.pid"))) {
        try {
            run(bin + QStringLiteral("/pg_ctl"), {QStringLiteral("-D"), data, QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("-w"), QStringLiteral("stop")}, QStringLiteral("pg_ctl stop"));
        } catch (...) {
        }
    }
    QElapsedTimer clock;
    clock.start();
    run(bin + QStringLiteral("/pg_ctl"),
        {QStringLiteral("-D"), data, QStringLiteral("-l"), dir + QStringLiteral("/server.log"), QStringLiteral("-w"), QStringLiteral("-t"),
         QStringLiteral("60"), QStringLiteral("-o"), opts, QStringLiteral("start")},
        QStringLiteral("pg_ctl start"));
    std::fprintf(stderr, "start: database server started in %lld ms\n", clock.elapsed());
    m_running = true;
}

bool PgCluster::postmasterAlive() const
{
    QFile lock(m_options.clusterDir + QStringLiteral("/data/postmaster.pid"));
    if (!lock.open(QIODevice::ReadOnly))
        return false;
    bool ok = false;
    const qint64 pid = lock.readLine().trimmed().toLongLong(&ok);
    if (!ok || pid <= 0)
        return false;
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

void PgCluster::restart()
{
    m_running = false;
    start();
}

void PgCluster::stop()
{
    if (!m_running)
        return;
    m_running = false;
    run(pgBinDir() + QStringLiteral("/pg_ctl"),
        {QStringLiteral("-D"), m_options.clusterDir + QStringLiteral("/data"), QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("-w"),
         QStringLiteral("stop")},
        QStringLiteral("pg_ctl stop"));
}

} // namespace sefta::pg
