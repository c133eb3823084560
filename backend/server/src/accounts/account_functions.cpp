#include "account_functions.h"
#include "function_call.h"

#include "http/http_server.h"
#include "pg/pg_pool.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>

#include <cstdio>
#include <optional>
#include <variant>

namespace sefta {

namespace {

using http::Request;
using http::Response;

const QString kCreatePath = QStringLiteral("/functions/v1/create-account");
const QString kPasswordPath = QStringLiteral("/functions/v1/change-account-password");
const QString kStudentPath = QStringLiteral("/functions/v1/create-student-account");

Response failure(int status, const QString &error, const QString &message)
{
    return Response::json(status, QJsonObject{{QStringLiteral("error"), error}, {QStringLiteral("message"), message}});
}

QByteArray compact(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Every account function first admits its call: signed-in people and the service key.
std::variant<FunctionCall, Response> admit(const ApiContext &ctx, const Request &req, const QString &path)
{
    return admitFunctionCall(ctx, req, path, FunctionCallers::PeopleAndServiceKey,
                             QStringLiteral("سجّل الدخول أولاً لإدارة الحسابات"), failure);
}

// Emails are compared and stored trimmed and in lower case; passwords are trimmed, as every
// sign-in trims them, so a password set with outer spaces still signs in.
QString normalEmail(const QString &s) { return s.trimmed().toLower(); }
QString normalPassword(const QString &s) { return s.trimmed(); }

// The auth service's own password rules: at least 6 characters (not UTF-16 units, not bytes) and at
// most 72 bytes, bcrypt's limit. Returns the answer for a password that breaks them.
std::optional<Response> passwordProblem(const QString &password)
{
    if (password.toUcs4().size() < 6)
        return failure(422, QStringLiteral("weak_password"), QStringLiteral("Password should be at least 6 characters"));
    if (password.toUtf8().size() > 72)
        return failure(400, QStringLiteral("validation_failed"), QStringLiteral("Password cannot be longer than 72 bytes"));
    return std::nullopt;
}

bool plausibleEmail(const QString &e)
{
    const qsizetype at = e.indexOf(QLatin1Char('@'));
    return at > 0 && at == e.lastIndexOf(QLatin1Char('@')) && at < e.size() - 1
        && !e.contains(QLatin1Char(' ')) && !e.contains(QLatin1Char('\t'));
}

Response serverError(const char *what, const std::exception &e)
{
    // The message names the step only: never the request body, which holds a password.
    std::fprintf(stderr, "account function %s failed: %s\n", what, e.what());
    return failure(500, QStringLiteral("server_error"), QStringLiteral("تعذر إكمال العملية على الخادم"));
}

Response createAccount(const ApiContext &ctx, const Request &req)
{
    auto admitted = admit(ctx, req, kCreatePath);
    if (auto *answer = std::get_if<Response>(&admitted))
        return *answer;
    const FunctionCall &call = std::get<FunctionCall>(admitted);

    const QString email = normalEmail(bodyText(call.body, QStringLiteral("email")));
    const QString password = normalPassword(bodyText(call.body, QStringLiteral("password")));
    if (!plausibleEmail(email))
        return failure(422, QStringLiteral("validation_failed"), QStringLiteral("Unable to validate email address: invalid format"));
    if (auto problem = passwordProblem(password))
        return *problem;
    const QJsonValue meta = call.body.value(QStringLiteral("user_metadata"));
    if (!meta.isUndefined() && !meta.isNull() && !meta.isObject())
        return failure(400, QStringLiteral("invalid_request"), QStringLiteral("user_metadata must be a JSON object"));
    // What the account is for: the checks of the caller's entitlement read only these keys.
    QJsonObject account;
    for (const QString &key : {QStringLiteral("role"), QStringLiteral("schoolId"), QStringLiteral("schoolIds")})
        if (call.body.contains(key))
            account.insert(key, call.body.value(key));

    try {
        auto conn = ctx.pool->acquire();
        auto result = pg::runAs(*conn, call.who, [&](pg::PgConnection &c) -> std::variant<QJsonObject, Response> {
            // How the account was made goes into its app_metadata, which no user can change: the
            // profile sync trusts an account's e-mail only as far as its creator was entitled.
            QJsonObject app{{QStringLiteral("created_by"), QStringLiteral("service")}, {QStringLiteral("created_by_role"), QStringLiteral("service")}};
            if (call.who.role == "authenticated") {
                const pg::PgResult check = c.exec(
                    "SELECT sefta_private.account_creation_refusal($1, $2::jsonb), sefta_private.caller_role(), "
                    "       to_jsonb(sefta_private.profile_school_ids($2::jsonb))::text",
                    {email.toUtf8(), compact(account)});
                if (!check.isNull(0, 0))
                    return failure(403, QStringLiteral("forbidden"), check.text(0, 0));
                app = {{QStringLiteral("created_by"), call.who.userId()}, {QStringLiteral("created_by_role"), check.text(0, 1)}};
                if (check.text(0, 1) == QStringLiteral("manager"))
                    app.insert(QStringLiteral("created_for_school_ids"), QJsonDocument::fromJson(check.value(0, 2)).array());
            }
            // The account is made with the server's own rights, in the same transaction.
            c.exec("SET LOCAL ROLE NONE");
            // What the account was made for (the scope change-account-password trusts it by): the role
            // and the schools, as checked above, whoever made it.
            const bool forRole = account.value(QStringLiteral("role")).isString() && !account.value(QStringLiteral("role")).toString().trimmed().isEmpty();
            if (forRole) {
                app.insert(QStringLiteral("created_for_role"), account.value(QStringLiteral("role")).toString().trimmed());
                const QJsonArray schools = QJsonDocument::fromJson(
                    c.exec("SELECT to_jsonb(sefta_private.profile_school_ids($1::jsonb))::text", {compact(account)}).value(0, 0)).array();
                if (!schools.isEmpty())
                    app.insert(QStringLiteral("created_for_school_ids"), schools);
            }
            // Two statements: the new row is visible to the second one only.
            const QByteArray id = c.exec("SELECT sefta_private.create_auth_user($1, $2, $3::jsonb, $4::jsonb)::text",
                                         {email.toUtf8(), password.toUtf8(),
                                          meta.isObject() ? compact(meta.toObject()) : QByteArray("{}"), compact(app)})
                                      .value(0, 0);
            // The account's users record, made here and nowhere else: clients write into it afterwards
            // (a merge) within their rules, but never create the record of an account.
            if (forRole) {
                QJsonObject profile = account;
                profile.insert(QStringLiteral("role"), account.value(QStringLiteral("role")).toString().trimmed());
                const QJsonValue fullName = meta.toObject().value(QStringLiteral("full_name"));
                if (fullName.isString() && !fullName.toString().trimmed().isEmpty()) {
                    profile.insert(QStringLiteral("fullName"), fullName.toString().trimmed());
                    profile.insert(QStringLiteral("name"), fullName.toString().trimmed());
                }
                c.exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data, updated_at) "
                       "SELECT 'users/' || $1, 'users', $1, $3::jsonb || jsonb_build_object('uid', $1::text, 'email', $2::text, "
                       "  'isActive', true, 'createdAt', t, 'updatedAt', t), clock_timestamp() "
                       "  FROM (SELECT sefta_private.iso_utc_text(clock_timestamp()) AS t) s "
                       "ON CONFLICT (path) DO NOTHING",
                       {id, email.toUtf8(), compact(profile)});
            }
            const pg::PgResult r = c.exec(
                "SELECT u.id::text, u.email, u.raw_user_meta_data::text, u.raw_app_meta_data::text, u.created_at::text "
                "  FROM auth.users u WHERE u.id = $1::uuid",
                {id});
            const QJsonObject user{{QStringLiteral("id"), r.text(0, 0)},
                                   {QStringLiteral("email"), r.text(0, 1)},
                                   {QStringLiteral("user_metadata"), QJsonDocument::fromJson(r.value(0, 2)).object()},
                                   {QStringLiteral("app_metadata"), QJsonDocument::fromJson(r.value(0, 3)).object()},
                                   {QStringLiteral("created_at"), r.text(0, 4)}};
            return QJsonObject{{QStringLiteral("id"), r.text(0, 0)}, {QStringLiteral("email"), r.text(0, 1)},
                               {QStringLiteral("user"), user}};
        });
        if (auto *answer = std::get_if<Response>(&result))
            return *answer;
        return Response::json(200, std::get<QJsonObject>(result));
    } catch (const pg::PgError &e) {
        if (e.sqlState == "23505")
            return failure(422, QStringLiteral("user_already_exists"), QStringLiteral("User already registered"));
        if (e.sqlState == "22023")
            return failure(422, QStringLiteral("validation_failed"), e.message);
        return serverError("create-account", e);
    } catch (const std::exception &e) {
        return serverError("create-account", e);
    }
}

Response changeAccountPassword(const ApiContext &ctx, const Request &req)
{
    auto admitted = admit(ctx, req, kPasswordPath);
    if (auto *answer = std::get_if<Response>(&admitted))
        return *answer;
    const FunctionCall &call = std::get<FunctionCall>(admitted);

    const QString email = normalEmail(bodyText(call.body, QStringLiteral("email")));
    const QString password = normalPassword(bodyText(call.body, QStringLiteral("newPassword")));
    if (email.isEmpty())
        return failure(422, QStringLiteral("validation_failed"), QStringLiteral("البريد الداخلي للحساب غير موجود"));
    if (auto problem = passwordProblem(password))
        return *problem;

    try {
        auto conn = ctx.pool->acquire();
        return pg::runAs(*conn, call.who, [&](pg::PgConnection &c) -> Response {
            // Resolving the e-mail needs the server's rights; the entitlement is checked as the caller.
            c.exec("SET LOCAL ROLE NONE");
            const pg::PgResult target = c.exec("SELECT u.id::text FROM auth.users u WHERE lower(u.email) = $1 AND u.deleted_at IS NULL",
                                               {email.toUtf8()});
            const QString uid = target.rows() == 1 ? target.text(0, 0) : QString();
            if (call.who.role == "authenticated") {
                c.exec("SET LOCAL ROLE authenticated");
                // An unknown e-mail is refused like a foreign one unless the caller may manage every
                // account, so the answer tells nobody else whether the account exists.
                const pg::PgResult refusal = c.exec("SELECT sefta_private.password_change_refusal($1::uuid)",
                                                    {uid.isEmpty() ? pg::Param() : pg::Param(uid.toUtf8())});
                if (!refusal.isNull(0, 0))
                    return failure(403, QStringLiteral("forbidden"), refusal.text(0, 0));
                if (uid.isEmpty())
                    return failure(404, QStringLiteral("user_not_found"), QStringLiteral("User not found"));
                c.exec("SET LOCAL ROLE NONE");
            } else if (uid.isEmpty()) {
                return failure(404, QStringLiteral("user_not_found"), QStringLiteral("User not found"));
            }
            c.exec("SELECT sefta_private.set_auth_password($1::uuid, $2)", {uid.toUtf8(), password.toUtf8()});
            // As a password set through the auth service's admin interface: the account's sessions end
            // (its refresh tokens with them), except the caller's own when they changed their own.
            const QString ownSession = uid == call.who.userId() ? call.who.claims.value(QStringLiteral("session_id")).toString() : QString();
            c.exec("DELETE FROM auth.sessions WHERE user_id = $1::uuid AND id::text <> $2", {uid.toUtf8(), ownSession.toUtf8()});
            return Response::json(200, QJsonObject{{QStringLiteral("id"), uid}, {QStringLiteral("email"), email}});
        });
    } catch (const pg::PgError &e) {
        if (e.sqlState == "22023")
            return failure(422, QStringLiteral("weak_password"), e.message);
        if (e.sqlState == "P0002")
            return failure(404, QStringLiteral("user_not_found"), QStringLiteral("User not found"));
        return serverError("change-account-password", e);
    } catch (const std::exception &e) {
        return serverError("change-account-password", e);
    }
}

// A student's app account in one transaction: the checks of prepare_student_account (the student
// exists, has a school and no account yet, is not hidden; the caller may create accounts for that
// school; the username is free in every letter case), the auth user, then the users profile, the
// student's fields and the issued password. Any failure rolls all of it back, so no half-made
// account is left behind.
Response createStudentAccount(const ApiContext &ctx, const Request &req)
{
    auto admitted = admit(ctx, req, kStudentPath);
    if (auto *answer = std::get_if<Response>(&admitted))
        return *answer;
    const FunctionCall &call = std::get<FunctionCall>(admitted);

    const QString studentId = bodyText(call.body, QStringLiteral("studentId")).trimmed();
    const QString username = bodyText(call.body, QStringLiteral("username")).trimmed().toLower();
    const QString email = normalEmail(bodyText(call.body, QStringLiteral("email")));
    const QString password = normalPassword(bodyText(call.body, QStringLiteral("password")));
    const bool mustChangePassword = call.body.value(QStringLiteral("mustChangePassword")).toBool(false);
    static const QRegularExpression usernameForm(QStringLiteral("^[a-z0-9._-]{3,30}$"));
    if (studentId.isEmpty() || studentId.contains(QLatin1Char('/')))
        return failure(422, QStringLiteral("validation_failed"), QStringLiteral("studentId is missing or invalid"));
    if (!usernameForm.match(username).hasMatch())
        return failure(422, QStringLiteral("validation_failed"), QStringLiteral("username must be 3 to 30 of a-z, 0-9, '.', '_' and '-'"));
    // The login e-mail is the username at the deployment's account domain, nothing else.
    if (!plausibleEmail(email) || email.section(QLatin1Char('@'), 0, 0) != username)
        return failure(422, QStringLiteral("validation_failed"), QStringLiteral("email must be the username at the account domain"));
    if (auto problem = passwordProblem(password))
        return *problem;

    try {
        auto conn = ctx.pool->acquire();
        auto result = pg::runAs(*conn, call.who, [&](pg::PgConnection &c) -> std::variant<QJsonObject, Response> {
            const bool signedInCaller = call.who.role == "authenticated";
            // The checks read and lock with the server's rights; the caller's identity stays in the
            // request's claims, which is what the entitlement check reads.
            c.exec("SET LOCAL ROLE NONE");
            const pg::PgResult refusal = c.exec("SELECT sefta_private.prepare_student_account($1, $2, $3, $4)::text",
                                                {studentId.toUtf8(), username.toUtf8(), email.toUtf8(),
                                                 QByteArray(signedInCaller ? "true" : "false")});
            if (!refusal.isNull(0, 0)) {
                // Nothing has been written: ending the transaction normally only releases the locks.
                const QJsonObject r = QJsonDocument::fromJson(refusal.value(0, 0)).object();
                return failure(r.value(QStringLiteral("status")).toInt(409), r.value(QStringLiteral("error")).toString(),
                               r.value(QStringLiteral("message")).toString());
            }
            QJsonObject app{{QStringLiteral("created_by"), QStringLiteral("service")},
                            {QStringLiteral("created_by_role"), QStringLiteral("service")},
                            {QStringLiteral("created_for_role"), QStringLiteral("student")}};
            if (signedInCaller) {
                const pg::PgResult who = c.exec("SELECT sefta_private.caller_role()");
                app.insert(QStringLiteral("created_by"), call.who.userId());
                app.insert(QStringLiteral("created_by_role"), who.text(0, 0));
            }
            // The student's school, whoever made the account: the scope change-account-password trusts.
            {
                const pg::PgResult school = c.exec(
                    "SELECT to_jsonb(ARRAY[sefta_private.trim_ws(sefta_private.student_field_text("
                    "       sefta_private.student_record_data($1) -> 'schoolId'))])::text",
                    {studentId.toUtf8()});
                app.insert(QStringLiteral("created_for_school_ids"), QJsonDocument::fromJson(school.value(0, 0)).array());
            }
            const QByteArray id = c.exec("SELECT sefta_private.create_auth_user($1, $2, $3::jsonb, $4::jsonb)::text",
                                         {email.toUtf8(), password.toUtf8(), QByteArray("{}"), compact(app)})
                                      .value(0, 0);
            pg::PgResult profile = c.exec("SELECT sefta_private.complete_student_account($1, $2::uuid, $3, $4, $5)::text",
                                          {studentId.toUtf8(), id, username.toUtf8(), email.toUtf8(), password.toUtf8()});
            if (mustChangePassword) {
                // The account works with the issued password once: its first sign-in asks for a password of
                // the student's own, so the issued one is not kept for login sheets either.
                profile = c.exec(
                    "WITH p AS (UPDATE public.sefta_documents d"
                    "              SET data = d.data || jsonb_build_object('mustChangePassword', true,"
                    "                     'registrationStatus', sefta_private.student_field_text("
                    "                         sefta_private.student_record_data($2) -> 'registrationStatus'))"
                    "            WHERE d.path = 'users/' || $1 RETURNING d.data),"
                    "     f AS (DELETE FROM sefta_private.student_platform_passwords k WHERE k.path = 'students/' || $2)"
                    " SELECT data::text FROM p",
                    {id, studentId.toUtf8()});
            }
            return QJsonObject{{QStringLiteral("uid"), QString::fromUtf8(id)},
                               {QStringLiteral("username"), username},
                               {QStringLiteral("email"), email},
                               {QStringLiteral("profile"), QJsonDocument::fromJson(profile.value(0, 0)).object()}};
        });
        if (auto *answer = std::get_if<Response>(&result))
            return *answer;
        return Response::json(200, std::get<QJsonObject>(result));
    } catch (const pg::PgError &e) {
        // 23505: the e-mail already has an auth account, or (at commit) another transaction took the
        // username between the check and the commit. Both mean: take another username.
        if (e.sqlState == "23505")
            return failure(409, QStringLiteral("username_taken"), QStringLiteral("اسم المستخدم مستخدم لحساب آخر"));
        if (e.sqlState == "22023")
            return failure(422, QStringLiteral("validation_failed"), e.message);
        return serverError("create-student-account", e);
    } catch (const std::exception &e) {
        return serverError("create-student-account", e);
    }
}

} // namespace

