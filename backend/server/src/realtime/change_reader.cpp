#include "change_reader.h"

#include "pg/pg_connection.h"
#include "realtime_protocol.h"

#include <libpq-fe.h>
#include <poll.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <memory>

namespace sefta::realtime {

ReadGroup ReadGroup::of(QByteArray role, QByteArray claimsJson, QByteArray sub)
{
    ReadGroup g;
    g.key = role + '\n' + claimsJson;
    g.roleJson = jsonString(QString::fromLatin1(role));
    g.claimsJsonString = jsonString(QString::fromUtf8(claimsJson));
    g.subJson = jsonString(QString::fromUtf8(sub));
    g.role = std::move(role);
    g.claimsJson = std::move(claimsJson);
    g.sub = std::move(sub);
    return g;
}

ChangeReader::ChangeReader(QByteArray conninfo, std::function<void(ReadResult)> onResult)
    : m_conninfo(std::move(conninfo)), m_onResult(std::move(onResult))
{
    m_thread = std::thread([this] { run(); });
}

ChangeReader::~ChangeReader() { stop(); }

void ChangeReader::submit(ReadJob job)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_cv.notify_one();
}

void ChangeReader::noteChange(const QString &collectionPath, const QString &documentId)
{
    std::lock_guard lock(m_mutex);
    if (!m_keepCallers)
        return;
    if (m_callerCollections.contains(collectionPath)) {
        ++m_callerEpoch;
        m_changedStudents.clear();
    } else if (collectionPath == QLatin1String("students")) {
        m_changedStudents.append(documentId);
        // Past this many, working every kept caller out again costs less than finding theirs.
        if (m_changedStudents.size() > 1000) {
            ++m_callerEpoch;
            m_changedStudents.clear();
        }
    }
}

void ChangeReader::noteCallerSourcesChanged()
{
    std::lock_guard lock(m_mutex);
    ++m_callerEpoch;
    m_changedStudents.clear();
}

void ChangeReader::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_cv.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

namespace {

// Groups are split over several connections when there are many of them: each group's read
// evaluates the table's policies as that group, and doing that side by side keeps the time from
// a commit to its delivery short with many different subscribers.
constexpr int kMaxConnections = 8;
constexpr int kGroupsPerConnection = 4;
// With the checker on, the signed-in groups cost little each in one statement (about 11 microseconds of
// the database's time), while each statement pays the same fixed part (the checker's setup, the rows, the
// answer) and every connection taking part is one more process to wake: a connection takes many groups.
// 500 groups in one statement cost the database about half of what four statements of 125 did (measured
// with bench/realtime on a loaded machine) and were delivered as fast.
constexpr int kCheckedGroupsPerConnection = 512;
// With the callers kept across changes a group costs the statement a look-up and the rules (about 2 microseconds):
// a connection takes more of them.
constexpr int kKeptGroupsPerConnection = 1500;
// Group numbers are given anew (and every session's kept callers forgotten) once this many more than the batch's
// groups were given: tokens are renewed every hour, each a group of its own.
constexpr int kMaxGroupNumbers = 20000;
// A session that was not asked for so many changed students records forgets its kept callers instead.
constexpr int kMaxPendingStudents = 2000;
// Changes judged together at most (their paths travel in one statement per group).
constexpr size_t kMaxBatch = 200;

bool isRowJob(const ReadJob &job) { return job.changeId == 0 && !job.groups.isEmpty(); }

// What one reader session holds of the kept callers (checker_facts_fill), as the reader knows it.
struct KeptSession {
    quint64 generation = 0;     // the connection it was filled on (a new connection holds nothing)
    QSet<int> held;             // the group numbers it holds
    QStringList students;       // students records changed since its last call
    bool reset = true;          // forget everything it holds at its next call
};

struct ReaderState {
    std::vector<std::unique_ptr<pg::PgConnection>> conns;
    std::vector<quint64> generations;   // per connection, counted up at each (re)connection
    std::vector<KeptSession> kept;
    QHash<QByteArray, int> groupNumbers;
    int nextGroupNumber = 0;
    QByteArray keptState;      // the last answer of checker_facts_state
    std::vector<std::vector<int>> partGroups;   // readRowsKept: each part's groups, as indexes in the batch
    std::chrono::steady_clock::time_point lastSweep{};
    QByteArray checkerState;   // the last answer of refresh_checker, to report a change of it once
    std::chrono::steady_clock::time_point lastRefresh{};
};

thread_local ReaderState *t_state = nullptr;

pg::PgConnection &connection(ReaderState &st, size_t i, const QByteArray &conninfo)
{
    if (st.conns.size() <= i) {
        st.conns.resize(i + 1);
        st.generations.resize(i + 1, 0);
    }
    auto &c = st.conns[i];
    if (!c || !c->isHealthy()) {
        c.reset();
        c = std::make_unique<pg::PgConnection>(conninfo);
        ++st.generations[i];
        // Rows are rendered the way the REST service renders them: timestamps in UTC.
        c->exec("SET TIME ZONE 'UTC'");
    }
    return *c;
}

QString lastError(pg_conn *conn) { return QString::fromUtf8(PQerrorMessage(conn)).trimmed(); }

} // namespace

