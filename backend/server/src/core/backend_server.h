#pragma once

#include "api_context.h"

#include <QObject>
#include <QString>
#include <memory>

namespace sefta {

namespace pg { class PgCluster; class DatabaseSupervisor; }
namespace http { class Server; }

struct BackendSettings {
    QString dataDir;              // secrets, certificates, the cluster (unless databaseUrl is set)
    QString databaseUrl;          // connect to this database instead of starting our own cluster
    QString clusterDir;           // where our own cluster lives; empty: PgCluster::defaultClusterDir
    bool applyPlatformLayer = true;   // false for a database that already has the hosted roles and auth schema
    QString listenAddress = QStringLiteral("127.0.0.1");
    quint16 port = 54321;         // 0: any free port
    bool plainHttp = false;       // tests only; the default is HTTPS with the local CA
    bool ephemeral = false;       // throw-away test cluster: fsync off, removed when the server stops
    bool testRules = false;       // also apply the test-only SQL (backend/sql/test); never for a real database
    int workers = 8;              // request threads (and database connections)
    QString readyFile;            // written once serving: address and keys, owner-only
};

// The keys a client needs (the anonymous key is public; the service key is a secret).
struct ProjectKeys {
    QByteArray anonKey;
    QByteArray serviceKey;
};

class BackendServer : public QObject {
    Q_OBJECT
public:
    explicit BackendServer(BackendSettings settings, QObject *parent = nullptr);
    ~BackendServer() override;

    // Starts the database, applies migrations, starts serving. Throws std::runtime_error.
    void start();
    void stop();

    QString publicUrl() const { return m_ctx.publicUrl; }
    const ProjectKeys &keys() const { return m_keys; }
    QString caFile() const { return m_caFile; }
    const ApiContext &context() const { return m_ctx; }

private:
    QByteArray loadOrCreateSecret();
    void writeClientFiles();

    BackendSettings m_settings;
    ApiContext m_ctx;
    ProjectKeys m_keys;
    QString m_caFile;
    std::unique_ptr<pg::PgCluster> m_cluster;
    std::shared_ptr<pg::DatabaseSupervisor> m_supervisor;
    std::unique_ptr<http::Server> m_http;
    QList<std::shared_ptr<void>> m_services;   // handlers that keep state (auth limiter, ...)
};

} // namespace sefta
