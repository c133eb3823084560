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
    // The password is chosen here (a given one, else a generated one) and shown here only; the making itself is the
    // procedure a hosted project's deployment calls too (definitions/55_admin/20_first_administrator.sql).
    const bool generated = givenPassword.isEmpty();
    const QString password = generated ? generatedPassword() : givenPassword;
    conn.exec("BEGIN");
    QJsonObject made;
    try {
        if (options.resetPassword) {
            // Two servers starting on one database never reset twice at once.
            conn.exec("SELECT pg_advisory_xact_lock(727002)");
            // The deployment's administrator login, when its account is a live superAdmin: only that account
            // is ever re-passworded here.
            const pg::PgResult admin = conn.exec(
                "SELECT u.id::text, sefta_private.admin_username() FROM auth.users u "
                "  JOIN public.sefta_documents d ON d.path = 'users/' || u.id::text "
                " WHERE lower(u.email) = sefta_private.admin_login_email() AND u.deleted_at IS NULL "
                "   AND d.data ->> 'role' = 'superAdmin' AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb");
            if (admin.rows() > 0) {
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
            std::fprintf(stderr, "sefta-backend: no administrator account with the deployment's administrator login; "
                                 "no password was reset.\n");
        }
        made = QJsonDocument::fromJson(conn.exec("SELECT sefta_private.ensure_system_administrator($1, $2)::text",
                                                 {wantedUsername.toUtf8(), password.toUtf8()})
                                           .value(0, 0))
                   .object();
        conn.exec("COMMIT");
    } catch (...) {
        try { conn.exec("ROLLBACK"); } catch (...) {}
        throw;
    }
    if (made.value(QStringLiteral("taken")).toBool()) {
        std::fprintf(stderr, "sefta-backend: the administrator's login e-mail %s belongs to another account; no system "
                             "administrator was made. Choose another SEFTA_ADMIN_USERNAME.\n",
                     made.value(QStringLiteral("email")).toString().toUtf8().constData());
        return result;
    }
    if (!made.value(QStringLiteral("created")).toBool())
        return result;
    result.created = true;
    result.uid = made.value(QStringLiteral("uid")).toString();
    result.username = made.value(QStringLiteral("username")).toString();
    result.email = made.value(QStringLiteral("email")).toString();
    print(QStringLiteral("أُنشئ حساب مدير النظام. اسم المستخدم: %1").arg(result.username));
    if (generated)
        print(QStringLiteral("كلمة المرور: %1 (تظهر هذه المرة فقط؛ احفظها الآن وغيّرها بعد الدخول)").arg(password));
    else
        print(QStringLiteral("كلمة المرور: كما في الإعداد SEFTA_ADMIN_PASSWORD"));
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
