/*
 * Makes accounts and documents directly in the test database and runs single statements under a
 * caller's role, so that access rules can be tested without HTTP. runAs is the centre: it turns an
 * account into a role and claims, opens a transaction with them and reports either the rows or the
 * SQL error; upsertUser goes through it. The other database helpers use the same shared session
 * with its own rights, so runAs has to close its transaction before they run again.
 */
#include "account_fixtures.h"

#include "pg/pg_pool.h"

#include <QJsonDocument>

namespace sefta::test {

QByteArray json(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

Account makeAccount(const QString &prefix, const QJsonObject &profile, const QString &password, const QJsonObject &appMetadata)
{
    pg::PgConnection *db = &Backend::shared().session();
    Account a;
    a.email = (prefix + QLatin1Char('.') + uniqueSuffix() + QStringLiteral("@accounts.test.sefta.local")).toLower();
    a.password = password;
    a.uid = db->exec("SELECT sefta_private.create_auth_user($1, $2, '{}', $3::jsonb)::text",
                     {a.email.toUtf8(), password.toUtf8(), json(appMetadata)})
                .text(0, 0);
    if (!profile.isEmpty()) {
        QJsonObject data = profile;
        data.insert(QStringLiteral("uid"), a.uid);
        // The uid is overwritten, but an email given in the profile is kept, so a record can
        // deliberately differ from its auth user.
        if (!data.contains(QStringLiteral("email")))
            data.insert(QStringLiteral("email"), a.email);
        putDoc(a.path(), data);
    }
    a.token = Backend::shared().accessTokenFor(a.uid, a.email);
    return a;
}

Account serviceRole()
{
    // The uid stays empty on purpose: that is how runAs recognises the service role.
    Account a;
    a.token = Backend::shared().serviceKey;
    return a;
}

void putDoc(const QString &path, const QJsonObject &data)
{
    pg::PgConnection *db = &Backend::shared().session();
    // Splits at the last slash: users/a1 gives users and a1, and a/b/c/d gives a/b/c and d.
    const QString collection = path.section(QLatin1Char('/'), 0, -2);
    const QString id = path.section(QLatin1Char('/'), -1);
    db->exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data) VALUES ($1, $2, $3, $4::jsonb) "
             "ON CONFLICT (path) DO UPDATE SET data = EXCLUDED.data",
             {path.toUtf8(), collection.toUtf8(), id.toUtf8(), json(data)});
}

std::optional<QJsonObject> readDoc(const QString &path)
{
    pg::PgConnection *db = &Backend::shared().session();
    const pg::PgResult r = db->exec("SELECT data::text FROM public.sefta_documents WHERE path = $1", {path.toUtf8()});
    if (r.rows() == 0)
        return std::nullopt;
    return QJsonDocument::fromJson(r.value(0, 0)).object();
}

bool authUserExists(const QString &email)
{
    pg::PgConnection *db = &Backend::shared().session();
    return db->exec("SELECT 1 FROM auth.users WHERE lower(email) = lower($1)", {email.toUtf8()}).rows() > 0;
}

bool authPasswordIs(const QString &email, const QString &password)
{
    pg::PgConnection *db = &Backend::shared().session();
    // Hashing the candidate with the stored hash as salt reproduces that hash only for the right
    // password. A NULL hash compares as NULL, not "t", and so gives false, as does an unknown
    // email.
    const pg::PgResult r = db->exec("SELECT encrypted_password = extensions.crypt($2, encrypted_password) FROM auth.users "
                                    "WHERE lower(email) = lower($1)",
                                    {email.toUtf8(), password.toUtf8()});
    return r.rows() == 1 && r.value(0, 0) == "t";
}

bool passwordHashStored(const QString &path)
{
    pg::PgConnection *db = &Backend::shared().session();
    return db->exec("SELECT 1 FROM sefta_private.user_password_hashes WHERE path = $1", {path.toUtf8()}).rows() > 0;
}

QJsonObject Outcome::object() const
{
    return QJsonDocument::fromJson(first().toUtf8()).object();
}

Outcome runAs(const Account *who, const QByteArray &sql, const pg::Params &params, bool commit)
{
    pg::PgConnection *db = &Backend::shared().session();
    pg::RequestIdentity id;
    // The null check must come first, because the next branch dereferences who.
    if (!who) {
        id.role = "anon";
        id.claims = {{QStringLiteral("role"), QStringLiteral("anon")}};
    } else if (who->uid.isEmpty()) {
        id.role = "service_role";
        id.claims = {{QStringLiteral("role"), QStringLiteral("service_role")}};
    } else {
        id.role = "authenticated";
        id.claims = {{QStringLiteral("sub"), who->uid}, {QStringLiteral("role"), QStringLiteral("authenticated")},
                     {QStringLiteral("email"), who->email}};
    }
    Outcome out;
    pg::beginAs(*db, id);
    try {
        const pg::PgResult r = db->exec(sql, params);
        for (int i = 0; i < r.rows(); ++i)
            out.rows << (r.columns() > 0 ? r.text(i, 0) : QString());
        out.affected = r.affectedRows();
        db->exec(commit ? "COMMIT" : "ROLLBACK");
        // Set only after COMMIT has succeeded, since a deferred constraint can still fail there;
        // such an error is reported like one from the statement itself.
        out.ok = true;
    } catch (const pg::PgError &e) {
        // After an error PostgreSQL rejects further statements until the transaction ends, so
        // without this rollback the next user of the shared session would fail too.
        pg::rollbackQuietly(*db);
        out.state = e.sqlState;
        out.message = e.message;
    }
    return out;
}

Outcome upsertUser(const Account *who, const QString &documentId, const QJsonObject &data)
{
    // For an existing record PostgreSQL applies the insert checks as well as the update rules, so
    // a caller needs to pass both.
    return runAs(who,
                 "INSERT INTO public.sefta_documents (path, collection_path, document_id, data, updated_at) "
                 "VALUES ('users/' || $1, 'users', $1, $2::jsonb, now()) "
                 "ON CONFLICT (path) DO UPDATE SET path = EXCLUDED.path, collection_path = EXCLUDED.collection_path, "
                 "  document_id = EXCLUDED.document_id, data = EXCLUDED.data, updated_at = EXCLUDED.updated_at",
                 {documentId.toUtf8(), json(data)});
}

QString setting(const QString &key)
{
    pg::PgConnection *db = &Backend::shared().session();
    return db->exec("SELECT sefta_private.deployment_setting($1)", {key.toUtf8()}).text(0, 0);
}

} // namespace sefta::test
