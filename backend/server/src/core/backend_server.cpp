#include "backend_server.h"

#include "accounts/account_functions.h"
#include "accounts/admin_bootstrap.h"
#include "auth/auth_api.h"
#include "pg/database_supervisor.h"
#include "pg/migrations.h"
#include "pg/pg_cluster.h"
#include "rest/rest_api.h"
#include "realtime/realtime_api.h"
#include "storage/storage_api.h"
#include "functions/functions_api.h"
#include "files/files_api.h"
#include "tls.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTextStream>

#include <cstdio>
#include <stdexcept>

namespace sefta {

BackendServer::BackendServer(BackendSettings settings, QObject *parent) : QObject(parent), m_settings(std::move(settings)) {}

BackendServer::~BackendServer()
{
    stop();
}

static void writeOwnerOnly(const QString &path, const QByteArray &content)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error(("cannot write " + path).toStdString());
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    f.write(content);
}

QByteArray BackendServer::loadOrCreateSecret()
{
    const QString dir = QDir(m_settings.dataDir).filePath(QStringLiteral("secrets"));
    QDir().mkpath(dir);
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString path = QDir(dir).filePath(QStringLiteral("jwt-secret"));
    QFile f(path);
    if (f.open(QIODevice::ReadOnly)) {
        const QByteArray secret = f.readAll().trimmed();
        if (secret.size() >= 32)
            return secret;
    }
    QByteArray raw(48, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(raw.data()), raw.size() / 4);
    const QByteArray secret = raw.toHex();
    writeOwnerOnly(path, secret + '\n');
    return secret;
}

