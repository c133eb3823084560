/*
 * Creates users in the test database, makes REST calls as them and reduces the replies to allowed,
 * hidden or refused. The helpers that prepare and inspect rows mostly use the backend's shared
 * database session, while select, insert, update and remove go over HTTP with the caller's own
 * headers. The three writes then look at the table again, since a success status alone does not
 * show that a row changed. sharedOperation builds on these calls and on the row already stored, so
 * that row has to be seeded first. Profiles of made users are remembered in a map, which
 * profileChangeNote compares with the current record.
 */
#include "access_harness.h"

#include "pg/pg_connection.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>

#include <mutex>

namespace sefta::test {

QString outcomeName(Outcome o)
{
    switch (o) {
    case Outcome::Allowed: return QStringLiteral("allowed");
    case Outcome::Hidden: return QStringLiteral("hidden");
    case Outcome::Refused: return QStringLiteral("refused");
    }
    // Reached only by a value outside the enumerators. With no default case in the switch, a
    // compiler can warn when a new enumerator is left out.
    return {};
}

namespace {

// Held for each access to g_made, reads included.
std::mutex g_madeMutex;
QHash<QString, QJsonObject> g_made;   // uid -> profile as makeUser stored it

} // namespace

std::optional<QJsonObject> AccessHarness::profileAsMade(const QString &uid)
{
    std::lock_guard lock(g_madeMutex);
    const auto it = g_made.constFind(uid);
    // The profile is returned as a copy, so the caller can use it after the lock is released.
    return it == g_made.constEnd() ? std::nullopt : std::optional<QJsonObject>(*it);
}

QString AccessHarness::profileChangeNote(const HarnessUser &who)
{
    const std::optional<QJsonObject> made = profileAsMade(who.uid);
    // A user without a remembered profile, such as an anonymous one or one made with an empty
    // profile, has nothing to compare and gets an empty note.
    if (!made)
        return {};
    // A record deleted since then reads as an empty object, so it counts as changed and the note
    // shows {}.
    const QJsonObject now = dataOf(QStringLiteral("users/") + who.uid);
    if (now == *made)
        return {};
    return QStringLiteral("users/%1 is no longer the profile it was made with (rewritten since, by this test or another "
                          "one sharing the backend); it now holds %2")
        .arg(who.uid, QString::fromUtf8(QJsonDocument(now).toJson(QJsonDocument::Compact)));
}

HarnessUser AccessHarness::makeUser(const QJsonObject &profile, bool banned)
{
    const Backend &b = Backend::shared();
    pg::PgConnection *db = &b.session();
    const QString email = QStringLiteral("harness.") + uniqueSuffix() + QStringLiteral("@test.sefta.local");
    // The CASE has no ELSE, so banned_until stays NULL for a user who is not banned; a banned one
    // is banned until a day from now. The bcrypt cost of 4 is the lowest pgcrypto accepts, which
    // keeps making many users quick.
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
        std::lock_guard lock(g_madeMutex);
        // Remembers the record as read back, not the object that was sent. Both sides of the later
        // comparison have then been through jsonb, so a difference that arises from storing alone
        // is not reported as a change.
        g_made.insert(u.uid, dataOf(QStringLiteral("users/") + u.uid));
    }
    u.token = b.accessTokenFor(u.uid, email);
    return u;
}

// Seeding the same path again replaces only data; the conflict branch does not set updated_at.
QString AccessHarness::seed(const QString &collection, const QString &id, const QJsonObject &data)
{
    pg::PgConnection *db = &Backend::shared().session();
    const QString path = collection + QLatin1Char('/') + id;
    db->exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data, updated_at) "
             "VALUES ($1, $2, $3, $4::jsonb, now()) ON CONFLICT (path) DO UPDATE SET data = EXCLUDED.data",
             {path.toUtf8(), collection.toUtf8(), id.toUtf8(), QJsonDocument(data).toJson(QJsonDocument::Compact)});
    return path;
}

bool AccessHarness::exists(const QString &path)
{
    pg::PgConnection *db = &Backend::shared().session();
    return db->exec("SELECT 1 FROM public.sefta_documents WHERE path = $1", {path.toUtf8()}).rows() == 1;
}

// A missing row and a stored {} both come back as an empty object; exists() tells them apart.
QJsonObject AccessHarness::dataOf(const QString &path)
{
    pg::PgConnection *db = &Backend::shared().session();
    const auto r = db->exec("SELECT data::text FROM public.sefta_documents WHERE path = $1", {path.toUtf8()});
    return r.rows() ? QJsonDocument::fromJson(r.value(0, 0)).object() : QJsonObject();
}

static QString rest(const QString &query)
{
    return Backend::shared().endpoint + QStringLiteral("/rest/v1/sefta_documents") + query;
}

static QString pathFilter(const QString &collection, const QString &id)
{
    // The whole path is encoded, slash included: users and a1 give path=eq.users%2Fa1. An id
    // containing & or # therefore cannot cut the filter short.
    return QStringLiteral("path=eq.") + QString::fromUtf8(QUrl::toPercentEncoding(collection + QLatin1Char('/') + id));
}

static bool refused(int status) { return status == 401 || status == 403; }

