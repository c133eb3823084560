// Measured side by side in one run, printed as ratios:
//  1. one live collection followed by 50 listeners through the shared stream pool, against 50
//     separate upstreams of the same collection: realtime channels, loads and the time until every
//     listener has its first list;
//  2. a 1,000-document queryDocuments through the client (two pages: 800 + 200) against the same
//     statements over libpq as the same user (role, claims and row-level security as the REST
//     service applies them).

#include "../support/bench_session.h"
#include "app_test_support.h"
#include "pg/pg_connection.h"
#include "services/backend/realtime_client.h"
#include "services/documents/collection_stream.h"
#include "services/documents/sefta_document_store.h"
#include "test_backend.h"
#include "../support/bench_measure.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>

#include <algorithm>
#include <cstdio>

using namespace apptest;

using bench::median;

namespace {

// Channels and loads are differences across one run, not running totals, so the warm-up and
// earlier runs don't count towards them.
struct StreamRun {
    quint64 channels = 0;
    quint64 loads = 0;
    double firstListMs = 0;
};

// Subscribes 50 listeners to one collection, turns the event loop until each has had a list, then
// reads the counters against their starting values. With pooled set, the listeners go through the
// store's shared stream; otherwise each gets an upstream of its own.
StreamRun followWith50(const QString &coll, bool pooled)
{
    SeftaRealtimeClient &rt = SeftaBackend::client().realtime();
    const quint64 channels0 = rt.channelCount();
    const quint64 loads0 = SeftaDocumentStore::streamStats().loads;
    QElapsedTimer t;
    t.start();
    int got = 0;
    QList<StreamSubscription> subs;
    for (int i = 0; i < 50; ++i) {
        // Both branches ask for a stream in every round, so any sharing in the pooled case comes
        // from the store and not from this loop reusing one stream.
        const LiveStream<QList<QJsonObject>> s =
            pooled ? SeftaDocumentStore::streamCollection(coll) : CollectionStreamUpstream::make(coll, SeftaStreamFilters{});
        // Each lambda holds its own copy of this flag, so got counts listeners and not deliveries.
        // A listener that receives a second list while others still wait adds nothing.
        bool first = true;
        subs << s.listen(nullptr, [&got, first](const QList<QJsonObject> &) mutable {
            if (first) {
                first = false;
                ++got;
            }
        });
    }
    waitUntil([&] { return got == 50; }, 60000);
    StreamRun r;
    r.firstListMs = double(t.nsecsElapsed()) / 1e6;
    // Read before the subscriptions are cancelled, while the run's channels are still in use.
    r.channels = rt.channelCount() - channels0;
    r.loads = SeftaDocumentStore::streamStats().loads - loads0;
    for (auto &s : subs)
        s.cancel();
    spin(700);  // the pool's linger passes; every upstream is gone before the next run
    return r;
}

// Reads the collection as two pages in one transaction under the user's role and claims. The
// returned time covers the transaction statements and the JSON parsing as well as the two selects.
double sqlPagesMs(sefta::pg::PgConnection &db, const DbUser &user, const QString &coll)
{
    QElapsedTimer t;
    t.start();
    const QJsonObject claims{{QStringLiteral("sub"), user.uid}, {QStringLiteral("role"), QStringLiteral("authenticated")}};
    // SET LOCAL and set_config with true last until the transaction ends. Without BEGIN they would
    // not reach the selects, which would then run with the connection's own role.
    db.exec("BEGIN");
    db.exec("SET LOCAL ROLE authenticated");
    db.exec("SELECT set_config('request.jwt.claims', $1, true), set_config('request.jwt.claim.sub', $2, true)",
            {QJsonDocument(claims).toJson(QJsonDocument::Compact), user.uid.toUtf8()});
    int rows = 0;
    // Offset 0 with limit 800 gives rows 1 to 800, and offset 800 with limit 200 gives rows 801 to
    // 1000.
    for (const auto &[offset, limit] : {std::pair{0, 800}, std::pair{800, 200}}) {
        // document_id and path break ties in created_at, so the two pages neither overlap nor skip
        // rows. The IS NULL test keeps documents without _deleted, since NULL <> 'true' is not
        // true in SQL. The coalesce turns an empty page into an empty array.
        const auto r = db.exec("SELECT coalesce(json_agg(t), '[]') FROM (SELECT path, collection_path, document_id, data, created_at, updated_at "
                               "FROM public.sefta_documents WHERE collection_path = $1 "
                               "AND (data->>'_deleted' IS NULL OR data->>'_deleted' <> 'true') "
                               "ORDER BY created_at ASC NULLS FIRST, document_id ASC NULLS LAST, path ASC NULLS LAST "
                               "LIMIT $2 OFFSET $3) t",
                               {coll.toUtf8(), QByteArray::number(limit), QByteArray::number(offset)});
        // The client gets parsed rows; so does this side.
        rows += int(QJsonDocument::fromJson(r.value(0, 0)).array().size());
    }
    // Ends the local role and claims, so the next round starts from the connection's own role.
    db.exec("COMMIT");
    if (rows != 1000)
        std::fprintf(stderr, "SQL read %d rows\n", rows);
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    bench::SignedInSession session;
    if (!session.start())
        return 1;
    const DbUser &user = session.user;

    // --- 1: pool against separate streams ---
    const QString live = selftest(user, QStringLiteral("live"));
    bench::seedNumberedDocuments(live, 200);
    auto db = sefta::test::Backend::shared().superuser();
    followWith50(live, true);  // warm-up: the socket is open for both runs
    // The warm-up call ended with its linger wait, so this run has to open its own upstream and
    // its counts start fresh.
    const StreamRun pooled = followWith50(live, true);
    const StreamRun separate = followWith50(live, false);
    std::printf("live collection, 50 listeners      pool    separate   ratio (separate/pool)\n");
    // The divisor is at least 1, so a pooled count of 0 can't divide by zero: 50 against 1 prints
    // 50.0x.
    std::printf("  realtime channels                %5llu   %8llu   %.1fx\n", (unsigned long long)pooled.channels,
                (unsigned long long)separate.channels, double(separate.channels) / double(qMax<quint64>(1, pooled.channels)));
    std::printf("  loads                            %5llu   %8llu   %.1fx\n", (unsigned long long)pooled.loads,
                (unsigned long long)separate.loads, double(separate.loads) / double(qMax<quint64>(1, pooled.loads)));
    std::printf("  time to every first list (ms)  %7.1f   %8.1f   %.2fx\n", pooled.firstListMs, separate.firstListMs,
                separate.firstListMs / qMax(0.001, pooled.firstListMs));
    std::printf("  goal: one channel and one load for all 50: %s\n", pooled.channels == 1 && pooled.loads == 1 ? "met" : "NOT met");

    // --- 2: queryDocuments against the same SQL ---
    const QString big = selftest(user, QStringLiteral("thousand"));
    // Zero-padded ids make text order match number order: 2 becomes 0002 and sorts before 0010.
    db->exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data) "
             "SELECT $1 || '/' || lpad(i::text, 4, '0'), $1, lpad(i::text, 4, '0'), "
             "jsonb_build_object('i', i, 'name', 'طالب رقم ' || i, 'sectionId', 's' || (i % 12), 'fees', jsonb_build_object('total', 750000, 'paid', i * 1000)) "
             "FROM generate_series(1, 1000) i",
             {big.toUtf8()});
    auto userDb = sefta::test::Backend::shared().superuser();
    QList<double> client, sql;
    // Each round times both sides back to back, so a slow spell on the machine tends to affect
    // both. Of the 25 rounds, 22 are counted.
    for (int i = 0; i < 25; ++i) {
        QElapsedTimer t;
        t.start();
        const QList<QJsonObject> rows = await(SeftaDocumentStore::queryDocuments(big, SeftaDocumentQuery{}));
        const double ms = double(t.nsecsElapsed()) / 1e6;
        if (rows.size() != 1000)
            std::fprintf(stderr, "client read %d rows\n", int(rows.size()));
        const double s = sqlPagesMs(*userDb, user, big);
        if (i >= 3) {  // warm-up rounds are not counted
            client << ms;
            sql << s;
        }
    }
    const double c = median(client), s = median(sql);
    std::printf("queryDocuments, 1,000 documents (median of %d)\n", int(client.size()));
    // The goal is judged on the unrounded ratio: 12 ms against 8 ms is 1.5 and still meets it.
    std::printf("  client (REST, two pages)  %8.2f ms\n  same SQL over libpq       %8.2f ms\n  ratio client/SQL          %8.2fx   goal <= 1.5x: %s\n", c,
                s, c / qMax(0.001, s), c / qMax(0.001, s) <= 1.5 ? "met" : "NOT met");

    return 0;
}
