#include "pg_connection.h"

#include <libpq-fe.h>

namespace sefta::pg {

PgError::PgError(QByteArray state, QString msg, QString det, QString hnt)
    : std::runtime_error(msg.toStdString()), sqlState(std::move(state)), message(std::move(msg)),
      detail(std::move(det)), hint(std::move(hnt))
{
}

PgResult::PgResult(pg_result *res) : m_res(res, PQclear) {}

int PgResult::rows() const { return m_res ? PQntuples(m_res.get()) : 0; }
int PgResult::columns() const { return m_res ? PQnfields(m_res.get()) : 0; }
bool PgResult::isNull(int row, int column) const { return PQgetisnull(m_res.get(), row, column) != 0; }

QByteArray PgResult::value(int row, int column) const
{
    if (!m_res || row >= rows() || column >= columns() || isNull(row, column))
        return {};
    return QByteArray(PQgetvalue(m_res.get(), row, column), PQgetlength(m_res.get(), row, column));
}

QByteArray PgResult::columnName(int column) const { return QByteArray(PQfname(m_res.get(), column)); }

qint64 PgResult::affectedRows() const
{
    if (!m_res)
        return 0;
    return QByteArray(PQcmdTuples(m_res.get())).toLongLong();
}

static QString field(pg_result *res, int code)
{
    const char *v = PQresultErrorField(res, code);
    return v ? QString::fromUtf8(v) : QString();
}

PgConnection::PgConnection(const QByteArray &conninfo) : m_conninfo(conninfo)
{
    m_conn = PQconnectdb(conninfo.constData());
    if (PQstatus(m_conn) != CONNECTION_OK) {
        const QString msg = QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
        PQfinish(m_conn);
        m_conn = nullptr;
        throw PgError("08006", msg);
    }
    PQsetClientEncoding(m_conn, "UTF8");
    // NOTICE lines ("already exists, skipping") are not errors; keep them off the server's console.
    PQsetNoticeProcessor(m_conn, [](void *, const char *) {}, nullptr);
}

PgConnection::~PgConnection()
{
    if (m_conn)
        PQfinish(m_conn);
}

bool PgConnection::isHealthy() const { return m_conn && PQstatus(m_conn) == CONNECTION_OK; }

void PgConnection::reset()
{
    m_prepared.clear();
    if (m_conn)
        PQreset(m_conn);
}

PgResult PgConnection::check(pg_result *res)
{
    if (!res)
        throw PgError("08006", QString::fromUtf8(PQerrorMessage(m_conn)).trimmed());
    const auto status = PQresultStatus(res);
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_EMPTY_QUERY)
        return PgResult(res);
    QByteArray state = QByteArray(PQresultErrorField(res, PG_DIAG_SQLSTATE) ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : "XX000");
    QString message = field(res, PG_DIAG_MESSAGE_PRIMARY);
    if (message.isEmpty())
        message = QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
    PgError err(state, message, field(res, PG_DIAG_MESSAGE_DETAIL), field(res, PG_DIAG_MESSAGE_HINT));
    PQclear(res);
    throw err;
}

PgResult PgConnection::exec(const QByteArray &sql, const Params &params)
{
    std::vector<const char *> values;
    std::vector<int> lengths;
    values.reserve(params.size());
    lengths.reserve(params.size());
    for (const auto &p : params) {
        values.push_back(p ? p->constData() : nullptr);
        lengths.push_back(p ? int(p->size()) : 0);
    }
    pg_result *res = PQexecParams(m_conn, sql.constData(), int(params.size()), nullptr, values.data(),
                                  lengths.data(), nullptr, 0);
    return check(res);
}

void PgConnection::execScript(const QByteArray &sql)
{
    check(PQexec(m_conn, sql.constData()));
}

QByteArray quoteIdentifier(const QByteArray &name)
{
    QByteArray out = "\"";
    for (char c : name) {
        if (c == '"')
            out += "\"\"";
        else
            out += c;
    }
    return out + "\"";
}

} // namespace sefta::pg
