// bench_rest: the REST interface against the same SQL sent straight over libpq, side by side in one run.
//
// It starts nothing itself: it needs a running backend's ready file (SEFTA_TEST_BACKEND, or the first
// argument). Without scripts, from the build folder:
//   ../scripts/test-backend start /tmp/sefta-bench backend/server/sefta-backend
//   bench/rest/bench_rest /tmp/sefta-bench/ready.json
//   ../scripts/test-backend stop /tmp/sefta-bench
//
// Measured: a list of 1,000 documents (~1 KB each) of one collection, a filtered page of 50, and a
// request that returns nothing (what a request costs beyond its query), each as the service role and
// as a signed-in user (through the table's rules; the libpq side then runs as the same user). The two
// roads are measured interleaved, call by call in alternating order, so a change of the machine's load
// falls on both alike. The HTTP client is a minimal keep-alive client on a blocking POSIX socket, so
// its own cost stays out of the figures.
//
// The libpq side runs each statement the way the server does: prepared once and run by name, with the
// server's plan mode (a generic plan for a signed-in caller), so neither side pays a planning the other
// does not. Beside the wall times the database's own CPU time per call is shown for both roads (the
// libpq connection's server process, and the cluster's other server processes for the REST road):
// the 1,000-document list is CPU-bound rendering of about 1 MB of JSON in PostgreSQL (json_agg), so its
// wall time follows how busy the machine's cores are (it swung from 31 to 95 ms between runs on a
// machine shared with builds) while its CPU time stays put; the CPU figures are the steady ones.

#include "../support/keep_alive_client.h"
#include "pg/pg_connection.h"
#include "test_backend.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include <libpq-fe.h>
#include <unistd.h>

namespace {

struct Ready {
    QString host;
    quint16 port = 0;
    QByteArray serviceKey;
    QString pgSocketDir;
};

struct Stats {
    double medianUs = 0;
    double meanUs = 0;
};

// Runs a and b alternately (a first on even rounds, b first on odd ones) and times each call.
std::pair<Stats, Stats> measurePair(int iterations, const std::function<void()> &a, const std::function<void()> &b)
{
    for (int i = 0; i < std::max(5, iterations / 10); ++i) {
        a();   // warm up caches and connections
        b();
    }
    std::vector<double> ua, ub;
    ua.reserve(size_t(iterations));
    ub.reserve(size_t(iterations));
    QElapsedTimer t;
    auto timed = [&t](const std::function<void()> &fn) {
        t.start();
        fn();
        return double(t.nsecsElapsed()) / 1000.0;
    };
    for (int i = 0; i < iterations; ++i) {
        if (i % 2 == 0) {
            ua.push_back(timed(a));
            ub.push_back(timed(b));
        } else {
            ub.push_back(timed(b));
            ua.push_back(timed(a));
        }
    }
    auto stats = [](std::vector<double> &us) {
        std::sort(us.begin(), us.end());
        Stats s;
        s.medianUs = us[us.size() / 2];
        for (double v : us)
            s.meanUs += v;
        s.meanUs /= double(us.size());
        return s;
    };
    return {stats(ua), stats(ub)};
}

// CPU seconds (user + system) a process has used so far, from /proc; -1 when unknown.
double cpuSeconds(qint64 pid)
{
    if (pid <= 0)
        return -1;
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = f.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 15)
        return -1;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

// CPU seconds of the database cluster's server processes (the postmaster's children, found through
// its pid file), split into the one serving pid `own` and all the others; -1 when unknown.
std::pair<double, double> clusterCpuSeconds(const QString &pgSocketDir, qint64 own)
{
    QFile pidFile(pgSocketDir + QStringLiteral("/data/postmaster.pid"));
    if (!pidFile.open(QIODevice::ReadOnly))
        return {-1, -1};
    const qint64 postmaster = pidFile.readLine().trimmed().toLongLong();
    double mine = 0, others = 0;
    const QStringList procs = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &p : procs) {
        bool ok = false;
        const qint64 pid = p.toLongLong(&ok);
        if (!ok)
            continue;
        QFile f(QStringLiteral("/proc/") + p + QStringLiteral("/stat"));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray stat = f.readAll();
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 15 || fields[1].toLongLong() != postmaster)
            continue;
        const double cpu = double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
        (pid == own ? mine : others) += cpu;
    }
    return {mine, others};
}

