#include "rest_common.h"

namespace sefta::rest {

Preferences readPreferences(const http::Request &req)
{
    Preferences p;
    const QByteArray header = req.header("prefer");
    for (QByteArray token : header.split(',')) {
        token = token.trimmed();
        if (token.isEmpty())
            continue;
        bool known = true;
        if (token == "return=representation")
            p.ret = Preferences::Return::Representation;
        else if (token == "return=minimal")
            p.ret = Preferences::Return::Minimal;
        else if (token == "return=headers-only")
            p.ret = Preferences::Return::HeadersOnly;
        else if (token == "count=exact" || token == "count=planned" || token == "count=estimated")
            p.count = true;
        else if (token == "resolution=merge-duplicates")
            p.resolution = Preferences::Resolution::MergeDuplicates;
        else if (token == "resolution=ignore-duplicates")
            p.resolution = Preferences::Resolution::IgnoreDuplicates;
        else if (token == "missing=default")
            p.missingDefault = true;
        else
            known = false;
        if (known && !p.applied.contains(token))
            p.applied.append(token == "count=planned" || token == "count=estimated" ? QByteArray("count=exact") : token);
    }
    return p;
}

AnswerForm readAccept(const http::Request &req)
{
    const QByteArray accept = req.header("accept").trimmed();
    if (accept.isEmpty())
        return AnswerForm::Array;
    for (const QByteArray &part : accept.split(',')) {
        const QByteArray type = part.split(';').first().trimmed().toLower();
        if (type == "application/vnd.pgrst.object+json" || type == "application/vnd.pgrst.object")
            return AnswerForm::SingleObject;
        if (type == "application/json" || type == "*/*" || type == "application/*")
            return AnswerForm::Array;
    }
    throw RestError(406, QStringLiteral("PGRST107"),
                    QStringLiteral("None of these media types are available: %1").arg(QString::fromUtf8(accept)));
}

QByteArray contentRange(qint64 lower, qint64 upper, std::optional<qint64> total)
{
    const bool showRange = (!total || *total != 0) && lower <= upper;
    QByteArray out = showRange ? QByteArray::number(lower) + '-' + QByteArray::number(upper) : QByteArray("*");
    out += '/';
    out += total ? QByteArray::number(*total) : QByteArray("*");
    return out;
}

RestError tooManyRows(qint64 maxRows)
{
    return RestError(400, QStringLiteral("SEFTA_MAX_ROWS"), QStringLiteral("The answer would have more than %1 rows").arg(maxRows),
                     QStringLiteral("at most %1 rows are sent in one answer").arg(maxRows),
                     QStringLiteral("Ask for fewer rows with limit and offset (or a Range header), or narrow the filters"));
}

RestError notSingleObject(qint64 rows)
{
    return RestError(406, QStringLiteral("PGRST116"), QStringLiteral("Cannot coerce the result to a single JSON object"),
                     QStringLiteral("The result contains %1 rows").arg(rows));
}

http::Response errorResponse(const RestError &e)
{
    return postgrestError(e.status, e.code, e.message, e.details, e.hint);
}

void setJsonContentType(http::Response &r, AnswerForm form)
{
    r.setHeader("Content-Type", form == AnswerForm::SingleObject ? "application/vnd.pgrst.object+json; charset=utf-8"
                                                                 : "application/json; charset=utf-8");
}

void addPreferenceApplied(http::Response &r, const Preferences &prefs)
{
    if (!prefs.applied.isEmpty())
        r.setHeader("Preference-Applied", prefs.applied.join(", "));
}

QList<QByteArray> TableDefaults::get(pg::PgConnection &conn)
{
    std::lock_guard lock(m_mutex);
    if (!m_defaults.isEmpty())
        return m_defaults;
    const pg::PgResult r = conn.exec(
        "SELECT a.attname, pg_get_expr(d.adbin, d.adrelid) FROM pg_attribute a "
        "LEFT JOIN pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum "
        "WHERE a.attrelid = 'public.sefta_documents'::regclass AND a.attnum > 0 AND NOT a.attisdropped");
    QList<QByteArray> defaults;
    for (int c = 0; c < kColumnCount; ++c) {
        QByteArray expr = "NULL";
        for (int row = 0; row < r.rows(); ++row)
            if (r.value(row, 0) == kColumns[c].name && !r.isNull(row, 1))
                expr = r.value(row, 1);
        defaults.append('(' + expr + ')');
    }
    m_defaults = defaults;
    return m_defaults;
}

} // namespace sefta::rest
