/*
 * Keeps the JSON documents of many collections in one table and turns reads, writes and live lists
 * into REST calls on it. Reads flatten a row with rowMap into its data plus underscore-prefixed
 * metadata, and soft-deleted documents are left out. Writes either replace a row, matched by its
 * path, or merge fields through a server procedure. Deletion tries to remove the row and falls
 * back to a mark inside the data. Live lists come from one shared pool, keyed by user, collection
 * and filters, so equal requests meet in the same stream.
 */
#include "services/documents/sefta_document_store.h"

#include "services/backend/backend_client.h"
#include "services/backend/rest_query.h"
#include "services/documents/collection_stream.h"
#include "core/clock.h"
#include "core/iso_time.h"
#include "core/json_values.h"
#include "core/sefta_error.h"

#include <QDateTime>
#include <QJsonDocument>

#include <algorithm>

namespace {

const QString kTable = QStringLiteral("sefta_documents");
const QString kColumns = QStringLiteral("path,collection_path,document_id,data,created_at,updated_at");
// Both alternatives are needed: for a document without `_deleted` the field is NULL, and in SQL
// comparing NULL with true does not yield true, so the second test alone would drop documents that
// were never marked.
const QString kNotDeleted = QStringLiteral("data->>_deleted.is.null,data->>_deleted.neq.true");
const QString kMergeProcedure = QStringLiteral("sefta_merge_document_v1");
// The key of a page in a data field's order: the row's field value as the server's own JSON text (null when
// the field is missing).
const QString kPageKey = QStringLiteral("sefta_page_key");
// Well below the server's bound on a filter value, quotes and escapes included.
constexpr qsizetype kMaxPageKeyChars = 1500;

// The alternatives that put a row after the last one of a page in the order "field (missing first ascending,
// last descending), then the tie" (tie: the alternatives that order rows of an equal field value).
QString afterFieldValue(const QString &field, const QJsonValue &key, bool descending, const QString &tie)
{
    if (!key.isString()) {
        // After a missing value: the missing rows further on, and ascending every row with the field.
        const QString missingAfter = QStringLiteral("and(") + field + QStringLiteral(".is.null,or(") + tie + QStringLiteral("))");
        return descending ? missingAfter : missingAfter + QLatin1Char(',') + field + QStringLiteral(".not.is.null");
    }
    // Strictly beyond the key, or level with it and later by the tie. Ascending with field F, key
    // 5 and tie T this gives F.gt.5,and(F.eq.5,or(T)), with the 5 quoted.
    const QString value = RestQuery::quoteValue(key.toString());
    QString out = field + (descending ? QStringLiteral(".lt.") : QStringLiteral(".gt.")) + value + QStringLiteral(",and(") + field
        + QStringLiteral(".eq.") + value + QStringLiteral(",or(") + tie + QStringLiteral("))");
    // Descending order puts missing fields last, so after a present value they are all still to
    // come; ascending order has already passed them.
    if (descending)
        out += QLatin1Char(',') + field + QStringLiteral(".is.null");
    return out;
}

// The last microsecond used in an id and how many further ids were made on it. newDocumentId
// updates the two together, so the pair rises from call to call.
qint64 g_lastIdMicros = 0;
qint64 g_idCounter = 0;

// A missing column and a JSON null both come back as an empty string, so the callers need not tell
// them apart.
QString columnText(const QJsonObject &row, const QString &column)
{
    const QJsonValue v = row.value(column);
    if (v.isNull() || v.isUndefined())
        return {};
    return json::text(v);
}

// `_deleted` alone decides in isSoftDeleted; the time and the user are kept as a record, and the
// user is empty while the backend is not initialized.
QJsonObject softDeleteMark()
{
    return {{QStringLiteral("_deleted"), true},
            {QStringLiteral("_deletedAt"), iso::nowUtc()},
            {QStringLiteral("_deletedBy"), SeftaDocumentStore::currentUserId()}};
}

// The row carries no `created_at`, so a write does not itself set or change the creation time, by
// which queryDocuments orders unless a field is given.
QJsonObject documentRow(const QString &collectionPath, const QString &documentId, const QJsonObject &data, const QString &updatedAt)
{
    return {{QStringLiteral("path"), SeftaDocumentStore::pathOf(collectionPath, documentId)},
            {QStringLiteral("collection_path"), collectionPath},
            {QStringLiteral("document_id"), documentId},
            {QStringLiteral("data"), data},
            {QStringLiteral("updated_at"), updatedAt}};
}

// Rows are matched on `path`, which holds collection and id together; a row already stored under
// that path is overwritten instead of refused.
SeftaBackendClient::WriteOptions upsertOptions()
{
    SeftaBackendClient::WriteOptions o;
    o.onConflict = QStringLiteral("path");
    o.mergeDuplicates = true;
    return o;
}

} // namespace

