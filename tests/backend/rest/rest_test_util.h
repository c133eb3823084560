#pragma once

// Small helpers the REST tests share: building request addresses from decoded query pairs, and
// callers of each kind.

#include "pg/pg_connection.h"
#include "test_backend.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QUrl>

namespace sefta::test::rest {

using Headers = QList<QPair<QByteArray, QByteArray>>;

// /rest/v1/<path>?k1=v1&k2=v2 from alternating decoded keys and values, every byte that is not
// unreserved percent-encoded (so '+', '&', '=', '#' and quotes arrive as data).
inline QString restUrl(const QString &path, const QStringList &pairs = {})
{
    QString url = Backend::shared().endpoint + QStringLiteral("/rest/v1/") + path;
    for (qsizetype i = 0; i + 1 < pairs.size(); i += 2) {
        url += (i == 0 ? QLatin1Char('?') : QLatin1Char('&'));
        url += QString::fromLatin1(QUrl::toPercentEncoding(pairs[i])) + QLatin1Char('=')
            + QString::fromLatin1(QUrl::toPercentEncoding(pairs[i + 1]));
    }
    return url;
}

inline Caller serviceCaller()
{
    const Backend &b = Backend::shared();
    return Caller{b.serviceKey, b.serviceKey};
}

inline Caller anonCaller() { return Caller{}; }

inline QByteArray compact(const QJsonValue &v)
{
    if (v.isArray())
        return QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact);
    return QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact);
}

inline QJsonObject docRow(const QString &collection, const QString &id, const QJsonObject &data)
{
    return QJsonObject{{QStringLiteral("path"), collection + QLatin1Char('/') + id},
                       {QStringLiteral("collection_path"), collection},
                       {QStringLiteral("document_id"), id},
                       {QStringLiteral("data"), data}};
}

// The document ids of a JSON array answer, in order.
inline QStringList idsOf(const HttpReply &r)
{
    QStringList out;
    for (const QJsonValue &v : r.array())
        out << v.toObject().value(QStringLiteral("document_id")).toString();
    return out;
}

// An auth user made directly in the database (the auth service is not needed) with an optional
// users/<uid> profile, and an access token for it.
struct DbUser {
    QString uid;
    QByteArray token;
    Caller caller() const { return Caller{token, {}}; }
};

inline DbUser makeDbUser(const QJsonObject &profile)
{
    auto db = Backend::shared().superuser();
    DbUser u;
    const QString email = QStringLiteral("rest.%1@test.sefta.local").arg(uniqueSuffix());
    u.uid = db->exec("INSERT INTO auth.users (email) VALUES ($1) RETURNING id::text", {email.toUtf8()}).text(0, 0);
    if (!profile.isEmpty()) {
        QJsonObject data = profile;
        data.insert(QStringLiteral("uid"), u.uid);
        db->exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data) VALUES ($1, 'users', $2, $3::jsonb)",
                 {("users/" + u.uid).toUtf8(), u.uid.toUtf8(), QJsonDocument(data).toJson(QJsonDocument::Compact)});
    }
    u.token = Backend::shared().accessTokenFor(u.uid, email);
    return u;
}

} // namespace sefta::test::rest
