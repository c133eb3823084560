#pragma once

#include "core/sefta_export.h"

#include "services/documents/live_stream.h"
#include "services/documents/shared_stream_pool.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <qcorotask.h>

#include <optional>

class SeftaBackendClient;

// One document of a docsWhere / streamDocs result.
struct SEFTA_APP_EXPORT SeftaDoc {
    QString id;
    QJsonObject data;  // the row map
};

// One row of setMany.
struct SEFTA_APP_EXPORT SeftaBulkWrite {
    QString documentId;
    QJsonObject data;
};

// One row of writeBatch.
struct SEFTA_APP_EXPORT SeftaDocumentWrite {
    QString collectionPath;
    QString documentId;
    QJsonObject data;
};

// Field → list of accepted values, in the caller's order.
using SeftaAnyIn = QList<QPair<QString, QJsonArray>>;

// The named arguments of SeftaDocumentStore::queryDocuments.
struct SEFTA_APP_EXPORT SeftaDocumentQuery {
    QJsonObject equals;                          // every pair contained in the data (JSON containment)
    std::optional<QStringList> documentIds;      // the id must be one of these (empty: nothing)
    SeftaAnyIn anyIn;                            // per field: the JSON value is one of the list (empty list: nothing)
    std::optional<QStringList> collectionPaths;  // read these collections instead of the one path
    QStringList orFilters;                       // groups of alternatives in the REST filter syntax; all must hold
    std::optional<QString> orderField;           // data field to order by; none: creation time
    bool descending = false;
    std::optional<int> limit;                    // at most this many (below 1: nothing)
};

// The filters of a live collection stream.
struct SEFTA_APP_EXPORT SeftaStreamFilters {
    QJsonObject equals;
    std::optional<QString> documentId;
    std::optional<QStringList> documentIds;
    SeftaAnyIn anyIn;
};

// The document store over the backend table sefta_documents: every record of the system is one
// row (path = collection path + "/" + document id, collection_path, document_id, data, created_at,
// updated_at). Reads return the row map: the document's data plus the meta keys _documentId,
// _collectionPath, _path, _createdAt and _updatedAt (texts of the columns, "" for a null column).
// A document whose data holds _deleted true is absent for every read (soft delete).
// All operations are static; asynchronous ones are coroutines, and errors of the backend reach
// the caller as BackendError unless an operation says otherwise.
class SEFTA_APP_EXPORT SeftaDocumentStore
{
public:
    static constexpr int kPageSize = 800;

    // --- reads ---
    static QCoro::Task<std::optional<QJsonObject>> get(QString collectionPath, QString documentId);
    static QCoro::Task<QList<QJsonObject>> queryDocuments(QString collectionPath, SeftaDocumentQuery query = {});
    static QCoro::Task<QList<QJsonObject>> where(QString collectionPath, QJsonObject equals);
    static QCoro::Task<QList<QJsonObject>> all(QString collectionPath);
    static QCoro::Task<qint64> countWhere(QString collectionPath, QJsonObject equals);
    // countWhere with groups of alternatives in the REST filter syntax as well (each group must hold).
    static QCoro::Task<qint64> countWhere(QString collectionPath, QJsonObject equals, QStringList orFilters);
    // where() on the collection "attendance".
    static QCoro::Task<QList<SeftaDoc>> docsWhere(QJsonObject equals);

    // --- writes ---
    // merge: the stored live document's fields stay unless the data names them (top level only); a
    // missing or soft-deleted document starts from nothing. The merge happens on the server in one
    // statement, so writers that overlap in time lose nothing of each other's fields.
    static QCoro::Task<> set(QString collectionPath, QString documentId, QJsonObject data, bool merge = true);
    // A merge that also removes top-level keys (removeKeys are taken out of the stored fields
    // first; data is then laid over them), in one statement on the server.
    static QCoro::Task<> mergeFields(QString collectionPath, QString documentId, QJsonObject data, QStringList removeKeys);
    static QCoro::Task<> setMany(QString collectionPath, QList<SeftaBulkWrite> writes);
    static QCoro::Task<> writeBatch(QList<SeftaDocumentWrite> writes);
    // Inserts the documents in one statement; a path that already holds a document keeps it as stored (the
    // insert of that row is skipped). For records whose ids are decided before the first attempt, so a retry after
    // a lost answer or a half-way failure writes only what is missing and never needs a right to change a row.
    static QCoro::Task<> insertNew(QList<SeftaDocumentWrite> writes);
    static QCoro::Task<QString> add(QString collectionPath, QJsonObject data);
    // Hard delete, verified; else soft delete, verified. Raises SeftaError (state)
    // "معرف المستند غير صالح." for a blank id and "تعذر حذف المستند. تحقق من صلاحيات قاعدة البيانات."
    // when neither worked. A document that does not exist is deleted already.
    static QCoro::Task<> delete_(QString collectionPath, QString documentId);
    static QCoro::Task<> deleteBehaviorNote(QString noteId);
    static QCoro::Task<int> deleteWhere(QString collectionPath, QJsonObject equals);
    static QCoro::Task<int> updateWhere(QString collectionPath, QJsonObject equals, QJsonObject patch);
    static QCoro::Task<> updateRow(QString collectionPath, QJsonObject row, QJsonObject patch);

    // --- live streams ---
    // The full list of matching live documents, after the first load and after every change that
    // concerns it. Streams with equal keys share one upstream (see SharedStreamPool).
    static LiveStream<QList<QJsonObject>> streamCollection(QString collectionPath, SeftaStreamFilters filters = {});
    static LiveStream<QList<SeftaDoc>> streamDocs(QString collectionPath, QJsonObject equals);
    // The first part of a stream key: JSON of [user id, collection path, document id or null, equals].
    static QString streamKey(const QString &collectionPath, const QJsonObject &equals, const std::optional<QString> &documentId);
    static QString fullStreamKey(const QString &collectionPath, const SeftaStreamFilters &filters);

    // --- immediate helpers ---
    static QString newDocumentId();
    static QString currentUserId();
    static QString pathOf(const QString &collectionPath, const QString &documentId);
    // The read form of a table row.
    static QJsonObject rowMap(const QJsonObject &row);
    static bool isSoftDeleted(const QJsonObject &rowMap);
    // The match test of live streams: not soft-deleted, the id filters, any-in by JSON equality,
    // and every equality pair contained in the document as the server's containment test does.
    static bool matches(const QJsonObject &rowMap, const QString &documentIdFilter, const std::optional<QStringList> &documentIds,
                        const SeftaAnyIn &anyIn, const QJsonObject &equals);
    // JSON-safe values: date-times as UTC ISO-8601 text, maps and lists converted inside, plain
    // JSON values as they are, anything else as its text form.
    static QJsonValue safeValue(const QVariant &value);
    static QJsonObject jsonSafe(const QVariantMap &map);

    // Diagnostics for tests and benchmarks.
    struct StreamStats {
        quint64 upstreams = 0;  // upstreams made
        quint64 loads = 0;      // loads started by upstreams
    };
    static StreamStats streamStats();
    static SharedStreamPool<QList<QJsonObject>> &streams();

    static const QStringList &metaKeys();

private:
    static SeftaBackendClient &db();
};