SeftaBackendClient &SeftaDocumentStore::db()
{
    return SeftaBackend::client();
}

// The keys rowMap adds to a document's own fields, so the two lists have to stay in step.
// `_deleted` and its companions are not among them, because they are stored inside the data.
const QStringList &SeftaDocumentStore::metaKeys()
{
    static const QStringList keys{QStringLiteral("_documentId"), QStringLiteral("_collectionPath"), QStringLiteral("_path"),
                                  QStringLiteral("_createdAt"), QStringLiteral("_updatedAt")};
    return keys;
}

// Collection `behavior_notes` and id `17` give `behavior_notes/17`. Upserts, merges and deletes
// find a row by this text, so changing its form would cut them off from rows already stored.
QString SeftaDocumentStore::pathOf(const QString &collectionPath, const QString &documentId)
{
    return collectionPath + QLatin1Char('/') + documentId;
}

// Empty until the backend is initialized, so ids and stream keys can be built before then as well.
QString SeftaDocumentStore::currentUserId()
{
    return SeftaBackend::isInitialized() ? SeftaBackend::client().currentUserId() : QString();
}

QString SeftaDocumentStore::newDocumentId()
{
    const qint64 now = Clock::currentMicros();
    // Only a time later than the last one resets the counter; otherwise the old time is kept and
    // the counter goes up. Calls at 1000, 1000, 998 and 1001 give 1000_0, 1000_1, 1000_2 and
    // 1001_0, each followed by the user part.
    if (now > g_lastIdMicros) {
        g_lastIdMicros = now;
        g_idCounter = 0;
    } else {
        ++g_idCounter;  // same microsecond, or the clock went back
    }
    QString user = currentUserId();
    if (user.isEmpty())
        user = QStringLiteral("local");
    return QString::number(g_lastIdMicros) + QLatin1Char('_') + QString::number(g_idCounter) + QLatin1Char('_') + user;
}

QJsonObject SeftaDocumentStore::rowMap(const QJsonObject &row)
{
    QJsonValue data = row.value(QStringLiteral("data"));
    // The data may arrive as JSON text instead of an object. Text that does not hold an object
    // stays a string, and the map below then starts out empty.
    if (data.isString()) {
        const QJsonDocument doc = QJsonDocument::fromJson(data.toString().toUtf8());
        if (doc.isObject())
            data = doc.object();
    }
    QJsonObject map = data.isObject() ? data.toObject() : QJsonObject();
    // Inserted after the data, so the row's columns win over fields of the same names that a
    // document may have stored itself.
    map.insert(QStringLiteral("_documentId"), columnText(row, QStringLiteral("document_id")));
    map.insert(QStringLiteral("_collectionPath"), columnText(row, QStringLiteral("collection_path")));
    map.insert(QStringLiteral("_path"), columnText(row, QStringLiteral("path")));
    map.insert(QStringLiteral("_createdAt"), columnText(row, QStringLiteral("created_at")));
    map.insert(QStringLiteral("_updatedAt"), columnText(row, QStringLiteral("updated_at")));
    return map;
}

// Only the JSON boolean counts: with a missing key, the text `true` or the number 1 the document
// is still live.
bool SeftaDocumentStore::isSoftDeleted(const QJsonObject &rowMap)
{
    const QJsonValue v = rowMap.value(QStringLiteral("_deleted"));
    return v.isBool() && v.toBool();
}

