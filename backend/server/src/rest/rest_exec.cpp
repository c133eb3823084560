#include "rest_exec.h"

#include <QJsonDocument>

#include <libpq-fe.h>

#include <atomic>
#include <optional>
#include <vector>

namespace sefta::rest {

namespace {

QString field(const PGresult *res, int code)
{
    const char *v = PQresultErrorField(res, code);
    return v ? QString::fromUtf8(v) : QString();
}

pg::PgError errorOf(PGconn *conn, const PGresult *res)
{
    const char *state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
    QString message = res ? field(res, PG_DIAG_MESSAGE_PRIMARY) : QString();
    if (message.isEmpty())
        message = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
    return pg::PgError(state ? QByteArray(state) : QByteArray("08006"), message, res ? field(res, PG_DIAG_MESSAGE_DETAIL) : QString(),
                       res ? field(res, PG_DIAG_MESSAGE_HINT) : QString());
}

struct Command {
    QByteArray sql;
    pg::Params params;
    enum Kind { Query, Prepare, Prepared } kind = Query;
    QByteArray name;   // Prepare, Prepared: the statement's name
};

bool send(PGconn *conn, const Command &cmd)
{
    if (cmd.kind == Command::Prepare)   // parameter types are inferred, as for an unnamed statement
        return PQsendPrepare(conn, cmd.name.constData(), cmd.sql.constData(), 0, nullptr) == 1;
    std::vector<const char *> values;
    values.reserve(cmd.params.size());
    for (const auto &p : cmd.params)
        values.push_back(p ? p->constData() : nullptr);
    if (cmd.kind == Command::Prepared)
        return PQsendQueryPrepared(conn, cmd.name.constData(), int(cmd.params.size()), values.data(), nullptr, nullptr, 0) == 1;
    return PQsendQueryParams(conn, cmd.sql.constData(), int(cmd.params.size()), nullptr, values.data(), nullptr, nullptr, 0) == 1;
}

// Statements a session keeps prepared at most; beyond it the session's statements are dropped and
// prepared again as they come.
constexpr qsizetype kMaxPreparedPerSession = 256;

QByteArray nextStatementName()
{
    static std::atomic<quint64> counter{0};
    return "sefta_s" + QByteArray::number(++counter);
}

// Leaves pipeline mode. A connection that cannot leave it is of no use to the next request: it is
// opened again, with the session settings the pool gives new connections.
void leavePipeline(pg::PgConnection &conn)
{
    PGconn *c = conn.raw();
    if (PQpipelineStatus(c) == PQ_PIPELINE_OFF || PQexitPipelineMode(c) == 1)
        return;
    conn.reset();
    if (conn.isHealthy())
        conn.exec("SET TIME ZONE 'UTC'");
}

} // namespace

pg::PgResult execAs(pg::PgConnection &conn, const pg::RequestIdentity &who, const QByteArray &sql, const pg::Params &params,
                    const std::function<void(const pg::PgResult &)> &check, bool readOnly)
{
    static const QList<QByteArray> allowed = {"anon", "authenticated", "service_role"};
    if (!allowed.contains(who.role))
        throw pg::PgError("42501", QStringLiteral("role not allowed"));
    PGconn *c = conn.raw();
    if (c)
        leavePipeline(conn);
    if (!c || PQenterPipelineMode(c) != 1) {
        // Without pipeline mode: the same statements, one round trip each.
        return pg::runAs(conn, who, [&](pg::PgConnection &cn) {
            if (readOnly)
                cn.exec("SET TRANSACTION READ ONLY");
            pg::PgResult r = cn.exec(sql, params);
            if (check)
                check(r);
            return r;
        });
    }

    // Without a check or a read-only mark the statements up to the pipeline's sync form one implicit
    // transaction, committed by the sync itself: two statements in all.
    const bool explicitTransaction = check || readOnly;
    std::vector<Command> cmds;
    if (explicitTransaction)
        cmds.push_back({"BEGIN", {}});
    if (readOnly)
        cmds.push_back({"SET TRANSACTION READ ONLY", {}});
    const pg::StatementTimeouts limits = pg::statementTimeouts();
    const int timeoutMs = who.role == "anon" ? limits.anonMs : who.role == "authenticated" ? limits.authenticatedMs : 0;
    // A signed-in statement runs on its generic plan: the rules' part of it is the same for every
    // caller (their per-caller values are sub-plans run at execution), the request's filters on
    // columns use their indexes with any value, and a JSON field's expression index could not serve a
    // signed-in caller anyway (the rules run before it). Planning it per call would cost more than the
    // statement. The service role keeps PostgreSQL's own choice (its reads use the expression indexes).
    const QByteArray planMode = who.role == "authenticated" ? "force_generic_plan" : "auto";
    static const QByteArray identitySql =
        "SELECT set_config('role', $1, true), set_config('request.jwt.claims', $2, true), "
        "set_config('request.jwt.claim.sub', $3, true), set_config('request.jwt.claim.role', $1, true), "
        "set_config('statement_timeout', $4, true), set_config('plan_cache_mode', $5, true)";
    // The same with the check that a signed-in token's session still exists (a definer's function, so it reads
    // the sessions whatever role the settings put in place; it fails the request with PT401 when it has ended).
    static const QByteArray checkedIdentitySql =
        "SELECT auth.require_session($6, $3), set_config('role', $1, true), set_config('request.jwt.claims', $2, true), "
        "set_config('request.jwt.claim.sub', $3, true), set_config('request.jwt.claim.role', $1, true), "
        "set_config('statement_timeout', $4, true), set_config('plan_cache_mode', $5, true)";
    const QByteArray session = pg::sessionIdOf(who);
    const bool checkSession = pg::sessionCheck() && !session.isEmpty();
    // The settings above and the request's statement are prepared once per session and run by name
    // afterwards (the settings' statement under its own key: no role is empty). The table's rules make
    // a signed-in statement's plan large (a sub-plan per rule helper), and planning it at every request
    // cost more than running it; the settings' statement, the same for every request, would otherwise
    // be parsed and planned at every one. PostgreSQL re-plans a prepared statement by itself when the
    // schema or the rules change, and keeps planning it per call where a plan for the given values is
    // cheaper. A statement whose preparing fails is not remembered (the error is the one the statement
    // itself would give). A full cache is emptied before either is looked up, so both are prepared anew.
    const QByteArray key = who.role + '\n' + sql;
    QHash<QByteArray, QByteArray> &prepared = conn.prepared();
    if (!prepared.contains(key) && prepared.size() >= kMaxPreparedPerSession) {
        cmds.push_back({"DEALLOCATE ALL", {}});
        prepared.clear();
    }
    struct Preparing {
        size_t index;
        QByteArray key, name;
    };
    std::vector<Preparing> preparing;
    const auto runPrepared = [&](const QByteArray &cacheKey, const QByteArray &text, pg::Params values) {
        QByteArray name = prepared.value(cacheKey);
        if (name.isEmpty()) {
            name = nextStatementName();
            preparing.push_back({cmds.size(), cacheKey, name});
            cmds.push_back({text, {}, Command::Prepare, name});
        }
        cmds.push_back({text, std::move(values), Command::Prepared, name});
        return cmds.size() - 1;
    };
    // The role name comes from the fixed list above, never from the request text itself.
    if (checkSession)
        runPrepared('\n' + checkedIdentitySql, checkedIdentitySql,
                    {who.role, QJsonDocument(who.claims).toJson(QJsonDocument::Compact), who.userId().toUtf8(),
                     QByteArray::number(timeoutMs), planMode, session});
    else
        runPrepared('\n' + identitySql, identitySql,
                    {who.role, QJsonDocument(who.claims).toJson(QJsonDocument::Compact), who.userId().toUtf8(),
                     QByteArray::number(timeoutMs), planMode});
    const size_t mainIndex = runPrepared(key, sql, params);
    const bool commitInPipeline = !check;
    if (explicitTransaction && commitInPipeline)
        cmds.push_back({"COMMIT", {}});

    size_t sent = 0;
    for (const Command &cmd : cmds) {
        if (!send(c, cmd))
            break;
        ++sent;
    }
    std::optional<pg::PgError> error;
    if (sent < cmds.size())
        error = errorOf(c, nullptr);
    PQpipelineSync(c);

    pg::PgResult mainResult;
    bool haveMain = false;
    for (size_t i = 0; i < sent; ++i) {
        while (PGresult *res = PQgetResult(c)) {
            const ExecStatusType st = PQresultStatus(res);
            if (st == PGRES_FATAL_ERROR && !error)
                error = errorOf(c, res);
            if (st == PGRES_COMMAND_OK)   // prepared statements outlive the transaction, also when it fails
                for (const Preparing &p : preparing)
                    if (p.index == i)
                        prepared.insert(p.key, p.name);
            if (i == mainIndex && (st == PGRES_TUPLES_OK || st == PGRES_COMMAND_OK) && !haveMain) {
                mainResult = pg::PgResult(res);   // takes ownership
                haveMain = true;
            } else {
                PQclear(res);
            }
        }
        if (PQstatus(c) == CONNECTION_BAD)
            break;
    }
    // The pipeline's end marker. Without an explicit transaction the commit happens here, and an
    // error of the commit arrives just before it (followed by an empty result, then the marker).
    bool synced = false;
    for (int emptyInARow = 0; !synced && emptyInARow < 3 && PQstatus(c) == CONNECTION_OK;) {
        PGresult *res = PQgetResult(c);
        if (!res) {
            ++emptyInARow;
            continue;
        }
        emptyInARow = 0;
        const ExecStatusType st = PQresultStatus(res);
        if (st == PGRES_FATAL_ERROR && !error)
            error = errorOf(c, res);
        synced = st == PGRES_PIPELINE_SYNC;
        PQclear(res);
    }
    if (!synced && !error)
        error = errorOf(c, nullptr);
    leavePipeline(conn);

    if (error || !haveMain) {
        if (PQstatus(c) == CONNECTION_OK && PQtransactionStatus(c) != PQTRANS_IDLE)
            pg::rollbackQuietly(conn);
        throw error ? *error : pg::PgError("XX000", QStringLiteral("no result"));
    }
    if (!commitInPipeline) {
        try {
            check(mainResult);
        } catch (...) {
            pg::rollbackQuietly(conn);
            throw;
        }
        try {
            conn.exec("COMMIT");
        } catch (...) {
            pg::rollbackQuietly(conn);
            throw;
        }
    }
    return mainResult;
}

} // namespace sefta::rest
