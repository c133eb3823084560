#include "access_harness.h"

#include "pg/pg_connection.h"

#include <QJsonDocument>
#include <QUrl>

namespace sefta::test {

QString outcomeName(Outcome o)
{
    switch (o) {
    case Outcome::Allowed: return QStringLiteral("allowed");
    case Outcome::Hidden: return QStringLiteral("hidden");
    case Outcome::Refused: return QStringLiteral("refused");
    }
    return {};
}

HarnessUser AccessHarness::makeUser(const QJsonObject &profile, bool banned)
{
    const Backend &b = Backend::shared();
    auto db = b.superuser();
    const QString email = QStringLiteral("harness.") + uniqueSuffix() + QStringLiteral("@test.sefta.local");
    const auto r = db->exec("INSERT INTO auth.users (email, encrypted_password, email_confirmed_at, banned_until) "
                            "VALUES ($1, extensions.crypt('unused-password', extensions.gen_salt('bf', 4)), now(), "
                            "CASE WHEN $2 THEN now() + interval '1 day' END) RETURNING id",
                            {email.toUtf8(), QByteArray(banned ? "true" : "false")});
    HarnessUser u;
    u.uid = r.text(0, 0);
    if (!profile.isEmpty()) {
        QJsonObject data = profile;
        data.insert(QStringLiteral("uid"), u.uid);
        seed(QStringLiteral("users"), u.uid, data);
    }
    u.token = b.accessTokenFor(u.uid, email);
    return u;
}

QString AccessHarness::seed(const QString &collection, const QString &id, const QJsonObject &data)
{
    auto db = Backend::shared().superuser();
    const QString path = collection + QLatin1Char('/') + id;
    db->exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data, updated_at) "
             "VALUES ($1, $2, $3, $4::jsonb, now()) ON CONFLICT (path) DO UPDATE SET data = EXCLUDED.data",
             {path.toUtf8(), collection.toUtf8(), id.toUtf8(), QJsonDocument(data).toJson(QJsonDocument::Compact)});
    return path;
}

bool AccessHarness::exists(const QString &path)
{
    auto db = Backend::shared().superuser();
    return db->exec("SELECT 1 FROM public.sefta_documents WHERE path = $1", {path.toUtf8()}).rows() == 1;
}

QJsonObject AccessHarness::dataOf(const QString &path)
{
    auto db = Backend::shared().superuser();
    const auto r = db->exec("SELECT data::text FROM public.sefta_documents WHERE path = $1", {path.toUtf8()});
    return r.rows() ? QJsonDocument::fromJson(r.value(0, 0)).object() : QJsonObject();
}

static QString rest(const QString &query)
{
    return Backend::shared().endpoint + QStringLiteral("/rest/v1/sefta_documents") + query;
}

static QString pathFilter(const QString &collection, const QString &id)
{
    return QStringLiteral("path=eq.") + QString::fromUtf8(QUrl::toPercentEncoding(collection + QLatin1Char('/') + id));
}

static bool refused(int status) { return status == 401 || status == 403; }

Outcome AccessHarness::select(const HarnessUser &who, const QString &collection, const QString &id)
{
    const HttpReply r = request("GET", rest(QStringLiteral("?select=path&") + pathFilter(collection, id)), who.caller().headers());
    if (refused(r.status))
        return Outcome::Refused;
    return r.array().size() == 1 ? Outcome::Allowed : Outcome::Hidden;
}

Outcome AccessHarness::insert(const HarnessUser &who, const QString &collection, const QString &id, const QJsonObject &data)
{
    const QJsonObject row{{QStringLiteral("path"), collection + QLatin1Char('/') + id}, {QStringLiteral("collection_path"), collection},
                          {QStringLiteral("document_id"), id}, {QStringLiteral("data"), data}};
    const HttpReply r = request("POST", rest(QString()), who.caller().headers({{"Prefer", "return=minimal"}}),
                                QJsonDocument(row).toJson(QJsonDocument::Compact));
    if (refused(r.status))
        return Outcome::Refused;
    return r.status == 201 && exists(collection + QLatin1Char('/') + id) ? Outcome::Allowed : Outcome::Hidden;
}

Outcome AccessHarness::update(const HarnessUser &who, const QString &collection, const QString &id, const QJsonObject &data)
{
    const QJsonObject patch{{QStringLiteral("data"), data}};
    const HttpReply r = request("PATCH", rest(QStringLiteral("?") + pathFilter(collection, id)),
                                who.caller().headers({{"Prefer", "return=minimal"}}), QJsonDocument(patch).toJson(QJsonDocument::Compact));
    if (refused(r.status))
        return Outcome::Refused;
    return dataOf(collection + QLatin1Char('/') + id) == data ? Outcome::Allowed : Outcome::Hidden;
}

Outcome AccessHarness::remove(const HarnessUser &who, const QString &collection, const QString &id)
{
    const HttpReply r = request("DELETE", rest(QStringLiteral("?") + pathFilter(collection, id)), who.caller().headers());
    if (refused(r.status))
        return Outcome::Refused;
    return exists(collection + QLatin1Char('/') + id) ? Outcome::Hidden : Outcome::Allowed;
}

HttpReply AccessHarness::rpc(const HarnessUser &who, const QString &name, const QJsonObject &params)
{
    return request("POST", Backend::shared().endpoint + QStringLiteral("/rest/v1/rpc/") + name,
                   who.caller().headers({{"Content-Type", "application/json"}}), QJsonDocument(params).toJson(QJsonDocument::Compact));
}

HttpReply AccessHarness::function(const HarnessUser &who, const QString &name, const QJsonObject &body)
{
    return request("POST", Backend::shared().endpoint + QStringLiteral("/functions/v1/") + name,
                   who.caller().headers({{"Content-Type", "application/json"}}), QJsonDocument(body).toJson(QJsonDocument::Compact));
}

} // namespace sefta::test