// Decides in memory whether a row belongs to a list with these filters. An empty id filter or an
// unset id list places no restriction, while a list that is set but empty matches nothing, as in
// queryDocuments.
bool SeftaDocumentStore::matches(const QJsonObject &rowMap, const QString &documentIdFilter, const std::optional<QStringList> &documentIds,
                                 const SeftaAnyIn &anyIn, const QJsonObject &equals)
{
    if (isSoftDeleted(rowMap))
        return false;
    const QString id = rowMap.value(QStringLiteral("_documentId")).toString();
    if (!documentIdFilter.isEmpty() && id != documentIdFilter)
        return false;
    if (documentIds && !documentIds->contains(id))
        return false;
    // A field has to equal one of its accepted values, and all the fields have to pass. With
    // status in [a, b] and grade in [1], a row with status b and grade 2 is refused. An empty list
    // of accepted values refuses every row.
    for (const auto &field : anyIn) {
        const QJsonValue value = rowMap.value(field.first);
        bool found = false;
        for (const QJsonValue &accepted : field.second)
            found = found || json::equals(value, accepted);
        if (!found)
            return false;
    }
    // The same rule as the first load's containment filter, so a list shows the same documents
    // whether they came with the load or with a later change.
    for (auto it = equals.begin(); it != equals.end(); ++it) {
        if (!json::contains(rowMap.value(it.key()), it.value()))
            return false;
    }
    return true;
}

// Containers are rebuilt element by element through this same method, so a date nested inside maps
// and lists still becomes ISO text.
QJsonValue SeftaDocumentStore::safeValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QDateTime:
        return iso::fromDateTime(value.toDateTime());
    case QMetaType::QVariantMap:
        return jsonSafe(value.toMap());
    case QMetaType::QVariantHash: {
        QJsonObject o;
        const QVariantHash h = value.toHash();
        for (auto it = h.begin(); it != h.end(); ++it)
            o.insert(it.key(), safeValue(it.value()));
        return o;
    }
    case QMetaType::QVariantList:
    // A string list can share this branch because QVariant::toList converts it to a list of
    // variants.
    case QMetaType::QStringList: {
        QJsonArray a;
        for (const QVariant &v : value.toList())
            a.append(safeValue(v));
        return a;
    }
    default:
        break;
    }
    // Undefined means the helper has no JSON form for the type. The value's text is used then,
    // which is empty if QVariant cannot convert the type to a string.
    const QJsonValue plain = json::fromPlainVariant(value);
    if (!plain.isUndefined())
        return plain;
    return value.toString();
}

QJsonObject SeftaDocumentStore::jsonSafe(const QVariantMap &map)
{
    QJsonObject o;
    for (auto it = map.begin(); it != map.end(); ++it)
        o.insert(it.key(), safeValue(it.value()));
    return o;
}

// --- reads ---

QCoro::Task<std::optional<QJsonObject>> SeftaDocumentStore::get(QString collectionPath, QString documentId)
{
    RestQuery q(kTable);
    q.select(kColumns).eq(QStringLiteral("collection_path"), collectionPath).eq(QStringLiteral("document_id"), documentId).limit(1);
    const RestResult r = co_await db().select(q);
    const QJsonArray rows = r.rows();
    if (rows.isEmpty())
        co_return std::nullopt;
    const QJsonObject map = rowMap(rows.at(0).toObject());
    // The mark is tested on the loaded row, not in the query, so a soft-deleted document reads as
    // absent, just like one that does not exist; delete_ relies on this to stop early.
    if (isSoftDeleted(map))
        co_return std::nullopt;
    co_return map;
}

