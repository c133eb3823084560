// Realtime delivery on the students collection with its real read rules: from a committed write (a new student of
// one section) to its arrival at each subscriber who may read it, at 100 and 1,000 subscribers, each a different
// signed-in user of one school: its students (each reads only their own record, so none of them gets the change),
// teachers (those whose assignments or section records reach the section get it, the others not), managers,
// monitors and the accounts department (all get it). The system around them holds the sections of many other
// schools, as a group of schools does. The subscribers live in other processes than the one that writes and
// measures (this program started again with --subscribe), up to 125 sockets each, and report each arrival with the
// machine's monotonic clock, which all processes share. Printed per level: the commit time, the median and 99th
// percentile of delivery to those who may read the row, the database's CPU time per change (all of the cluster's
// server processes) and the realtime server's, and the growth of the database's CPU time from 100 to 1,000
// subscribers; a change that reaches a subscriber who may not read it is counted as leaked (a fault). Then bursts
// of rows committed together (as an import is): their delivery and the database's CPU time per change, which the
// server shares between the changes it judges together.
// The three ways the server can judge a batch run interleaved in the same run, in blocks of writes (and
// bursts) that take turns: "per group" (the checker switched off: one statement per subscriber group
// under the table's row-level security), "checker" (all groups in one statement, generated from the
// table's read policies, every group's caller and values worked out for each batch: the way before callers were
// kept) and "kept callers" (the same statement on the callers and values each reader session keeps across changes:
// the shipped way). The goals are judged on the kept callers' figures. After each switch one warm-up write is
// delivered and not counted (a running server switches never; the switch makes the next batch compile that way's
// statements on each reader connection, and fill the kept callers: a running server does that once, and again for
// a caller only when what it is made of changes). Above 1,000 subscribers "per group" is left out.
// The database's CPU is printed twice: all of the cluster's processes (with its background work, such as the
// autovacuum that follows the level's thousands of new users), and the judging sessions alone (the realtime server's
// reader and listener connections, to the nanosecond), whose growth with the subscribers the goal is about.
// Goals (1,000 subscribers, kept callers): median at most 30 ms, p99 at most 60 ms, the judging CPU per change at
// most 2x the 100-subscriber level's, nothing missing, nothing leaked; 5,000 subscribers: median at most 100 ms.
//
// Usage: SEFTA_TEST_BACKEND=<ready.json> bench_realtime [writes per level, default 50] [more levels, e.g. 5000]
// (scripts/test-backend start <state> <sefta-backend> gives a backend and its ready file.)

#include "pg/pg_connection.h"
#include "test_backend.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QWebSocket>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

#include <poll.h>
#include <unistd.h>

using namespace sefta::test;

namespace {

// Bursts measured at each level after the single writes: kBursts transactions of kBurst rows each.
constexpr int kBursts = 6;
// Single writes alternate between the two ways in blocks of this many.
constexpr int kBlock = 5;
constexpr int kModeCount = 3;
const char *const kModes[kModeCount] = {"per group", "checker", "kept callers"};
// Above this many subscribers the per-group way is left out (one statement per subscriber: seconds a change).
constexpr int kPerGroupUpTo = 1000;
constexpr int kBurst = 20;

// Milliseconds on the monotonic clock every process of the machine shares.
double monoMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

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

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    return v[i];
}

QUrl socketUrl(const QString &endpoint, const QByteArray &anonKey)
{
    QUrl url(endpoint);
    url.setScheme(url.scheme() == QLatin1String("https") ? QStringLiteral("wss") : QStringLiteral("ws"));
    url.setPath(QStringLiteral("/realtime/v1/websocket"));
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("apikey"), QString::fromLatin1(anonKey));
    q.addQueryItem(QStringLiteral("vsn"), QStringLiteral("2.0.0"));
    url.setQuery(q);
    return url;
}

