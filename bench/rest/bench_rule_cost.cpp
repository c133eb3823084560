// What the access rules cost: the same REST requests made by a signed-in manager of one school and by
// the service role (which the rules do not apply to), side by side in one run, rounds interleaved and
// the order alternating. Measured:
//  - the school's 1,000 students (of 2,000 in the collection) read in the register's order;
//  - the school's 400 staff profiles (of 800 users) read the way the teachers list reads them;
//  - a bulk write of 500 of the school's students (an upsert of whole records, as the store writes).
// Goal for each: the manager's median at most 1.3x the service role's.
//
// Starts its own throw-away backend unless SEFTA_TEST_BACKEND names a running one.

#include "../support/bench_backend.h"
#include "../support/keep_alive_client.h"
#include "access_harness.h"
#include "pg/pg_connection.h"
#include "test_backend.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

QByteArray enc(const QByteArray &s) { return QUrl::toPercentEncoding(QString::fromUtf8(s)); }

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double timedMs(const std::function<void()> &work)
{
    QElapsedTimer t;
    t.start();
    work();
    return double(t.nsecsElapsed()) / 1e6;
}

// The rows of a bulk write of the school's first `count` students, each with a changed `round` so
// every row is really updated.
QByteArray studentRows(const QString &school, int count, int round)
{
    QJsonArray rows;
    for (int i = 1; i <= count; ++i) {
        const QString id = QStringLiteral("%1-s%2").arg(school).arg(i, 4, 10, QLatin1Char('0'));
        QJsonObject data{{QStringLiteral("name"), QStringLiteral("طالب %1").arg(i)},
                         {QStringLiteral("schoolId"), school},
                         {QStringLiteral("gradeId"), QStringLiteral("g%1").arg(i % 6)},
                         {QStringLiteral("sectionId"), QStringLiteral("sec%1").arg(i % 18)},
                         {QStringLiteral("note"), QString(600, QLatin1Char('x'))},
                         {QStringLiteral("round"), round}};
        rows.append(QJsonObject{{QStringLiteral("path"), QStringLiteral("students/") + id},
                                {QStringLiteral("collection_path"), QStringLiteral("students")},
                                {QStringLiteral("document_id"), id},
                                {QStringLiteral("data"), data},
                                {QStringLiteral("updated_at"), QStringLiteral("2026-12-15T10:00:00Z")}});
    }
    return QJsonDocument(rows).toJson(QJsonDocument::Compact);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    BenchBackend backend;
    if (!backend.start())
        return 1;
    const sefta::test::Backend &b = sefta::test::Backend::shared();
    auto db = b.superuser();
    const QString run = sefta::test::uniqueSuffix();
    const QString school = QStringLiteral("rc-") + run;
    const QString other = QStringLiteral("rc-other-") + run;

    // 1,000 students in each of two schools, 400 staff profiles in each.
    for (const QString &s : {school, other}) {
        db->exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data, updated_at) "
                 "SELECT 'students/' || $1 || '-s' || lpad(g::text, 4, '0'), 'students', $1 || '-s' || lpad(g::text, 4, '0'), "
                 "       jsonb_build_object('name', 'طالب ' || g, 'schoolId', $1, 'gradeId', 'g' || (g % 6), "
                 "                          'sectionId', 'sec' || (g % 18), 'note', repeat('x', 600), 'round', 0), now() "
                 "  FROM generate_series(1, 1000) g",
                 {s.toUtf8()});
        db->exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data, updated_at) "
                 "SELECT 'users/' || $1 || '-t' || g, 'users', $1 || '-t' || g, "
                 "       jsonb_build_object('name', 'مدرس ' || g, 'role', 'teacher', 'schoolId', $1, 'schoolIds', jsonb_build_array($1), "
                 "                          'assignments', jsonb_build_array(jsonb_build_object('schoolId', $1, 'gradeId', 'g1', "
                 "                                                                              'sectionId', 'sec' || (g % 18)))), now() "
                 "  FROM generate_series(1, 400) g",
                 {s.toUtf8()});
    }
    db->exec("ANALYZE public.sefta_documents");
    const sefta::test::HarnessUser manager = sefta::test::AccessHarness::makeUser(
        QJsonObject{{QStringLiteral("role"), QStringLiteral("manager")}, {QStringLiteral("schoolId"), school},
                    {QStringLiteral("schoolIds"), QJsonArray{school}}, {QStringLiteral("isActive"), true}});

    const QUrl endpoint(b.endpoint);
    KeepAliveClient service(endpoint.host(), quint16(endpoint.port()), b.serviceKey);
    KeepAliveClient signedIn(endpoint.host(), quint16(endpoint.port()), b.anonKey, manager.token);

    const QByteArray columns = enc("path,collection_path,document_id,data,created_at,updated_at");
    const QByteArray notDeleted = enc("(and(or(data->>_deleted.is.null,data->>_deleted.neq.true)))");
    const QByteArray order = enc("created_at.asc,document_id.asc,path.asc");
    const QByteArray students = "/rest/v1/sefta_documents?select=" + columns + "&collection_path=eq.students&data-%3E%3EschoolId=eq."
        + enc(school.toUtf8()) + "&or=" + notDeleted + "&order=" + order + "&limit=2000";
    const QByteArray staff = "/rest/v1/sefta_documents?select=" + columns + "&collection_path=eq.users&data-%3E%3Erole=eq.teacher"
        + "&data-%3E%3EschoolId=eq." + enc(school.toUtf8()) + "&or=" + notDeleted + "&order=" + order + "&limit=2000";
    const QByteArray upsert = "/rest/v1/sefta_documents";
    const QByteArray upsertHeaders = "Prefer: resolution=merge-duplicates,return=minimal\r\n";

    // Both callers must see the same answers, or the figures compare different work.
    QByteArray body;
    for (const auto &[what, target, rows] : {std::tuple{"students", students, 1000}, std::tuple{"staff", staff, 400}}) {
        QByteArray a, m;
        const int sa = service.get(target, a), sm = signedIn.get(target, m);
        if (sa != 200 || sm != 200 || a != m || QJsonDocument::fromJson(a).array().size() != rows) {
            std::fprintf(stderr, "%s: service %d, manager %d, same answer: %s, %lld rows (expected %d)\n%s\n", what, sa, sm,
                         a == m ? "yes" : "no", qlonglong(QJsonDocument::fromJson(m).array().size()), rows, m.left(300).constData());
            return 1;
        }
    }
    if (const int st = signedIn.send("POST", upsert, studentRows(school, 500, 1), upsertHeaders, body); st != 201 && st != 200) {
        std::fprintf(stderr, "manager's bulk write refused: %d %s\n", st, body.left(300).constData());
        return 1;
    }

    struct Case {
        const char *name;
        std::function<void(KeepAliveClient &, int)> run;
        std::vector<double> service, manager;
    };
    std::vector<Case> cases{
        {"1,000 students of the school", [&](KeepAliveClient &c, int) { c.get(students, body); }, {}, {}},
        {"400 staff profiles", [&](KeepAliveClient &c, int) { c.get(staff, body); }, {}, {}},
        {"bulk write of 500 students",
         [&](KeepAliveClient &c, int round) {
             const QByteArray rows = studentRows(school, 500, round);
             const int st = c.send("POST", upsert, rows, upsertHeaders, body);
             if (st != 201 && st != 200)
                 qFatal("bulk write failed: %d %s", st, body.left(200).constData());
         },
         {}, {}},
    };
    constexpr int rounds = 15;
    for (int round = 0; round <= rounds; ++round) {
        for (Case &c : cases) {
            for (int k = 0; k < 2; ++k) {
                const bool asManager = (round + k) % 2 == 0;
                const double ms = timedMs([&] { c.run(asManager ? signedIn : service, round * 2 + k + 10); });
                if (round > 0) // the first round warms connections and plans
                    (asManager ? c.manager : c.service).push_back(ms);
            }
        }
    }
    std::printf("access rules: a signed-in manager against the service role (median of %d rounds, interleaved)\n", rounds);
    std::printf("  %-30s %12s %12s %8s %8s\n", "request", "service ms", "manager ms", "ratio", "goal");
    for (const Case &c : cases) {
        const double s = median(c.service), m = median(c.manager);
        const double ratio = m / std::max(0.001, s);
        std::printf("  %-30s %12.2f %12.2f %7.2fx %8s %s\n", c.name, s, m, ratio, "<= 1.3x", ratio <= 1.3 ? "met" : "NOT met");
    }
    db->exec("DELETE FROM public.sefta_documents WHERE (collection_path IN ('students', 'users')) AND (document_id LIKE $1 || '-%' OR document_id LIKE $2 || '-%')",
             {school.toUtf8(), other.toUtf8()});
    return 0;
}
