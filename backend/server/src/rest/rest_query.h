#pragma once

// PostgREST's query syntax for the document table, read into a small tree and written out as
// parameterised SQL. Request text only ever reaches PostgreSQL as bound parameters: column names are
// looked up in the fixed column list below, JSON keys and values become $n parameters, and every
// SQL fragment written here is one of this file's own constants.

#include "pg/pg_connection.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

namespace sefta::rest {

// An answer in PostgREST's error shape, raised while reading or running a request.
class RestError : public std::runtime_error {
public:
    RestError(int status, QString code, QString message, QString details = {}, QString hint = {})
        : std::runtime_error(message.toStdString()), status(status), code(std::move(code)), message(std::move(message)),
          details(std::move(details)), hint(std::move(hint))
    {
    }
    int status;
    QString code;
    QString message;
    QString details;
    QString hint;
};

// A PGRST100 parse error.
RestError parseError(const QString &message, const QString &details = {});

// Bounds on what one request may ask for (anything beyond is answered 400).
struct QueryLimits {
    static constexpr int maxConditions = 4000;   // filter terms in all filters and trees together
    static constexpr int maxDepth = 32;           // nesting of and/or trees
    static constexpr int maxSelectItems = 50;     // json_build_object takes at most 100 arguments
    static constexpr int maxOrderTerms = 50;
    static constexpr int maxJsonSteps = 32;       // keys in one data->a->b path
    static constexpr int maxListItems = 100000;   // values in one in.(...) list
    // Pattern filters cost the database time per row in their length and wildcards: like/ilike
    // patterns and match/imatch expressions are kept short, other values within a few kilobytes.
    static constexpr int maxPatternChars = 256;
    static constexpr int maxPatternWildcards = 16;   // %, * and _ together
    static constexpr int maxValueChars = 4096;
};

enum class SqlType { Text, Jsonb, Timestamptz };

struct ColumnDef {
    const char *name;
    SqlType type;
};

// The columns of public.sefta_documents, in table order.
constexpr int kColumnCount = 6;
extern const ColumnDef kColumns[kColumnCount];
constexpr const char *kTableName = "sefta_documents";
int columnIndex(QStringView name);   // -1 when not a column
const char *sqlTypeName(SqlType t);  // text, jsonb, timestamptz

// One step of a JSON path: -> (JSON value) or ->> (text), by key or by array index.
struct JsonStep {
    bool asText = false;
    bool isIndex = false;
    QString key;          // the key, or the index digits
};

// A column, possibly followed by a JSON path: data->a->>b.
struct Field {
    int column = -1;
    QList<JsonStep> path;
    SqlType type() const;
    QString defaultName() const;   // the output key PostgREST gives it: the column or the last key
};

enum class Op { Eq, Neq, Lt, Gt, Lte, Gte, Like, Ilike, Match, Imatch, In, Is, IsDistinct, Cs, Cd };
enum class IsValue { Null, NotNull, True, False, Unknown };

struct Condition {
    Field field;
    bool negate = false;
    Op op = Op::Eq;
    QString value;          // single-valued operators
    QStringList list;       // in.(...)
    IsValue isValue = IsValue::Null;
};

// A filter or an and/or tree of filters.
struct LogicNode {
    enum Kind { Leaf, And, Or } kind = Leaf;
    bool negate = false;
    Condition condition;             // Leaf
    QList<LogicNode> children;       // And / Or
};

struct OrderTerm {
    Field field;
    bool descending = false;
    enum Nulls { Default, First, Last } nulls = Default;
};

struct SelectItem {
    bool star = false;
    Field field;
    QString alias;        // empty: Field::defaultName()
    QByteArray cast;      // an SQL type name from the allow-list, or empty
    bool plainColumn() const { return !star && field.path.isEmpty() && alias.isEmpty() && cast.isEmpty(); }
    QString outputName() const { return alias.isEmpty() ? field.defaultName() : alias; }
};

// Everything the query string of a table request says.
struct TableQuery {
    QList<SelectItem> select;        // empty: *
    QList<LogicNode> filters;        // ANDed together
    QList<OrderTerm> order;
    std::optional<qint64> limit;
    qint64 offset = 0;
    QStringList onConflict;          // column names (checked)
    std::optional<QStringList> columns;   // the columns= parameter (checked)
};

// Reads the decoded query pairs of a table request; the gateway's apikey parameter is skipped.
// Throws RestError.
TableQuery parseTableQuery(const QList<QPair<QString, QString>> &query);

// Pieces of the grammar, exposed for tests of the parser itself.
Field parseField(QStringView text);
LogicNode parseLogicValue(QStringView key, QStringView value);   // key or/and/not.or/not.and
QList<OrderTerm> parseOrder(QStringView text);
QList<SelectItem> parseSelect(QStringView text);
QStringList parseColumnList(QStringView text);                   // columns= and on_conflict=

// Collects $n parameters while SQL text is written.
class SqlParams {
public:
    QByteArray add(const QByteArray &value);
    QByteArray addNull();
    const pg::Params &values() const { return m_values; }
    int count() const { return int(m_values.size()); }

private:
    pg::Params m_values;
};

// SQL writers. `alias` is the table alias the expressions refer to (one of this code's constants).
QByteArray fieldSql(const Field &f, SqlParams &params, const char *alias);
// The same field in filters and orders: a data field the table keeps as a column is read from it.
QByteArray filterFieldSql(const Field &f, SqlParams &params, const char *alias);
QByteArray conditionSql(const LogicNode &node, SqlParams &params, const char *alias);
QByteArray whereSql(const QList<LogicNode> &filters, SqlParams &params, const char *alias);   // "" or " WHERE ..."
QByteArray orderSql(const QList<OrderTerm> &order, SqlParams &params, const char *alias);     // "" or " ORDER BY ..."
// The select list of the inner query and how the outer query aggregates it: either plain columns
// aggregated as rows, or one json_build_object per row under the name _j.
struct SelectSql {
    QByteArray innerList;     // e.g. "_d.path, _d.data" or "json_build_object($1::text, ...) AS _j"
    QByteArray aggregate;     // "json_agg(_t)" or "json_agg(_t._j)"
};
SelectSql selectSql(const QList<SelectItem> &items, SqlParams &params, const char *alias);

// A PostgreSQL array literal of the given texts, every element quoted: {"a","b\"c"}.
QByteArray arrayLiteral(const QStringList &values);

} // namespace sefta::rest