void BackendServer::start()
{
    if (m_settings.dataDir.isEmpty())
        throw std::runtime_error("no data folder given");
    QDir().mkpath(m_settings.dataDir);
    // Each step of the start says on stderr how long it took (what a slow first start spends its time on).
    QElapsedTimer step;
    step.start();
    const auto stepDone = [&step](const QString &what) {
        std::fprintf(stderr, "start: %s in %lld ms\n", what.toUtf8().constData(), step.restart());
    };

    // Database: our own cluster unless a database address was given.
    QByteArray conninfo;
    if (m_settings.databaseUrl.isEmpty()) {
        pg::PgCluster::Options opts;
        opts.clusterDir = m_settings.clusterDir.isEmpty() ? pg::PgCluster::defaultClusterDir(m_settings.dataDir) : m_settings.clusterDir;
        opts.fastUnsafe = m_settings.ephemeral;
        m_cluster = std::make_unique<pg::PgCluster>(opts);
        m_cluster->start();   // reports its own steps
        step.restart();
        {
            pg::PgConnection admin(m_cluster->conninfo());
            if (admin.exec("SELECT 1 FROM pg_database WHERE datname = 'sefta'").rows() == 0) {
                admin.exec("CREATE DATABASE sefta");
                stepDone(QStringLiteral("database made"));
            }
        }
        conninfo = m_cluster->conninfo(QStringLiteral("sefta"));
    } else {
        conninfo = m_settings.databaseUrl.toUtf8();
    }

    {
        pg::PgConnection conn(conninfo);
        const auto schemaDone = [&stepDone](const char *layer, const pg::ApplyReport &r) {
            stepDone(QStringLiteral("%1 schema (%2 migrations in %3 ms, %4 definitions in %5 ms)")
                         .arg(QLatin1String(layer)).arg(r.migrations.size()).arg(r.migrationsMs).arg(r.definitions.size()).arg(r.definitionsMs));
        };
        if (m_settings.applyPlatformLayer)
            schemaDone("platform", pg::applySchema(conn, pg::platformLayer()));
        schemaDone("project", pg::applySchema(conn, pg::projectLayer(m_settings.testRules)));
        if (m_settings.applyPlatformLayer) {
            ensureSystemAdministrator(conn);
            stepDone(QStringLiteral("administrator"));
        }
    }

    m_ctx.pool = std::make_shared<pg::PgPool>(conninfo, m_settings.workers);
    // The auth service keeps its sessions in this database's auth schema only with the local platform layer.
    pg::setSessionCheck(m_settings.applyPlatformLayer);
    m_ctx.jwt = std::make_shared<Jwt>(loadOrCreateSecret());
    m_ctx.maxRows = ApiContext::maxRowsFromEnvironment();

    const qint64 now = nowSeconds();
    const qint64 tenYears = 10LL * 365 * 24 * 3600;
    m_keys.anonKey = m_ctx.jwt->sign({{QStringLiteral("iss"), QStringLiteral("supabase")}, {QStringLiteral("ref"), QStringLiteral("local")},
                                      {QStringLiteral("role"), QStringLiteral("anon")}, {QStringLiteral("iat"), double(now)},
                                      {QStringLiteral("exp"), double(now + tenYears)}});
    m_keys.serviceKey = m_ctx.jwt->sign({{QStringLiteral("iss"), QStringLiteral("supabase")}, {QStringLiteral("ref"), QStringLiteral("local")},
                                         {QStringLiteral("role"), QStringLiteral("service_role")}, {QStringLiteral("iat"), double(now)},
                                         {QStringLiteral("exp"), double(now + tenYears)}});

    m_http = std::make_unique<http::Server>(m_settings.workers);
    m_http->setLimits(http::Server::Limits::fromEnvironment());
    m_http->setCallerResolver([ctx = m_ctx](const http::Request &req) { return callerOf(ctx, req); });
    if (!m_settings.plainHttp) {
        const TlsFiles tls = ensureTlsFiles(QDir(m_settings.dataDir).filePath(QStringLiteral("tls")));
        stepDone(QStringLiteral("certificates"));
        m_caFile = tls.caFile;
        QFile certFile(tls.certFile), keyFile(tls.keyFile);
        if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read the server certificate");
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.setLocalCertificate(QSslCertificate(certFile.readAll(), QSsl::Pem));
        const QSslKey key = loadPrivateKey(keyFile.readAll());
        if (key.isNull())
            throw std::runtime_error("cannot read the server's private key");
        ssl.setPrivateKey(key);
        ssl.setPeerVerifyMode(QSslSocket::VerifyNone);
        m_http->enableTls(ssl);
    }

    const quint16 port = m_http->listen(m_settings.listenAddress, m_settings.port);
    if (port == 0)
        throw std::runtime_error(("cannot listen on " + m_settings.listenAddress + ":" + QString::number(m_settings.port)).toStdString());
    const QString host = m_settings.listenAddress.contains(QLatin1Char(':')) ? QLatin1Char('[') + m_settings.listenAddress + QLatin1Char(']')
                                                                           : m_settings.listenAddress;
    m_ctx.publicUrl = QStringLiteral("%1://%2:%3").arg(m_settings.plainHttp ? QStringLiteral("http") : QStringLiteral("https"), host).arg(port);
    // Routes are in place before the event loop runs, so no request can arrive before them.
    http::RouteOptions noBody;
    noBody.maxBodyBytes = 0;
    noBody.limitRunning = false;
    // The database is watched from here on: restarted when its server dies, the pools opened anew when it is
    // back. /health tells its state (503 while it does not answer).
    m_supervisor = std::make_shared<pg::DatabaseSupervisor>(conninfo, m_cluster.get(), [pool = m_ctx.pool] { pool->reconnectAll(); });
    m_supervisor->start();
    std::weak_ptr<pg::DatabaseSupervisor> supervisor = m_supervisor;
    m_http->addRoute(QStringLiteral("/health"), [supervisor](const http::Request &) {
        const auto s = supervisor.lock();
        const auto state = s ? s->state() : pg::DatabaseSupervisor::State::Down;
        const bool up = state == pg::DatabaseSupervisor::State::Up;
        return http::Response::json(up ? 200 : 503, QJsonObject{{QStringLiteral("status"), up ? QStringLiteral("ok") : QStringLiteral("unavailable")},
                                                              {QStringLiteral("database"), QString::fromLatin1(pg::DatabaseSupervisor::name(state))}});
    }, noBody);
    registerRestApi(*m_http, m_ctx);
    registerAccountFunctions(*m_http, m_ctx);   // before auth: it sets the sign-up default
    m_services.append(registerAuthApi(*m_http, m_ctx));
    m_services.append(registerRealtimeApi(*m_http, m_ctx, m_settings));
    m_services.append(registerStorageApi(*m_http, m_ctx, m_settings));
    m_services.append(registerFunctionsApi(*m_http, m_ctx, m_settings));
    m_services.append(registerFileServices(*m_http, m_ctx, m_settings));

    // One line per request: method, path, status and time. Never the query (it may carry an apikey),
    // headers or bodies.
    m_http->setRequestLogger([](const http::Request &req, int status, double ms) {
        std::fprintf(stderr, "%s %s %d %.1fms\n", req.method.constData(), req.path.toUtf8().constData(), status, ms);
    });

    writeClientFiles();
}

