/*
 * Turns document-style calls (references, queries, batches) into SeftaDocumentStore calls and
 * turns the returned rows into snapshots in display form. Values pass through SeftaFieldValues in
 * both directions: toStored, resolveOnto or resolveOps on the way in, displayMap on the way out. A
 * query is split by serverPart into what the store filters and what must be checked here, then
 * finish filters, sorts and cuts the rows before toSnapshot converts them. A batch only records
 * its writes; commit picks the combined or the step-by-step route depending on whether a delete
 * was added. Document ids made here depend on one process-wide counter.
 */
#include "services/documents/sefta_firestore_compat.h"

#include "services/documents/sefta_document_store.h"
#include "core/clock.h"
#include "core/iso_time.h"
#include "core/json_values.h"
#include "core/sefta_error.h"

#include <QTimer>

#include <algorithm>

namespace {

// Filters on this name address the document id: serverPart puts them in documentIds, never in
// equals, and passesLocally compares them with _documentId.
const QString kName = QStringLiteral("__name__");

qint64 g_lastDocMicros = 0;

// The text of a filter value for the text match (null: the empty text).
QString filterText(const QVariant &value)
{
    // Gives a null filter on the document id the empty text, which serverPart and passesLocally
    // then compare with ids.
    if (Query::isNullValue(value))
        return {};
    return json::text(SeftaFieldValues::toStored(value));
}

std::optional<qint64> dateOf(const QJsonValue &v)
{
    // Numbers and other non-text values are never dates, so lessOnField goes on to its number or
    // text comparison for them.
    if (!v.isString())
        return std::nullopt;
    return iso::parseMicros(v.toString());
}

} // namespace

// --- references and snapshots ---

CollectionReference DocumentReference::parent() const
{
    return CollectionReference(m_collectionPath);
}

// A free coroutine that takes the reference by value: parameters are copied into the coroutine
// frame, while a member coroutine would keep only this, which dangles if the task outlives a
// temporary reference. The other static coroutines here take copies for the same reason.
static QCoro::Task<DocumentSnapshot> getDocument(DocumentReference ref)
{
    const std::optional<QJsonObject> row = co_await SeftaDocumentStore::get(ref.collectionPath(), ref.id());
    if (!row)
        co_return DocumentSnapshot(ref, std::nullopt);
    co_return DocumentSnapshot(ref, SeftaFieldValues::displayMap(*row));
}

QCoro::Task<DocumentSnapshot> DocumentReference::get() const
{
    return getDocument(*this);
}

static QCoro::Task<> setDocument(DocumentReference ref, QVariantMap data, bool merge)
{
    if (merge && SeftaFieldValues::isFlatMerge(data)) {
        // One statement on the server: the same result as reading and writing, without the gap.
        QJsonObject fields;
        QStringList remove;
        SeftaFieldValues::splitFlatMerge(data, fields, remove);
        co_await SeftaDocumentStore::mergeFields(ref.collectionPath(), ref.id(), fields, remove);
        co_return;
    }
    // resolveOps has already applied the merge, so the result is stored as the whole document.
    // Passing merge = true here would bring back keys the data removed, because the store keeps
    // stored fields that the new data does not name.
    const QJsonObject whole = co_await SeftaFieldValues::resolveOps(ref.collectionPath(), ref.id(), data, merge);
    co_await SeftaDocumentStore::set(ref.collectionPath(), ref.id(), whole, false);
}

QCoro::Task<> DocumentReference::set(QVariantMap data, SetOptions options) const
{
    return setDocument(*this, std::move(data), options.merge);
}

QCoro::Task<> DocumentReference::update(QVariantMap data) const
{
    return setDocument(*this, std::move(data), true);
}

static QCoro::Task<> deleteDocument(DocumentReference ref)
{
    co_await SeftaDocumentStore::delete_(ref.collectionPath(), ref.id());
}

QCoro::Task<> DocumentReference::delete_() const
{
    return deleteDocument(*this);
}

LiveStream<DocumentSnapshot> DocumentReference::snapshots() const
{
    SeftaStreamFilters f;
    f.documentId = m_id;
    const DocumentReference ref = *this;
    // An empty list means the document is missing or soft-deleted. It still yields a snapshot,
    // with exists() false, so a listener learns of a deletion.
    return SeftaDocumentStore::streamCollection(m_collectionPath, f).map<DocumentSnapshot>([ref](const QList<QJsonObject> &rows) {
        for (const QJsonObject &row : rows)
            if (row.value(QStringLiteral("_documentId")).toString() == ref.id())
                return DocumentSnapshot(ref, SeftaFieldValues::displayMap(row));
        return DocumentSnapshot(ref, std::nullopt);
    });
}

