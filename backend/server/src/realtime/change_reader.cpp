#include "change_reader.h"

#include "pg/pg_connection.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <libpq-fe.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <memory>

namespace sefta::realtime {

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

struct ReaderState {
    std::vector<std::unique_ptr<pg::PgConnection>> conns;
    std::chrono::steady_clock::time_point lastSweep{};
};

thread_local ReaderState *t_state = nullptr;

pg::PgConnection &connection(ReaderState &st, size_t i, const QByteArray &conninfo)
{
    if (st.conns.size() <= i)
        st.conns.resize(i + 1);
    auto &c = st.conns[i];
    if (!c || !c->isHealthy()) {
        c.reset();
        c = std::make_unique<pg::PgConnection>(conninfo);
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
        ReadJob job;
        {
            std::unique_lock lock(m_mutex);
            m_cv.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_stopping)
                break;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        ReadResult result = process(job);
        if (m_onResult)
            m_onResult(std::move(result));
    }
    t_state = nullptr;
}

static QByteArray groupsJson(const QList<ReadGroup> &groups, qsizetype from, qsizetype to)
{
    QJsonArray out;
    for (qsizetype i = from; i < to; ++i)
        out.append(QJsonObject{{QStringLiteral("role"), QString::fromLatin1(groups[i].role)},
                               {QStringLiteral("claims"), QString::fromUtf8(groups[i].claimsJson)},
                               {QStringLiteral("sub"), QString::fromUtf8(groups[i].sub)}});
    return QJsonDocument(out).toJson(QJsonDocument::Compact);
}

// Runs the read of each chunk of groups on its own connection at the same time and gathers the
// answers. Throws PgError when any chunk fails.
void ChangeReader::readGroups(const ReadJob &job, ReadResult &result)
{
    ReaderState &st = *t_state;
    const qsizetype n = job.groups.size();
    // A delete's check puts the old row back inside a transaction: checks of the same row on
    // several connections would wait for each other, so they stay on one.
    qsizetype chunks = job.changeId > 0 ? 1 : (n + kGroupsPerConnection - 1) / kGroupsPerConnection;
    chunks = qBound<qsizetype>(1, chunks, qsizetype(m_maxConnections));
    struct Chunk {
        pg_conn *conn = nullptr;
        qsizetype from = 0;
        bool done = false;
        QString error;
    };
    std::vector<Chunk> parts(static_cast<size_t>(chunks));
    static const char *sql = "SELECT grp, row_json::text FROM sefta_realtime.realtime_visible($1, $2::bigint, $3::jsonb)";
    const QByteArray path = job.path.toUtf8();
    const QByteArray change = QByteArray::number(job.changeId);
    for (qsizetype c = 0; c < chunks; ++c) {
        Chunk &part = parts[size_t(c)];
        part.from = n * c / chunks;
        const qsizetype to = n * (c + 1) / chunks;
        part.conn = connection(st, size_t(c), m_conninfo).raw();
        const QByteArray groups = groupsJson(job.groups, part.from, to);
        const char *values[3] = {path.constData(), job.changeId > 0 ? change.constData() : nullptr, groups.constData()};
        if (!PQsendQueryParams(part.conn, sql, 3, nullptr, values, nullptr, nullptr, 0)) {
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
                    for (int i = 0; i < PQntuples(res); ++i) {
                        const int grp = QByteArray(PQgetvalue(res, i, 0)).toInt();
                        if (grp < 0)
                            result.probeFailed = true;
                        else
                            result.rows.insert(int(parts[c].from) + grp,
                                               QByteArray(PQgetvalue(res, i, 1), PQgetlength(res, i, 1)));
                    }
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

ReadResult ChangeReader::process(const ReadJob &job)
{
    ReadResult result;
    result.id = job.id;
    ReaderState &st = *t_state;
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            result.rows.clear();
            result.probeFailed = false;
            if (!job.groups.isEmpty())
                readGroups(job, result);
            const auto now = std::chrono::steady_clock::now();
            if (now - st.lastSweep > std::chrono::seconds(60)) {
                // Deleted rows are kept for ten minutes, long enough for every server listening on
                // this database to check them (each handles every change on its own).
                connection(st, 0, m_conninfo).exec("DELETE FROM sefta_realtime.changes WHERE at < now() - interval '10 minutes'");
                st.lastSweep = now;
            }
            result.failed = false;
            return result;
        } catch (const std::exception &e) {
            std::fprintf(stderr, "realtime: reading a change failed: %s\n", e.what());
            result.failed = true;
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
    return result;
}

} // namespace sefta::realtime
