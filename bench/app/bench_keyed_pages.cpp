// A 100,000-document collection read in creation order, measured side by side in one run (rounds
// interleaved, the order alternating), through the client as a signed-in user:
//  1. a 50-row first page: the former order (created_at NULLS FIRST, which no index serves) against the
//     order the store sends now (read through the (collection_path, created_at, document_id) index);
//  2. a whole 20,000-document collection in pages of 800: the former offset paging against the keyed
//     pages of SeftaDocumentStore::all (each page after the last row of the one before).

#include "../support/bench_session.h"
#include "app_test_support.h"
#include "pg/pg_connection.h"
#include "services/backend/backend_client.h"
#include "services/backend/rest_query.h"
#include "services/documents/sefta_document_store.h"
#include "test_backend.h"
#include "../support/bench_measure.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>

using namespace apptest;

using bench::median;

namespace {

const QString kNotDeleted = QStringLiteral("data->>_deleted.is.null,data->>_deleted.neq.true");

RestQuery formerPage(const QString &coll, qint64 offset, int size)
{
    RestQuery q(QStringLiteral("sefta_documents"));
    q.select(QStringLiteral("path,collection_path,document_id,data,created_at,updated_at")).eq(QStringLiteral("collection_path"), coll);
    q.orTree(QStringLiteral("and(or(") + kNotDeleted + QStringLiteral("))"));
    q.order(QStringLiteral("created_at"), true, true).order(QStringLiteral("document_id"), true, false).order(QStringLiteral("path"), true, false);
    q.range(offset, offset + size - 1);
    return q;
}

double timed(const std::function<void()> &work)
{
    QElapsedTimer t;
    t.start();
    work();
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
    const QString coll = selftest(user, QStringLiteral("big"));
    constexpr int documents = 100000;
    bench::seedNumberedDocuments(coll, documents);
    const QString whole = selftest(user, QStringLiteral("whole"));
    constexpr int wholeDocuments = 20000;
    bench::seedNumberedDocuments(whole, wholeDocuments);
    auto db = sefta::test::Backend::shared().superuser();
    db->exec("ANALYZE public.sefta_documents");

    QList<double> firstFormer, firstNow, allFormer, allNow;
    qsizetype rowsFormer = 0, rowsNow = 0;
    constexpr int rounds = 3;
    for (int round = 0; round <= rounds; ++round) {
        for (int k = 0; k < 2; ++k) {
            const bool former = (round + k) % 2 == 0;
            const double first = former ? timed([&] { await(SeftaBackend::client().select(formerPage(coll, 0, 50))); })
                                        : timed([&] {
                                              SeftaDocumentQuery q;
                                              q.limit = 50;
                                              await(SeftaDocumentStore::queryDocuments(coll, q));
                                          });
            const double all = former ? timed([&] {
                rowsFormer = 0;
                for (qint64 offset = 0;; offset += 800) {
                    const qsizetype n = await(SeftaBackend::client().select(formerPage(whole, offset, 800))).rows().size();
                    rowsFormer += n;
                    if (n < 800)
                        break;
                }
            })
                                      : timed([&] { rowsNow = await(SeftaDocumentStore::all(whole)).size(); });
            if (round == 0)
                continue; // the first round warms the connection and the plans
            (former ? firstFormer : firstNow) << first;
            (former ? allFormer : allNow) << all;
        }
    }
    if (rowsFormer != wholeDocuments || rowsNow != wholeDocuments)
        std::fprintf(stderr, "rows read: former %lld, now %lld of %d\n", qlonglong(rowsFormer), qlonglong(rowsNow), wholeDocuments);
    const double f1 = median(firstFormer), n1 = median(firstNow), fa = median(allFormer), na = median(allNow);
    std::printf("collections in creation order, signed in (median of %d, interleaved)\n", rounds);
    std::printf("  50-row first page of 100,000  former %8.1f ms   now %8.1f ms   now/former %6.3fx   goal <= 0.1x: %s\n", f1, n1,
                n1 / std::max(0.001, f1), n1 <= 0.1 * f1 ? "met" : "NOT met");
    std::printf("  all 20,000 in pages of 800    former %8.1f ms   now %8.1f ms   now/former %5.2fx   goal <= 0.5x: %s\n", fa, na,
                na / std::max(0.001, fa), na <= 0.5 * fa ? "met" : "NOT met");
    return 0;
}