void ChangeReader::run()
{
    ReaderState state;
    t_state = &state;
    const int cores = int(std::thread::hardware_concurrency());
    m_maxConnections = qBound(1, cores > 0 ? cores : 1, kMaxConnections);
    state.kept.resize(size_t(m_maxConnections));
    // Connect up front, so the first change with many subscribers does not wait for it.
    for (int i = 0; i < m_maxConnections; ++i) {
        try {
            connection(state, size_t(i), m_conninfo);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "realtime: change reader cannot connect yet: %s\n", e.what());
            break;
        }
    }
    for (;;) {
        std::vector<ReadJob> jobs;
        {
            std::unique_lock lock(m_mutex);
            m_cv.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_stopping)
                break;
            // What the kept callers are checked against: every change told before these jobs were submitted.
            m_batchEpoch = m_callerEpoch;
            m_batchStudents = std::move(m_changedStudents);
            m_changedStudents.clear();
            // The students records changed since the last batch: every session is told at its next call.
            for (KeptSession &k : state.kept) {
                k.students += m_batchStudents;
                if (k.students.size() > kMaxPendingStudents) {
                    k.students.clear();
                    k.reset = true;
                }
            }
            m_batchStudents.clear();
            jobs.push_back(std::move(m_jobs.front()));
            m_jobs.pop_front();
            // Inserts and updates waiting behind it are judged with it (up to a delete, which is
            // checked on its own): a burst of changes costs each group one statement, not one per change.
            if (isRowJob(jobs.front())) {
                while (!m_jobs.empty() && isRowJob(m_jobs.front()) && jobs.size() < kMaxBatch) {
                    jobs.push_back(std::move(m_jobs.front()));
                    m_jobs.pop_front();
                }
            }
        }
        std::vector<ReadResult> results = process(jobs);
        if (m_onResult)
            for (ReadResult &r : results)
                m_onResult(std::move(r));
    }
    t_state = nullptr;
}

// The groups as the database's functions take them: [{"role", "claims" (the claims' JSON text), "sub"}].
// Written directly: a change with many groups sends this for each of them. With `claims` given, the signed-in
// groups' claims go there instead, as the JSON list of every group's claims text (null for the others), which
// the database reads only for a batch that needs them: most of the groups' text is their claims.
static QByteArray groupsJson(const QList<ReadGroupRef> &groups, qsizetype from, qsizetype to, QByteArray *claims = nullptr)
{
    QByteArray out = "[";
    if (claims)
        *claims = "[";
    for (qsizetype i = from; i < to; ++i) {
        if (i > from) {
            out += ',';
            if (claims)
                *claims += ',';
        }
        const ReadGroup &g = *groups[i];
        const bool apart = claims && g.role == "authenticated";
        out += "{\"role\":";
        out += g.roleJson;
        if (apart) {
            *claims += g.claimsJsonString;
        } else {
            if (claims)
                *claims += "null";
            out += ",\"claims\":";
            out += g.claimsJsonString;
        }
        out += ",\"sub\":";
        out += g.subJson;
        out += '}';
    }
    out += ']';
    if (claims)
        *claims += ']';
    return out;
}

// A PostgreSQL text[] literal of the given texts (each quoted, so any text stands as it is).
static QByteArray textArrayLiteral(const QList<QByteArray> &items)
{
    QByteArray out = "{";
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i)
            out += ',';
        out += '"';
        for (const char ch : items[i]) {
            if (ch == '"' || ch == '\\')
                out += '\\';
            out += ch;
        }
        out += '"';
    }
    out += '}';
    return out;
}

// The integers of an int[] as PostgreSQL writes it ("{0,3,7}").
static QList<int> intArray(const char *text, int length)
{
    QList<int> out;
    const QByteArray inner = QByteArray(text, length).mid(1).chopped(1);
    if (inner.isEmpty())
        return out;
    for (const QByteArray &part : inner.split(','))
        out.append(part.toInt());
    return out;
}

