// What compiling statements to machine code (PostgreSQL's JIT) costs a signed-in read of a large school: a
// manager reads one grade of a 100,000-student collection with the REST service's own SQL for that read, on its
// generic plan as the server runs it, under row-level security, once with JIT as PostgreSQL's defaults have it and
// once without (as the API roles now run), rounds interleaved and the order alternating. The access rules make the
// statement's expressions large, and PostgreSQL compiles them afresh at every execution of a statement it expects
// to read many rows. Goal: without JIT at most half the time with it.
//
// Starts its own throw-away backend unless SEFTA_TEST_BACKEND names a running one.

#include "../support/bench_backend.h"
#include "../support/bench_measure.h"
#include "access_harness.h"
#include "pg/pg_connection.h"
#include "rest_plan_probe.h"
#include "test_backend.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    BenchBackend backend;
    if (!backend.start())
        return 1;
    const sefta::test::Backend &b = sefta::test::Backend::shared();
    auto db = b.superuser();
    const QString run = sefta::test::uniqueSuffix();
    const QString school = QStringLiteral("jit-") + run;
    constexpr int students = 100000;
    db->exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data, updated_at) "
             "SELECT 'students/' || $1 || '-' || g, 'students', $1 || '-' || g, "
             "       jsonb_build_object('name', 'طالب ' || g, 'schoolId', $1, 'gradeId', 'g' || (g % 12), "
             "                          'sectionId', 'sec' || (g % 40), 'note', repeat('x', 200)), now() "
             "  FROM generate_series(1, $2::int) g",
             {school.toUtf8(), QByteArray::number(students)});
    db->exec("ANALYZE public.sefta_documents");
    const sefta::test::HarnessUser manager = sefta::test::AccessHarness::makeUser(
        QJsonObject{{QStringLiteral("role"), QStringLiteral("manager")}, {QStringLiteral("schoolId"), school},
                    {QStringLiteral("schoolIds"), QJsonArray{school}}, {QStringLiteral("isActive"), true}});

    // The students page's read of one grade: the school's students whose gradeId is the grade's.
    sefta::rest::SqlParams params;
    const QByteArray sql = sefta::test::restReadSql(
        {{QStringLiteral("collection_path"), QStringLiteral("eq.students")},
         {QStringLiteral("data->>schoolId"), QStringLiteral("eq.") + school},
         {QStringLiteral("data->>gradeId"), QStringLiteral("eq.g3")},
         {QStringLiteral("limit"), QStringLiteral("20000")}},
        params);
    QByteArray args;
    for (const auto &v : params.values()) {
        if (!args.isEmpty())
            args += ", ";
        args += v ? "'" + QByteArray(*v).replace('\'', "''") + "'" : QByteArray("NULL");
    }
    const QByteArray claims = QJsonDocument(QJsonObject{{QStringLiteral("sub"), manager.uid},
                                                        {QStringLiteral("role"), QStringLiteral("authenticated")}})
                                  .toJson(QJsonDocument::Compact);
    db->exec("SELECT set_config('plan_cache_mode', 'force_generic_plan', false)");
    db->exec("PREPARE sefta_jit_bench AS " + sql);

    // One read in its own transaction, as the server runs a request: the caller's settings, then the read.
    qsizetype rows = -1;
    const auto read = [&](bool jit) {
        QElapsedTimer t;
        t.start();
        db->exec("BEGIN");
        db->exec(QByteArray("SET LOCAL jit = ") + (jit ? "on" : "off"));
        db->exec("SELECT set_config('request.jwt.claims', $1, true), set_config('request.jwt.claim.sub', $2, true), "
                 "set_config('request.jwt.claim.role', 'authenticated', true)",
                 {claims, manager.uid.toUtf8()});
        db->exec("SET LOCAL role authenticated");
        rows = db->exec("EXECUTE sefta_jit_bench(" + args + ")").rows();
        db->exec("COMMIT");
        return double(t.nsecsElapsed()) / 1e6;
    };

    QList<double> with, without, ratios;
    constexpr int rounds = 9;
    for (int round = 0; round <= rounds; ++round) {
        double ms[2] = {0, 0};   // without, with
        for (int k = 0; k < 2; ++k) {
            const bool jit = (round + k) % 2 == 0;
            ms[jit] = read(jit);
        }
        if (round == 0)
            continue;   // the first round warms the plan and the caches
        without << ms[0];
        with << ms[1];
        ratios << ms[0] / std::max(0.001, ms[1]);
    }
    const double off = bench::median(without), on = bench::median(with);
    std::printf("a signed-in manager's grade of a %d-student collection (%lld rows; median of %d, interleaved)\n",
                students, qlonglong(rows), rounds);
    std::printf("  with JIT %8.1f ms   without %8.1f ms   without/with %5.2fx (round ratio %5.2fx)   goal <= 0.5x: %s\n",
                on, off, off / std::max(0.001, on), bench::median(ratios), off / std::max(0.001, on) <= 0.5 ? "met" : "NOT met");
    db->exec("DEALLOCATE sefta_jit_bench");
    db->exec("DELETE FROM public.sefta_documents WHERE collection_path = 'students' AND document_id LIKE $1 || '-%'",
             {school.toUtf8()});
    return 0;
}