QueryDocumentSnapshot QueryDocumentSnapshot::fromStore(const QJsonObject &row)
{
    const QString path = json::text(row.value(QStringLiteral("_collectionPath")));
    const QString id = json::text(row.value(QStringLiteral("_documentId")));
    if (path.isEmpty() || id.isEmpty())
        throw SeftaError::argument(QStringLiteral("Document identity is required"));
    return QueryDocumentSnapshot(DocumentReference(path, id), SeftaFieldValues::displayMap(row));
}

// --- queries ---

bool Query::isNullValue(const QVariant &value)
{
    // An invalid variant, a nullptr and a JSON null or undefined count as null. A variant holding
    // an empty or null QString does not: it stays an ordinary text filter that the server can
    // apply.
    if (!value.isValid() || value.typeId() == QMetaType::Nullptr)
        return true;
    if (value.typeId() == QMetaType::QJsonValue)
        return value.toJsonValue().isNull() || value.toJsonValue().isUndefined();
    return false;
}

Query Query::where(const QString &field, const QVariant &value) const
{
    Query q = *this;
    // Filters accumulate, and all must hold, even several on one field. In contrast, a later
    // orderBy or limit replaces the earlier one.
    q.m_filters.append({field, value});
    return q;
}

Query Query::orderBy(const QString &field, bool descending) const
{
    Query q = *this;
    q.m_orderField = field;
    q.m_descending = descending;
    return q;
}

Query Query::limit(int n) const
{
    Query q = *this;
    q.m_limit = n;
    return q;
}

Query::ServerPart Query::serverPart() const
{
    ServerPart p;
    // The value already demanded of each field, kept to detect a second filter that disagrees.
    QHash<QString, QJsonValue> seen;
    QString firstName;
    bool haveName = false;
    for (const Filter &f : m_filters) {
        const bool isNull = isNullValue(f.value);
        p.hasNullFilter = p.hasNullFilter || isNull;
        // countWhere accepts only equality pairs, so a null value or an id filter rules out
        // counting on the server.
        if (isNull || f.field == kName)
            p.filterable = false;
        if (f.field == kName) {
            const QString id = filterText(f.value);
            if (!haveName) {
                haveName = true;
                // Only the first id is kept. With filters "a" then "b" the query is contradictory;
                // with "a" then null it is not flagged, but hasNullFilter makes the local pass
                // run, and there "a" fails against the empty text.
                firstName = id;
            } else if (!isNull && id != firstName) {
                p.contradictory = true;  // one document cannot have two ids
            }
            continue;
        }
        // A null filter is not sent to the server; hasNullFilter tells the callers to run
        // passesLocally on the rows.
        if (isNull)
            continue;
        const QJsonValue v = SeftaFieldValues::toStored(f.value);
        const auto earlier = seen.constFind(f.field);
        if (earlier != seen.constEnd() && !json::equals(earlier.value(), v))
            p.contradictory = true;  // a field cannot equal two different values
        seen.insert(f.field, v);
        p.equals.insert(f.field, v);
    }
    // Left unset without an id filter, because a list that is set limits the result to its ids.
    if (haveName)
        p.documentIds = QStringList{firstName};
    return p;
}

bool Query::passesLocally(const QJsonObject &row) const
{
    for (const Filter &f : m_filters) {
        if (f.field == kName) {
            if (row.value(QStringLiteral("_documentId")).toString() != filterText(f.value))
                return false;
        } else if (isNullValue(f.value)) {
            // A null QString equals an empty one in Qt, so this one test accepts every field whose
            // text form is empty.
            if (json::text(row.value(f.field)) != QString())
                return false;
        } else if (!json::contains(row.value(f.field), SeftaFieldValues::toStored(f.value))) {
            return false;
        }
    }
    return true;
}

bool Query::lessOnField(const QJsonObject &a, const QJsonObject &b, const QString &field)
{
    const QJsonValue x = a.value(field), y = b.value(field);
    // Two texts that both parse as dates compare as instants, so different spellings of the same
    // moment tie. Two numbers compare by value, 9 before 10, where a text comparison would put 10
    // first. Any other pair, including a number with a text, compares as text.
    const auto dx = dateOf(x), dy = dateOf(y);
    if (dx && dy)
        return *dx < *dy;
    if (!x.isDouble() || !y.isDouble())
        return json::text(x) < json::text(y);  // code units
    return x.toDouble() < y.toDouble();
}