// CPU seconds (user + system) of the database cluster's server processes so far: the postmaster's
// children, found through its pid file; -1 when unknown.
double clusterCpuSeconds(const QString &pgSocketDir)
{
    QFile pidFile(pgSocketDir + QStringLiteral("/data/postmaster.pid"));
    if (!pidFile.open(QIODevice::ReadOnly))
        return -1;
    const qint64 postmaster = pidFile.readLine().trimmed().toLongLong();
    double total = 0;
    const QStringList procs = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &p : procs) {
        bool ok = false;
        p.toLongLong(&ok);
        if (!ok)
            continue;
        QFile f(QStringLiteral("/proc/") + p + QStringLiteral("/stat"));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray stat = f.readAll();
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 15)
            continue;
        if (fields[1].toLongLong() != postmaster && p.toLongLong() != postmaster)
            continue;
        total += double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
    }
    return total;
}

// CPU seconds of the database sessions that judge the changes (the realtime server's reader and listener
// connections: those whose last statement was one of the feed's functions), to the nanosecond (schedstat): the part
// of the database's work that depends on the subscribers, without the cluster's background work (autovacuum after the
// level's users were written, the WAL writer) or the writing session's own.
std::vector<QString> readerPids(sefta::pg::PgConnection &db)
{
    const sefta::pg::PgResult r = db.exec("SELECT pid FROM pg_stat_activity WHERE pid <> pg_backend_pid() AND query LIKE '%sefta_realtime.%'");
    std::vector<QString> pids;
    for (int i = 0; i < r.rows(); ++i)
        pids.push_back(QString::fromLatin1(r.value(i, 0)));
    return pids;
}

// The CPU seconds the given sessions have used so far (one that ended counts as nothing: the bench compares the
// same sessions before and after each change).
double sessionsCpuSeconds(const std::vector<QString> &pids, std::vector<double> *each = nullptr)
{
    double total = 0;
    std::vector<double> own;
    for (const QString &pid : pids) {
        QFile f(QStringLiteral("/proc/%1/schedstat").arg(pid));
        const double v = f.open(QIODevice::ReadOnly) ? double(f.readAll().split(' ').value(0).toLongLong()) / 1e9 : 0.0;
        own.push_back(v);
        total += v;
    }
    if (each)
        *each = std::move(own);
    return total;
}

// The CPU the same sessions used since `before` (sessions that ended are left out on both sides).
double sessionsCpuSince(const std::vector<QString> &pids, const std::vector<double> &before)
{
    std::vector<double> now;
    sessionsCpuSeconds(pids, &now);
    double total = 0;
    for (size_t i = 0; i < pids.size() && i < before.size(); ++i)
        if (now[i] > 0)
            total += now[i] - before[i];
    return total;
}

// CPU seconds (user + system) one process has used so far; -1 when unknown.
double processCpuSeconds(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = f.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 15)
        return -1;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

