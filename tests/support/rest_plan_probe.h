#pragma once

// The plan PostgreSQL makes for a REST read of the document table, asked as a signed-in user (row-level security
// on, not as the superuser) with sequential scans priced out: the plan for the given values, or (generic) the one
// plan for any values, which the server uses for signed-in requests. The REST service's own SQL is explained.

#include "pg/pg_connection.h"
#include "rest/rest_query.h"
#include "test_backend.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace sefta::test {

struct PlanFacts {
    QStringList indexConds;   // "<index name>: <condition>" of every index scan
    bool seqScan = false;
    bool sort = false;        // a sort (or incremental sort) step
};

inline void walkPlan(const QJsonObject &node, PlanFacts &facts)
{
    const QString type = node.value(QStringLiteral("Node Type")).toString();
    if (type == QLatin1String("Seq Scan"))
        facts.seqScan = true;
    if (type == QLatin1String("Sort") || type == QLatin1String("Incremental Sort"))
        facts.sort = true;
    if (node.contains(QStringLiteral("Index Name")))
        facts.indexConds << node.value(QStringLiteral("Index Name")).toString() + QStringLiteral(": ")
                                + node.value(QStringLiteral("Index Cond")).toString();
    for (const QJsonValue &child : node.value(QStringLiteral("Plans")).toArray())
        walkPlan(child.toObject(), facts);
}

// The REST service's SQL for a read of the document table with the query's filters, order and limit (its values
// in params).
inline QByteArray restReadSql(const QList<QPair<QString, QString>> &query, sefta::rest::SqlParams &params)
{
    const sefta::rest::TableQuery q = sefta::rest::parseTableQuery(query);
    QByteArray sql = "SELECT _d.path FROM public.sefta_documents _d" + sefta::rest::whereSql(q.filters, params, "_d")
        + sefta::rest::orderSql(q.order, params, "_d");
    if (q.limit)
        sql += " LIMIT " + QByteArray::number(*q.limit);
    return sql;
}

// bitmapScans false: a bitmap scan reads an index out of order; without it the plan shows whether the index can give
// the page's order.
inline PlanFacts planAs(const QString &uid, const QList<QPair<QString, QString>> &query, bool generic, bool bitmapScans = true)
{
    sefta::rest::SqlParams params;
    const QByteArray sql = restReadSql(query, params);
    auto db = Backend::shared().superuser();
    db->exec("BEGIN");
    db->exec("SET LOCAL enable_seqscan = off");
    if (!bitmapScans)
        db->exec("SET LOCAL enable_bitmapscan = off");
    db->exec("SELECT set_config('request.jwt.claims', $1, true), set_config('request.jwt.claim.sub', $2, true), "
             "set_config('request.jwt.claim.role', 'authenticated', true)",
             {QJsonDocument(QJsonObject{{QStringLiteral("sub"), uid}, {QStringLiteral("role"), QStringLiteral("authenticated")}})
                  .toJson(QJsonDocument::Compact),
              uid.toUtf8()});
    db->exec("SET LOCAL role authenticated");
    QByteArray plan;
    if (generic) {
        db->exec("SET LOCAL plan_cache_mode = force_generic_plan");
        db->exec("PREPARE sefta_plan_probe AS " + sql);
        // EXECUTE takes its values as literals (the test's own values; quotes doubled).
        QByteArray args;
        for (const auto &v : params.values()) {
            if (!args.isEmpty())
                args += ", ";
            args += v ? "'" + QByteArray(*v).replace('\'', "''") + "'" : QByteArray("NULL");
        }
        plan = db->exec("EXPLAIN (FORMAT JSON) EXECUTE sefta_plan_probe" + (args.isEmpty() ? QByteArray() : "(" + args + ")")).value(0, 0);
        db->exec("DEALLOCATE sefta_plan_probe");
    } else {
        plan = db->exec("EXPLAIN (FORMAT JSON) " + sql, params.values()).value(0, 0);
    }
    db->exec("ROLLBACK");
    PlanFacts facts;
    walkPlan(QJsonDocument::fromJson(plan).array().at(0).toObject().value(QStringLiteral("Plan")).toObject(), facts);
    return facts;
}

} // namespace sefta::test
