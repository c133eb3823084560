#pragma once

// What the table and procedure handlers of the REST interface share: request preferences, the
// negotiated answer format and the shape of answers.

#include "core/api_context.h"
#include "rest_query.h"

#include <QByteArray>
#include <QList>

#include <mutex>

namespace sefta::rest {

// The Prefer header: return=, count=, resolution=, missing=.
struct Preferences {
    enum class Return { Default, Minimal, HeadersOnly, Representation } ret = Return::Default;
    bool count = false;                // count=exact (planned and estimated are counted exactly)
    enum class Resolution { None, MergeDuplicates, IgnoreDuplicates } resolution = Resolution::None;
    bool missingDefault = false;       // missing=default
    QList<QByteArray> applied;         // echoed in Preference-Applied
};
Preferences readPreferences(const http::Request &req);

// What the Accept header asks for: a JSON array (the default) or one JSON object.
enum class AnswerForm { Array, SingleObject };
AnswerForm readAccept(const http::Request &req);   // throws RestError 406 for other media types

// Content-Range for rows lower..upper of total (total unknown: "*").
QByteArray contentRange(qint64 lower, qint64 upper, std::optional<qint64> total);

// The single-object answer's error when the result is not exactly one row.
RestError notSingleObject(qint64 rows);
// An answer (a table read, a procedure's rows or JSON list) that would pass the server's row cap.
RestError tooManyRows(qint64 maxRows);

http::Response errorResponse(const RestError &e);
void setJsonContentType(http::Response &r, AnswerForm form);
void addPreferenceApplied(http::Response &r, const Preferences &prefs);

// Values read from the catalog once: the default expressions of the document table's columns, for
// inserts with missing=default.
class TableDefaults {
public:
    // The default of each column of kColumns as SQL text from pg_attrdef, "NULL" when it has none.
    QList<QByteArray> get(pg::PgConnection &conn);

private:
    std::mutex m_mutex;
    QList<QByteArray> m_defaults;
};

} // namespace sefta::rest