void registerAccountFunctions(http::Server &server, const ApiContext &ctx)
{
    // Accounts are made through create-account, which checks who asks; the public sign-up stays off
    // unless the deployment switches it on (SEFTA_AUTH_DISABLE_SIGNUP=0). Runs before the auth service
    // reads its settings.
    if (!qEnvironmentVariableIsSet("SEFTA_AUTH_DISABLE_SIGNUP"))
        qputenv("SEFTA_AUTH_DISABLE_SIGNUP", "1");
    http::RouteOptions options;
    options.maxBodyBytes = 64 * 1024;
    options.admit = [ctx](const Request &req) { return hasProjectKey(ctx, req); };
    // The functions refuse the anonymous role: no anonymous body is read.
    options.anonymousMaxBodyBytes = 0;
    options.anonymousRefusal = failure(401, QStringLiteral("not_signed_in"), QStringLiteral("سجّل الدخول أولاً لإدارة الحسابات"));
    server.addRoute(kCreatePath, [ctx](const Request &req) { return createAccount(ctx, req); }, options);
    server.addRoute(kPasswordPath, [ctx](const Request &req) { return changeAccountPassword(ctx, req); }, options);
    server.addRoute(kStudentPath, [ctx](const Request &req) { return createStudentAccount(ctx, req); }, options);
}

} // namespace sefta
