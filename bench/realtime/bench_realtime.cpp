// Realtime delivery latency: from a committed write to its arrival at each subscriber of the
// collection, at 1, 10 and 100 subscribers (each a different signed-in user, so every change is
// read once per subscriber under the table's rules). Printed as milliseconds and as a ratio to the
// same writes' commit time, measured side by side in this run.
//
// Usage: SEFTA_TEST_BACKEND=<ready.json> bench_realtime [writes per level, default 50]
// (scripts/test-backend start <state> <sefta-backend> gives a backend and its ready file.)

#include "pg/pg_connection.h"
#include "test_backend.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QWebSocket>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace sefta::test;

namespace {

QElapsedTimer g_clock;

double nowMs() { return double(g_clock.nsecsElapsed()) / 1e6; }

// Runs the event loop until done() or the time is up.
bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

struct Subscriber {
    std::unique_ptr<QWebSocket> ws;
    bool joined = false;
    std::vector<double> arrivals;   // per write index, -1 until it arrives
};

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    return v[i];
}

QString socketUrl(const Backend &b)
{
    QUrl url(b.endpoint);
    url.setScheme(url.scheme() == QLatin1String("https") ? QStringLiteral("wss") : QStringLiteral("ws"));
    url.setPath(QStringLiteral("/realtime/v1/websocket"));
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("apikey"), QString::fromLatin1(b.anonKey));
    q.addQueryItem(QStringLiteral("vsn"), QStringLiteral("2.0.0"));
    url.setQuery(q);
    return url.toString();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    g_clock.start();
    const int writes = argc > 1 ? qBound(5, QString::fromLocal8Bit(argv[1]).toInt(), 1000) : 50;
    const Backend &b = Backend::shared();
    auto db = b.superuser();
    const QString suffix = uniqueSuffix();
    const QString collection = QStringLiteral("rt_bench_") + suffix;
    db->execScript(QStringLiteral("CREATE POLICY rt_bench_%1 ON public.sefta_documents FOR SELECT TO authenticated "
                                  "USING (collection_path = 'rt_bench_%1')").arg(suffix).toUtf8());

    std::printf("realtime delivery, %d writes per level, one collection, each subscriber a different user\n", writes);
    std::printf("%11s %10s %10s %10s %12s %10s %12s %8s\n", "subscribers", "commit_ms", "median_ms", "p99_ms",
                "median/commit", "p99/commit", "delivered", "missing");
    bool goalMet = false;
    for (int level : {1, 10, 100}) {
        std::vector<Subscriber> subs(static_cast<size_t>(level));
        for (int i = 0; i < level; ++i) {
            const QString uid = db->exec("INSERT INTO auth.users (email) VALUES ($1) RETURNING id::text",
                                         {QStringLiteral("bench.%1.%2.%3@test.sefta.local").arg(suffix).arg(level).arg(i).toUtf8()})
                                    .text(0, 0);
            Subscriber &s = subs[size_t(i)];
            s.arrivals.assign(size_t(writes), -1.0);
            s.ws = std::make_unique<QWebSocket>();
            const QByteArray token = b.accessTokenFor(uid);
            QWebSocket *ws = s.ws.get();
            Subscriber *sp = &s;
            QObject::connect(ws, &QWebSocket::connected, ws, [ws, token, collection] {
                const QJsonObject config{{QStringLiteral("postgres_changes"),
                                          QJsonArray{QJsonObject{{QStringLiteral("event"), QStringLiteral("*")},
                                                                 {QStringLiteral("schema"), QStringLiteral("public")},
                                                                 {QStringLiteral("table"), QStringLiteral("sefta_documents")},
                                                                 {QStringLiteral("filter"), QStringLiteral("collection_path=eq.") + collection}}}}};
                const QJsonArray msg{QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("realtime:bench:") + collection, QStringLiteral("phx_join"),
                                     QJsonObject{{QStringLiteral("config"), config}, {QStringLiteral("access_token"), QString::fromLatin1(token)}}};
                ws->sendTextMessage(QString::fromUtf8(QJsonDocument(msg).toJson(QJsonDocument::Compact)));
            });
            QObject::connect(ws, &QWebSocket::textMessageReceived, ws, [sp](const QString &text) {
                const double at = nowMs();
                const QJsonArray a = QJsonDocument::fromJson(text.toUtf8()).array();
                const QString event = a.at(3).toString();
                if (event == QLatin1String("phx_reply") && a.at(4).toObject().value(QStringLiteral("status")).toString() == QLatin1String("ok")) {
                    sp->joined = true;
                } else if (event == QLatin1String("postgres_changes")) {
                    const QJsonObject rec = a.at(4).toObject().value(QStringLiteral("data")).toObject().value(QStringLiteral("record")).toObject();
                    const int idx = rec.value(QStringLiteral("data")).toObject().value(QStringLiteral("i")).toInt(-1);
                    if (idx >= 0 && size_t(idx) < sp->arrivals.size() && sp->arrivals[size_t(idx)] < 0)
                        sp->arrivals[size_t(idx)] = at;
                }
            });
            ws->open(QUrl(socketUrl(b)));
        }
        if (!waitUntil([&] { return std::all_of(subs.begin(), subs.end(), [](const Subscriber &s) { return s.joined; }); }, 20000)) {
            std::fprintf(stderr, "not every subscriber joined at level %d\n", level);
            return 1;
        }

        std::vector<double> commitMs, latencies;
        std::vector<double> committedAt(static_cast<size_t>(writes), 0.0);
        int missing = 0;
        for (int w = 0; w < writes; ++w) {
            const QByteArray id = QStringLiteral("l%1_w%2").arg(level).arg(w).toUtf8();
            const double t0 = nowMs();
            db->exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data) VALUES ($1, $2, $3, $4::jsonb)",
                     {collection.toUtf8() + '/' + id, collection.toUtf8(), id, QByteArray("{\"i\":") + QByteArray::number(w) + "}"});
            const double t1 = nowMs();   // autocommit: the statement has returned once it committed
            commitMs.push_back(t1 - t0);
            committedAt[size_t(w)] = t1;
            waitUntil([&] { return std::all_of(subs.begin(), subs.end(), [w](const Subscriber &s) { return s.arrivals[size_t(w)] >= 0; }); }, 5000);
        }
        for (const Subscriber &s : subs) {
            for (int w = 0; w < writes; ++w) {
                if (s.arrivals[size_t(w)] < 0)
                    ++missing;
                else
                    latencies.push_back(s.arrivals[size_t(w)] - committedAt[size_t(w)]);
            }
        }
        const double commit = percentile(commitMs, 0.5);
        const double med = percentile(latencies, 0.5);
        const double p99 = percentile(latencies, 0.99);
        std::printf("%11d %10.3f %10.3f %10.3f %12.1fx %9.1fx %12zu %8d\n", level, commit, med, p99, commit > 0 ? med / commit : 0,
                    commit > 0 ? p99 / commit : 0, latencies.size(), missing);
        std::fflush(stdout);
        if (level == 100)
            goalMet = missing == 0 && med < 20.0;
        for (Subscriber &s : subs)
            s.ws->close();
        waitUntil([&] { return std::all_of(subs.begin(), subs.end(), [](const Subscriber &s) { return s.ws->state() == QAbstractSocket::UnconnectedState; }); }, 3000);
    }
    std::printf("goal (median under 20 ms with 100 subscribers): %s\n", goalMet ? "met" : "NOT met");
    db->execScript(QStringLiteral("DROP POLICY IF EXISTS rt_bench_%1 ON public.sefta_documents; "
                                  "DELETE FROM public.sefta_documents WHERE collection_path = 'rt_bench_%1'; "
                                  "DELETE FROM auth.users WHERE email LIKE 'bench.%1.%%'").arg(suffix).toUtf8());
    return goalMet ? 0 : 2;
}
