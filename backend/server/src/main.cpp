// sefta-backend: the local server that speaks the hosted backend's protocols over a real PostgreSQL.

#include "core/backend_server.h"
#include "core/epoll_event_dispatcher.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <csignal>
#include <cstdio>
#include <malloc.h>
#include <unistd.h>

static int g_signalPipe[2] = {-1, -1};

static void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &c, 1);
}

int main(int argc, char **argv)
{
    // Qt's own event loop rather than GLib's: GLib's keeps socket notifiers in lists, and every message
    // written to a socket switches its write notifier on and off, so with hundreds of realtime sockets
    // each write cost time growing with their number. Qt's keeps them in a hash. Set before the
    // application (and any thread) makes its event loop.
    if (qEnvironmentVariableIsEmpty("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    // Blocks of 128 KiB and more (an answer's buffers, a request body) are mapped on their own and go back to the
    // system when freed. glibc's own threshold rises with the largest block freed, after which such buffers stay
    // in the heap: after a few large answers the server kept about three times an answer for good. An operator's
    // MALLOC_MMAP_THRESHOLD_ still decides.
    if (qEnvironmentVariableIsEmpty("MALLOC_MMAP_THRESHOLD_"))
        mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    // SEFTA_EPOLL_EVENT_LOOP=1: the main thread (every HTTP and realtime socket) waits on epoll instead of Qt's
    // poll() over every socket (see core/epoll_event_dispatcher.h). Off by default.
    if (sefta::EpollEventDispatcher::wanted()) {
        QCoreApplication::setEventDispatcher(new sefta::EpollEventDispatcher);
        std::fprintf(stderr, "sefta-backend: the main event loop waits on epoll\n");
    }
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("sefta-backend"));
    QCoreApplication::setOrganizationName(QStringLiteral("Sefta"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Sefta local backend: REST, auth, realtime, storage and functions on PostgreSQL"));
    parser.addHelpOption();
    const QString defaultData = qEnvironmentVariable("SEFTA_BACKEND_DATA",
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Sefta/backend"));
    QCommandLineOption dataOpt(QStringLiteral("data-dir"), QStringLiteral("Data folder (default %1)").arg(defaultData), QStringLiteral("dir"), defaultData);
    QCommandLineOption dbOpt(QStringLiteral("database-url"), QStringLiteral("Use this PostgreSQL database instead of an own cluster"), QStringLiteral("url"),
                             qEnvironmentVariable("SEFTA_BACKEND_DATABASE_URL"));
    QCommandLineOption hostedOpt(QStringLiteral("hosted-schema"), QStringLiteral("The database already has the hosted roles and auth schema"));
    QCommandLineOption listenOpt(QStringLiteral("listen"), QStringLiteral("Address to listen on (default 127.0.0.1)"), QStringLiteral("address"),
                                 QStringLiteral("127.0.0.1"));
    QCommandLineOption portOpt(QStringLiteral("port"), QStringLiteral("Port (default 54321; 0 = any free port)"), QStringLiteral("port"),
                               qEnvironmentVariable("SEFTA_BACKEND_PORT", QStringLiteral("54321")));
    QCommandLineOption httpOpt(QStringLiteral("plain-http"), QStringLiteral("Serve plain HTTP (tests only)"));
    QCommandLineOption ephOpt(QStringLiteral("ephemeral"), QStringLiteral("Throw-away test cluster: fsync off, removed at exit"));
    QCommandLineOption testRulesOpt(QStringLiteral("test-rules"), QStringLiteral("Also apply the test-only collections and rules (test backends only)"));
    QCommandLineOption workersOpt(QStringLiteral("workers"), QStringLiteral("Request threads and database connections (default 8)"), QStringLiteral("n"),
                                  QStringLiteral("8"));
    QCommandLineOption readyOpt(QStringLiteral("ready-file"), QStringLiteral("Write address and keys here once serving (owner-only)"), QStringLiteral("file"));
    parser.addOptions({dataOpt, dbOpt, hostedOpt, listenOpt, portOpt, httpOpt, ephOpt, testRulesOpt, workersOpt, readyOpt});
    parser.process(app);

    sefta::BackendSettings settings;
    settings.dataDir = QDir(parser.value(dataOpt)).absolutePath();
    settings.databaseUrl = parser.value(dbOpt);
    settings.applyPlatformLayer = !parser.isSet(hostedOpt);
    settings.listenAddress = parser.value(listenOpt);
    settings.port = quint16(parser.value(portOpt).toUInt());
    settings.plainHttp = parser.isSet(httpOpt);
    settings.ephemeral = parser.isSet(ephOpt);
    settings.testRules = parser.isSet(testRulesOpt);
    settings.workers = qMax(1, parser.value(workersOpt).toInt());
    settings.readyFile = parser.value(readyOpt);

    if (::pipe(g_signalPipe) != 0)
        return 1;
    QSocketNotifier notifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGPIPE, SIG_IGN);

    sefta::BackendServer server(settings);
    try {
        server.start();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "sefta-backend: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "sefta-backend serving %s (data %s)\n", server.publicUrl().toUtf8().constData(),
                 settings.dataDir.toUtf8().constData());
    const int rc = app.exec();
    server.stop();
    return rc;
}