// Splits groups 0..n into chunks (as many as useful, at most one per connection) and runs sql with
// the parameters paramsOf(from, to) of each chunk on its own connection at the same time. Each answer
// row is handed to onRow(first group of its chunk, result, row). Throws PgError when any chunk fails.
void ChangeReader::runChunks(qsizetype n, qsizetype maxChunks, const char *sql,
                             const std::function<std::vector<QByteArray>(qsizetype, qsizetype)> &paramsOf,
                             const std::function<void(qsizetype, pg_result *, int)> &onRow)
{
    qsizetype chunks = (n + kGroupsPerConnection - 1) / kGroupsPerConnection;
    chunks = qBound<qsizetype>(1, chunks, qMin(maxChunks, qsizetype(m_maxConnections)));
    std::vector<std::vector<QByteArray>> params;
    std::vector<qsizetype> firsts;
    for (qsizetype c = 0; c < chunks; ++c) {
        firsts.push_back(n * c / chunks);
        params.push_back(paramsOf(firsts.back(), n * (c + 1) / chunks));
    }
    runParts(sql, params, [&](size_t part, pg_result *res, int row) { onRow(firsts[part], res, row); });
}

// Runs sql with each part's parameters on a connection of its own (part i on connection i) at the same time. Each
// answer row is handed to onRow(part, result, row). Throws PgError when any part fails.
void ChangeReader::runParts(const char *sql, const std::vector<std::vector<QByteArray>> &params,
                            const std::function<void(size_t, pg_result *, int)> &onRow)
{
    ReaderState &st = *t_state;
    struct Chunk {
        pg_conn *conn = nullptr;
        size_t from = 0;
        bool done = false;
        QString error;
    };
    std::vector<Chunk> parts(params.size());
    for (size_t c = 0; c < params.size(); ++c) {
        Chunk &part = parts[c];
        part.from = c;
        part.conn = connection(st, c, m_conninfo).raw();
        std::vector<const char *> values;
        for (const QByteArray &v : params[c])
            values.push_back(v.isNull() ? nullptr : v.constData());
        if (!PQsendQueryParams(part.conn, sql, int(values.size()), nullptr, values.data(), nullptr, nullptr, 0)) {
            part.error = lastError(part.conn);
            part.done = true;
        }
    }
    for (;;) {
        std::vector<pollfd> fds;
        std::vector<size_t> which;
        for (size_t c = 0; c < parts.size(); ++c) {
            if (parts[c].done)
                continue;
            // Answers already read by libpq are taken before waiting on the socket.
            while (!parts[c].done && !PQisBusy(parts[c].conn)) {
                pg_result *res = PQgetResult(parts[c].conn);
                if (!res) {
                    parts[c].done = true;
                    break;
                }
                const auto status = PQresultStatus(res);
                if (status == PGRES_TUPLES_OK) {
                    for (int i = 0; i < PQntuples(res); ++i)
                        onRow(parts[c].from, res, i);
                } else if (parts[c].error.isEmpty()) {
                    const char *msg = PQresultErrorMessage(res);
                    parts[c].error = QString::fromUtf8(msg ? msg : "query failed").trimmed();
                }
                PQclear(res);
            }
            if (!parts[c].done) {
                fds.push_back({PQsocket(parts[c].conn), POLLIN, 0});
                which.push_back(c);
            }
        }
        if (fds.empty())
            break;
        const int ready = ::poll(fds.data(), nfds_t(fds.size()), 60000);
        if (ready <= 0)
            throw pg::PgError("57014", QStringLiteral("reading a change timed out"));
        for (size_t i = 0; i < fds.size(); ++i) {
            if (!fds[i].revents)
                continue;
            Chunk &part = parts[which[i]];
            if (!PQconsumeInput(part.conn)) {
                part.error = lastError(part.conn);
                part.done = true;
            }
        }
    }
    for (const Chunk &part : parts)
        if (!part.error.isEmpty())
            throw pg::PgError("XX000", part.error);
}