QCoro::Task<QList<QJsonObject>> SeftaDocumentStore::queryDocuments(QString collectionPath, SeftaDocumentQuery query)
{
    QList<QJsonObject> out;
    // Requests that can match nothing end here without a query. An unset option places no
    // restriction, whereas an empty list does. Refusing a limit below 1 also keeps the remaining
    // limit positive in the page size computed below.
    if (query.limit && *query.limit < 1)
        co_return out;
    if (query.documentIds && query.documentIds->isEmpty())
        co_return out;
    for (const auto &field : query.anyIn)
        if (field.second.isEmpty())
            co_return out;

    // Alternatives inside a group are joined by OR, the groups by AND. Because the not-deleted
    // group is part of the query, marked documents do not use up places in a page.
    QStringList groups{QStringLiteral("or(") + kNotDeleted + QLatin1Char(')')};
    for (const QString &g : query.orFilters)
        groups << QStringLiteral("or(") + g + QLatin1Char(')');

    // Pages follow on by key: each page starts after the last row of the one before, so no page re-reads or
    // sorts the rows before it (an offset made the server produce and drop them all again, N²/800 row reads
    // for a full list). In creation order (the default) the key is the creation time, then the id, then the
    // path: created_at and the tie-breakers are NOT NULL, so the order carries no NULLS clause (one would keep
    // PostgreSQL from reading the (collection_path, created_at, document_id) index in order; the rows and
    // their order are the same). In a data field's order the key is the field's JSON value (missing fields
    // first ascending, last descending), then the id, then the path; the server hands back each row's value
    // as its own JSON text, so the next page's bound is the stored value exactly (a number read into a
    // double could differ from it). A value too long to be sent as a filter (the server bounds filter values)
    // makes the rest of the list follow on by offset, as it did before keys.
    const bool byCreation = !query.orderField;
    const bool oneCollection = !query.collectionPaths;
    const QString orderField = byCreation ? QString() : RestQuery::jsonField(QStringLiteral("data"), *query.orderField);
    std::optional<QJsonObject> lastRow;
    bool keyed = true;
    qint64 offset = 0;
    for (;;) {
        int pageSize = kPageSize;
        // The limit shrinks the last page. With a limit of 1000 and pages of 800 rows, the second
        // page would ask for 200.
        if (query.limit)
            pageSize = int(qMin<qint64>(kPageSize, *query.limit - out.size()));
        RestQuery q(kTable);
        // The alias brings the sort field back as text beside the columns, to serve as the next
        // page's bound. In creation order `created_at` is among the columns already.
        q.select(byCreation ? kColumns : kColumns + QLatin1Char(',') + kPageKey + QLatin1Char(':') + orderField + QStringLiteral("::text"));
        if (query.collectionPaths)
            q.in(QStringLiteral("collection_path"), *query.collectionPaths);
        else
            q.eq(QStringLiteral("collection_path"), collectionPath);
        if (!query.equals.isEmpty())
            q.containsJson(QStringLiteral("data"), query.equals);
        if (query.documentIds)
            q.in(QStringLiteral("document_id"), *query.documentIds);
        for (const auto &field : query.anyIn) {
            QStringList encoded;
            // Encoded as JSON because the filter compares the field's JSON value: the text 5 keeps
            // its quotes and so stays apart from the number 5.
            for (const QJsonValue &v : field.second)
                encoded << QString::fromUtf8(json::encode(v));
            q.in(RestQuery::jsonField(QStringLiteral("data"), field.first), encoded);
        }
        // A copy for this page only: added to `groups`, the bound of one page would pile up with
        // those of the pages after it.
        QStringList pageGroups = groups;
        if (lastRow && keyed) {
            const QString id = RestQuery::quoteValue(lastRow->value(QStringLiteral("document_id")).toString());
            // The rows of an equal key that come after the last one: by id, then (across collections) by path.
            QString tie = QStringLiteral("document_id.gt.") + id;
            if (!oneCollection)
                tie += QStringLiteral(",and(document_id.eq.") + id + QStringLiteral(",path.gt.")
                    + RestQuery::quoteValue(lastRow->value(QStringLiteral("path")).toString()) + QLatin1Char(')');
            if (byCreation) {
                const QString at = lastRow->value(QStringLiteral("created_at")).toString();
                const QString quotedAt = RestQuery::quoteValue(at);
                // A top-level value is taken as written; inside the tree values are quoted.
                q.filter(QStringLiteral("created_at"), query.descending ? QStringLiteral("lte") : QStringLiteral("gte"), at);
                // The group needs no equality test on the time, since the filter above has cut off
                // the rows on the wrong side and a row that fails the strict comparison can only
                // be level. Ascending after a last row (T, b), the row (T, a) is refused, while
                // (T, c) passes by the tie and (T+1, a) by the time. Without the outer filter, the
                // tie alone would let earlier rows back in.
                pageGroups << QStringLiteral("or(created_at.") + (query.descending ? QStringLiteral("lt.") : QStringLiteral("gt.")) + quotedAt
                        + QLatin1Char(',') + tie + QLatin1Char(')');
            } else {
                // No outer filter limits the field here, so afterFieldValue has to spell out the
                // equal case itself.
                pageGroups << QStringLiteral("or(") + afterFieldValue(orderField, lastRow->value(kPageKey), query.descending, tie) + QLatin1Char(')');
            }
        }
        q.orTree(QStringLiteral("and(") + pageGroups.join(QLatin1Char(',')) + QLatin1Char(')'));
        if (byCreation) {
            q.order(QStringLiteral("created_at"), !query.descending);
            // The id ascends even when the time descends, which is why the tie above tests `gt` in
            // both directions.
            q.order(QStringLiteral("document_id"), true);
            // Within one collection the id decides every tie (the path is collection path + id).
            if (!oneCollection)
                q.order(QStringLiteral("path"), true);
        } else {
            // Has to agree with afterFieldValue: missing fields first when ascending, last when
            // descending. PostgreSQL's default is the reverse, so the place of the missing ones is
            // stated; if the two disagreed, pages would skip or repeat rows.
            q.order(orderField, !query.descending, !query.descending);
            q.order(QStringLiteral("document_id"), true, false);
            q.order(QStringLiteral("path"), true, false);
        }
        // A keyed page already starts after its bound, and an offset on top would skip rows. A
        // range page has no bound and counts from the start of the whole list; both its ends are
        // inclusive, so offset 1600 with 800 rows is 1600 to 2399.
        if (keyed)
            q.limit(pageSize);
        else
            q.range(offset, offset + pageSize - 1);

        const RestResult r = co_await db().select(q);
        const QJsonArray rows = r.rows();
        for (const QJsonValue &row : rows) {
            const QJsonObject map = rowMap(row.toObject());
            if (!isSoftDeleted(map))
                out << map;
        }
        // The raw row count decides, because a row dropped after loading still filled its place in
        // the page. A short page is the last; if the rows end exactly with a full page and no
        // limit stops the loop, one more, empty page does.
        if (rows.size() < pageSize)
            break;
        if (query.limit && out.size() >= *query.limit)
            break;
        // Advanced on keyed pages too, so that ranges can take over at the right row once `keyed`
        // turns false. It does not turn true again within the call.
        offset += rows.size();
        lastRow = rows.last().toObject();
        if (!byCreation && lastRow->value(kPageKey).toString().size() > kMaxPageKeyChars)
            keyed = false;
    }
    co_return out;
}

