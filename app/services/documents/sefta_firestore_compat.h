#pragma once

#include "core/sefta_export.h"

// The document-database facade most pages use: collections, document references, queries with
// equality filters, an order field and a limit, snapshots (one-off and live), counts and write
// batches, over SeftaDocumentStore. Documents are QVariantMaps in display form (see
// SeftaFieldValues): dates under "…at" keys as Timestamp, byte lists under "bytes" as Blob.
//
//   auto &db = SeftaFirestoreCompat::instance();
//   const QuerySnapshot students = co_await db.collection("students").where("sectionId", id).get();
//   co_await db.collection("students").doc(studentId).set({{"note", text}}, SetOptions{true});
//
// C++ keywords: the delete operations are named delete_ (DocumentReference::delete_,
// WriteBatch::delete_, FieldValue::delete_).

#include "services/documents/field_values.h"
#include "services/documents/live_stream.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariant>

#include <qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class CollectionReference;

class SEFTA_APP_EXPORT DocumentReference
{
public:
    DocumentReference() = default;
    DocumentReference(QString collectionPath, QString documentId) : m_collectionPath(std::move(collectionPath)), m_id(std::move(documentId)) {}

    const QString &id() const { return m_id; }
    const QString &collectionPath() const { return m_collectionPath; }
    QString path() const { return m_collectionPath + QLatin1Char('/') + m_id; }
    CollectionReference parent() const;

    QCoro::Task<class DocumentSnapshot> get() const;
    // Without merge the document becomes exactly data; with merge the given top-level keys replace
    // the stored ones (FieldValue::delete_ removes its key). A merge without dotted keys is one
    // statement on the server; with dotted keys the stored document is read and written whole.
    QCoro::Task<> set(QVariantMap data, SetOptions options = {}) const;
    // set with merge; a missing document is created.
    QCoro::Task<> update(QVariantMap data) const;
    QCoro::Task<> delete_() const;
    LiveStream<class DocumentSnapshot> snapshots() const;

    bool operator==(const DocumentReference &o) const { return m_collectionPath == o.m_collectionPath && m_id == o.m_id; }

private:
    QString m_collectionPath;
    QString m_id;
};

class SEFTA_APP_EXPORT DocumentSnapshot
{
public:
    DocumentSnapshot() = default;
    DocumentSnapshot(DocumentReference reference, std::optional<QVariantMap> data) : m_ref(std::move(reference)), m_data(std::move(data)) {}

    const QString &id() const { return m_ref.id(); }
    const DocumentReference &reference() const { return m_ref; }
    bool exists() const { return m_data.has_value(); }
    // A copy of the display map, or none when the document does not exist.
    std::optional<QVariantMap> data() const { return m_data; }
    // The field's value; an invalid QVariant when there is no data or no such field.
    QVariant operator[](const QString &field) const { return m_data ? m_data->value(field) : QVariant(); }

protected:
    DocumentReference m_ref;
    std::optional<QVariantMap> m_data;
};

class SEFTA_APP_EXPORT QueryDocumentSnapshot : public DocumentSnapshot
{
public:
    QueryDocumentSnapshot() = default;
    QueryDocumentSnapshot(DocumentReference reference, QVariantMap data) : DocumentSnapshot(std::move(reference), std::move(data)) {}
    QVariantMap data() const { return m_data ? *m_data : QVariantMap(); }
    // A snapshot of a store row map (for example one a procedure returned). Raises SeftaError
    // (argument) "Document identity is required" when _collectionPath or _documentId is empty.
    static QueryDocumentSnapshot fromStore(const QJsonObject &row);
};

class SEFTA_APP_EXPORT QuerySnapshot
{
public:
    QuerySnapshot() = default;
    explicit QuerySnapshot(QList<QueryDocumentSnapshot> docs) : m_docs(std::move(docs)) {}
    const QList<QueryDocumentSnapshot> &docs() const { return m_docs; }
    qsizetype size() const { return m_docs.size(); }
    bool isEmpty() const { return m_docs.isEmpty(); }

private:
    QList<QueryDocumentSnapshot> m_docs;
};

struct SEFTA_APP_EXPORT AggregateQuerySnapshot {
    qint64 count = 0;
};