// The order of steps matters: filter, sort, then cut. With limit 2 on values 5, 3, 9 in ascending
// order the result is 3, 5; cutting first would lose nothing here but would miss a smaller value
// in third place.
QList<QJsonObject> Query::finish(QList<QJsonObject> rows, bool localFilter) const
{
    if (localFilter) {
        QList<QJsonObject> kept;
        for (const QJsonObject &r : rows)
            if (passesLocally(r))
                kept << r;
        rows = kept;
    }
    if (m_orderField) {
        const QString field = *m_orderField;
        const bool desc = m_descending;
        // Descending swaps the arguments instead of negating the result, since a negated
        // comparison would return true for equal rows and break the strict ordering
        // std::stable_sort requires. Ties keep their incoming order in both directions.
        std::stable_sort(rows.begin(), rows.end(), [&](const QJsonObject &a, const QJsonObject &b) {
            return desc ? lessOnField(b, a, field) : lessOnField(a, b, field);
        });
    }
    // A negative length makes mid return the whole rest of the list, so limit(-1) is raised to 0
    // and gives no rows.
    if (m_limit && rows.size() > *m_limit)
        rows = rows.mid(0, qMax(0, *m_limit));
    return rows;
}

QuerySnapshot Query::toSnapshot(const QList<QJsonObject> &rows) const
{
    QList<QueryDocumentSnapshot> docs;
    docs.reserve(rows.size());
    // Conversion to display form comes last because filtering and sorting work on the stored JSON
    // values.
    for (const QJsonObject &r : rows)
        docs << QueryDocumentSnapshot(DocumentReference(m_path, r.value(QStringLiteral("_documentId")).toString()),
                                      SeftaFieldValues::displayMap(r));
    return QuerySnapshot(docs);
}

QCoro::Task<QuerySnapshot> Query::getImpl(Query query)
{
    const ServerPart part = query.serverPart();
    if (part.contradictory)
        co_return QuerySnapshot();
    SeftaDocumentQuery q;
    q.equals = part.equals;
    q.documentIds = part.documentIds;
    q.orderField = query.m_orderField;
    q.descending = query.m_descending;
    // With a null filter the limit has to wait for finish. If the server cut to 10 rows and all 10
    // had the field filled, the local pass would drop them and miss matches further on.
    if (!part.hasNullFilter)
        q.limit = query.m_limit;
    const QList<QJsonObject> rows = co_await SeftaDocumentStore::queryDocuments(query.m_path, q);
    co_return query.toSnapshot(query.finish(rows, part.hasNullFilter));
}

QCoro::Task<QuerySnapshot> Query::get() const
{
    return getImpl(*this);
}

LiveStream<QuerySnapshot> Query::snapshots() const
{
    const ServerPart part = serverPart();
    if (part.contradictory) {
        // Nothing can ever match: one empty snapshot, and the stream stays open.
        auto core = std::make_shared<LiveStreamCore<QuerySnapshot>>();
        // The core owns onListen, so a strong pointer captured there would form a cycle and the
        // core would never be freed.
        std::weak_ptr<LiveStreamCore<QuerySnapshot>> weak = core;
        core->onListen = [weak](quint64 id) {
            // The zero timer delivers from the event loop, after the listen call has returned; its
            // lambda holds a strong pointer that keeps the core alive until then.
            if (auto c = weak.lock())
                QTimer::singleShot(0, [c, id] { c->addTo(id, QuerySnapshot()); });
        };
        return LiveStream<QuerySnapshot>(core);
    }
    // The stream filters carry no order, limit or null filter, so finish applies them to each full
    // list. When a row leaves a limited result, the next one therefore moves up.
    SeftaStreamFilters f;
    f.equals = part.equals;
    f.documentIds = part.documentIds;
    const Query query = *this;
    const bool filtered = !m_filters.isEmpty();
    return SeftaDocumentStore::streamCollection(m_path, f).map<QuerySnapshot>(
        [query, filtered](const QList<QJsonObject> &rows) { return query.toSnapshot(query.finish(rows, filtered)); });
}

AggregateQuery Query::count() const
{
    return AggregateQuery(*this);
}