QCoro::Task<QList<QJsonObject>> SeftaDocumentStore::where(QString collectionPath, QJsonObject equals)
{
    SeftaDocumentQuery q;
    q.equals = equals;
    co_return co_await queryDocuments(collectionPath, q);
}

QCoro::Task<QList<QJsonObject>> SeftaDocumentStore::all(QString collectionPath)
{
    co_return co_await queryDocuments(collectionPath, SeftaDocumentQuery{});
}

QCoro::Task<qint64> SeftaDocumentStore::countWhere(QString collectionPath, QJsonObject equals)
{
    co_return co_await countWhere(std::move(collectionPath), std::move(equals), QStringList());
}

QCoro::Task<qint64> SeftaDocumentStore::countWhere(QString collectionPath, QJsonObject equals, QStringList orFilters)
{
    RestQuery q(kTable);
    q.select(QStringLiteral("path")).eq(QStringLiteral("collection_path"), collectionPath);
    // With no further groups the tree's own OR is enough for the two alternatives; with some, each
    // becomes a group under a common `and`.
    if (orFilters.isEmpty()) {
        q.orTree(kNotDeleted);
    } else {
        QStringList groups{QStringLiteral("or(") + kNotDeleted + QLatin1Char(')')};
        for (const QString &g : std::as_const(orFilters))
            groups << QStringLiteral("or(") + g + QLatin1Char(')');
        q.orTree(QStringLiteral("and(") + groups.join(QLatin1Char(',')) + QLatin1Char(')'));
    }
    if (!equals.isEmpty())
        q.containsJson(QStringLiteral("data"), equals);
    // Asks for the exact count without the rows. A reply that carries no count is reported as 0.
    SeftaBackendClient::SelectOptions o;
    o.countExact = true;
    o.head = true;
    const RestResult r = co_await db().select(q, o);
    co_return r.count.value_or(0);
}