class Query;

class SEFTA_APP_EXPORT AggregateQuery
{
public:
    explicit AggregateQuery(const Query &query);
    QCoro::Task<AggregateQuerySnapshot> get() const;

private:
    std::shared_ptr<const Query> m_query;
};

// An immutable query: every builder returns a new one.
class SEFTA_APP_EXPORT Query
{
public:
    struct Filter {
        QString field;  // "__name__" stands for the document id
        QVariant value; // a null value matches a missing, null or empty field
    };

    explicit Query(QString collectionPath) : m_path(std::move(collectionPath)) {}

    Query where(const QString &field, const QVariant &value) const;
    Query orderBy(const QString &field, bool descending = false) const;
    Query limit(int n) const;

    QCoro::Task<QuerySnapshot> get() const;
    LiveStream<QuerySnapshot> snapshots() const;
    AggregateQuery count() const;

    const QString &collectionPath() const { return m_path; }
    const QList<Filter> &filters() const { return m_filters; }
    const std::optional<QString> &orderField() const { return m_orderField; }
    bool descending() const { return m_descending; }
    const std::optional<int> &limitCount() const { return m_limit; }

    // The part of the query the server applies.
    struct ServerPart {
        QJsonObject equals;
        std::optional<QStringList> documentIds;
        bool filterable = true;     // every filter is a non-null value on a field other than __name__
        bool hasNullFilter = false;
        bool contradictory = false; // two filters demand different values of one field: nothing matches
    };
    ServerPart serverPart() const;
    // The local step: whether a row map passes every filter (null values by text, __name__ by id,
    // other values by the server's containment rule).
    bool passesLocally(const QJsonObject &row) const;
    // The local order of rows on the order field (dates as instants, numbers as numbers, else texts).
    static bool lessOnField(const QJsonObject &a, const QJsonObject &b, const QString &field);

    static bool isNullValue(const QVariant &value);

protected:
    QString m_path;
    QList<Filter> m_filters;
    std::optional<QString> m_orderField;
    bool m_descending = false;
    std::optional<int> m_limit;

private:
    static QCoro::Task<QuerySnapshot> getImpl(Query query);
    QList<QJsonObject> finish(QList<QJsonObject> rows, bool localFilter) const;
    QuerySnapshot toSnapshot(const QList<QJsonObject> &rows) const;
};

class SEFTA_APP_EXPORT CollectionReference : public Query
{
public:
    explicit CollectionReference(QString collectionPath) : Query(std::move(collectionPath)) {}
    // Without an id: the current microseconds since the epoch as decimal text (kept distinct within
    // this process when two calls fall into one microsecond).
    DocumentReference doc(const QString &documentId) const;
    DocumentReference doc() const;
    // A new document under an id of SeftaDocumentStore::newDocumentId.
    QCoro::Task<DocumentReference> add(QVariantMap data) const;
};

// Write operations collected and committed together. Without a delete the commit is one upsert of
// every touched document (all or nothing); with a delete, every touched document is read first,
// the operations run one by one, and on a failure every touched document is put back as it was
// read (in reverse order) before the error is raised.
class SEFTA_APP_EXPORT WriteBatch
{
public:
    WriteBatch();
    void set(const DocumentReference &ref, const QVariantMap &data, SetOptions options = {});
    void update(const DocumentReference &ref, const QVariantMap &data);
    void delete_(const DocumentReference &ref);
    QCoro::Task<> commit() const;

    struct Record {
        QVariantMap data;
        bool merge = false;
        DocumentReference ref;
    };
    const QList<Record> &records() const;
    bool hasDeletes() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
    static QCoro::Task<> commitCombined(std::shared_ptr<State> state);
    static QCoro::Task<> commitStepByStep(std::shared_ptr<State> state);
};

class SEFTA_APP_EXPORT SeftaFirestoreCompat
{
public:
    static SeftaFirestoreCompat &instance();
    CollectionReference collection(const QString &collectionPath) const { return CollectionReference(collectionPath); }
    WriteBatch batch() const { return WriteBatch(); }
    // Delivers true once and ends: the program never reports itself offline.
    LiveStream<bool> connectionChanges() const;
};