// The query is copied behind a shared pointer because the header declares this class while Query
// is still an incomplete type.
AggregateQuery::AggregateQuery(const Query &query) : m_query(std::make_shared<const Query>(query)) {}

static QCoro::Task<AggregateQuerySnapshot> countImpl(std::shared_ptr<const Query> query)
{
    const Query::ServerPart part = query->serverPart();
    if (part.contradictory)
        co_return AggregateQuerySnapshot{0};
    // Here every filter is in part.equals, so the server can count without sending rows. Otherwise
    // the query runs in full and its documents are counted.
    if (part.filterable) {
        const qint64 n = co_await SeftaDocumentStore::countWhere(query->collectionPath(), part.equals);
        co_return AggregateQuerySnapshot{n};
    }
    const QuerySnapshot s = co_await query->get();
    co_return AggregateQuerySnapshot{s.size()};
}

QCoro::Task<AggregateQuerySnapshot> AggregateQuery::get() const
{
    return countImpl(m_query);
}

// --- collections ---

DocumentReference CollectionReference::doc(const QString &documentId) const
{
    return DocumentReference(m_path, documentId);
}

DocumentReference CollectionReference::doc() const
{
    qint64 us = Clock::currentMicros();
    // Keeps ids strictly increasing within the process, also when the clock steps back: with 1005
    // handed out last, a clock reading of 1005 or 1000 gives 1006.
    if (us <= g_lastDocMicros)
        us = g_lastDocMicros + 1;
    g_lastDocMicros = us;
    return DocumentReference(m_path, QString::number(us));
}

static QCoro::Task<DocumentReference> addDocument(QString path, QVariantMap data)
{
    // A new document has no earlier fields, so field operations in the data are resolved against
    // an empty object.
    const QJsonObject whole = SeftaFieldValues::resolveOnto(QJsonObject(), data);
    const QString id = co_await SeftaDocumentStore::add(path, whole);
    co_return DocumentReference(path, id);
}

QCoro::Task<DocumentReference> CollectionReference::add(QVariantMap data) const
{
    return addDocument(m_path, std::move(data));
}

// --- batches ---

struct WriteBatch::State {
    // Copies of a WriteBatch share this state. set and update fill both records and operations,
    // because a delete added later switches the commit from the first list to the second.
    QList<Record> records;
    bool hasDeletes = false;
    QList<std::function<QCoro::Task<>()>> operations;
    QList<DocumentReference> touched;
};

WriteBatch::WriteBatch() : m_state(std::make_shared<State>()) {}

const QList<WriteBatch::Record> &WriteBatch::records() const
{
    return m_state->records;
}

bool WriteBatch::hasDeletes() const
{
    return m_state->hasDeletes;
}

void WriteBatch::set(const DocumentReference &ref, const QVariantMap &data, SetOptions options)
{
    m_state->touched << ref;
    // The lambda holds copies and starts no write until commitStepByStep calls it.
    m_state->operations << [ref, data, options] { return ref.set(data, options); };
    m_state->records << Record{data, options.merge, ref};
}

void WriteBatch::update(const DocumentReference &ref, const QVariantMap &data)
{
    m_state->touched << ref;
    m_state->operations << [ref, data] { return ref.update(data); };
    m_state->records << Record{data, true, ref};
}

void WriteBatch::delete_(const DocumentReference &ref)
{
    m_state->touched << ref;
    m_state->operations << [ref] { return ref.delete_(); };
    // A delete leaves no record, so only the step-by-step route can carry it out; this flag
    // selects that route.
    m_state->hasDeletes = true;
}

QCoro::Task<> WriteBatch::commit() const
{
    if (m_state->hasDeletes)
        return commitStepByStep(m_state);
    return commitCombined(m_state);
}