Outcome AccessHarness::select(const HarnessUser &who, const QString &collection, const QString &id)
{
    const HttpReply r = request("GET", rest(QStringLiteral("?select=path&") + pathFilter(collection, id)), who.caller().headers());
    if (refused(r.status))
        return Outcome::Refused;
    // Row-level security leaves out a forbidden row without an error, so an empty array means
    // hidden. The path is unique, so a visible row gives exactly one element.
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
    // Both conditions are needed: a row that was already at this path would satisfy exists() even
    // though this insert added nothing.
    return r.status == 201 && exists(collection + QLatin1Char('/') + id) ? Outcome::Allowed : Outcome::Hidden;
}

Outcome AccessHarness::update(const HarnessUser &who, const QString &collection, const QString &id, const QJsonObject &data)
{
    const QJsonObject patch{{QStringLiteral("data"), data}};
    const HttpReply r = request("PATCH", rest(QStringLiteral("?") + pathFilter(collection, id)),
                                who.caller().headers({{"Prefer", "return=minimal"}}), QJsonDocument(patch).toJson(QJsonDocument::Compact));
    if (refused(r.status))
        return Outcome::Refused;
    // An update filtered by row-level security can succeed while touching no row, so the stored
    // data decides. The data passed in must differ from what is stored: sending {"a":1} to a row
    // that already holds {"a":1} gives Allowed whether or not anything was written.
    return dataOf(collection + QLatin1Char('/') + id) == data ? Outcome::Allowed : Outcome::Hidden;
}

Outcome AccessHarness::remove(const HarnessUser &who, const QString &collection, const QString &id)
{
    const HttpReply r = request("DELETE", rest(QStringLiteral("?") + pathFilter(collection, id)), who.caller().headers());
    if (refused(r.status))
        return Outcome::Refused;
    // Judged by absence alone, so the row must exist before the call; a path that never had a row
    // also gives Allowed.
    return exists(collection + QLatin1Char('/') + id) ? Outcome::Hidden : Outcome::Allowed;
}

std::optional<Outcome> AccessHarness::sharedOperation(const HarnessUser &who, const QString &operation,
                                                      const QString &collection, const QString &id, const QString &otherSchool)
{
    const QString path = collection + QLatin1Char('/') + id;
    // Read through the database session, not as the caller, so the full document is available even
    // when the caller may not see it. The writes below send it back with one field changed.
    QJsonObject stored = dataOf(path);
    if (operation == QLatin1String("select"))
        return select(who, collection, id);
    if (operation == QLatin1String("update")) {
        // A fresh mark on each call makes the new data differ from the stored data, which update()
        // needs to tell a write from no change.
        const QString mark = QStringLiteral("changed-") + uniqueSuffix();
        stored.insert(QStringLiteral("updatedAt"), mark);
        const Outcome got = update(who, collection, id, stored);
        if (got == Outcome::Allowed && dataOf(path).value(QStringLiteral("updatedAt")).toString() != mark)
            QTest::qFail("an allowed update was not stored", __FILE__, __LINE__);
        return got;
    }
    if (operation == QLatin1String("move-to-B")) {
        stored.insert(QStringLiteral("schoolId"), otherSchool);
        return update(who, collection, id, stored);
    }
    if (operation == QLatin1String("soft-delete")) {
        stored.insert(QStringLiteral("_deleted"), true);
        return update(who, collection, id, stored);
    }
    if (operation == QLatin1String("delete")) {
        const Outcome got = remove(who, collection, id);
        // This matters most for a refusal, which remove() reports from the status without looking
        // at the table. With Refused, the right side is true, so the row must still exist; if it
        // is gone, the test fails.
        if (exists(path) != (got != Outcome::Allowed))
            QTest::qFail("the row's presence does not match the delete's outcome", __FILE__, __LINE__);
        return got;
    }
    return std::nullopt;
}

HttpReply AccessHarness::rpc(const HarnessUser &who, const QString &name, const QJsonObject &body)
{
    return request("POST", Backend::shared().endpoint + QStringLiteral("/rest/v1/rpc/") + name,
                   who.caller().headers({{"Content-Type", "application/json"}}), QJsonDocument(body).toJson(QJsonDocument::Compact));
}

QList<QJsonObject> AccessHarness::rowsWhere(const QString &collection, const QString &field, const QString &value)
{
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("select"), QStringLiteral("document_id,data"));
    q.addQueryItem(QStringLiteral("collection_path"), QStringLiteral("eq.") + collection);
    // The ->> operator yields text, so the comparison is textual: a JSON true matches the value
    // "true" and the number 5 matches "5".
    q.addQueryItem(QStringLiteral("data->>") + field, QStringLiteral("eq.") + value);
    const Backend &b = Backend::shared();
    const HttpReply r = request("GET", b.endpoint + QStringLiteral("/rest/v1/sefta_documents?") + q.toString(QUrl::FullyEncoded),
                                Caller{b.serviceKey, b.serviceKey}.headers());
    QList<QJsonObject> out;
    for (const QJsonValue &row : r.array()) {
        QJsonObject data = row.toObject().value(QStringLiteral("data")).toObject();
        // Inserted last, so the row's real id replaces a _documentId field that the data itself
        // might hold.
        data.insert(QStringLiteral("_documentId"), row.toObject().value(QStringLiteral("document_id")));
        out << data;
    }
    return out;
}

HttpReply AccessHarness::function(const HarnessUser &who, const QString &name, const QJsonObject &body)
{
    return request("POST", Backend::shared().endpoint + QStringLiteral("/functions/v1/") + name,
                   who.caller().headers({{"Content-Type", "application/json"}}), QJsonDocument(body).toJson(QJsonDocument::Compact));
}

} // namespace sefta::test