QByteArray enc(const QByteArray &s) { return QUrl::toPercentEncoding(QString::fromUtf8(s)); }

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString readyPath = argc > 1 ? QString::fromLocal8Bit(argv[1]) : qEnvironmentVariable("SEFTA_TEST_BACKEND");
    QFile f(readyPath);
    if (readyPath.isEmpty() || !f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "usage: bench_rest <ready.json of a running backend> (or SEFTA_TEST_BACKEND)\n");
        return 2;
    }
    const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
    Ready ready;
    const QUrl endpoint(o.value(QStringLiteral("endpoint")).toString());
    ready.host = endpoint.host();
    ready.port = quint16(endpoint.port());
    ready.serviceKey = o.value(QStringLiteral("serviceKey")).toString().toLatin1();
    ready.pgSocketDir = o.value(QStringLiteral("pgSocketDir")).toString();
    if (endpoint.scheme() != QLatin1String("http")) {
        std::fprintf(stderr, "bench_rest needs a plain-HTTP backend (scripts/test-backend starts one)\n");
        return 2;
    }

    sefta::pg::PgConnection db(("host='" + ready.pgSocketDir + "' port=5432 user=postgres dbname=sefta").toUtf8());
    db.exec("SET TIME ZONE 'UTC'");
    const QByteArray collection = "bench_rest_" + QByteArray::number(QCoreApplication::applicationPid());
    db.exec("DELETE FROM public.sefta_documents WHERE collection_path = $1", {collection});
    db.exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data, updated_at) "
            "SELECT $1 || '/doc_' || lpad(g::text, 4, '0'), $1, 'doc_' || lpad(g::text, 4, '0'), "
            "       jsonb_build_object('name', 'Student ' || g, 'grp', g % 20, 'schoolId', 'school_' || (g % 3), "
            "                          'note', repeat('x', 880), 'marks', jsonb_build_array(g % 7, g % 11, g % 13)), "
            "       now() FROM generate_series(1, 1000) g",
            {collection});
    db.exec("ANALYZE public.sefta_documents");

    // The application's own read: the six columns, the not-deleted group, created_at order with the
    // document id and path after it.
    const QByteArray select = "path,collection_path,document_id,data,created_at,updated_at";
    const QByteArray notDeleted = "(and(or(data->>_deleted.is.null,data->>_deleted.neq.true)))";
    const QByteArray order = "created_at.asc.nullsfirst,document_id.asc.nullslast,path.asc.nullslast";
    const QByteArray base = "/rest/v1/sefta_documents?select=" + enc(select) + "&collection_path=eq." + enc(collection)
        + "&or=" + enc(notDeleted) + "&order=" + enc(order);
    const QByteArray listTarget = base + "&offset=0&limit=1000";
    const QByteArray pageTarget = base + "&data-%3E%3EschoolId=eq.school_1&data-%3Egrp=in.(1,4,7,10)&offset=0&limit=50";
    const QByteArray emptyTarget = "/rest/v1/sefta_documents?select=path&collection_path=eq." + enc(collection) + "&document_id=eq.none";

    // The same statements the server sends, straight over libpq.
    const QByteArray sqlHead = "SELECT NULL::bigint, count(*), coalesce(json_agg(_t), '[]')::text FROM (SELECT _d.path, _d.collection_path, "
                               "_d.document_id, _d.data, _d.created_at, _d.updated_at FROM public.sefta_documents _d WHERE _d.collection_path = $1::text "
                               "AND ((((_d.data ->> $2::text) IS NULL OR (_d.data ->> $3::text) <> $4::text)))";
    const QByteArray sqlOrder = " ORDER BY _d.created_at ASC NULLS FIRST, _d.document_id ASC NULLS LAST, _d.path ASC NULLS LAST";
    const QByteArray listSql = sqlHead + sqlOrder + " LIMIT $5::bigint) _t";
    // The server reads a filter on data->>schoolId from the table's school_id column (the same values).
    const QByteArray pageSql = sqlHead + " AND _d.school_id = $5::text AND (_d.data -> $6::text) = ANY ($7::jsonb[])" + sqlOrder
        + " LIMIT $8::bigint) _t";
    const QByteArray emptySql = "SELECT NULL::bigint, count(*), coalesce(json_agg(_t), '[]')::text FROM (SELECT _d.path FROM public.sefta_documents _d "
                                "WHERE _d.collection_path = $1::text AND _d.document_id = $2::text) _t";
    const sefta::pg::Params listParams{collection, "_deleted", "_deleted", "true", "1000"};
    const sefta::pg::Params pageParams{collection, "_deleted", "_deleted", "true", "school_1", "grp", "{\"1\",\"4\",\"7\",\"10\"}", "50"};
    const sefta::pg::Params emptyParams{collection, "none"};

    // scripts/test-backend keeps the server's pid beside the ready file: with it the server's own CPU
    // time per request is shown too (steadier than wall time on a busy machine).
    qint64 serverPid = 0;
    {
        QFile pidFile(QFileInfo(readyPath).absolutePath() + QStringLiteral("/backend.pid"));
        if (pidFile.open(QIODevice::ReadOnly))
            serverPid = pidFile.readAll().trimmed().toLongLong();
    }

    // The signed-in caller: an auth user with a token, and a rule that lets signed-in users read the
    // bench's collection (the table's other rules apply as they do to every list).
    if (qEnvironmentVariableIsEmpty("SEFTA_TEST_BACKEND"))
        qputenv("SEFTA_TEST_BACKEND", readyPath.toLocal8Bit());
    const QByteArray policy = "bench_rest_read_" + QByteArray::number(QCoreApplication::applicationPid());
    db.exec("CREATE POLICY " + policy + " ON public.sefta_documents FOR SELECT TO authenticated USING (collection_path = '" + collection + "')");
    const QByteArray uid = db.exec("INSERT INTO auth.users (email) VALUES ($1) RETURNING id::text",
                                   {"bench.rest." + QByteArray::number(QCoreApplication::applicationPid()) + "@test.sefta.local"})
                               .value(0, 0);
    const QByteArray token = sefta::test::Backend::shared().accessTokenFor(QString::fromUtf8(uid));
    const QByteArray claims = QJsonDocument(QJsonObject{{QStringLiteral("sub"), QString::fromUtf8(uid)},
                                                        {QStringLiteral("role"), QStringLiteral("authenticated")}})
                                  .toJson(QJsonDocument::Compact);
    auto cleanUp = [&] {
        db.exec("RESET ROLE");
        db.exec("DROP POLICY IF EXISTS " + policy + " ON public.sefta_documents");
        db.exec("DELETE FROM auth.users WHERE id = $1::uuid", {uid});
        db.exec("DELETE FROM public.sefta_documents WHERE collection_path = $1", {collection});
    };
    // The libpq connection reads as the caller does: the service role, or the signed-in user with the
    // claims the server sets for its requests, and the server's plan mode for that caller.
    auto actAs = [&](bool signedIn) {
        db.exec("RESET ROLE");
        if (signedIn) {
            db.exec("SELECT set_config('request.jwt.claims', $1, false), set_config('request.jwt.claim.sub', $2, false), "
                    "set_config('request.jwt.claim.role', 'authenticated', false), set_config('plan_cache_mode', 'force_generic_plan', false)",
                    {claims, uid});
            db.exec("SET ROLE authenticated");
        } else {
            db.exec("SET plan_cache_mode = auto");
            db.exec("SET ROLE service_role");
        }
    };
    // Statements prepared once per caller and run by name, as the server runs them.
    QHash<QByteArray, QByteArray> preparedNames;
    auto execPrepared = [&](bool signedIn, const QByteArray &sql, const sefta::pg::Params &params) {
        const QByteArray key = QByteArray(signedIn ? "u\n" : "s\n") + sql;
        QByteArray name = preparedNames.value(key);
        if (name.isEmpty()) {
            name = "bench_stmt_" + QByteArray::number(preparedNames.size());
            pg_result *res = PQprepare(db.raw(), name.constData(), sql.constData(), 0, nullptr);
            const bool ok = PQresultStatus(res) == PGRES_COMMAND_OK;
            PQclear(res);
            if (!ok) {
                std::fprintf(stderr, "preparing failed: %s\n", PQerrorMessage(db.raw()));
                std::exit(1);
            }
            preparedNames.insert(key, name);
        }
        std::vector<const char *> values;
        for (const std::optional<QByteArray> &v : params)
            values.push_back(v ? v->constData() : nullptr);
        pg_result *res = PQexecPrepared(db.raw(), name.constData(), int(values.size()), values.data(), nullptr, nullptr, 0);
        if (PQresultStatus(res) != PGRES_TUPLES_OK) {
            std::fprintf(stderr, "statement failed: %s\n", PQerrorMessage(db.raw()));
            std::exit(1);
        }
        PQclear(res);
    };
    const qint64 ownBackend = db.exec("SELECT pg_backend_pid()").value(0, 0).toLongLong();

    KeepAliveClient serviceHttp(ready.host, ready.port, ready.serviceKey);
    KeepAliveClient userHttp(ready.host, ready.port, o.value(QStringLiteral("anonKey")).toString().toLatin1(), token);
    QByteArray body;
    // Check once that both roads give the same answer, for both callers.
    auto check = [&](KeepAliveClient &http, const char *what, const QByteArray &target, const QByteArray &sql,
                     const sefta::pg::Params &params, int rows) {
        const int status = http.get(target, body);
        const QByteArray direct = db.exec(sql, params).value(0, 2);
        const int n = int(QJsonDocument::fromJson(body).array().size());
        if (status != 200 || n != rows || body != direct) {
            std::fprintf(stderr, "%s: status %d, %d rows (expected %d), same bytes as libpq: %s\n%s\n", what, status, n, rows,
                         body == direct ? "yes" : "no", body.left(300).constData());
            cleanUp();
            std::exit(1);
        }
    };
    for (const bool signedIn : {false, true}) {
        actAs(signedIn);
        KeepAliveClient &http = signedIn ? userHttp : serviceHttp;
        check(http, "list", listTarget, listSql, listParams, 1000);
        check(http, "page", pageTarget, pageSql, pageParams, 50);
        check(http, "empty", emptyTarget, emptySql, emptyParams, 0);
    }

    struct Case {
        const char *name;
        int iterations;
        QByteArray target;
        QByteArray sql;
        sefta::pg::Params params;
        double goal;
    };
    const Case cases[] = {
        {"list of 1000 documents", 200, listTarget, listSql, listParams, 1.5},
        {"filtered page of 50", 1000, pageTarget, pageSql, pageParams, 2.0},
        {"empty answer", 2000, emptyTarget, emptySql, emptyParams, 0},
    };
    std::printf("%-34s %12s %12s %8s %14s %6s %18s %18s\n", "request", "server (us)", "libpq (us)", "ratio", "overhead (us)", "goal",
                "db CPU REST (us)", "db CPU libpq (us)");
    bool met = true;
    const QByteArray only = qgetenv("BENCH_REST_ONLY");   // e.g. "empty": run the cases whose name contains it
    for (const bool signedIn : {false, true}) {
        actAs(signedIn);
        KeepAliveClient &http = signedIn ? userHttp : serviceHttp;
        for (const Case &c : cases) {
            if (!only.isEmpty() && !QByteArray(c.name).contains(only))
                continue;
            const double cpuBefore = cpuSeconds(serverPid);
            const auto dbBefore = clusterCpuSeconds(ready.pgSocketDir, ownBackend);
            const auto [server, direct] = measurePair(c.iterations, [&] { http.get(c.target, body); },
                                                      [&, signedIn = signedIn] { execPrepared(signedIn, c.sql, c.params); });
            const double cpuAfter = cpuSeconds(serverPid);
            const auto dbAfter = clusterCpuSeconds(ready.pgSocketDir, ownBackend);
            const int calls = c.iterations + std::max(5, c.iterations / 10);
            // Mean CPU per call (the clock ticks are too coarse for single calls); the REST road's
            // figure also holds whatever else the cluster did meanwhile (background writers).
            const double dbRest = dbBefore.second >= 0 ? (dbAfter.second - dbBefore.second) * 1e6 / calls : -1;
            const double dbDirect = dbBefore.first >= 0 ? (dbAfter.first - dbBefore.first) * 1e6 / calls : -1;
            const double ratio = server.medianUs / direct.medianUs;
            const double overhead = server.medianUs - direct.medianUs;
            char goal[16] = "-";
            if (c.goal > 0) {
                std::snprintf(goal, sizeof goal, "<=%.1f", c.goal);
                met = met && ratio <= c.goal;
            }
            char cpu[48] = "";
            if (cpuBefore >= 0 && cpuAfter >= 0)
                std::snprintf(cpu, sizeof cpu, ", server CPU %.0f us/request",
                              (cpuAfter - cpuBefore) * 1e6 / (c.iterations + std::max(5, c.iterations / 10)));
            const QByteArray name = QByteArray(c.name) + (signedIn ? " (signed in)" : " (service)");
            std::printf("%-34s %12.0f %12.0f %8.2f %14.0f %6s %18.0f %18.0f   (means %.0f / %.0f us, %lld bytes%s)\n", name.constData(),
                        server.medianUs, direct.medianUs, ratio, overhead, goal, dbRest, dbDirect, server.meanUs, direct.meanUs,
                        static_cast<long long>(body.size()), cpu);
        }
    }
    cleanUp();
    std::printf("%s\n", met ? "goals met" : "GOALS NOT MET");
    return 0;
}
