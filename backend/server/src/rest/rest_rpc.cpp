/*
 * Runs a PostgreSQL function for a REST procedure call and answers with its result as JSON. The
 * handler reduces the request to a JSON object of arguments and its list of keys, finds the
 * overloads of that name through the catalog, and keeps those whose parameters fit the keys. With
 * exactly one left, it writes a single SELECT around the call and runs it under the caller's
 * identity. The catalog's cache is shared between requests behind a mutex; it is queried afresh
 * when a cached entry yields no match, and an entry is dropped when PostgreSQL reports an
 * undefined function.
 */
#include "rest_rpc.h"

#include "rest_exec.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>

namespace sefta::rest {

using http::Request;
using http::Response;

bool ProcedureCatalog::allowedName(const QString &name)
{
    // The pattern admits two lower-case prefixes, so other functions in the public schema are
    // refused by name. 63 is PostgreSQL's default limit on identifier length.
    static const QRegularExpression re(QStringLiteral("^(sefta|ostrel)_[a-z0-9_]+$"));
    return name.size() <= 63 && re.match(name).hasMatch();
}

// Returns copies, so callers keep a valid list while other threads change the cache. The mutex is
// released during the query: two threads may query the same name at once, and the later insert
// wins. An empty result is cached too, so a function created afterwards is seen only with refresh
// set or once the entry has gone.
QList<Procedure> ProcedureCatalog::lookup(pg::PgConnection &conn, const QByteArray &name, bool refresh)
{
    {
        std::lock_guard lock(m_mutex);
        if (!refresh) {
            auto it = m_cache.constFind(name);
            if (it != m_cache.constEnd())
                return *it;
        }
    }
    // proallargtypes is null when a function has input parameters only, hence the fallback to
    // proargtypes. The ordinality keeps types in declaration order, which lets names, modes and
    // types share one index. prokind 'f' leaves out aggregates, window functions and procedures.
    const pg::PgResult r = conn.exec(
        "SELECT p.proretset, p.prorettype = 'pg_catalog.void'::pg_catalog.regtype, p.pronargdefaults, "
        "pg_catalog.json_build_object('names', p.proargnames, 'modes', p.proargmodes, 'types', "
        "  ARRAY(SELECT pg_catalog.format_type(u.t, NULL) "
        "          FROM pg_catalog.unnest(coalesce(p.proallargtypes, p.proargtypes::pg_catalog.oid[])) WITH ORDINALITY AS u(t, o) "
        "         ORDER BY u.o))::text "
        "FROM pg_catalog.pg_proc p JOIN pg_catalog.pg_namespace n ON n.oid = p.pronamespace "
        "WHERE n.nspname = 'public' AND p.proname = $1 AND p.prokind = 'f' ORDER BY p.oid",
        {name});
    QList<Procedure> procs;
    for (int row = 0; row < r.rows(); ++row) {
        Procedure p;
        p.name = name;
        p.returnsSet = r.value(row, 0) == "t";
        p.returnsVoid = r.value(row, 1) == "t";
        const int defaults = r.value(row, 2).toInt();
        const QJsonObject desc = QJsonDocument::fromJson(r.value(row, 3)).object();
        const QJsonArray names = desc.value(QStringLiteral("names")).toArray();
        const QJsonArray modes = desc.value(QStringLiteral("modes")).toArray();
        const QJsonArray types = desc.value(QStringLiteral("types")).toArray();
        bool callableByName = true;
        for (qsizetype i = 0; i < types.size(); ++i) {
            // proargmodes is null when every parameter is a plain input; it then arrives as an
            // empty array and each mode counts as "i".
            const QString mode = modes.isEmpty() ? QStringLiteral("i") : modes.at(i).toString();
            if (mode != QLatin1String("i") && mode != QLatin1String("b") && mode != QLatin1String("v"))
                continue;   // OUT and TABLE columns are part of the result
            Procedure::Arg a;
            a.name = names.at(i).toString().toUtf8();
            a.type = types.at(i).toString().toUtf8();
            a.variadic = mode == QLatin1String("v");
            // Calls are written in named notation, so an overload with an unnamed input cannot be
            // called here and is left out of the list.
            if (a.name.isEmpty())
                callableByName = false;
            p.inputs.append(a);
        }
        // PostgreSQL allows defaults only on the trailing inputs, so a count is enough: with 3
        // inputs and 1 default, only index 2 satisfies i >= 2.
        for (qsizetype i = 0; i < p.inputs.size(); ++i)
            p.inputs[i].hasDefault = i >= p.inputs.size() - defaults;
        if (callableByName)
            procs.append(p);
    }
    std::lock_guard lock(m_mutex);
    if (m_cache.size() > 1000)
        m_cache.clear();   // names are checked before lookup, but keep the cache bounded all the same
    m_cache.insert(name, procs);
    return procs;
}

void ProcedureCatalog::forget(const QByteArray &name)
{
    std::lock_guard lock(m_mutex);
    m_cache.remove(name);
}

namespace {

// Takes the keys by value because it sorts them, which gives the same message whatever order the
// arguments came in: b and a are reported as (a, b).
RestError functionNotFound(const QString &name, QStringList keys)
{
    std::sort(keys.begin(), keys.end());
    const QString list = keys.join(QStringLiteral(", "));
    const QString searched = keys.isEmpty() ? QStringLiteral("without parameters") : QStringLiteral("with parameters %1").arg(list);
    return RestError(404, QStringLiteral("PGRST202"),
                     QStringLiteral("Could not find the function public.%1(%2) in the schema cache").arg(name, list),
                     QStringLiteral("Searched for the function public.%1 %2 or with a single unnamed json/jsonb parameter, but no "
                                    "matches were found in the schema cache.")
                         .arg(name, searched));
}

// The overloads that take exactly these named arguments: every key is a parameter and every
// parameter without a default is given.
QList<Procedure> matching(const QList<Procedure> &procs, const QStringList &keys)
{
    QList<Procedure> out;
    for (const Procedure &p : procs) {
        bool ok = true;
        for (const QString &k : keys) {
            const QByteArray key = k.toUtf8();
            if (std::none_of(p.inputs.begin(), p.inputs.end(), [&](const Procedure::Arg &a) { return a.name == key; }))
                ok = false;
        }
        // For inputs a and b where b has a default, {a} and {a, b} match, while {b} fails here and
        // {a, c} has already failed above.
        for (const Procedure::Arg &a : p.inputs)
            if (!a.hasDefault && !keys.contains(QString::fromUtf8(a.name)))
                ok = false;
        if (ok)
            out.append(p);
    }
    return out;
}

QString signature(const Procedure &p)
{
    QStringList args;
    for (const Procedure::Arg &a : p.inputs)
        args << QStringLiteral("%1 => %2").arg(QString::fromUtf8(a.name), QString::fromUtf8(a.type));
    return QStringLiteral("public.%1(%2)").arg(QString::fromUtf8(p.name), args.join(QStringLiteral(", ")));
}

} // namespace

Response RpcHandler::handle(const Request &req, const pg::RequestIdentity &who, const QString &name)
{
    const bool get = req.method == "GET" || req.method == "HEAD";
    if (!get && req.method != "POST")
        throw RestError(405, QStringLiteral("PGRST101"), QStringLiteral("Only GET and POST are allowed for procedure calls"));
    // Reads name their schema in Accept-Profile and writes in Content-Profile; a missing or blank
    // header means public.
    const QByteArray profile = req.header(get ? "accept-profile" : "content-profile").trimmed();
    if (!profile.isEmpty() && profile != "public")
        throw RestError(406, QStringLiteral("PGRST106"), QStringLiteral("The schema must be one of the following: public"));
    const AnswerForm form = readAccept(req);

    // The arguments: the JSON object of a POST, or the query parameters of a GET (as texts).
    QByteArray argsJson;
    QStringList keys;
    if (get) {
        QJsonObject args;
        for (const auto &[k, v] : req.query) {
            // When a parameter is repeated, the first value is kept.
            if (k == QLatin1String("apikey") || args.contains(k))
                continue;
            // Values stay JSON strings, so a=5 becomes {"a":"5"}; json_to_record later converts
            // the text to the parameter's type.
            args.insert(k, v);
        }
        keys = args.keys();
        argsJson = QJsonDocument(args).toJson(QJsonDocument::Compact);
    } else {
        for (const auto &[k, v] : req.query)
            if (k != QLatin1String("apikey"))
                throw parseError(QStringLiteral("query parameters are not supported on procedure calls (%1)").arg(k),
                                 QStringLiteral("pass the procedure's arguments in the JSON body"));
        // A blank body means a call without arguments. The body text itself goes to PostgreSQL and
        // only the keys come from the parsed document, so numbers keep the digits the client sent.
        argsJson = req.body.trimmed().isEmpty() ? QByteArray("{}") : req.body;
        QJsonParseError err;
        const QJsonDocument doc = QJsonDocument::fromJson(argsJson, &err);
        if (err.error != QJsonParseError::NoError || !doc.isObject())
            throw RestError(400, QStringLiteral("PGRST102"), QStringLiteral("Empty or invalid json"),
                            err.error != QJsonParseError::NoError ? err.errorString()
                                                                  : QStringLiteral("the arguments must be one JSON object"));
        keys = doc.object().keys();
    }

    // Checked before a connection is leased, so a refused name costs no query and no cache entry.
    // It follows the argument parsing because the error lists the keys.
    if (!ProcedureCatalog::allowedName(name))
        throw functionNotFound(name, keys);
    const QByteArray procName = name.toUtf8();

    auto lease = m_ctx.pool->acquire();
    QList<Procedure> found = matching(m_catalog.lookup(*lease, procName, false), keys);
    // The cached entry may predate a new or altered function, so a miss is confirmed against the
    // database before the 404.
    if (found.isEmpty())
        found = matching(m_catalog.lookup(*lease, procName, true), keys);
    if (found.isEmpty())
        throw functionNotFound(name, keys);
    // Overloads that differ only in type cannot be told apart by keys: f(a integer) and f(a text)
    // both match {a}.
    if (found.size() > 1) {
        QStringList sigs;
        for (const Procedure &p : found)
            sigs << signature(p);
        throw RestError(300, QStringLiteral("PGRST203"),
                        QStringLiteral("Could not choose the best candidate function between: %1").arg(sigs.join(QStringLiteral(", "))),
                        {}, QStringLiteral("Try renaming the parameters or the function itself in the database so function overloading can be resolved"));
    }
    const Procedure &proc = found.first();

    // Names and types below come from the catalog entry just matched, never from the request; the
    // values travel in one JSON parameter that json_to_record turns into the parameters' types.
    pg::Params params;
    QByteArray defs, callArgs;
    // Parameters the request leaves out are skipped, so PostgreSQL applies their defaults. For a
    // given integer a, defs gains the name with its type and callArgs passes the column of that
    // name from _a. VARIADIC hands over the whole array as one argument.
    for (const Procedure::Arg &a : proc.inputs) {
        if (!keys.contains(QString::fromUtf8(a.name)))
            continue;
        const QByteArray id = pg::quoteIdentifier(a.name);
        if (!defs.isEmpty()) {
            defs += ", ";
            callArgs += ", ";
        }
        defs += id + ' ' + a.type;
        callArgs += (a.variadic ? "VARIADIC " : "") + id + " => _a." + id;
    }
    const QByteArray call = "public." + pg::quoteIdentifier(proc.name) + '(' + callArgs + ')';
    QByteArray from;
    if (!defs.isEmpty()) {
        params.emplace_back(argsJson);
        from = "json_to_record($1::json) AS _a(" + defs + ")";
    }
    // Answers are capped like table reads (SEFTA_REST_MAX_ROWS): a set-returning procedure is read
    // one row past the cap, and a JSON answer that is a list says its length. An answer over the cap
    // is refused before the call's transaction commits, so what the procedure did is undone with it
    // and the caller never mistakes a refused answer for work done.
    const qint64 cap = m_ctx.maxRows;
    const QByteArray capParam = QByteArray::number(cap + 1);
    // The three forms share a layout that the check and the body below rely on: column 0 is the
    // row count, column 1 the answer's text, and column 2, where it matters, the length of a JSON
    // list.
    QByteArray sql;
    if (proc.returnsVoid) {
        // The call still has to stand in the select list, or the function would not run; its value
        // is ignored.
        sql = "SELECT 1, NULL::text, " + call + (from.isEmpty() ? QByteArray() : " FROM " + from);
    } else if (proc.returnsSet) {
        params.emplace_back(capParam);
        // The cap's position depends on whether arguments were bound: $2 after the JSON parameter,
        // $1 without it.
        const QByteArray limit = "$" + QByteArray::number(qsizetype(params.size())) + "::bigint";
        // json_agg over no rows yields NULL, which the coalesce turns into an empty list. The
        // single-object form needs no such fallback, as the check refuses any count but 1.
        const QByteArray body = form == AnswerForm::SingleObject ? "(json_agg(_t) -> 0)::text" : "coalesce(json_agg(_t), '[]')::text";
        // The inner select hands each result on as one value (_t: the row, or the scalar of a
        // scalar set), so json_agg renders it as it renders the function's own rows.
        sql = "SELECT count(*), " + body + " FROM " + (from.isEmpty() ? QByteArray() : from + " CROSS JOIN LATERAL ") + "(SELECT _t FROM "
            + call + " AS _t LIMIT " + limit + ") AS _s(_t)";
    } else {
        // A null result becomes the JSON text null. The CASE is needed because json_array_length
        // raises an error on anything but an array; a result of [1,2,3] reports 3 and an object
        // reports 0.
        sql = "SELECT 1, coalesce(_v::text, 'null'), CASE WHEN json_typeof(_v) = 'array' THEN json_array_length(_v) ELSE 0 END FROM (SELECT to_json("
            + call + ") AS _v" + (from.isEmpty() ? QByteArray() : " FROM " + from) + ") AS _q";
    }

    QByteArray body;
    try {
        const bool single = form == AnswerForm::SingleObject && proc.returnsSet;
        const bool returnsValue = !proc.returnsVoid;
        const bool returnsSet = proc.returnsSet;
        std::function<void(const pg::PgResult &)> check;
        if (returnsValue)
            check = [single, returnsSet, cap](const pg::PgResult &r) {
                const qint64 n = r.rows() > 0 ? r.value(0, 0).toLongLong() : 0;
                // With a cap of 1000 the query stops at 1001 rows, so a count of 1001 means too
                // many without the rest being read.
                if (returnsSet && n > cap)
                    throw tooManyRows(cap);
                if (!returnsSet && r.rows() > 0 && r.columns() > 2 && r.value(0, 2).toLongLong() > cap)
                    throw tooManyRows(cap);
                if (single && n != 1)
                    throw notSingleObject(n);
            };
        const pg::PgResult r = execAs(*lease, who, sql, params, check, get);
        body = r.rows() > 0 ? r.value(0, 1) : QByteArray();
    } catch (const pg::PgError &e) {
        // 42883 is undefined_function. It may also come from inside the called function, in which
        // case forgetting the entry costs just one more catalog query. The error is still passed
        // on; the call is not retried.
        if (e.sqlState == "42883")
            m_catalog.forget(procName);   // the function changed under the cache
        throw;
    }
    if (proc.returnsVoid)
        return Response::empty(204);
    Response r;
    r.status = 200;
    r.body = body;
    setJsonContentType(r, form);
    return r;
}

} // namespace sefta::rest
