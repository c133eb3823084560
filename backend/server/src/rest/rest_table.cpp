/*
 * Turns table requests into SQL and the SQL's one-row answer into an HTTP response. handle() picks
 * read, insert, update or remove by method; each reads the query, preferences and Accept header,
 * builds its statement and passes it to run(), which executes it as the caller. The body, limits
 * and offsets travel as parameters in SqlParams, while column names in the text come out of
 * kColumns. Writes sit in a CTE named _m, over which answerSql() counts and renders the rows.
 * Result columns keep the order total, count, body, first path, because readOutcome() reads them
 * by position.
 */
#include "rest_table.h"

#include "rest_exec.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

namespace sefta::rest {

using http::Request;
using http::Response;

namespace {

// Schema-qualified, so the statements do not depend on the connection's search_path. Error texts
// use the bare kTableName instead.
constexpr const char *kTable = "public.sefta_documents";

// The rows asked for: from lower to upper (inclusive), or to the end.
struct RowRange {
    qint64 lower = 0;
    // No value means no upper end. A value below lower stands for an empty page, which only
    // limit=0 may produce.
    std::optional<qint64> upper;
};

RestError rangeNotSatisfiable(const QString &details = {})
{
    return RestError(416, QStringLiteral("PGRST103"), QStringLiteral("Requested range not satisfiable"), details);
}

// limit/offset intersected with the Range header ("0-24" or "10-"; an unreadable header is ignored).
RowRange requestedRange(const Request &req, const TableQuery &q, bool useRangeHeader)
{
    // Both sources count from row 0 of the filtered result, so the later start and the earlier end
    // win. With offset=10, limit=20 and a Range of 0-14, the query gives 10 to 29 and the header
    // cuts that to 10 to 14.
    RowRange r;
    r.lower = q.offset;
    if (q.limit)
        r.upper = q.offset + *q.limit - 1;
    if (useRangeHeader) {
        // At most 18 digits per number, so toLongLong() cannot overflow. A longer number does not
        // match, and the header then counts as unreadable.
        static const QRegularExpression re(QStringLiteral("^\\s*(?:items=)?(\\d{1,18})-(\\d{0,18})\\s*$"));
        const auto m = re.match(QString::fromLatin1(req.header("range")));
        if (m.hasMatch()) {
            const qint64 lo = m.captured(1).toLongLong();
            std::optional<qint64> hi;
            if (!m.captured(2).isEmpty())
                hi = m.captured(2).toLongLong();
            // A readable but backward header such as 9-5 is refused, unlike an unreadable one.
            if (hi && *hi < lo)
                throw rangeNotSatisfiable();
            r.lower = std::max(r.lower, lo);
            if (hi)
                r.upper = r.upper ? std::min(*r.upper, *hi) : *hi;
        }
    }
    // offset=30 with a Range of 0-9 leaves 30 to 9, which have no row in common. limit=0 also ends
    // below its start, but it is a valid request for no rows and passes.
    if (r.upper && *r.upper < r.lower && !(q.limit && *q.limit == 0))
        throw rangeNotSatisfiable();
    return r;
}

QByteArray limitSql(const RowRange &r, SqlParams &params)
{
    // The range is inclusive, so 10 to 24 becomes LIMIT 15 OFFSET 10. For limit=0 the difference
    // can fall below zero, and PostgreSQL rejects a negative LIMIT, hence the clamp.
    QByteArray sql;
    if (r.upper)
        sql += " LIMIT " + params.add(QByteArray::number(std::max<qint64>(0, *r.upper - r.lower + 1))) + "::bigint";
    if (r.lower > 0)
        sql += " OFFSET " + params.add(QByteArray::number(r.lower)) + "::bigint";
    return sql;
}

RestError unknownColumn(const QString &name)
{
    return RestError(400, QStringLiteral("PGRST204"),
                     QStringLiteral("Could not find the '%1' column of '%2' in the schema cache").arg(name, QLatin1StringView(kTableName)));
}

RestError invalidJson(const QString &details = {})
{
    return RestError(400, QStringLiteral("PGRST102"), QStringLiteral("Empty or invalid json"), details);
}

QList<int> checkedColumns(const QStringList &names)
{
    // Indexes into kColumns in the order first named. Repeats are dropped because PostgreSQL
    // refuses a column named twice in an INSERT list or a SET. An unknown name ends the request
    // before it can reach the SQL text.
    QList<int> out;
    for (const QString &n : names) {
        const int c = columnIndex(n);
        if (c < 0)
            throw unknownColumn(n);
        if (!out.contains(c))
            out.append(c);
    }
    return out;
}

// The body of a write: one object or an array of objects, and the columns it writes. Without a
// columns= list the keys are the columns, and every object of an array must have the same keys.
struct Payload {
    bool isArray = false;
    // Empty for {}, for [] and for an array of empty objects. Callers need a separate statement
    // for that case, since an empty column list or SET is a syntax error.
    QList<int> columns;
};

Payload inspectBody(const QByteArray &body, const std::optional<QStringList> &columns, bool allowArray)
{
    QJsonParseError err;
    // The parsed document serves only to check the body and find its keys. The statements receive
    // the raw bytes as a jsonb parameter.
    const QJsonDocument doc = QJsonDocument::fromJson(body, &err);
    if (body.trimmed().isEmpty() || err.error != QJsonParseError::NoError || doc.isNull())
        throw invalidJson(err.error != QJsonParseError::NoError ? err.errorString() : QString());
    Payload p;
    QList<QJsonObject> objects;
    if (doc.isObject()) {
        objects.append(doc.object());
    } else if (doc.isArray() && allowArray) {
        p.isArray = true;
        const QJsonArray a = doc.array();
        objects.reserve(a.size());
        for (const QJsonValue &v : a) {
            if (!v.isObject())
                throw invalidJson(QStringLiteral("every element of the array must be a JSON object"));
            objects.append(v.toObject());
        }
    } else {
        throw invalidJson(allowArray ? QStringLiteral("the body must be a JSON object or an array of objects")
                                     : QStringLiteral("the body must be one JSON object"));
    }
    // An explicit list decides alone: the objects' keys are not compared, so an object may leave
    // out listed columns or carry extra keys, which are not written.
    if (columns) {
        p.columns = checkedColumns(*columns);
        return p;
    }
    if (objects.isEmpty())
        return p;
    // QJsonObject returns its keys sorted, so the comparison ignores the order they were written
    // in: {"a":1,"b":2} and {"b":3,"a":4} match.
    const QStringList keys = objects.first().keys();
    p.columns = checkedColumns(keys);
    for (qsizetype i = 1; i < objects.size(); ++i)
        if (objects[i].keys() != keys)
            throw RestError(400, QStringLiteral("PGRST102"), QStringLiteral("All object keys must match"));
    return p;
}

QByteArray columnListSql(const QList<int> &columns, const char *prefix = "")
{
    // The prefix goes before each name, so columns a and b with the prefix _r. give "_r.a, _r.b".
    QByteArray out;
    for (int c : columns) {
        if (!out.isEmpty())
            out += ", ";
        out += prefix;
        out += kColumns[c].name;
    }
    return out;
}

// One row of a statement's answer: the counted rows, the JSON body and the first written path.
struct Outcome {
    // Empty when the statement selected NULL here, as writes do, and reads that did not ask for a
    // count.
    std::optional<qint64> total;
    qint64 rows = 0;
    QByteArray body;
    bool bodyNull = true;
    QByteArray firstPath;
};

Outcome readOutcome(const pg::PgResult &r)
{
    Outcome o;
    if (r.rows() < 1)
        return o;
    // Column 0 is the total, 1 the row count, 2 the body and 3 the first path. Only insert()
    // selects the fourth, so its presence is tested first. A statement that changes this order
    // would be misread without an error.
    if (!r.isNull(0, 0))
        o.total = r.value(0, 0).toLongLong();
    o.rows = r.value(0, 1).toLongLong();
    o.bodyNull = r.isNull(0, 2);
    o.body = r.value(0, 2);
    if (r.columns() > 3)
        o.firstPath = r.value(0, 3);
    return o;
}

// The outer query over a table expression src (alias _d) that counts and, when wanted, renders the rows.
QByteArray answerSql(const QByteArray &src, const QList<SelectItem> &select, bool wantBody, AnswerForm form, SqlParams &params,
                     const QByteArray &totalSql, const QByteArray &extra)
{
    // Aggregates without GROUP BY give one row even when nothing was written, so a count of 0
    // still arrives. Without a body the select list is not rendered and adds no parameters.
    if (!wantBody)
        return "SELECT " + totalSql + ", count(*), NULL::text" + extra + " FROM " + src;
    const SelectSql sel = selectSql(select, params, "_d");
    // Over no rows the aggregate is NULL, so the list form falls back to []. The single form gives
    // the object for exactly one row and NULL otherwise; the row count beside it lets the caller
    // report why.
    const QByteArray body = form == AnswerForm::SingleObject
        ? "CASE WHEN count(*) = 1 THEN (" + sel.aggregate + " -> 0)::text END"
        : "coalesce(" + sel.aggregate + ", '[]')::text";
    return "SELECT " + totalSql + ", count(*), " + body + extra + " FROM (SELECT " + sel.innerList + " FROM " + src + ") _t";
}

void requireFilters(const TableQuery &q, const char *verb)
{
    // Stops an update or delete that nothing narrows. A limit, or an offset other than 0, counts
    // as narrowing, because mutationWhere() then picks the rows through a subselect.
    if (q.filters.isEmpty() && !q.limit && q.offset == 0)
        throw RestError(400, QStringLiteral("21000"), QStringLiteral("%1 requires a WHERE clause").arg(QLatin1StringView(verb)));
}

// The WHERE of an update or delete: the filters, or, with limit/offset, the paths of the chosen rows.
QByteArray mutationWhere(const TableQuery &q, SqlParams &params)
{
    if (!q.limit && q.offset == 0)
        return whereSql(q.filters, params, "_d");
    // UPDATE and DELETE have no ORDER BY or LIMIT in PostgreSQL, so a subselect picks the rows.
    // offset=2 and limit=3 give rows 2 to 4, that is LIMIT 3 OFFSET 2. The alias _x keeps the
    // inner table apart from the outer _d.
    RowRange r;
    r.lower = q.offset;
    if (q.limit)
        r.upper = q.offset + *q.limit - 1;
    QByteArray inner = "SELECT _x.path FROM " + QByteArray(kTable) + " _x" + whereSql(q.filters, params, "_x")
        + orderSql(q.order, params, "_x") + limitSql(r, params);
    return " WHERE _d.path IN (" + inner + ')';
}

void checkSchemaHeader(const Request &req, const QByteArray &header)
{
    // A missing or blank header means public. Reads pass Accept-Profile here and writes
    // Content-Profile.
    const QByteArray schema = req.header(header).trimmed();
    if (!schema.isEmpty() && schema != "public")
        throw RestError(406, QStringLiteral("PGRST106"), QStringLiteral("The schema must be one of the following: public"));
}

// Runs sql as the caller in one transaction. A single-object answer that is not one row undoes a write.
Outcome run(const ApiContext &ctx, const pg::RequestIdentity &who, const QByteArray &sql, const SqlParams &params,
            bool checkSingle)
{
    auto lease = ctx.pool->acquire();
    // The check is handed to execAs() instead of being run on the returned result, so that its
    // exception arises while the write can still be undone.
    std::function<void(const pg::PgResult &)> check;
    if (checkSingle)
        check = [](const pg::PgResult &r) {
            const Outcome o = readOutcome(r);
            if (o.rows != 1)
                throw notSingleObject(o.rows);
        };
    return readOutcome(execAs(*lease, who, sql, params.values(), check));
}

} // namespace

Response TableHandler::handle(const Request &req, const pg::RequestIdentity &who)
{
    if (req.method == "GET" || req.method == "HEAD")
        return read(req, who, req.method == "HEAD");
    if (req.method == "POST")
        return insert(req, who);
    if (req.method == "PATCH")
        return update(req, who);
    if (req.method == "DELETE")
        return remove(req, who);
    throw RestError(405, QStringLiteral("PGRST117"), QStringLiteral("Unsupported HTTP method: %1").arg(QString::fromLatin1(req.method)));
}

Response TableHandler::read(const Request &req, const pg::RequestIdentity &who, bool head)
{
    checkSchemaHeader(req, "accept-profile");
    const TableQuery q = parseTableQuery(req.query);
    const AnswerForm form = readAccept(req);
    const Preferences prefs = readPreferences(req);
    // Only reads honour the Range header. Updates and deletes take their bounds from the query
    // string alone.
    const RowRange range = requestedRange(req, q, true);
    // The page the database is asked for stops one row past the cap, so an answer over the cap is
    // found without the database or this server ever holding more than that.
    RowRange fetched = range;
    const qint64 cap = m_ctx.maxRows;
    // With a cap of 1000 and no limit, a read from row 0 fetches rows 0 to 1000, and the 1001st
    // row shows that there are too many. A request for exactly 1000 rows needs no probe row, and
    // HEAD sends no rows at all.
    const bool capped = !head && (!range.upper || *range.upper - range.lower + 1 > cap);
    if (capped)
        fetched.upper = range.lower + cap;

    SqlParams params;
    // This text goes into both the count and the page. Numbered placeholders let both use the same
    // parameters, and both must call the table _d. The count has no LIMIT, so it covers all
    // matching rows.
    const QByteArray where = whereSql(q.filters, params, "_d");
    const QByteArray total = prefs.count ? "(SELECT count(*) FROM " + QByteArray(kTable) + " _d" + where + ')' : QByteArray("NULL::bigint");
    QByteArray sql;
    if (head) {
        const QByteArray page = "SELECT 1 FROM " + QByteArray(kTable) + " _d" + where + orderSql(q.order, params, "_d")
            + limitSql(range, params);
        sql = "SELECT " + total + ", count(*), NULL::text FROM (" + page + ") _t";
    } else {
        // The page is selected with its final select list directly, so json_agg sees only what is asked.
        const SelectSql sel = selectSql(q.select, params, "_d");
        const QByteArray inner = "SELECT " + sel.innerList + " FROM " + QByteArray(kTable) + " _d" + where
            + orderSql(q.order, params, "_d") + limitSql(fetched, params);
        const QByteArray body = form == AnswerForm::SingleObject
            ? "CASE WHEN count(*) = 1 THEN (" + sel.aggregate + " -> 0)::text END"
            : "coalesce(" + sel.aggregate + ", '[]')::text";
        sql = "SELECT " + total + ", count(*), " + body + " FROM (" + inner + ") _t";
    }
    const Outcome o = run(m_ctx, who, sql, params, false);
    // A shortened list would look complete to the client, so the answer is an error instead.
    if (capped && o.rows > cap)
        return errorResponse(tooManyRows(cap));

    Response r;
    r.status = 200;
    // The last row, inclusive: 25 rows from row 50 end at 74, and no rows end at 49, one below the
    // start.
    const qint64 upper = range.lower + o.rows - 1;
    if (o.total) {
        // With 40 rows an offset of 40 is still an empty page, while 41 is refused. Without a
        // count the end is unknown, and a page beyond it is simply empty.
        if (range.lower > *o.total) {
            Response e = errorResponse(rangeNotSatisfiable(
                QStringLiteral("An offset of %1 was requested, but there are only %2 rows.").arg(range.lower).arg(*o.total)));
            e.setHeader("Content-Range", contentRange(range.lower, upper, o.total));
            return e;
        }
        if (o.rows < *o.total)
            r.status = 206;
    }
    // Tested here and not through run(), since a read has nothing to undo. The count is that of
    // the page, so limit=1 turns many matches into one object.
    if (form == AnswerForm::SingleObject && !head && o.rows != 1)
        return errorResponse(notSingleObject(o.rows));
    if (!head)
        r.body = o.body;
    setJsonContentType(r, form);
    r.setHeader("Content-Range", contentRange(range.lower, upper, o.total));
    addPreferenceApplied(r, prefs);
    return r;
}

Response TableHandler::insert(const Request &req, const pg::RequestIdentity &who)
{
    checkSchemaHeader(req, "content-profile");
    const TableQuery q = parseTableQuery(req.query);
    if (!q.filters.isEmpty())
        throw parseError(QStringLiteral("filters are not allowed on an insert"));
    const Preferences prefs = readPreferences(req);
    const AnswerForm form = readAccept(req);
    const Payload payload = inspectBody(req.body, q.columns, true);
    const bool upsert = prefs.resolution != Preferences::Resolution::None;
    // Without an on_conflict list the target is column 0 of kColumns. The list is checked for a
    // plain insert too, so an unknown name fails either way.
    const QList<int> conflict = q.onConflict.isEmpty() ? QList<int>{0} : checkedColumns(q.onConflict);

    SqlParams params;
    const QByteArray bodyParam = params.add(req.body) + "::jsonb";
    QByteArray sql = "WITH _m AS (INSERT INTO " + QByteArray(kTable) + " AS _d";
    // A SELECT without columns yields one row of defaults per source row: [{},{}] inserts two
    // rows, {} one and [] none.
    if (payload.columns.isEmpty()) {
        sql += " SELECT FROM " + (payload.isArray ? "jsonb_array_elements(" + bodyParam + ')' : "(VALUES (" + bodyParam + ")) _e(j)");
    } else if (prefs.missingDefault && q.columns) {
        // Keys an object leaves out take the column's default instead of null.
        const QList<QByteArray> defaults = m_defaults.get(*m_ctx.pool->acquire());
        // The temporary lease ended with the statement above, before run() takes its own
        // connection. The ? operator tests whether the key is present, so an explicit null stays
        // null and only an absent key takes the default. This matters only with a columns= list,
        // as otherwise all objects have the same keys.
        QByteArray values;
        for (int c : payload.columns) {
            if (!values.isEmpty())
                values += ", ";
            values += "CASE WHEN _e.j ? '" + QByteArray(kColumns[c].name) + "' THEN _r." + kColumns[c].name + " ELSE "
                + defaults.value(c, "NULL") + " END";
        }
        sql += " (" + columnListSql(payload.columns) + ") SELECT " + values + " FROM "
            + (payload.isArray ? "jsonb_array_elements(" + bodyParam + ")" : "(VALUES (" + bodyParam + "))")
            + " AS _e(j), LATERAL jsonb_populate_record(NULL::" + kTable + ", _e.j) _r";
    } else {
        // The records are built from a NULL row, so a listed column whose key is absent becomes
        // NULL here.
        sql += " (" + columnListSql(payload.columns) + ") SELECT " + columnListSql(payload.columns, "_r.") + " FROM "
            + (payload.isArray ? "jsonb_populate_recordset" : "jsonb_populate_record") + "(NULL::" + kTable + ", " + bodyParam + ") _r";
    }
    if (upsert) {
        sql += " ON CONFLICT (" + columnListSql(conflict) + ")";
        // DO UPDATE needs at least one assignment, so a write without columns can only skip. Rows
        // skipped by DO NOTHING do not come out of RETURNING and are missing from the count and
        // the body.
        if (prefs.resolution == Preferences::Resolution::IgnoreDuplicates || payload.columns.isEmpty()) {
            sql += " DO NOTHING";
        } else {
            QByteArray set;
            for (int c : payload.columns) {
                if (!set.isEmpty())
                    set += ", ";
                set += QByteArray(kColumns[c].name) + " = EXCLUDED." + kColumns[c].name;
            }
            sql += " DO UPDATE SET " + set;
        }
    }
    sql += " RETURNING _d.*)";
    const bool wantBody = prefs.ret == Preferences::Return::Representation;
    // The CTE is given the alias _d because the select list is written against that name. The last
    // argument adds the fourth column, from which the Location header is made.
    sql += answerSql("_m _d", q.select, wantBody, form, params, "NULL::bigint", ", (SELECT _m.path FROM _m LIMIT 1)");
    const Outcome o = run(m_ctx, who, sql, params, wantBody && form == AnswerForm::SingleObject);

    Response r;
    r.status = 201;
    if (wantBody) {
        r.body = o.body;
        setJsonContentType(r, form);
    }
    // The path becomes part of a query string and must be percent-encoded. After an insert of
    // several rows it names just one of them.
    if (prefs.ret == Preferences::Return::HeadersOnly && !o.firstPath.isEmpty())
        r.setHeader("Location", "/sefta_documents?path=eq." + QUrl::toPercentEncoding(QString::fromUtf8(o.firstPath)));
    r.setHeader("Content-Range", contentRange(1, 0, prefs.count ? std::optional<qint64>(o.rows) : std::nullopt));
    addPreferenceApplied(r, prefs);
    return r;
}

static Response mutationResponse(const Outcome &o, const Preferences &prefs, AnswerForm form)
{
    // Update and remove share this answer: 200 with the rows, or 204 without a body. Positions
    // start at 0, so three rows give 0 to 2 and none give 0 to -1.
    Response r;
    const bool wantBody = prefs.ret == Preferences::Return::Representation;
    r.status = wantBody ? 200 : 204;
    if (wantBody) {
        r.body = o.body;
        setJsonContentType(r, form);
    }
    r.setHeader("Content-Range", contentRange(0, o.rows - 1, prefs.count ? std::optional<qint64>(o.rows) : std::nullopt));
    addPreferenceApplied(r, prefs);
    return r;
}

Response TableHandler::update(const Request &req, const pg::RequestIdentity &who)
{
    checkSchemaHeader(req, "content-profile");
    const TableQuery q = parseTableQuery(req.query);
    const Preferences prefs = readPreferences(req);
    const AnswerForm form = readAccept(req);
    const Payload payload = inspectBody(req.body, q.columns, false);
    requireFilters(q, "UPDATE");
    const bool wantBody = prefs.ret == Preferences::Return::Representation;

    SqlParams params;
    QByteArray sql;
    if (payload.columns.isEmpty()) {
        // Nothing to change: answer with the rows the filters select, as an update that sets nothing would.
        sql = "WITH _m AS (SELECT * FROM " + QByteArray(kTable) + " _d" + mutationWhere(q, params) + ")";
    } else {
        // The body becomes a parameter only on this branch, so the SELECT above is not sent a
        // parameter it does not use.
        const QByteArray bodyParam = params.add(req.body) + "::jsonb";
        QByteArray set;
        for (int c : payload.columns) {
            if (!set.isEmpty())
                set += ", ";
            // A column named in columns= but absent from the body is NULL in _s, and is therefore
            // set to NULL.
            set += QByteArray(kColumns[c].name) + " = _s." + kColumns[c].name;
        }
        sql = "WITH _m AS (UPDATE " + QByteArray(kTable) + " AS _d SET " + set + " FROM jsonb_populate_record(NULL::" + kTable + ", "
            + bodyParam + ") _s" + mutationWhere(q, params) + " RETURNING _d.*)";
    }
    sql += answerSql("_m _d", q.select, wantBody, form, params, "NULL::bigint", {});
    const Outcome o = run(m_ctx, who, sql, params, wantBody && form == AnswerForm::SingleObject);
    return mutationResponse(o, prefs, form);
}

Response TableHandler::remove(const Request &req, const pg::RequestIdentity &who)
{
    checkSchemaHeader(req, "content-profile");
    const TableQuery q = parseTableQuery(req.query);
    const Preferences prefs = readPreferences(req);
    const AnswerForm form = readAccept(req);
    requireFilters(q, "DELETE");
    const bool wantBody = prefs.ret == Preferences::Return::Representation;

    SqlParams params;
    QByteArray sql = "WITH _m AS (DELETE FROM " + QByteArray(kTable) + " AS _d" + mutationWhere(q, params) + " RETURNING _d.*)";
    // No extra column is passed, so the result has three columns and firstPath stays empty.
    sql += answerSql("_m _d", q.select, wantBody, form, params, "NULL::bigint", {});
    const Outcome o = run(m_ctx, who, sql, params, wantBody && form == AnswerForm::SingleObject);
    return mutationResponse(o, prefs, form);
}

} // namespace sefta::rest
