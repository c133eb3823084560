// bench_answer_memory: how much memory the server holds while it answers one large list, and four at
// once, against the size of the answer.
//
// A collection of 10,000 documents of about 2 KB (an answer of about 20 MB, the most one answer may
// carry by default: SEFTA_REST_MAX_ROWS) is read whole as the service role. The server's peak resident
// memory (VmHWM, reset before each round through /proc/<pid>/clear_refs) is taken against its resident
// memory just before the round; the difference is what answering cost. Each figure is the median of
// five rounds. The server runs as it ships: its environment carries no allocator settings (the server fixes
// glibc's mmap threshold itself, so large buffers go back to the system when freed).
// Goal: peak under 2x the answer (one list) and under 2x the four answers (four at once).
//
// Usage: bench_answer_memory (starts a throw-away backend), or SEFTA_TEST_BACKEND=<ready.json> of a
// running one started by scripts/test-backend (its pid file lies beside the ready file).

#include "../support/bench_backend.h"
#include "../support/keep_alive_client.h"
#include "pg/pg_connection.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

// A /proc/<pid>/status field in kB ("VmRSS", "VmHWM"); -1 when unknown.
qint64 statusKb(qint64 pid, const char *field)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray want = QByteArray(field) + ':';
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(want))
            return line.mid(want.size()).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Resets the process's peak resident memory to its current one.
bool resetPeak(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/clear_refs").arg(pid));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // As shipped: nothing of the allocator's is set for the server from outside.
    qunsetenv("MALLOC_MMAP_THRESHOLD_");
    BenchBackend backend;
    if (!backend.start()) {
        std::fprintf(stderr, "no backend could be started\n");
        return 2;
    }
    QFile readyFile(BenchBackend::readyFile());
    if (!readyFile.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(BenchBackend::readyFile()));
        return 2;
    }
    const QJsonObject ready = QJsonDocument::fromJson(readyFile.readAll()).object();
    const QUrl endpoint(ready.value(QStringLiteral("endpoint")).toString());
    const QByteArray serviceKey = ready.value(QStringLiteral("serviceKey")).toString().toLatin1();
    const QString pgSocketDir = ready.value(QStringLiteral("pgSocketDir")).toString();
    qint64 serverPid = 0;
    {
        QFile pidFile(QFileInfo(BenchBackend::readyFile()).absolutePath() + QStringLiteral("/backend.pid"));
        if (pidFile.open(QIODevice::ReadOnly))
            serverPid = pidFile.readAll().trimmed().toLongLong();
    }
    if (serverPid <= 0 || statusKb(serverPid, "VmHWM") < 0 || !resetPeak(serverPid)) {
        std::fprintf(stderr, "the server's memory cannot be read (no pid file beside the ready file, or another user's process)\n");
        return 2;
    }

    constexpr int kDocs = 10000;
    sefta::pg::PgConnection db(("host='" + pgSocketDir + "' port=5432 user=postgres dbname=sefta").toUtf8());
    const QByteArray collection = "bench_memory_" + QByteArray::number(QCoreApplication::applicationPid());
    db.exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data) "
            "SELECT $1 || '/doc_' || lpad(g::text, 5, '0'), $1, 'doc_' || lpad(g::text, 5, '0'), "
            "       jsonb_build_object('name', 'Student ' || g, 'schoolId', 'school_' || (g % 3), 'note', repeat('x', 1900)) "
            "FROM generate_series(1, $2::int) g",
            {collection, QByteArray::number(kDocs)});
    db.exec("ANALYZE public.sefta_documents");
    const QByteArray target = "/rest/v1/sefta_documents?select=path,collection_path,document_id,data,created_at,updated_at"
                              "&collection_path=eq." + collection + "&order=created_at.asc,path.asc&limit=" + QByteArray::number(kDocs);

    const QString host = endpoint.host();
    const quint16 port = quint16(endpoint.port());
    QByteArray body;
    {
        KeepAliveClient warm(host, port, serviceKey);
        const int status = warm.get(target, body);
        if (status != 200 || QJsonDocument::fromJson(body).array().size() != kDocs) {
            std::fprintf(stderr, "the list answered %d with %lld bytes\n", status, static_cast<long long>(body.size()));
            db.exec("DELETE FROM public.sefta_documents WHERE collection_path = $1", {collection});
            return 1;
        }
    }
    const double answerMb = double(body.size()) / (1024.0 * 1024.0);

    std::printf("answer: %d documents, %.1f MB; server resident memory before: %.1f MB\n", kDocs, answerMb,
                double(statusKb(serverPid, "VmRSS")) / 1024.0);
    std::printf("%-22s %12s %14s %10s %8s\n", "requests at once", "answers (MB)", "peak extra (MB)", "ratio", "goal");
    bool met = true;
    for (const int parallel : {1, 4}) {
        std::vector<double> extras;
        for (int round = 0; round < 5; ++round) {
            std::vector<std::unique_ptr<KeepAliveClient>> clients;
            for (int i = 0; i < parallel; ++i)
                clients.push_back(std::make_unique<KeepAliveClient>(host, port, serviceKey));
            const qint64 before = statusKb(serverPid, "VmRSS");
            resetPeak(serverPid);
            std::vector<std::thread> threads;
            std::vector<int> statuses(size_t(parallel), 0);
            for (int i = 0; i < parallel; ++i)
                threads.emplace_back([&, i] {
                    QByteArray b;
                    statuses[size_t(i)] = clients[size_t(i)]->get(target, b);
                });
            for (auto &t : threads)
                t.join();
            const qint64 peak = statusKb(serverPid, "VmHWM");
            if (std::any_of(statuses.begin(), statuses.end(), [](int s) { return s != 200; })) {
                std::fprintf(stderr, "a list failed\n");
                met = false;
            }
            extras.push_back(double(peak - before) / 1024.0);
        }
        const double extra = median(extras);
        const double ratio = extra / (answerMb * parallel);
        met = met && ratio < 2.0;
        std::printf("%-22d %12.1f %14.1f %10.2f %8s\n", parallel, answerMb * parallel, extra, ratio, "<2.0");
    }
    db.exec("DELETE FROM public.sefta_documents WHERE collection_path = $1", {collection});
    std::printf("%s\n", met ? "goal met" : "GOAL NOT MET");
    return met ? 0 : 3;
}