// A delete: which groups could read the old row (kept under its change id). One connection: the
// check puts the row back inside a transaction, and checks of one row on several connections would
// wait for each other.
void ChangeReader::readGroups(const ReadJob &job, ReadResult &result)
{
    static const char *sql = "SELECT grp, row_json::text FROM sefta_realtime.realtime_visible($1, $2::bigint, $3::jsonb)";
    const QByteArray path = job.path.toUtf8();
    const QByteArray change = QByteArray::number(job.changeId);
    runChunks(job.groups.size(), 1, sql,
              [&](qsizetype from, qsizetype to) {
                  return std::vector<QByteArray>{path, job.changeId > 0 ? change : QByteArray(), groupsJson(job.groups, from, to)};
              },
              [&](qsizetype from, pg_result *res, int i) {
                  const int grp = QByteArray(PQgetvalue(res, i, 0)).toInt();
                  if (grp < 0)
                      result.probeFailed = true;
                  else
                      result.rows.insert(int(from) + grp, QByteArray(PQgetvalue(res, i, 1), PQgetlength(res, i, 1)));
              });
}

// Brings the database's generated read checker up to date with the table's policies (it judges all
// signed-in groups of a batch in one statement; see checker.sql). Cheap when nothing changed. When it
// cannot be built, realtime_visible_rows judges each group under row-level security instead: that is
// reported once, and is no failure of the change.
// Asked at most once a second while the checker is on: each ask is a round trip of its own before the
// batch's statements. Policies change seldom, and realtime_visible_rows uses the checker only while it
// matches the policies of the moment (else it judges each group under row-level security), so a batch
// between a policy change and the next ask is judged rightly, only more slowly.
void ChangeReader::refreshChecker()
{
    ReaderState &st = *t_state;
    const auto now = std::chrono::steady_clock::now();
    if (st.checkerState == "on" && now - st.lastRefresh < std::chrono::seconds(1))
        return;
    st.lastRefresh = now;
    QByteArray state;
    QByteArray kept;
    try {
        const pg::PgResult r = connection(st, 0, m_conninfo).exec("SELECT sefta_realtime.refresh_checker(), sefta_realtime.checker_facts_state()");
        state = r.value(0, 0);
        kept = r.value(0, 1);
    } catch (const std::exception &e) {
        state = QByteArray("off: ") + e.what();
    }
    if (state == "current" || state == "built")
        state = "on";
    if (state != st.checkerState && (state != "on" || !st.checkerState.isEmpty()))
        std::fprintf(stderr, "realtime: the batch read checker is %s\n", state.constData());
    st.checkerState = state;
    if (state != "on")
        kept = "off: the checker is off";
    if (kept != st.keptState) {
        const bool on = kept.startsWith("on:");
        if (!st.keptState.isEmpty() || !on)
            std::fprintf(stderr, "realtime: keeping callers across changes is %s\n", on ? "on" : kept.constData());
        QSet<QString> collections;
        if (on)
            for (const QByteArray &c : kept.mid(3).trimmed().split(','))
                if (!c.isEmpty())
                    collections.insert(QString::fromUtf8(c));
        {
            std::lock_guard lock(m_mutex);
            m_keepCallers = on;
            m_callerCollections = std::move(collections);
            // Whatever was kept before is worked out again. This batch works its callers out afresh (every session
            // starts anew, below) in snapshots later than this: they are stamped with the new count, or the next
            // batch would work them all out once more.
            ++m_callerEpoch;
            m_batchEpoch = m_callerEpoch;
            m_changedStudents.clear();
        }
        // Nothing was counted while callers were not kept: every session forgets what it holds.
        for (KeptSession &k : st.kept)
            k.reset = true;
        st.keptState = kept;
    }
}

