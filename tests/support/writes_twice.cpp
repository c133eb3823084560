#include "writes_twice.h"

#include "pg/pg_connection.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTest>
#include <QTimer>

namespace sefta::test {

int TwiceRun::succeeded() const
{
    int n = 0;
    for (const HttpReply &r : replies)
        n += AccessHarness::succeeded(r) ? 1 : 0;
    return n;
}

QStringList TwiceRun::refusals() const
{
    QStringList out;
    for (const HttpReply &r : replies) {
        if (!AccessHarness::succeeded(r))
            out << (r.networkError.isEmpty() || r.status != 0 ? r.object().value(QStringLiteral("message")).toString() : r.networkError);
    }
    return out;
}

TwiceRun runAtOnce(const QList<TwiceCall> &calls, const std::optional<TwiceGate> &gate, int holdMs)
{
    std::unique_ptr<pg::PgConnection> holder;
    if (gate) {
        holder = Backend::shared().superuser();
        holder->exec("BEGIN");
        pg::Params params;
        for (const QByteArray &p : gate->params)
            params.push_back(p);
        holder->exec(gate->sql.toUtf8(), params);
    }
    QNetworkAccessManager nam;
    QList<QNetworkReply *> sent;
    for (const TwiceCall &c : calls) {
        QNetworkRequest req{QUrl(Backend::shared().endpoint + c.path)};
        QList<QPair<QByteArray, QByteArray>> extra{{"Content-Type", "application/json"}};
        extra << c.headers;
        for (const auto &h : c.who.caller().headers(extra))
            req.setRawHeader(h.first, h.second);
        // One connection a call: HTTP/2 would put them on one.
        req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        const QByteArray body = c.body.isArray() ? QJsonDocument(c.body.toArray()).toJson(QJsonDocument::Compact)
                                                 : QJsonDocument(c.body.toObject()).toJson(QJsonDocument::Compact);
        sent << nam.post(req, body);
    }
    TwiceRun run;
    if (holder) {
        QTest::qWait(holdMs);
        for (QNetworkReply *reply : sent)
            run.queued = run.queued && !reply->isFinished();
        holder->exec("COMMIT");
    }
    for (QNetworkReply *reply : sent) {
        if (!reply->isFinished()) {
            QEventLoop loop;
            QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
            QTimer::singleShot(30000, &loop, &QEventLoop::quit);
            loop.exec();
        }
        HttpReply r;
        r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        r.body = reply->readAll();
        if (reply->error() != QNetworkReply::NoError && r.status == 0)
            r.networkError = reply->errorString();
        run.replies << r;
        reply->deleteLater();
    }
    return run;
}

TwiceCall procedureCall(const HarnessUser &who, const QString &procedure, const QJsonObject &params)
{
    return {who, QStringLiteral("/rest/v1/rpc/") + procedure, params};
}

TwiceCall insertNewCall(const HarnessUser &who, const QJsonArray &rows)
{
    return {who, QStringLiteral("/rest/v1/sefta_documents?on_conflict=path"), rows,
            {{"Prefer", "resolution=ignore-duplicates,return=minimal"}}};
}

QJsonObject documentRow(const QString &collection, const QString &id, const QJsonObject &data)
{
    return {{QStringLiteral("path"), collection + QLatin1Char('/') + id},
            {QStringLiteral("collection_path"), collection},
            {QStringLiteral("document_id"), id},
            {QStringLiteral("data"), data},
            {QStringLiteral("updated_at"), QStringLiteral("2026-01-10T08:00:00Z")}};
}

TwiceGate advisoryGate(const QString &key)
{
    return {QStringLiteral("SELECT pg_advisory_xact_lock(hashtextextended($1, 0))"), {key.toUtf8()}};
}

TwiceGate advisoryGate32(const QString &key)
{
    return {QStringLiteral("SELECT pg_advisory_xact_lock(hashtext($1))"), {key.toUtf8()}};
}

QStringList liveIds(const QString &collection, const QJsonObject &contains)
{
    pg::PgConnection *db = &Backend::shared().session();
    const auto r = db->exec("SELECT document_id FROM public.sefta_documents WHERE collection_path = $1 AND data @> $2::jsonb "
                            "AND coalesce(data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb ORDER BY created_at, document_id",
                            {collection.toUtf8(), QJsonDocument(contains).toJson(QJsonDocument::Compact)});
    QStringList out;
    for (int i = 0; i < r.rows(); ++i)
        out << QString::fromUtf8(r.value(i, 0));
    return out;
}

int liveRows(const QString &collection, const QJsonObject &contains)
{
    return int(liveIds(collection, contains).size());
}

int deliveries(const QString &recipientUid, const QJsonObject &dataContains)
{
    return liveRows(QStringLiteral("push_deliveries"),
                    QJsonObject{{QStringLiteral("recipientUid"), recipientUid}, {QStringLiteral("data"), dataContains}});
}

} // namespace sefta::test
