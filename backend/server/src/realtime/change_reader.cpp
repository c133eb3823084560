#include "change_reader.h"

#include "pg/pg_connection.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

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

struct ReaderState {
    std::unique_ptr<pg::PgConnection> conn;
    std::chrono::steady_clock::time_point lastSweep{};
};

thread_local ReaderState *t_state = nullptr;

} // namespace

void ChangeReader::run()
{
    ReaderState state;
    t_state = &state;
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

static QByteArray bigintArray(const QList<qint64> &ids)
{
    QByteArray out = "{";
    for (qsizetype i = 0; i < ids.size(); ++i) {
        if (i)
            out += ',';
        out += QByteArray::number(ids[i]);
    }
    return out + '}';
}

ReadResult ChangeReader::process(const ReadJob &job)
{
    ReadResult result;
    result.id = job.id;
    ReaderState &st = *t_state;
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            if (!st.conn || !st.conn->isHealthy()) {
                st.conn.reset();
                st.conn = std::make_unique<pg::PgConnection>(m_conninfo);
                // Rows are rendered the way the REST service renders them: timestamps in UTC.
                st.conn->exec("SET TIME ZONE 'UTC'");
            }
            if (!job.groups.isEmpty()) {
                QJsonArray groups;
                for (const ReadGroup &g : job.groups)
                    groups.append(QJsonObject{{QStringLiteral("role"), QString::fromLatin1(g.role)},
                                              {QStringLiteral("claims"), QString::fromUtf8(g.claimsJson)},
                                              {QStringLiteral("sub"), QString::fromUtf8(g.sub)}});
                const pg::Param change = job.changeId > 0 ? pg::Param(QByteArray::number(job.changeId)) : std::nullopt;
                const pg::PgResult r = st.conn->exec("SELECT grp, row_json::text FROM sefta_realtime.realtime_visible($1, $2::bigint, $3::jsonb)",
                                                     {job.path.toUtf8(), change, QJsonDocument(groups).toJson(QJsonDocument::Compact)});
                result.rows.clear();
                for (int i = 0; i < r.rows(); ++i) {
                    const int grp = r.value(i, 0).toInt();
                    if (grp < 0)
                        result.probeFailed = true;
                    else
                        result.rows.insert(grp, r.value(i, 1));
                }
            }
            QList<qint64> forget = job.forget;
            if (job.changeId > 0)
                forget.append(job.changeId);
            const auto now = std::chrono::steady_clock::now();
            const bool sweep = now - st.lastSweep > std::chrono::seconds(60);
            if (!forget.isEmpty() || sweep) {
                // Deleted rows are kept only until the change is handled; leftovers (changes that
                // arrived while no server was listening) go after ten minutes.
                st.conn->exec("DELETE FROM sefta_realtime.changes WHERE id = ANY($1::bigint[]) OR ($2 AND at < now() - interval '10 minutes')",
                              {bigintArray(forget), QByteArray(sweep ? "true" : "false")});
                if (sweep)
                    st.lastSweep = now;
            }
            result.failed = false;
            return result;
        } catch (const std::exception &e) {
            std::fprintf(stderr, "realtime: reading a change failed: %s\n", e.what());
            result.failed = true;
            if (st.conn && st.conn->isHealthy())
                break;   // the statement failed, not the connection: trying again would fail the same way
            st.conn.reset();
        }
    }
    return result;
}

} // namespace sefta::realtime