// --subscribe <endpoint> <anon key> <collection> <tokens file> <first subscriber index>: one socket per
// token, joined to the collection's changes; prints "ready" once all have joined, then one line
// "<subscriber> <write index> <arrival ms>" per change, until stdin closes.
int subscribe(const QStringList &args)
{
    const QString endpoint = args.value(0);
    const QByteArray anonKey = args.value(1).toLatin1();
    const QString collection = args.value(2);
    QFile tokensFile(args.value(3));
    const int first = args.value(4).toInt();
    if (!tokensFile.open(QIODevice::ReadOnly))
        return 2;
    const QList<QByteArray> tokens = tokensFile.readAll().trimmed().split('\n');
    std::vector<std::unique_ptr<QWebSocket>> sockets;
    int joined = 0;
    struct Arrival {
        int who;
        double at;
        QString text;
    };
    std::vector<Arrival> arrived;
    // Sockets are opened a few at a time, the next ones as those join: the server keeps only so many sockets that
    // have not joined yet, and lets the oldest go beyond that.
    constexpr int kOpening = 20;
    int opened = 0;
    std::function<void()> openMore;
    QTimer report;
    report.setSingleShot(true);
    // Reported once the sockets have been quiet for a moment (each arrival starts the wait again): the
    // server writes one change to its sockets one after another, so some of this process's sockets become
    // readable while the earlier ones' messages are read, and parsing those first would delay the later ones.
    report.setInterval(10);
    QObject::connect(&report, &QTimer::timeout, &report, [&arrived, &joined, &openMore] {
        QByteArray lines;
        for (const Arrival &m : arrived) {
            const QJsonArray a = QJsonDocument::fromJson(m.text.toUtf8()).array();
            const QString event = a.at(3).toString();
            if (event == QLatin1String("phx_reply") && a.at(4).toObject().value(QStringLiteral("status")).toString() == QLatin1String("ok")) {
                ++joined;
            } else if (event == QLatin1String("postgres_changes")) {
                const QJsonObject rec = a.at(4).toObject().value(QStringLiteral("data")).toObject().value(QStringLiteral("record")).toObject();
                const int idx = rec.value(QStringLiteral("data")).toObject().value(QStringLiteral("i")).toInt(-1);
                if (idx >= 0)
                    lines += QByteArray::number(m.who) + ' ' + QByteArray::number(idx) + ' ' + QByteArray::number(m.at, 'f', 3) + '\n';
            }
        }
        arrived.clear();
        openMore();
        if (!lines.isEmpty()) {
            std::fwrite(lines.constData(), 1, size_t(lines.size()), stdout);
            std::fflush(stdout);
        }
    });
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        auto ws = std::make_unique<QWebSocket>();
        QWebSocket *w = ws.get();
        const QByteArray token = tokens[i];
        const int who = first + int(i);
        QObject::connect(w, &QWebSocket::connected, w, [w, token, collection] {
            const QJsonObject config{{QStringLiteral("postgres_changes"),
                                      QJsonArray{QJsonObject{{QStringLiteral("event"), QStringLiteral("*")},
                                                             {QStringLiteral("schema"), QStringLiteral("public")},
                                                             {QStringLiteral("table"), QStringLiteral("sefta_documents")},
                                                             {QStringLiteral("filter"), QStringLiteral("collection_path=eq.") + collection}}}}};
            const QJsonArray msg{QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("realtime:bench:") + collection, QStringLiteral("phx_join"),
                                 QJsonObject{{QStringLiteral("config"), config}, {QStringLiteral("access_token"), QString::fromLatin1(token)}}};
            w->sendTextMessage(QString::fromUtf8(QJsonDocument(msg).toJson(QJsonDocument::Compact)));
        });
        // Each arrival is timed at once; reading the message and reporting it wait until this process's
        // sockets have all been timed (a user's machine has one socket, not 125, so the others' parsing
        // must not count against the later ones).
        QObject::connect(w, &QWebSocket::textMessageReceived, w, [who, &arrived, &report](const QString &text) {
            arrived.push_back({who, monoMs(), text});
            report.start();
        });
        sockets.push_back(std::move(ws));
    }
    openMore = [&] {
        while (opened < int(sockets.size()) && opened - joined < kOpening)
            sockets[size_t(opened++)]->open(socketUrl(endpoint, anonKey));
    };
    openMore();
    if (!waitUntil([&] { return joined >= int(sockets.size()); }, 300000))
        return 3;
    std::printf("ready\n");
    std::fflush(stdout);
    // The measuring process closes our stdin when it is done.
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly))
        return 4;
    QTimer poll;
    poll.setInterval(50);
    bool done = false;
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        if (::poll(&p, 1, 0) > 0) {
            char buf[64];
            if (::read(STDIN_FILENO, buf, sizeof buf) <= 0)
                done = true;
        }
    });
    poll.start();
    waitUntil([&] { return done; }, 24 * 3600 * 1000);
    for (auto &s : sockets)
        s->close();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() > 1 && args[1] == QLatin1String("--subscribe"))
        return subscribe(args.mid(2));

    const int writes = argc > 1 ? qBound(5, QString::fromLocal8Bit(argv[1]).toInt(), 1000) : 50;
    // The levels of subscribers, e.g. "100,1000,5000" (100 and 1,000 always come first: the goals compare them).
    std::vector<int> levels{100, 1000};
    if (argc > 2)
        for (const QString &l : QString::fromLocal8Bit(argv[2]).split(QLatin1Char(','), Qt::SkipEmptyParts))
            if (const int v = l.toInt(); v > 1000 && v <= 5000)
                levels.push_back(v);
    const Backend &b = Backend::shared();
    auto db = b.superuser();
    const QString suffix = uniqueSuffix();
    const QString collection = QStringLiteral("students");
    const QByteArray school = "rt_bench_school_" + suffix.toUtf8();
    // The section every write lands in, and another section of the school.
    const QByteArray section = "rt_bench_sec_" + suffix.toUtf8();
    const QByteArray otherSection = "rt_bench_sec2_" + suffix.toUtf8();
    // The sections of other schools (ten per school), each with its teacher.
    db->exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data) "
             "SELECT 'sections/' || id, 'sections', id, jsonb_build_object('schoolId', $1 || '_other_' || (n / 10), 'name', 'ش' || n, "
             "  'teacherId', gen_random_uuid()::text) FROM (SELECT n, $1 || '_osec_' || n AS id FROM generate_series(1, 3000) n) x",
             {school});
    db->exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data) VALUES "
             "('sections/' || $2, 'sections', $2, jsonb_build_object('schoolId', $1::text, 'name', 'أ')), "
             "('sections/' || $3, 'sections', $3, jsonb_build_object('schoolId', $1::text, 'name', 'ب'))",
             {school, section, otherSection});
    QTemporaryDir tmp;

    std::printf("realtime delivery on the students collection and its rules, %d writes per level, each subscriber a different user,"
                " subscribers in other processes\n", writes);
    std::printf("%11s %8s %12s %10s %10s %10s %14s %12s %18s %12s %15s %10s %8s %7s %16s %14s %12s\n", "subscribers", "readers", "judged",
                "commit_ms", "median_ms", "p99_ms", "db_cpu_ms/chg", "growth", "judging_cpu_ms/chg", "growth", "server_cpu_ms/chg", "delivered", "missing", "leaked", "burst_median_ms",
                "burst_db_ms/chg", "burst_growth");
    // scripts/test-backend keeps the server's pid beside the ready file.
    qint64 serverPid = 0;
    {
        QFile pidFile(QFileInfo(qEnvironmentVariable("SEFTA_TEST_BACKEND")).absolutePath() + QStringLiteral("/backend.pid"));
        if (pidFile.open(QIODevice::ReadOnly))
            serverPid = pidFile.readAll().trimmed().toLongLong();
    }
    double cpuHundred[kModeCount] = {}, readerHundred[kModeCount] = {}, readerTop[kModeCount] = {}, readerRatioTop[kModeCount] = {};
    double burstCpuHundred[kModeCount] = {};
    double burstRatioTop[kModeCount] = {}, burstMedTop[kModeCount] = {};
    double medTop[kModeCount] = {}, p99Top[kModeCount] = {}, cpuRatioTop[kModeCount] = {};
    int missingTop[kModeCount] = {}, leaked = 0;
    double cpuTop[kModeCount] = {}, burstCpuTop[kModeCount] = {};
    // The largest level's figures (5,000 subscribers of every role: median at most 100 ms).
    int biggest = 0, missingBiggest[kModeCount] = {};
    double medBiggest[kModeCount] = {}, p99Biggest[kModeCount] = {};
    constexpr int kTop = 1000;
    for (int level : levels) {
        // The ways measured at this level, taken in turn block by block.
        std::vector<int> modes;
        for (int m = 0; m < kModeCount; ++m)
            if (m != 0 || level <= kPerGroupUpTo)
                modes.push_back(m);
        const int modeCount = int(modes.size());
        // The users and their tokens, split over child processes of up to 125 sockets each; whether each may
        // read the section's new students.
        QList<QByteArray> tokens;
        std::vector<bool> reads(size_t(level), false);
        for (int i = 0; i < level; ++i) {
            const QString uid = db->exec("INSERT INTO auth.users (email) VALUES ($1) RETURNING id::text",
                                         {QStringLiteral("bench.%1.%2.%3@test.sefta.local").arg(suffix).arg(level).arg(i).toUtf8()})
                                    .text(0, 0);
            tokens << b.accessTokenFor(uid);
            // Of every 20 users: 14 students (each with their own record in the section), 3 teachers, a manager, a
            // monitor and one of the accounts department.
            const int kind = i % 20;
            const QByteArray role = kind < 14 ? "student" : kind < 17 ? "teacher" : kind == 17 ? "manager" : kind == 18 ? "monitor" : "investor";
            const QByteArray n = QByteArray::number(level) + '_' + QByteArray::number(i);
            const QByteArray studentId = "rt_bench_st_" + suffix.toUtf8() + '_' + n;
            QByteArray extra = "{}";
            if (role == "student") {
                extra = "{\"studentId\":\"" + studentId + "\"}";
                db->exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data) "
                         "VALUES ('students/' || $1, 'students', $1, jsonb_build_object('schoolId', $2::text, 'sectionId', $3::text, 'fullName', 'طالب'))",
                         {studentId, school, section});
            } else if (role == "teacher") {
                // The section by an assignment; by a subject section whose record names the teacher and stands for
                // the section; or only another section by an assignment (that teacher may not read the change).
                const int teacherKind = (kind - 14) % 3;
                if (teacherKind == 0 || teacherKind == 2)
                    extra = "{\"assignments\":[{\"schoolId\":\"" + school + "\",\"sectionId\":\"" + (teacherKind == 0 ? section : otherSection)
                            + "\",\"subjectName\":\"رياضيات\"}]}";
                else
                    db->exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data) "
                             "VALUES ('sections/' || $1, 'sections', $1, jsonb_build_object('schoolId', $2::text, 'teacherId', $3::text, "
                             "'rosterSectionId', $4::text, 'subjectName', 'علوم'))",
                             {"rt_bench_subj_" + suffix.toUtf8() + '_' + n, school, uid.toUtf8(), section});
                reads[size_t(i)] = teacherKind != 2;
            } else {
                reads[size_t(i)] = true;
            }
            db->exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data) "
                     "VALUES ('users/' || $1, 'users', $1, jsonb_build_object('role', $2::text, 'schoolId', $3::text, 'schoolIds', "
                     "jsonb_build_array($3::text), 'fullName', 'مستخدم') || $4::jsonb)",
                     {uid.toUtf8(), role, school, extra});
        }
        const int readers = int(std::count(reads.begin(), reads.end(), true));
        std::vector<std::unique_ptr<QProcess>> children;
        // Single writes first, then bursts of kBurst rows committed together; after each switch of the
        // way, one warm-up write that is not counted.
        const int warmups = (writes + kBlock - 1) / kBlock + kBursts;
        const int total = writes + kBursts * kBurst + warmups;
        std::vector<std::vector<double>> arrivals(size_t(level), std::vector<double>(size_t(total), -1.0));
        int ready = 0;
        constexpr int perChild = 125;
        for (int from = 0; from < level; from += perChild) {
            const QString file = tmp.filePath(QStringLiteral("tokens-%1-%2").arg(level).arg(from));
            QFile f(file);
            if (!f.open(QIODevice::WriteOnly))
                return 1;
            f.write(tokens.mid(from, perChild).join('\n'));
            f.close();
            auto p = std::make_unique<QProcess>();
            QProcess *proc = p.get();
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(proc, &QProcess::readyReadStandardOutput, proc, [proc, buffer, &ready, &arrivals, total] {
                *buffer += proc->readAllStandardOutput();
                qsizetype nl;
                while ((nl = buffer->indexOf('\n')) >= 0) {
                    const QByteArray line = buffer->left(nl);
                    buffer->remove(0, nl + 1);
                    if (line == "ready") {
                        ++ready;
                        continue;
                    }
                    const QList<QByteArray> parts = line.split(' ');
                    if (parts.size() != 3)
                        continue;
                    const int who = parts[0].toInt(), idx = parts[1].toInt();
                    if (who >= 0 && size_t(who) < arrivals.size() && idx >= 0 && idx < total && arrivals[size_t(who)][size_t(idx)] < 0)
                        arrivals[size_t(who)][size_t(idx)] = parts[2].toDouble();
                }
            });
            proc->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            // The subscribers' event loop without GLib: its socket notifiers are kept in lists that grow
            // with the 125 sockets of each process (the server runs without it too).
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("QT_NO_GLIB"), QStringLiteral("1"));
            proc->setProcessEnvironment(env);
            proc->start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--subscribe"), b.endpoint, QString::fromLatin1(b.anonKey), collection, file, QString::number(from)});
            children.push_back(std::move(p));
        }
        // Joining takes long on a loaded machine with thousands of sockets.
        if (!waitUntil([&] { return ready >= int(children.size()); }, 90000 + 60 * level)) {
            std::fprintf(stderr, "not every subscriber joined at level %d\n", level);
            return 1;
        }

        std::vector<double> commitMs;
        std::vector<double> committedAt(size_t(total), 0.0);
        std::vector<int> modeOf(size_t(total), -1);   // -1: a warm-up write, not counted
        auto arrivedEverywhere = [&](int w) {
            for (size_t who = 0; who < arrivals.size(); ++who)
                if (reads[who] && arrivals[who][size_t(w)] < 0)
                    return false;
            return true;
        };
        // Switches the way the server judges, then writes one row that is not counted: the first batch
        // after a switch compiles that way's statements on each of the server's reader connections (the
        // checker is generated anew when switched on), which a running server does once, not once in
        // every few changes. The server asks whether the checker is still current at most once a second
        // while it is on, so a switch to "per group" is followed by a pause of that second: until it asks, it
        // judges per group already (the checker no longer matches) but still splits the groups as for the
        // checker.
        int nextWarmup = writes + kBursts * kBurst;
        // A new student of the section, known to the subscribers by its "i".
        auto write = [&](const QByteArray &id, int w) {
            db->exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data) VALUES ('students/' || $1, 'students', $1, "
                     "jsonb_build_object('i', $2::int, 'schoolId', $3::text, 'sectionId', $4::text, 'fullName', 'طالب جديد'))",
                     {"rt_bench_new_" + suffix.toUtf8() + '_' + id, QByteArray::number(w), school, section});
        };
        auto useMode = [&](int mode) {
            // "checker": callers worked out for every batch; "kept callers": kept across changes (the shipped way).
            db->exec("SELECT sefta_realtime.switch_checker($1::boolean)", {mode == 0 ? "false" : "true"});
            if (mode == 1)
                db->exec("SELECT sefta_realtime.switch_facts(false)");
            // The server reads both states at most once a second.
            waitUntil([] { return false; }, 1100);
            const int w = nextWarmup++;
            const QByteArray id = QStringLiteral("l%1_warm%2").arg(level).arg(w).toUtf8();
            write(id, w);
            waitUntil([&] { return arrivedEverywhere(w); }, 5000);
        };
        double cpu[kModeCount] = {}, readerCpu[kModeCount] = {}, serverCpu[kModeCount] = {}, burstCpuSum[kModeCount] = {};
        int singles[kModeCount] = {}, burstRows[kModeCount] = {};
        for (int w = 0; w < writes; ++w) {
            const int mode = modes[size_t((w / kBlock) % modeCount)];
            if (w % kBlock == 0)
                useMode(mode);
            modeOf[size_t(w)] = mode;
            const double cpuBefore = clusterCpuSeconds(b.pgSocketDir);
            const std::vector<QString> pids = readerPids(*db);
            std::vector<double> readersBefore;
            sessionsCpuSeconds(pids, &readersBefore);
            const double serverBefore = processCpuSeconds(serverPid);
            const QByteArray id = QStringLiteral("l%1_w%2").arg(level).arg(w).toUtf8();
            const double t0 = monoMs();
            write(id, w);
            const double t1 = monoMs();   // autocommit: the statement has returned once it committed
            commitMs.push_back(t1 - t0);
            committedAt[size_t(w)] = t1;
            waitUntil([&] { return arrivedEverywhere(w); }, 5000);
            cpu[mode] += clusterCpuSeconds(b.pgSocketDir) - cpuBefore;
            readerCpu[mode] += sessionsCpuSince(pids, readersBefore);
            serverCpu[mode] += processCpuSeconds(serverPid) - serverBefore;
            ++singles[mode];
        }
        for (int k = 0; k < kBursts; ++k) {
            const int mode = modes[size_t(k % modeCount)];
            useMode(mode);
            const int first = writes + k * kBurst;
            const double cpuBefore = clusterCpuSeconds(b.pgSocketDir);
            db->exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data) "
                     "SELECT 'students/' || id, 'students', id, jsonb_build_object('i', g, 'schoolId', $5::text, 'sectionId', $6::text, "
                     "'fullName', 'طالب جديد') FROM (SELECT g, $1 || '_l' || $3 || '_b' || g AS id "
                     "FROM generate_series($2::int, $2::int + $4::int - 1) g) x",
                     {"rt_bench_new_" + suffix.toUtf8(), QByteArray::number(first), QByteArray::number(level), QByteArray::number(kBurst),
                      school, section});
            const double t1 = monoMs();
            for (int w = first; w < first + kBurst; ++w) {
                committedAt[size_t(w)] = t1;
                modeOf[size_t(w)] = mode;
            }
            waitUntil([&] {
                for (int w = first; w < first + kBurst; ++w)
                    if (!arrivedEverywhere(w))
                        return false;
                return true;
            }, 10000);
            burstCpuSum[mode] += clusterCpuSeconds(b.pgSocketDir) - cpuBefore;
            burstRows[mode] += kBurst;
        }
        db->exec("SELECT sefta_realtime.switch_checker(true)");
        // A moment for late arrivals at those who may not read the rows (there must be none).
        waitUntil([] { return false; }, 500);
        int missing[kModeCount] = {}, leak[kModeCount] = {};
        std::vector<double> latencies[kModeCount], burstLatencies[kModeCount];
        for (size_t who = 0; who < arrivals.size(); ++who)
            for (int w = 0; w < total; ++w) {
                const auto &a = arrivals[who];
                const int mode = modeOf[size_t(w)];
                if (mode < 0)
                    continue;
                if (!reads[who]) {
                    if (a[size_t(w)] >= 0)
                        ++leak[mode];
                    continue;
                }
                if (a[size_t(w)] < 0)
                    ++missing[mode];
                else
                    (w < writes ? latencies[mode] : burstLatencies[mode]).push_back(a[size_t(w)] - committedAt[size_t(w)]);
            }
        const double commit = percentile(commitMs, 0.5);
        for (const int mode : modes) {
            const double med = percentile(latencies[mode], 0.5);
            const double p99 = percentile(latencies[mode], 0.99);
            const double cpuPerChange = singles[mode] ? cpu[mode] * 1000.0 / singles[mode] : -1;
            if (level == 100)
                cpuHundred[mode] = cpuPerChange;
            const double cpuRatio = level == kTop && cpuHundred[mode] > 0 ? cpuPerChange / cpuHundred[mode] : 0;
            const double readerPerChange = singles[mode] ? readerCpu[mode] * 1000.0 / singles[mode] : -1;
            if (level == 100)
                readerHundred[mode] = readerPerChange;
            const double readerRatio = level == kTop && readerHundred[mode] > 0 ? readerPerChange / readerHundred[mode] : 0;
            const double serverPerChange = singles[mode] ? serverCpu[mode] * 1000.0 / singles[mode] : -1;
            const double burstCpu = burstRows[mode] ? burstCpuSum[mode] * 1000.0 / burstRows[mode] : -1;
            if (level == 100)
                burstCpuHundred[mode] = burstCpu;
            const double burstRatio = level == kTop && burstCpuHundred[mode] > 0 ? burstCpu / burstCpuHundred[mode] : 0;
            char growth[32] = "-";
            if (level == kTop)
                std::snprintf(growth, sizeof growth, "%.1fx/10x", cpuRatio);
            char burstGrowth[32] = "-";
            if (level == kTop)
                std::snprintf(burstGrowth, sizeof burstGrowth, "%.1fx/10x", burstRatio);
            char readerGrowth[32] = "-";
            if (level == kTop)
                std::snprintf(readerGrowth, sizeof readerGrowth, "%.1fx/10x", readerRatio);
            std::printf("%11d %8d %12s %10.3f %10.3f %10.3f %14.2f %12s %18.2f %12s %15.2f %10zu %8d %7d %16.3f %14.2f %12s\n", level, readers,
                        kModes[mode], commit, med, p99, cpuPerChange, growth, readerPerChange, readerGrowth, serverPerChange, latencies[mode].size() + burstLatencies[mode].size(),
                        missing[mode], leak[mode], percentile(burstLatencies[mode], 0.5), burstCpu, burstGrowth);
            leaked += leak[mode];
            if (level == levels.back()) {
                biggest = level;
                medBiggest[mode] = med;
                p99Biggest[mode] = percentile(latencies[mode], 0.99);
                missingBiggest[mode] = missing[mode];
            }
            if (level == kTop) {
                medTop[mode] = med;
                p99Top[mode] = p99;
                cpuRatioTop[mode] = cpuRatio;
                burstRatioTop[mode] = burstRatio;
                burstMedTop[mode] = percentile(burstLatencies[mode], 0.5);
                missingTop[mode] = missing[mode];
                cpuTop[mode] = cpuPerChange;
                readerTop[mode] = readerPerChange;
                readerRatioTop[mode] = readerRatio;
                burstCpuTop[mode] = burstCpu;
            }
        }
        std::fflush(stdout);
        for (auto &c : children)
            c->closeWriteChannel();
        for (auto &c : children)
            if (!c->waitForFinished(10000))
                c->kill();
    }
    // The goals are judged on the shipped way (kept callers); "checker" is the way before it, measured beside it.
    constexpr int kShipped = 2;
    const bool bigMet = biggest <= kTop || (missingBiggest[kShipped] == 0 && medBiggest[kShipped] <= 100.0);
    const bool goalMet = missingTop[kShipped] == 0 && leaked == 0 && medTop[kShipped] <= 30.0 && p99Top[kShipped] <= 60.0
                         && readerRatioTop[kShipped] <= 2.0 && bigMet;
    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    std::printf("at 1,000 subscribers, kept callers beside checker (beside per group):\n");
    std::printf("  median %.1f ms beside %.1f ms (%.2fx; per group %.1f ms) (goal <= 30 ms)\n", medTop[2], medTop[1],
                ratio(medTop[2], medTop[1]), medTop[0]);
    std::printf("  p99 %.1f ms beside %.1f ms (%.2fx; per group %.1f ms) (goal <= 60 ms)\n", p99Top[2], p99Top[1],
                ratio(p99Top[2], p99Top[1]), p99Top[0]);
    std::printf("  db CPU per change %.1f ms beside %.1f ms (%.2fx; per group %.1f ms)\n", cpuTop[2], cpuTop[1],
                ratio(cpuTop[2], cpuTop[1]), cpuTop[0]);
    std::printf("  judging CPU per change %.2f ms beside %.2f ms (%.2fx; per group %.2f ms)\n", readerTop[2], readerTop[1],
                ratio(readerTop[2], readerTop[1]), readerTop[0]);
    std::printf("  judging CPU per change %.1fx the 100-subscriber level beside %.1fx (per group %.1fx), for 10x the subscribers (goal <= 2x)\n",
                readerRatioTop[2], readerRatioTop[1], readerRatioTop[0]);
    std::printf("  db CPU per change, all of the cluster: %.1fx the 100-subscriber level beside %.1fx (per group %.1fx)\n",
                cpuRatioTop[2], cpuRatioTop[1], cpuRatioTop[0]);
    std::printf("  bursts of %d rows: median %.1f ms beside %.1f ms; db CPU per change %.2f ms beside %.2f ms, %.1fx beside %.1fx the "
                "100-subscriber level\n",
                kBurst, burstMedTop[2], burstMedTop[1], burstCpuTop[2], burstCpuTop[1], burstRatioTop[2], burstRatioTop[1]);
    if (biggest > kTop)
        std::printf("at %d subscribers: median %.1f ms beside %.1f ms, p99 %.1f ms beside %.1f ms (goal: median <= 100 ms)\n", biggest,
                    medBiggest[2], medBiggest[1], p99Biggest[2], p99Biggest[1]);
    std::printf("  changes that reached a subscriber who may not read them: %d (goal 0); missing (kept callers): %d (goal 0)\n", leaked,
                missingTop[kShipped] + (biggest > kTop ? missingBiggest[kShipped] : 0));
    std::printf("goal (kept callers): %s\n", goalMet ? "met" : "NOT met");
    db->execScript(QStringLiteral("DELETE FROM public.sefta_documents WHERE collection_path IN ('students', 'sections') "
                                  "AND data->>'schoolId' LIKE 'rt_bench_school_%1%%'; "
                                  "DELETE FROM public.sefta_documents WHERE collection_path = 'users' AND data->>'schoolId' = 'rt_bench_school_%1'; "
                                  "DELETE FROM auth.users WHERE email LIKE 'bench.%1.%%'").arg(suffix).toUtf8());
    return goalMet ? 0 : 2;
}