// Inserts and updates, several changes at once: the subscriber groups of all of them are judged
// together, each group with one statement for the whole batch (see realtime_visible_rows), and each
// row comes back once per connection, shared by every group that may read it.
void ChangeReader::readRows(const std::vector<ReadJob> &jobs, std::vector<ReadResult> &results)
{
    QList<ReadGroupRef> groups;
    // By the shared group itself: a batch's jobs name the same group by the same pointer.
    QHash<const ReadGroup *, int> groupIndex;
    // For each job: the batch's group index -> the job's own group index.
    std::vector<QHash<int, int>> local(jobs.size());
    QList<QByteArray> paths;
    for (size_t j = 0; j < jobs.size(); ++j) {
        paths.append(jobs[j].path.toUtf8());
        for (qsizetype g = 0; g < jobs[j].groups.size(); ++g) {
            const ReadGroupRef &rg = jobs[j].groups[g];
            auto it = groupIndex.constFind(rg.get());
            int gi = 0;
            if (it == groupIndex.constEnd()) {
                gi = int(groups.size());
                groupIndex.insert(rg.get(), gi);
                groups.append(rg);
            } else {
                gi = it.value();
            }
            local[j].insert(gi, int(g));
        }
    }
    refreshChecker();
    const QByteArray pathArray = textArrayLiteral(paths);
    // One answer row: the change it is, its row, and the groups (by their index in the batch) that may read it.
    auto deliver = [&](pg_result *res, int i, const std::function<int(int)> &groupOf) {
        const int change = QByteArray(PQgetvalue(res, i, 0)).toInt() - 1;
        if (change < 0 || size_t(change) >= jobs.size())
            return;
        const QByteArray row(PQgetvalue(res, i, 1), PQgetlength(res, i, 1));
        for (const int g : intArray(PQgetvalue(res, i, 2), PQgetlength(res, i, 2))) {
            const auto it = local[size_t(change)].constFind(groupOf(g));
            if (it != local[size_t(change)].constEnd())
                results[size_t(change)].rows.insert(it.value(), row);   // shared, not copied
        }
    };
    if (t_state->checkerState == "on" && t_state->keptState.startsWith("on:")
        && readRowsKept(groups, pathArray, [&](qsizetype g, pg_result *res, int i) {
               // g: the part; its groups' batch indexes are kept in t_state->partGroups
               const std::vector<int> &of = t_state->partGroups[size_t(g)];
               deliver(res, i, [&of](int k) { return k >= 0 && size_t(k) < of.size() ? of[size_t(k)] : -1; });
           }))
        return;
    for (ReadResult &r : results)
        r.rows.clear();
    static const char *sql =
        "SELECT change, row_json::text, groups::text FROM sefta_realtime.realtime_visible_rows($1::text[], $2::jsonb, $3::text)";
    const qsizetype maxChunks = t_state->checkerState == "on"
        ? qMax<qsizetype>(1, (groups.size() + kCheckedGroupsPerConnection - 1) / kCheckedGroupsPerConnection)
        : qsizetype(m_maxConnections);
    runChunks(groups.size(), maxChunks, sql,
              [&](qsizetype from, qsizetype to) {
                  QByteArray claims;
                  QByteArray groupList = groupsJson(groups, from, to, &claims);
                  return std::vector<QByteArray>{pathArray, std::move(groupList), std::move(claims)};
              },
              [&](qsizetype from, pg_result *res, int i) { deliver(res, i, [from](int g) { return int(from) + g; }); });
}

namespace {

bool isUuid(const QByteArray &s)
{
    if (s.size() != 36)
        return false;
    for (int i = 0; i < 36; ++i) {
        const char ch = s[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (ch != '-')
                return false;
        } else if (!std::isxdigit(static_cast<unsigned char>(ch))) {
            return false;
        }
    }
    return true;
}

QByteArray intArrayLiteral(const std::vector<int> &items)
{
    QByteArray out = "{";
    for (size_t i = 0; i < items.size(); ++i) {
        if (i)
            out += ',';
        out += QByteArray::number(items[i]);
    }
    out += '}';
    return out;
}

} // namespace