QCoro::Task<QList<SeftaDoc>> SeftaDocumentStore::docsWhere(QJsonObject equals)
{
    // The collection is fixed to `attendance`; for another one, use where or queryDocuments.
    const QList<QJsonObject> rows = co_await where(QStringLiteral("attendance"), equals);
    QList<SeftaDoc> out;
    out.reserve(rows.size());
    for (const QJsonObject &row : rows)
        out << SeftaDoc{row.value(QStringLiteral("_documentId")).toString(), row};
    co_return out;
}

// --- writes ---

QCoro::Task<> SeftaDocumentStore::set(QString collectionPath, QString documentId, QJsonObject data, bool merge)
{
    // A merge leaves fields outside `data` in place, while the plain write below replaces the
    // stored data whole, so a field absent from `data` is lost.
    if (merge) {
        co_await mergeFields(collectionPath, documentId, data, {});
        co_return;
    }
    const QString updatedAt = iso::nowUtc();
    co_await db().insert(kTable, documentRow(collectionPath, documentId, data, updatedAt), upsertOptions());
}

// The merge is one server call instead of a read followed by a write, so no stale copy of the
// document is sent back over changes made in between.
QCoro::Task<> SeftaDocumentStore::mergeFields(QString collectionPath, QString documentId, QJsonObject data, QStringList removeKeys)
{
    const QString updatedAt = iso::nowUtc();
    QJsonObject params{{QStringLiteral("p_path"), pathOf(collectionPath, documentId)},
                       {QStringLiteral("p_collection_path"), collectionPath},
                       {QStringLiteral("p_document_id"), documentId},
                       {QStringLiteral("p_data"), data},
                       {QStringLiteral("p_updated_at"), updatedAt}};
    // Sent only when there are keys to remove; otherwise the procedure is called without this
    // parameter.
    if (!removeKeys.isEmpty())
        params.insert(QStringLiteral("p_remove_keys"), QJsonArray::fromStringList(removeKeys));
    co_await db().rpc(kMergeProcedure, params);
}

// All rows go out in one request with one timestamp, and each replaces its document whole. An id
// may occur only once in the list, because PostgreSQL refuses an upsert that would update the same
// row twice.
QCoro::Task<> SeftaDocumentStore::setMany(QString collectionPath, QList<SeftaBulkWrite> writes)
{
    if (writes.isEmpty())
        co_return;
    const QString updatedAt = iso::nowUtc();
    QJsonArray rows;
    for (const SeftaBulkWrite &w : writes)
        rows.append(documentRow(collectionPath, w.documentId, w.data, updatedAt));
    co_await db().insert(kTable, rows, upsertOptions());
}

// Like setMany, but each write names its own collection, so documents of several collections can
// change in one request. Here a pair of collection and id may occur only once.
QCoro::Task<> SeftaDocumentStore::writeBatch(QList<SeftaDocumentWrite> writes)
{
    if (writes.isEmpty())
        co_return;
    const QString updatedAt = iso::nowUtc();
    QJsonArray rows;
    for (const SeftaDocumentWrite &w : writes)
        rows.append(documentRow(w.collectionPath, w.documentId, w.data, updatedAt));
    co_await db().insert(kTable, rows, upsertOptions());
}

QCoro::Task<> SeftaDocumentStore::insertNew(QList<SeftaDocumentWrite> writes)
{
    if (writes.isEmpty())
        co_return;
    const QString updatedAt = iso::nowUtc();
    QJsonArray rows;
    for (const SeftaDocumentWrite &w : writes)
        rows.append(documentRow(w.collectionPath, w.documentId, w.data, updatedAt));
    SeftaBackendClient::WriteOptions o = upsertOptions();
    // With merging off, a document already stored under the same path is not replaced by the new
    // one.
    o.mergeDuplicates = false;
    co_await db().insert(kTable, rows, o);
}

QCoro::Task<QString> SeftaDocumentStore::add(QString collectionPath, QJsonObject data)
{
    // The id is made on this side, so the caller gets it without reading the row back, and only
    // after the write has finished.
    const QString id = newDocumentId();
    co_await set(collectionPath, id, data, false);
    co_return id;
}

