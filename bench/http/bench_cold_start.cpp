// The server's start as it ships, side by side in one run (rounds interleaved, the order rotating):
//  - first start: a new data folder with the shipped defaults (a durable cluster, HTTPS): the cluster made, every
//    migration and definition applied, the certificates made;
//  - later start: the same folder started again (everything in place);
//  - throw-away start: a new folder as the test backend starts one (--ephemeral: fsync off; --plain-http,
//    --test-rules).
// Each figure is the time from starting the program until its ready file is written. The first start's steps are
// read from the lines the server writes on stderr ("start: <step> in <n> ms") and shown with their medians.
// Usage: bench_cold_start [rounds]

#include "pg/pg_cluster.h"
#include "../support/bench_measure.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

namespace {

struct Start
{
    double ms = -1;
    QMap<QString, double> steps;   // the server's own step times
};

// Starts the server on the folder with the arguments, waits for its ready file, stops it again.
Start startOnce(const QString &dataDir, const QStringList &extra)
{
    const QString ready = dataDir + QStringLiteral(".ready.json");
    QFile::remove(ready);
    QProcess server;
    server.setProcessChannelMode(QProcess::SeparateChannels);
    QStringList args{QStringLiteral("--data-dir"), dataDir, QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--ready-file"), ready};
    args += extra;
    Start out;
    QElapsedTimer t;
    t.start();
    server.start(QStringLiteral(SEFTA_BACKEND_BINARY), args);
    while (!QFile::exists(ready) && server.state() != QProcess::NotRunning && t.elapsed() < 120000)
        QThread::msleep(5);
    if (QFile::exists(ready))
        out.ms = bench::msSince(t);
    server.terminate();
    if (!server.waitForFinished(60000))
        server.kill();
    // "start: <step> in <n> ms", a schema step with "(<m> migrations in <a> ms, <d> definitions in <b> ms)".
    static const QRegularExpression step(QStringLiteral("^start: (.+?)(?: \\((\\d+) migrations in (\\d+) ms, (\\d+) definitions in (\\d+) ms\\))? in (\\d+) ms$"));
    for (const QString &line : QString::fromUtf8(server.readAllStandardError()).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = step.match(line.trimmed());
        if (!m.hasMatch())
            continue;
        if (m.captured(2).isEmpty()) {
            out.steps[m.captured(1)] += m.captured(6).toDouble();
            continue;
        }
        out.steps[m.captured(1) + QStringLiteral(": ") + m.captured(2) + QStringLiteral(" migrations")] += m.captured(3).toDouble();
        out.steps[m.captured(1) + QStringLiteral(": ") + m.captured(4) + QStringLiteral(" definitions")] += m.captured(5).toDouble();
    }
    if (out.ms < 0)
        std::fprintf(stderr, "the server did not get ready (%s)\n", qPrintable(args.join(QLatin1Char(' '))));
    return out;
}

// A folder's cluster lives elsewhere when the server runs as root: removed with the folder.
void removeFolder(const QString &dataDir)
{
    QDir(sefta::pg::PgCluster::defaultClusterDir(dataDir)).removeRecursively();
    QDir(dataDir).removeRecursively();
    QFile::remove(dataDir + QStringLiteral(".ready.json"));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 5;
    QTemporaryDir root;
    QList<double> first, later, throwAway;
    QMap<QString, QList<double>> steps;
    for (int round = 0; round < rounds; ++round) {
        const QString durable = root.filePath(QStringLiteral("durable-%1").arg(round));
        const QString ephemeral = root.filePath(QStringLiteral("ephemeral-%1").arg(round));
        for (int k = 0; k < 2; ++k) {
            if ((round + k) % 2 == 0) {
                const Start a = startOnce(durable, {});
                const Start b = startOnce(durable, {});
                first << a.ms;
                later << b.ms;
                for (auto it = a.steps.begin(); it != a.steps.end(); ++it)
                    steps[it.key()] << it.value();
                removeFolder(durable);
            } else {
                throwAway << startOnce(ephemeral, {QStringLiteral("--ephemeral"), QStringLiteral("--plain-http"), QStringLiteral("--test-rules")}).ms;
                removeFolder(ephemeral);
            }
        }
    }
    const double f = bench::median(first), l = bench::median(later), e = bench::median(throwAway);
    std::printf("the server's start until it serves (median of %d, interleaved)\n", rounds);
    std::printf("  first start as shipped: %7.0f ms   throw-away test start: %7.0f ms   first / throw-away: %4.2fx (was 5.7 s / 1.6 s = 3.6x)\n",
                f, e, f / std::max(1.0, e));
    std::printf("  later start as shipped: %7.0f ms\n", l);
    std::printf("  the first start's steps:\n");
    for (auto it = steps.begin(); it != steps.end(); ++it)
        std::printf("    %-36s %7.0f ms\n", qPrintable(it.key()), bench::median(it.value()));
    return first.contains(-1) || later.contains(-1) || throwAway.contains(-1) ? 1 : 0;
}