void BackendServer::writeClientFiles()
{
    // client.json is what the application needs: public by nature (the anonymous key is public).
    QJsonObject client{{QStringLiteral("endpoint"), m_ctx.publicUrl}, {QStringLiteral("anonKey"), QString::fromLatin1(m_keys.anonKey)},
                       {QStringLiteral("caFile"), m_caFile}};
    // The school-file service answers at this server's root (its client resolves /upload, /file and /sign there).
    client.insert(QStringLiteral("schoolFilesEndpoint"), m_ctx.publicUrl);
    // The media service (lesson photos) answers under /media/v1; its client appends /upload and /delete.
    client.insert(QStringLiteral("mediaEndpoint"), m_ctx.publicUrl + QStringLiteral("/media/v1"));
    QFile f(QDir(m_settings.dataDir).filePath(QStringLiteral("client.json")));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(QJsonDocument(client).toJson());
    writeOwnerOnly(QDir(m_settings.dataDir).filePath(QStringLiteral("secrets/service-key")), m_keys.serviceKey + '\n');
    if (!m_settings.readyFile.isEmpty()) {
        QJsonObject ready = client;
        ready.insert(QStringLiteral("serviceKey"), QString::fromLatin1(m_keys.serviceKey));
        ready.insert(QStringLiteral("port"), m_ctx.publicUrl.section(QLatin1Char(':'), -1).toInt());
        ready.insert(QStringLiteral("dataDir"), QDir(m_settings.dataDir).absolutePath());
        ready.insert(QStringLiteral("pgSocketDir"), m_cluster ? m_cluster->socketDir() : QString());
        const QString tmp = m_settings.readyFile + QStringLiteral(".tmp");
        writeOwnerOnly(tmp, QJsonDocument(ready).toJson());
        QFile::remove(m_settings.readyFile);
        QFile::rename(tmp, m_settings.readyFile);
    }
}

void BackendServer::stop()
{
    // First, so nothing starts the cluster again while it is being stopped.
    if (m_supervisor)
        m_supervisor->stop();
    m_http.reset();
    m_services.clear();
    m_ctx.pool.reset();
    if (m_cluster) {
        try {
            m_cluster->stop();
        } catch (const std::exception &e) {
            std::fprintf(stderr, "stopping the database failed: %s\n", e.what());
        }
        if (m_settings.ephemeral) {
            const QString dir = m_settings.clusterDir.isEmpty() ? pg::PgCluster::defaultClusterDir(m_settings.dataDir) : m_settings.clusterDir;
            QDir(dir).removeRecursively();
        }
        m_cluster.reset();
    }
    m_supervisor.reset();
}

} // namespace sefta

#include "moc_backend_server.cpp"