QCoro::Task<> SeftaDocumentStore::delete_(QString collectionPath, QString documentId)
{
    // Trimmed before use, so the path and the filters name the same document. An id of blanks
    // alone is refused before a query is built.
    const QString id = documentId.trimmed();
    if (id.isEmpty())
        throw SeftaError::state(QStringLiteral("معرف المستند غير صالح."));
    const QString path = pathOf(collectionPath, id);

    // Hard delete, verified; every failure here only means "not proven gone".
    bool gone = false;
    // In PostgreSQL a delete that touches no row is not an error, so the outcome is read back
    // below instead of being taken from the call.
    try {
        RestQuery del(kTable);
        del.eq(QStringLiteral("collection_path"), collectionPath).eq(QStringLiteral("document_id"), id);
        co_await db().remove(del);
    } catch (const std::exception &) {
    }
    try {
        RestQuery still(kTable);
        still.select(QStringLiteral("document_id")).eq(QStringLiteral("collection_path"), collectionPath).eq(QStringLiteral("document_id"), id).limit(1);
        const RestResult r = co_await db().select(still);
        // A row still found by collection and id gets a second attempt, addressed by its path this
        // time.
        if (!r.rows().isEmpty()) {
            RestQuery byPath(kTable);
            byPath.eq(QStringLiteral("path"), path);
            co_await db().remove(byPath);
        }
    } catch (const std::exception &) {
    }
    try {
        RestQuery check(kTable);
        check.select(QStringLiteral("document_id,data")).eq(QStringLiteral("path"), path).limit(1);
        const RestResult r = co_await db().select(check);
        gone = r.rows().isEmpty();
    } catch (const std::exception &) {
    }
    if (gone)
        co_return;

    // Not inside a try block, so a failed read reaches the caller. No result ends the deletion
    // too: either no row has this collection and id, or the document already carries the mark.
    const std::optional<QJsonObject> live = co_await get(collectionPath, id);
    if (!live)
        co_return;

    // Soft delete, verified.
    try {
        // Merged, so the document's other fields stay beside the mark. A failure here is passed
        // over because the read that follows decides.
        co_await set(collectionPath, id, softDeleteMark(), true);
    } catch (const std::exception &) {
    }
    try {
        RestQuery check(kTable);
        check.select(QStringLiteral("data")).eq(QStringLiteral("collection_path"), collectionPath).eq(QStringLiteral("document_id"), id).limit(1);
        const RestResult r = co_await db().select(check);
        const QJsonArray rows = r.rows();
        if (!rows.isEmpty()) {
            // Looks at the column itself, since get returns nothing both for a marked document and
            // for a missing one and could not confirm the mark.
            const QJsonValue deleted = rows.at(0).toObject().value(QStringLiteral("data")).toObject().value(QStringLiteral("_deleted"));
            if (deleted.isBool() && deleted.toBool())
                co_return;
        }
    } catch (const std::exception &) {
    }
    // Reached when the removal was not confirmed and the mark was not found, or the last check
    // itself failed.
    throw SeftaError::state(QStringLiteral("تعذر حذف المستند. تحقق من صلاحيات قاعدة البيانات."));
}

QCoro::Task<> SeftaDocumentStore::deleteBehaviorNote(QString noteId)
{
    const QString id = noteId.trimmed();
    if (id.isEmpty())
        throw SeftaError::state(QStringLiteral("معرف ملاحظة السلوك غير صالح."));
    const QString collection = QStringLiteral("behavior_notes");
    // C++ does not allow co_await inside a catch handler, so the failure is noted here and the
    // second attempt runs after the block.
    bool failed = false;
    try {
        co_await delete_(collection, id);
    } catch (const std::exception &) {
        failed = true;
    }
    if (!failed)
        co_return;
    // A note that is absent or marked by now needs nothing more. Otherwise the mark is written
    // once again, this time without a read-back and with exceptions passing to the caller.
    const std::optional<QJsonObject> note = co_await get(collection, id);
    if (!note)
        co_return;
    co_await set(collection, id, softDeleteMark(), true);
}

