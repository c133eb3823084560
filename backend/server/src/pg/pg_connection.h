#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

struct pg_conn;
struct pg_result;

namespace sefta::pg {

// An error reported by PostgreSQL (or by the connection), with the fields PostgREST passes on.
class PgError : public std::runtime_error {
public:
    PgError(QByteArray sqlState, QString message, QString detail = {}, QString hint = {});
    QByteArray sqlState;
    QString message;
    QString detail;
    QString hint;
};

using Param = std::optional<QByteArray>;   // nullopt is SQL NULL; values are sent as text
using Params = std::vector<Param>;

// One result set. Values are text; null is told apart by isNull.
class PgResult {
public:
    PgResult() = default;
    explicit PgResult(pg_result *res);
    int rows() const;
    int columns() const;
    bool isNull(int row, int column) const;
    QByteArray value(int row, int column) const;
    QString text(int row, int column) const { return QString::fromUtf8(value(row, column)); }
    QByteArray columnName(int column) const;
    qint64 affectedRows() const;

private:
    std::shared_ptr<pg_result> m_res;
};

// A single libpq connection. Not thread-safe: one user at a time (the pool hands it out).
class PgConnection {
public:
    explicit PgConnection(const QByteArray &conninfo);
    ~PgConnection();
    PgConnection(const PgConnection &) = delete;
    PgConnection &operator=(const PgConnection &) = delete;

    // Runs one statement with bound text parameters. Throws PgError.
    PgResult exec(const QByteArray &sql, const Params &params = {});
    // Runs a script of several statements without parameters (migrations). Throws PgError.
    void execScript(const QByteArray &sql);
    bool isHealthy() const;
    // Opens the connection again; the statements it had prepared are gone with the old session.
    void reset();
    pg_conn *raw() const { return m_conn; }

    // Named statements this session has prepared (the server's request statements, by role and text),
    // so a statement is planned once per session and role instead of at every request.
    QHash<QByteArray, QByteArray> &prepared() { return m_prepared; }

private:
    PgResult check(pg_result *res);
    pg_conn *m_conn = nullptr;
    QByteArray m_conninfo;
    QHash<QByteArray, QByteArray> m_prepared;
};

// Quote a value as an SQL literal for the rare statements that cannot take parameters (none take request input).
QByteArray quoteIdentifier(const QByteArray &name);

} // namespace sefta::pg