// The batch judged on the callers each reader session keeps across changes (realtime_visible_rows_facts): each
// group has a number of the reader's, and lives on the session of its number (modulo the sessions in use), which
// is sent its claims only the first time. With the number goes what may have changed since the session's last
// call: the count of changes to what callers are made of, the students records changed. False (and nothing
// delivered) when the batch must be judged the usual way: a group that is not a signed-in user, or a session that
// answers that it cannot judge it (the checker changed, the session is new, a statement failed).
bool ChangeReader::readRowsKept(const QList<ReadGroupRef> &groups, const QByteArray &pathArray,
                                const std::function<void(qsizetype, pg_result *, int)> &onRow)
{
    ReaderState &st = *t_state;
    for (const ReadGroupRef &g : groups)
        if (g->role != "authenticated" || !isUuid(g->sub))
            return false;
    if (st.groupNumbers.size() > groups.size() + kMaxGroupNumbers) {
        st.groupNumbers.clear();
        st.nextGroupNumber = 0;
        for (KeptSession &k : st.kept)
            k.reset = true;
    }
    const qsizetype n = groups.size();
    const size_t parts = size_t(qBound<qsizetype>(1, (n + kKeptGroupsPerConnection - 1) / kKeptGroupsPerConnection, qsizetype(m_maxConnections)));
    st.partGroups.assign(parts, {});
    std::vector<std::vector<int>> numbers(parts);
    for (qsizetype i = 0; i < n; ++i) {
        auto it = st.groupNumbers.constFind(groups[i]->key);
        const int number = it != st.groupNumbers.constEnd() ? it.value() : st.nextGroupNumber++;
        if (it == st.groupNumbers.constEnd())
            st.groupNumbers.insert(groups[i]->key, number);
        const size_t part = size_t(number) % parts;
        numbers[part].push_back(number);
        st.partGroups[part].push_back(int(i));
    }
    static const char *sql =
        "SELECT change, row_json::text, groups::text FROM sefta_realtime.realtime_visible_rows_facts($1::text[], $2::integer[], $3::jsonb, "
        "$4::text[], $5::bigint, $6::boolean)";
    std::vector<std::vector<QByteArray>> params(parts);
    std::vector<std::vector<int>> sent(parts);
    const QByteArray epoch = QByteArray::number(m_batchEpoch);
    for (size_t p = 0; p < parts; ++p) {
        connection(st, p, m_conninfo);
        KeptSession &k = st.kept[p];
        if (k.generation != st.generations[p]) {
            k.generation = st.generations[p];
            k.reset = true;
        }
        if (k.reset)
            k.held.clear();
        QByteArray fresh = "[";
        for (size_t j = 0; j < numbers[p].size(); ++j) {
            const int number = numbers[p][j];
            if (k.held.contains(number))
                continue;
            const ReadGroup &g = *groups[st.partGroups[p][j]];
            if (fresh.size() > 1)
                fresh += ',';
            fresh += "{\"id\":" + QByteArray::number(number) + ",\"claims\":" + g.claimsJsonString + ",\"sub\":" + g.subJson + '}';
            sent[p].push_back(number);
        }
        fresh += ']';
        QList<QByteArray> students;
        for (const QString &id : std::as_const(k.students))
            students.append(id.toUtf8());
        params[p] = {pathArray, intArrayLiteral(numbers[p]), fresh, textArrayLiteral(students), epoch, k.reset ? "true" : "false"};
    }
    bool refused = false;
    std::vector<bool> partRefused(parts, false);
    try {
        runParts(sql, params, [&](size_t part, pg_result *res, int i) {
            if (QByteArray(PQgetvalue(res, i, 0)).toInt() < 0) {
                refused = true;
                partRefused[part] = true;
                return;
            }
            onRow(qsizetype(part), res, i);
        });
    } catch (...) {
        // What the sessions hold is not known any more.
        for (size_t p = 0; p < parts; ++p)
            st.kept[p].reset = true;
        throw;
    }
    for (size_t p = 0; p < parts; ++p) {
        KeptSession &k = st.kept[p];
        if (partRefused[p]) {
            k.reset = true;
            continue;
        }
        k.reset = false;
        k.students.clear();
        for (const int number : sent[p])
            k.held.insert(number);
    }
    return !refused;
}

std::vector<ReadResult> ChangeReader::process(const std::vector<ReadJob> &jobs)
{
    std::vector<ReadResult> results(jobs.size());
    for (size_t j = 0; j < jobs.size(); ++j)
        results[j].id = jobs[j].id;
    ReaderState &st = *t_state;
    const bool rows = jobs.size() > 1 || isRowJob(jobs.front());
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            for (ReadResult &r : results) {
                r.rows.clear();
                r.probeFailed = false;
            }
            if (rows)
                readRows(jobs, results);
            else if (!jobs.front().groups.isEmpty())
                readGroups(jobs.front(), results.front());
            const auto now = std::chrono::steady_clock::now();
            if (now - st.lastSweep > std::chrono::seconds(60)) {
                // Deleted rows are kept for ten minutes, long enough for every server listening on
                // this database to check them (each handles every change on its own).
                connection(st, 0, m_conninfo).exec("DELETE FROM sefta_realtime.changes WHERE at < now() - interval '10 minutes'");
                st.lastSweep = now;
            }
            for (ReadResult &r : results)
                r.failed = false;
            return results;
        } catch (const std::exception &e) {
            std::fprintf(stderr, "realtime: reading a change failed: %s\n", e.what());
            for (ReadResult &r : results)
                r.failed = true;
            bool allHealthy = true;
            for (auto &c : st.conns) {
                // A connection left in the middle of a query (time-out) is not used again either.
                if (c && (!c->isHealthy() || PQtransactionStatus(c->raw()) != PQTRANS_IDLE)) {
                    c.reset();
                    allHealthy = false;
                }
            }
            if (allHealthy)
                break;   // the statement failed, not a connection: trying again would fail the same way
        }
    }
    return results;
}

} // namespace sefta::realtime