QCoro::Task<int> SeftaDocumentStore::deleteWhere(QString collectionPath, QJsonObject equals)
{
    const QList<QJsonObject> rows = co_await where(collectionPath, equals);
    int count = 0;
    for (const QJsonObject &row : rows) {
        const QString id = row.value(QStringLiteral("_documentId")).toString();
        if (id.isEmpty())
            continue;
        // One document at a time: an exception from delete_ ends the run, with the earlier
        // documents already deleted and no count returned.
        co_await delete_(collectionPath, id);
        ++count;
    }
    co_return count;
}

QCoro::Task<int> SeftaDocumentStore::updateWhere(QString collectionPath, QJsonObject equals, QJsonObject patch)
{
    const QList<QJsonObject> rows = co_await where(collectionPath, equals);
    int count = 0;
    for (const QJsonObject &row : rows) {
        const QString id = row.value(QStringLiteral("_documentId")).toString();
        if (id.isEmpty())
            continue;
        // The rows were listed before the first write, so a patch that changes the very fields in
        // `equals` does not alter which documents are visited.
        co_await set(collectionPath, id, patch, true);
        ++count;
    }
    co_return count;
}

QCoro::Task<> SeftaDocumentStore::updateRow(QString collectionPath, QJsonObject row, QJsonObject patch)
{
    // Expects a row as rowMap builds it, but takes the collection from the argument, not from
    // `_collectionPath`. A row without an id is passed over silently.
    const QJsonValue idValue = row.value(QStringLiteral("_documentId"));
    const QString id = idValue.isUndefined() || idValue.isNull() ? QString() : json::text(idValue);
    if (id.isEmpty())
        co_return;
    co_await set(collectionPath, id, patch, true);
}

// --- live streams ---

SharedStreamPool<QList<QJsonObject>> &SeftaDocumentStore::streams()
{
    // Created on first use and shared by all callers. Narrowed streams live here as well, so their
    // keys must not coincide with the plain ones.
    static SharedStreamPool<QList<QJsonObject>> pool(500);
    return pool;
}

QString SeftaDocumentStore::streamKey(const QString &collectionPath, const QJsonObject &equals, const std::optional<QString> &documentId)
{
    // QJsonObject keeps its keys in ascending order, which is the order the key needs.
    const QJsonArray first{currentUserId(), collectionPath, documentId ? QJsonValue(*documentId) : QJsonValue(QJsonValue::Null), equals};
    return QString::fromUtf8(json::encode(first));
}

QString SeftaDocumentStore::fullStreamKey(const QString &collectionPath, const SeftaStreamFilters &filters)
{
    QString key = streamKey(collectionPath, filters.equals, filters.documentId);
    if (filters.documentIds) {
        QStringList ids = *filters.documentIds;
        // The order of the ids does not change which documents match, so [b, a] and [a, b] should
        // give one key. An unset list is written as `null` and differs from an empty one, which
        // matches nothing.
        std::sort(ids.begin(), ids.end());
        key += QString::fromUtf8(json::encode(QJsonArray::fromStringList(ids)));
    } else {
        key += QStringLiteral("null");
    }
    // An object orders the fields by name, so the same fields listed in another order give the
    // same key; the accepted values of a field keep their order.
    QJsonObject anyIn;
    for (const auto &field : filters.anyIn)
        anyIn.insert(field.first, field.second);
    key += QString::fromUtf8(json::encode(anyIn));
    return key;
}

LiveStream<QList<QJsonObject>> SeftaDocumentStore::streamCollection(QString collectionPath, SeftaStreamFilters filters)
{
    const QString key = fullStreamKey(collectionPath, filters);
    // Captured by value, so the factory does not depend on this call's locals whenever the pool
    // runs it.
    return streams().acquire(key, [collectionPath, filters] { return CollectionStreamUpstream::make(collectionPath, filters); });
}

LiveStream<QList<SeftaDoc>> SeftaDocumentStore::streamDocs(QString collectionPath, QJsonObject equals)
{
    SeftaStreamFilters f;
    f.equals = equals;
    // Goes through streamCollection, so it uses the same key as a plain stream with this `equals`
    // filter; only the form of the rows differs.
    return streamCollection(collectionPath, f).map<QList<SeftaDoc>>([](const QList<QJsonObject> &rows) {
        QList<SeftaDoc> out;
        out.reserve(rows.size());
        for (const QJsonObject &row : rows)
            out << SeftaDoc{row.value(QStringLiteral("_documentId")).toString(), row};
        return out;
    });
}
