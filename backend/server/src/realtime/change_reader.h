#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct pg_result;

namespace sefta::realtime {

// Who a group of subscribers reads as: identical claims share one read.
struct ReadGroup {
    QByteArray role;        // anon, authenticated or service_role
    QByteArray claimsJson;  // the verified claims, compact JSON
    QByteArray sub;         // the user id claim ('' when none)
    // Made once when a token is checked (of()), not for each change it is asked about: what tells groups apart,
    // and the three values as JSON strings, which every change's statement carries for every group.
    QByteArray key;
    QByteArray roleJson;
    QByteArray claimsJsonString;
    QByteArray subJson;

    static ReadGroup of(QByteArray role, QByteArray claimsJson, QByteArray sub);
};
// Groups are made once per distinct claims and shared by every channel, change and batch that names them: a change
// to a thousand subscribers hands the reader a thousand pointers, not a thousand copies of their texts.
using ReadGroupRef = std::shared_ptr<const ReadGroup>;

struct ReadJob {
    quint64 id = 0;
    QString path;           // the changed row (inserts and updates)
    qint64 changeId = 0;    // deletes: the change whose old row is checked
    QList<ReadGroupRef> groups;
};

struct ReadResult {
    quint64 id = 0;
    bool failed = false;              // the database could not be asked: nobody gets the change
    bool probeFailed = false;         // a delete whose old row could not be checked
    QHash<int, QByteArray> rows;      // group index -> row JSON (empty text for deletes: the group may know)
};

// The reads of changed rows, in commit order on one thread with its own database
// connections (a change with many subscriber groups is read on several at once), so results come
// back in the order the changes were committed. Results are handed to onResult on the
// reader's thread; the receiver moves them to its own.
class ChangeReader {
public:
    ChangeReader(QByteArray conninfo, std::function<void(ReadResult)> onResult);
    ~ChangeReader();

    void submit(ReadJob job);
    void stop();

    // Every committed change is told here in commit order, before any later change is submitted (whether or not
    // anyone follows it): the reader keeps each signed-in group's caller and values across changes (in its
    // database sessions) and works them out again when a change may have altered what they are made of.
    void noteChange(const QString &collectionPath, const QString &documentId);
    // The auth accounts or the deployment settings changed, or changes may have been missed: every kept caller is
    // worked out again.
    void noteCallerSourcesChanged();

private:
    void run();
    std::vector<ReadResult> process(const std::vector<ReadJob> &jobs);
    void readGroups(const ReadJob &job, ReadResult &result);
    void readRows(const std::vector<ReadJob> &jobs, std::vector<ReadResult> &results);
    void refreshChecker();
    bool readRowsKept(const QList<ReadGroupRef> &groups, const QByteArray &pathArray,
                      const std::function<void(qsizetype, pg_result *, int)> &onRow);
    void runParts(const char *sql, const std::vector<std::vector<QByteArray>> &params,
                  const std::function<void(size_t, pg_result *, int)> &onRow);
    void runChunks(qsizetype n, qsizetype maxChunks, const char *sql,
                   const std::function<std::vector<QByteArray>(qsizetype, qsizetype)> &paramsOf,
                   const std::function<void(qsizetype, pg_result *, int)> &onRow);

    QByteArray m_conninfo;
    std::function<void(ReadResult)> m_onResult;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<ReadJob> m_jobs;
    bool m_stopping = false;
    // Keeping callers across changes (guarded by m_mutex): whether the checker keeps them, the collections whose
    // every change may alter a kept caller, the count of such changes, and the students records changed since
    // the reader last took them (each is the own record of the callers whose profile names it).
    bool m_keepCallers = false;
    QSet<QString> m_callerCollections;
    quint64 m_callerEpoch = 1;
    QStringList m_changedStudents;
    // Taken with each batch of jobs.
    quint64 m_batchEpoch = 0;
    QStringList m_batchStudents;
    int m_maxConnections = 1;
    std::thread m_thread;
};

} // namespace sefta::realtime
