#pragma once

// Test accounts made directly in the test backend's database (an auth.users row and, when a profile
// is given, the users/<uid> document), with an access token signed by the backend's secret. Used by the
// storage, server-function and file-service tests, so that they do not depend on the auth service.

#include "pg/pg_connection.h"
#include "test_backend.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace sefta::test {

struct LocalUser {
    QString uid;
    QString email;
    QByteArray token;
    Caller caller() const { return Caller{token, {}}; }
};

inline LocalUser makeLocalUser(const QString &prefix, QJsonObject profile)
{
    const Backend &b = Backend::shared();
    auto db = b.superuser();
    LocalUser u;
    u.email = (prefix + QLatin1Char('.') + uniqueSuffix() + QStringLiteral("@test.sefta.local")).toLower();
    u.uid = db->exec("INSERT INTO auth.users (email, email_confirmed_at) VALUES ($1, now()) RETURNING id::text", {u.email.toUtf8()})
                .text(0, 0);
    if (!profile.isEmpty()) {
        profile.insert(QStringLiteral("uid"), u.uid);
        db->exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data) VALUES ($1, 'users', $2, $3::jsonb)",
                 {("users/" + u.uid).toUtf8(), u.uid.toUtf8(), QJsonDocument(profile).toJson(QJsonDocument::Compact)});
    }
    u.token = b.accessTokenFor(u.uid, u.email);
    return u;
}

inline QJsonObject profileOf(const QString &role, const QStringList &schoolIds)
{
    QJsonObject p{{QStringLiteral("role"), role}};
    if (!schoolIds.isEmpty()) {
        p.insert(QStringLiteral("schoolId"), schoolIds.first());
        p.insert(QStringLiteral("schoolIds"), QJsonArray::fromStringList(schoolIds));
    }
    return p;
}

// Runs one query as the given user the way the API does (role authenticated, the user's claims), inside a
// transaction that is rolled back. The column values come back as text.
inline pg::PgResult queryAsUser(const QString &uid, const QByteArray &sql, const pg::Params &params = {})
{
    auto db = Backend::shared().superuser();
    db->exec("BEGIN");
    db->exec("SET LOCAL ROLE authenticated");
    const QJsonObject claims{{QStringLiteral("sub"), uid}, {QStringLiteral("role"), QStringLiteral("authenticated")}};
    db->exec("SELECT set_config('request.jwt.claims', $1, true), set_config('request.jwt.claim.sub', $2, true), "
             "set_config('request.jwt.claim.role', 'authenticated', true)",
             {QJsonDocument(claims).toJson(QJsonDocument::Compact), uid.toUtf8()});
    pg::PgResult r = db->exec(sql, params);
    db->exec("ROLLBACK");
    return r;
}

inline QByteArray compact(const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

} // namespace sefta::test
