// What the access rules cost: the same REST requests made by a signed-in manager of one school and by
// the service role (which the rules do not apply to), side by side in one run, rounds interleaved and
// the order alternating. Measured:
//  - the school's 1,000 students (of 2,000 in the collection) read in the register's order;
//  - the school's 400 staff profiles (of 800 users) read the way the teachers list reads them;
//  - the school's 300 class timetables (of 600) read the way the timetables page streams them (a rule that
//    judged each row by asking for the caller once per row cost this list 30 to 50 times the service role's);
//  - a bulk write of 500 of the school's students (an upsert of whole records, as the store writes).
// Goal for each: the manager's median at most 1.3x the service role's. Each round times the two callers one right
// after the other (who goes first alternates), so the median of the rounds' own ratios is printed beside it: on a
// busy machine it follows the rules' cost more closely than two medians taken a few seconds apart. The cheap
// requests get more rounds, so each figure rests on about the same amount of time. The machine's load is printed
// with the figures.
//
// Starts its own throw-away backend unless SEFTA_TEST_BACKEND names a running one.

#include "../support/bench_backend.h"
#include "../support/bench_measure.h"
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
#include <cstdlib>
#include <functional>
#include <tuple>
#include <vector>

namespace {

QByteArray enc(const QByteArray &s) { return QUrl::toPercentEncoding(QString::fromUtf8(s)); }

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
    for (const QString &s : {school, other})
        db->exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data, updated_at) "
                 "SELECT 'student_schedules/' || $1 || '-w' || g, 'student_schedules', $1 || '-w' || g, "
                 "       jsonb_build_object('schoolId', $1, 'gradeName', 'الصف ' || (g % 12), 'sectionName', 'شعبة ' || (g % 25), "
                 "                          'days', jsonb_build_array(jsonb_build_object('day', g % 5, 'lessons', "
                 "                                                    jsonb_build_array('رياضيات', 'علوم', 'لغة عربية')))), now() "
                 "  FROM generate_series(1, 300) g",
                 {s.toUtf8()});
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
    const QByteArray timetables = "/rest/v1/sefta_documents?select=" + columns + "&collection_path=eq.student_schedules"
        + "&data-%3E%3EschoolId=eq." + enc(school.toUtf8()) + "&or=" + notDeleted + "&order=" + order + "&limit=2000";
    const QByteArray upsert = "/rest/v1/sefta_documents";
    const QByteArray upsertHeaders = "Prefer: resolution=merge-duplicates,return=minimal\r\n";

    // Both callers must see the same answers, or the figures compare different work.
    QByteArray body;
    for (const auto &[what, target, rows] : {std::tuple{"students", students, 1000}, std::tuple{"staff", staff, 400},
                                               std::tuple{"timetables", timetables, 300}}) {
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
        int rounds;   // measured rounds, after one that warms connections and plans
        std::function<void(KeepAliveClient &, int)> run;
        QList<double> service, manager, ratios;
    };
    std::vector<Case> cases{
        {"1,000 students of the school", 41, [&](KeepAliveClient &c, int) { c.get(students, body); }, {}, {}, {}},
        {"400 staff profiles", 201, [&](KeepAliveClient &c, int) { c.get(staff, body); }, {}, {}, {}},
        {"300 class timetables", 201, [&](KeepAliveClient &c, int) { c.get(timetables, body); }, {}, {}, {}},
        {"bulk write of 500 students", 21,
         [&](KeepAliveClient &c, int round) {
             const QByteArray rows = studentRows(school, 500, round);
             const int st = c.send("POST", upsert, rows, upsertHeaders, body);
             if (st != 201 && st != 200)
                 qFatal("bulk write failed: %d %s", st, body.left(200).constData());
         },
         {}, {}, {}},
    };
    double loadBefore[3] = {0, 0, 0};
    getloadavg(loadBefore, 3);
    const int mostRounds = std::max_element(cases.begin(), cases.end(), [](const Case &a, const Case &b) {
                               return a.rounds < b.rounds;
                           })->rounds;
    for (int round = 0; round <= mostRounds; ++round) {
        for (Case &c : cases) {
            if (round > c.rounds)
                continue;
            double ms[2] = {0, 0};   // service, manager
            for (int k = 0; k < 2; ++k) {
                const bool asManager = (round + k) % 2 == 0;
                ms[asManager] = timedMs([&] { c.run(asManager ? signedIn : service, round * 2 + k + 10); });
            }
            if (round == 0)
                continue;
            c.service.append(ms[0]);
            c.manager.append(ms[1]);
            c.ratios.append(ms[1] / std::max(0.001, ms[0]));
        }
    }
    double loadAfter[3] = {0, 0, 0};
    getloadavg(loadAfter, 3);
    std::printf("access rules: a signed-in manager against the service role (medians, rounds interleaved; "
                "load average %.1f before, %.1f after)\n",
                loadBefore[0], loadAfter[0]);
    std::printf("  %-30s %7s %11s %11s %8s %12s %8s\n", "request", "rounds", "service ms", "manager ms", "ratio",
                "round ratio", "goal");
    for (const Case &c : cases) {
        const double s = bench::median(c.service), m = bench::median(c.manager);
        const double ratio = m / std::max(0.001, s);
        std::printf("  %-30s %7d %11.2f %11.2f %7.2fx %11.2fx %8s %s\n", c.name, c.rounds, s, m, ratio,
                    bench::median(c.ratios), "<= 1.3x", ratio <= 1.3 ? "met" : "NOT met");
    }
    db->exec("DELETE FROM public.sefta_documents WHERE (collection_path IN ('students', 'users', 'student_schedules')) AND (document_id LIKE $1 || '-%' OR document_id LIKE $2 || '-%')",
             {school.toUtf8(), other.toUtf8()});
    return 0;
}
