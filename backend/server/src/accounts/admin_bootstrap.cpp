#include "admin_bootstrap.h"

#include "pg/pg_connection.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <cstdio>
#include <stdexcept>

namespace sefta {

namespace {

QString generatedPassword()
{
    // No look-alike characters (0/O, 1/l/I), so the password can be copied from the console by eye.
    static const QString alphabet = QStringLiteral("abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789");
    QString out;
    for (int i = 0; i < 16; ++i)
        out.append(alphabet.at(int(QRandomGenerator::system()->bounded(quint32(alphabet.size())))));
    return out;
}

bool validUsername(const QString &u)
{
    if (u.isEmpty() || u.contains(QLatin1Char('@')))
        return false;
    for (const QChar c : u)
        if (c.isSpace())
            return false;
    return true;
}

} // namespace

AdminBootstrapOptions adminBootstrapOptionsFromEnvironment()
{
    return {qEnvironmentVariable("SEFTA_ADMIN_USERNAME"), qEnvironmentVariable("SEFTA_ADMIN_PASSWORD"),
            qEnvironmentVariable("SEFTA_ADMIN_RESET_PASSWORD") == QLatin1String("1")};
}

AdminBootstrapResult ensureSystemAdministrator(pg::PgConnection &conn, const AdminBootstrapOptions &options,
                                               const std::function<void(const QString &)> &print)
{
    const QString wantedUsername = options.username.trimmed().toLower();
    if (!wantedUsername.isEmpty() && !validUsername(wantedUsername))
        throw std::runtime_error("SEFTA_ADMIN_USERNAME must be a name without spaces or \"@\"");
    const QString givenPassword = options.password.trimmed();
    if (!options.password.isEmpty() && givenPassword.size() < 6)
        throw std::runtime_error("SEFTA_ADMIN_PASSWORD must have at least 6 characters");

    AdminBootstrapResult result;
    conn.exec("BEGIN");
    try {
        // Two servers starting on one database create one administrator.
        conn.exec("SELECT pg_advisory_xact_lock(727002)");
        const pg::PgResult existing = conn.exec(
            "SELECT 1 FROM public.sefta_documents d JOIN auth.users u ON u.id::text = d.document_id "
            " WHERE d.collection_path = 'users' AND d.data ->> 'role' = 'superAdmin' AND u.deleted_at IS NULL "
            "   AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb LIMIT 1");
        if (existing.rows() > 0) {
            if (options.resetPassword) {
                // The deployment's administrator login, when its account is a live superAdmin: only that account
                // is ever re-passworded here.
                const pg::PgResult admin = conn.exec(
                    "SELECT u.id::text, sefta_private.admin_username() FROM auth.users u "
                    "  JOIN public.sefta_documents d ON d.path = 'users/' || u.id::text "
                    " WHERE lower(u.email) = sefta_private.admin_login_email() AND u.deleted_at IS NULL "
                    "   AND d.data ->> 'role' = 'superAdmin' AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb");
                if (admin.rows() == 0) {
                    conn.exec("COMMIT");
                    std::fprintf(stderr, "sefta-backend: no administrator account with the deployment's administrator login; "
                                         "no password was reset.\n");
                    return result;
                }
                const bool generated = givenPassword.isEmpty();
                const QString password = generated ? generatedPassword() : givenPassword;
                conn.exec("SELECT sefta_private.set_auth_password($1::uuid, $2)", {admin.value(0, 0), password.toUtf8()});
                conn.exec("COMMIT");
                result.uid = admin.text(0, 0);
                result.username = admin.text(0, 1);
                print(QStringLiteral("تغيّرت كلمة مرور مدير النظام. اسم المستخدم: %1").arg(result.username));
                if (generated)
                    print(QStringLiteral("كلمة المرور: %1 (تظهر هذه المرة فقط؛ احفظها الآن وغيّرها بعد الدخول)").arg(password));
                else
                    print(QStringLiteral("كلمة المرور: كما في الإعداد SEFTA_ADMIN_PASSWORD"));
                return result;
            }
            conn.exec("COMMIT");
            return result;
        }
        if (!wantedUsername.isEmpty())
            conn.exec("INSERT INTO sefta_private.deployment_settings (key, value, updated_at) VALUES ('admin_username', $1, now()) "
                      "ON CONFLICT (key) DO UPDATE SET value = EXCLUDED.value, updated_at = EXCLUDED.updated_at",
                      {wantedUsername.toUtf8()});
        const pg::PgResult names = conn.exec("SELECT sefta_private.admin_username(), sefta_private.admin_login_email()");
        result.username = names.text(0, 0);
        result.email = names.text(0, 1);
        if (result.username.isEmpty())
            throw std::runtime_error("the deployment setting admin_username is empty");
        // An account with the administrator's e-mail already exists. The first start's own account (its
        // record was removed) gets the record back at its next sign-in through the profile sync; any
        // other account is never promoted, so the setting names an e-mail that is taken.
        const pg::PgResult holder = conn.exec("SELECT sefta_private.is_first_start_account(id) FROM auth.users WHERE lower(email) = $1",
                                              {result.email.toUtf8()});
        if (holder.rows() > 0) {
            if (holder.value(0, 0) != "t")
                std::fprintf(stderr, "sefta-backend: the administrator's login e-mail %s belongs to another account; no system "
                                     "administrator was made. Choose another SEFTA_ADMIN_USERNAME.\n",
                             result.email.toUtf8().constData());
            conn.exec("COMMIT");
            result.username.clear();
            result.email.clear();
            return result;
        }

        const bool generated = givenPassword.isEmpty();
        const QString password = generated ? generatedPassword() : givenPassword;
        const QString displayName = QStringLiteral("مدير النظام");
        const QJsonObject meta{{QStringLiteral("full_name"), displayName}};
        const QJsonObject app{{QStringLiteral("created_by"), QStringLiteral("first-start")},
                              {QStringLiteral("created_by_role"), QStringLiteral("first-start")}};
        result.uid = conn.exec("SELECT sefta_private.create_auth_user($1, $2, $3::jsonb, $4::jsonb)::text",
                               {result.email.toUtf8(), password.toUtf8(), QJsonDocument(meta).toJson(QJsonDocument::Compact),
                                QJsonDocument(app).toJson(QJsonDocument::Compact)})
                         .text(0, 0);
        conn.exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data, updated_at) "
                  "SELECT 'users/' || $1, 'users', $1, jsonb_build_object("
                  "  'uid', $1::text, 'username', $2::text, 'email', $3::text, 'fullName', $4::text, 'name', $4::text,"
                  "  'role', 'superAdmin', 'isActive', true, 'mustChangePassword', false,"
                  "  'createdAt', t, 'updatedAt', t), clock_timestamp()"
                  "  FROM (SELECT sefta_private.iso_utc_text(clock_timestamp()) AS t) s",
                  {result.uid.toUtf8(), result.username.toUtf8(), result.email.toUtf8(), displayName.toUtf8()});
        conn.exec("COMMIT");
        result.created = true;

        print(QStringLiteral("أُنشئ حساب مدير النظام. اسم المستخدم: %1").arg(result.username));
        if (generated)
            print(QStringLiteral("كلمة المرور: %1 (تظهر هذه المرة فقط؛ احفظها الآن وغيّرها بعد الدخول)").arg(password));
        else
            print(QStringLiteral("كلمة المرور: كما في الإعداد SEFTA_ADMIN_PASSWORD"));
    } catch (...) {
        try { conn.exec("ROLLBACK"); } catch (...) {}
        throw;
    }
    return result;
}

AdminBootstrapResult ensureSystemAdministrator(pg::PgConnection &conn)
{
    // Standard output, not the log stream: whoever starts the server sees it on the console, while
    // the request log (stderr) usually goes to a file.
    return ensureSystemAdministrator(conn, adminBootstrapOptionsFromEnvironment(), [](const QString &line) {
        std::fprintf(stdout, "%s\n", line.toUtf8().constData());
        std::fflush(stdout);
    });
}

} // namespace sefta
