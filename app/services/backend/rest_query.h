#pragma once

#include "core/sefta_export.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

// A request on one table of the REST service, in PostgREST's query syntax: select list, column
// filters ("column=op.value"), one logic tree ("or=(…)"), order and range. Values are written so
// the service reads them back exactly: list elements are always double-quoted with '\' and '"'
// escaped, so commas, parentheses and quotes inside values keep their meaning; every key and
// value is percent-encoded in the address, so '&', '+', '#' and '%' cannot change the query.
//
// Columns may be JSON paths on a column, written with the helpers below: jsonField("data", "grade")
// gives data->grade (the field's JSON value), jsonTextField gives data->>grade (its text).
class SEFTA_APP_EXPORT RestQuery
{
public:
    explicit RestQuery(QString table);

    const QString &table() const { return m_table; }

    RestQuery &select(const QString &columns);
    // column=<op>.<value>, the value taken as it is (eq, neq, lt, gt, lte, gte, like, ilike, is, …).
    RestQuery &filter(const QString &column, const QString &op, const QString &value);
    RestQuery &eq(const QString &column, const QString &value) { return filter(column, QStringLiteral("eq"), value); }
    RestQuery &neq(const QString &column, const QString &value) { return filter(column, QStringLiteral("neq"), value); }
    // column=is.null / is.true / is.false
    RestQuery &is(const QString &column, const QString &nullTrueOrFalse) { return filter(column, QStringLiteral("is"), nullTrueOrFalse); }
    // column=in.("a","b"); an empty list is sent as in.() and matches nothing.
    RestQuery &in(const QString &column, const QStringList &values);
    // column=cs.<JSON>: the column's JSON value contains the given one (jsonb @>).
    RestQuery &containsJson(const QString &column, const QJsonValue &value);
    // or=(<content>); content is PostgREST logic-tree text, for example
    // "and(or(a.eq.1,b.is.null),or(c.gt.2))". Callers that splice values into such text quote them
    // with quoteValue().
    RestQuery &orTree(const QString &content);
    // One more ordering term (terms are sent in the order they were added).
    RestQuery &order(const QString &column, bool ascending = true, std::optional<bool> nullsFirst = std::nullopt);
    // Rows from..to (zero-based, inclusive), sent as offset and limit.
    RestQuery &range(qint64 from, qint64 to);
    RestQuery &limit(qint64 count);

    // The percent-encoded query text (without "?").
    QByteArray queryString() const;
    // The unencoded parameters in order, for tests and logs.
    QList<QPair<QString, QString>> parameters() const;

    // "data->field" / "data->>field"; a field name other than letters, digits and '_' is quoted.
    static QString jsonField(const QString &column, const QString &field);
    static QString jsonTextField(const QString &column, const QString &field);
    // A value in PostgREST's quoted form: "…" with '\' and '"' escaped.
    static QString quoteValue(const QString &value);
    // Percent-encoding used for every key and value of the address.
    static QByteArray encodeComponent(const QString &text);

private:
    QString m_table;
    QString m_select;
    QList<QPair<QString, QString>> m_filters;
    QStringList m_order;
    std::optional<qint64> m_offset;
    std::optional<qint64> m_limit;
};