QCoro::Task<> WriteBatch::commitCombined(std::shared_ptr<State> state)
{
    if (state->records.isEmpty())
        co_return;
    // Documents whose first write merges are read first, per collection, 100 ids a request.
    QStringList collections;
    QHash<QString, QStringList> noted;
    QSet<QString> seenPaths;
    for (const Record &r : state->records) {
        const QString path = r.ref.path();
        if (seenPaths.contains(path))
            continue;
        // Noted before the merge test, so only the first write to a path decides whether it is
        // read. After a whole set, a later update builds on that set's result and needs no stored
        // data.
        seenPaths.insert(path);
        if (!r.merge)
            continue;
        if (!noted.contains(r.ref.collectionPath()))
            collections << r.ref.collectionPath();
        noted[r.ref.collectionPath()] << r.ref.id();
    }
    // The running content of each document by path: first the stored row, then the result of each
    // write. A document that was not found has no entry and starts empty.
    QHash<QString, QJsonObject> latest;
    for (const QString &coll : std::as_const(collections)) {
        const QStringList ids = noted.value(coll);
        // For example, 250 ids go out as 100, 100 and 50.
        for (qsizetype i = 0; i < ids.size(); i += 100) {
            SeftaDocumentQuery q;
            q.documentIds = ids.mid(i, 100);
            const QList<QJsonObject> rows = co_await SeftaDocumentStore::queryDocuments(coll, q);
            for (const QJsonObject &row : rows)
                latest.insert(SeftaDocumentStore::pathOf(coll, row.value(QStringLiteral("_documentId")).toString()), row);
        }
    }
    QStringList order;
    QHash<QString, SeftaDocumentWrite> pending;
    for (const Record &r : state->records) {
        // Each record builds on the result of those before it. With {c:3} stored, merging {a:1}
        // and then {b:2} leaves one pending row holding all three fields; a record without merge
        // starts again from nothing.
        const QString path = r.ref.path();
        const QJsonObject base = r.merge ? latest.value(path) : QJsonObject();
        const QJsonObject result = SeftaFieldValues::resolveOnto(base, r.data);
        latest.insert(path, result);
        // A path keeps the place of its first write, while its pending row is replaced by the
        // newest result.
        if (!pending.contains(path))
            order << path;
        pending.insert(path, SeftaDocumentWrite{r.ref.collectionPath(), r.ref.id(), result});
    }
    QList<SeftaDocumentWrite> writes;
    for (const QString &path : std::as_const(order))
        writes << pending.value(path);
    co_await SeftaDocumentStore::writeBatch(writes);
}

namespace {

struct BatchUndo {
    DocumentReference ref;
    bool existed = false;
    QVariantMap data;
};

QCoro::Task<> restore(BatchUndo undo)
{
    // A document absent at the first read is deleted, which removes it if the batch created it;
    // the store treats deleting a missing document as done.
    if (undo.existed)
        co_await undo.ref.set(undo.data);
    else
        co_await undo.ref.delete_();
}

} // namespace

QCoro::Task<> WriteBatch::commitStepByStep(std::shared_ptr<State> state)
{
    QList<BatchUndo> undos;
    QSet<QString> recorded;
    // All touched documents are read before the first operation, so a failed read ends the commit
    // with nothing written. Each path is read once, however many operations name it.
    for (const DocumentReference &ref : std::as_const(state->touched)) {
        if (recorded.contains(ref.path()))
            continue;
        recorded.insert(ref.path());
        const DocumentSnapshot snap = co_await ref.get();
        QVariantMap data = snap.data().value_or(QVariantMap());
        // The read-side keys are not part of the document: the restore writes the data alone.
        for (const QString &meta : SeftaDocumentStore::metaKeys())
            data.remove(meta);
        undos << BatchUndo{ref, snap.exists(), data};
    }
    // C++ does not allow co_await inside a catch handler, so the exception is kept here and the
    // restore runs after the loop.
    std::exception_ptr failure;
    for (const auto &op : std::as_const(state->operations)) {
        try {
            co_await op();
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            break;
    }
    if (!failure)
        co_return;
    // Covers every touched document, including those whose operation never ran, since the failed
    // step may have written part of its change.
    for (qsizetype i = undos.size() - 1; i >= 0; --i) {
        try {
            co_await restore(undos.at(i));
        } catch (const std::exception &) {
            // A failed restore leaves its document as the batch left it.
        }
    }
    // The caller gets the error of the failed operation, not one from a restore.
    std::rethrow_exception(failure);
}

// --- the facade ---

SeftaFirestoreCompat &SeftaFirestoreCompat::instance()
{
    static SeftaFirestoreCompat db;
    return db;
}

LiveStream<bool> SeftaFirestoreCompat::connectionChanges() const
{
    auto core = std::make_shared<LiveStreamCore<bool>>();
    std::weak_ptr<LiveStreamCore<bool>> weak = core;
    // As in Query::snapshots, the weak pointer avoids a cycle and the timer lets the listen call
    // return before the value and the end arrive.
    core->onListen = [weak](quint64) {
        if (auto c = weak.lock()) {
            QTimer::singleShot(0, [c] {
                c->add(true);
                c->close();
            });
        }
    };
    return LiveStream<bool>(core);
}
