#include "services/backend/rest_query.h"

#include "core/json_values.h"

#include <QRegularExpression>
#include <QUrl>

RestQuery::RestQuery(QString table) : m_table(std::move(table)) {}

RestQuery &RestQuery::select(const QString &columns)
{
    m_select = columns;
    return *this;
}

RestQuery &RestQuery::filter(const QString &column, const QString &op, const QString &value)
{
    m_filters.append({column, op + QLatin1Char('.') + value});
    return *this;
}

RestQuery &RestQuery::in(const QString &column, const QStringList &values)
{
    QStringList quoted;
    quoted.reserve(values.size());
    for (const QString &v : values)
        quoted << quoteValue(v);
    m_filters.append({column, QStringLiteral("in.(") + quoted.join(QLatin1Char(',')) + QLatin1Char(')')});
    return *this;
}

RestQuery &RestQuery::containsJson(const QString &column, const QJsonValue &value)
{
    m_filters.append({column, QStringLiteral("cs.") + QString::fromUtf8(json::encode(value))});
    return *this;
}

RestQuery &RestQuery::orTree(const QString &content)
{
    m_filters.append({QStringLiteral("or"), QLatin1Char('(') + content + QLatin1Char(')')});
    return *this;
}

RestQuery &RestQuery::order(const QString &column, bool ascending, std::optional<bool> nullsFirst)
{
    QString term = column + (ascending ? QStringLiteral(".asc") : QStringLiteral(".desc"));
    if (nullsFirst)
        term += *nullsFirst ? QStringLiteral(".nullsfirst") : QStringLiteral(".nullslast");
    m_order << term;
    return *this;
}

RestQuery &RestQuery::range(qint64 from, qint64 to)
{
    m_offset = from;
    m_limit = to - from + 1;
    return *this;
}

RestQuery &RestQuery::limit(qint64 count)
{
    m_limit = count;
    return *this;
}

QList<QPair<QString, QString>> RestQuery::parameters() const
{
    QList<QPair<QString, QString>> out;
    if (!m_select.isEmpty())
        out.append({QStringLiteral("select"), m_select});
    out += m_filters;
    if (!m_order.isEmpty())
        out.append({QStringLiteral("order"), m_order.join(QLatin1Char(','))});
    if (m_offset)
        out.append({QStringLiteral("offset"), QString::number(*m_offset)});
    if (m_limit)
        out.append({QStringLiteral("limit"), QString::number(*m_limit)});
    return out;
}

QByteArray RestQuery::encodeComponent(const QString &text)
{
    // Everything but unreserved characters and the punctuation of the filter syntax is encoded.
    return QUrl::toPercentEncoding(text, QByteArrayLiteral("(),.:*"));
}

QByteArray RestQuery::queryString() const
{
    QByteArray out;
    for (const auto &p : parameters()) {
        if (!out.isEmpty())
            out += '&';
        out += encodeComponent(p.first) + '=' + encodeComponent(p.second);
    }
    return out;
}

static QString fieldName(const QString &field)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_]+$"));
    return plain.match(field).hasMatch() ? field : RestQuery::quoteValue(field);
}

QString RestQuery::jsonField(const QString &column, const QString &field)
{
    return column + QStringLiteral("->") + fieldName(field);
}

QString RestQuery::jsonTextField(const QString &column, const QString &field)
{
    return column + QStringLiteral("->>") + fieldName(field);
}

QString RestQuery::quoteValue(const QString &value)
{
    QString out;
    out.reserve(value.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : value) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        out += c;
    }
    out += QLatin1Char('"');
    return out;
}
