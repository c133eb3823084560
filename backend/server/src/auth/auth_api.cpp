// The auth service at /auth/v1: password and refresh-token grants, sign-up, the signed-in user, sign-out
// and the admin user API, answering with the hosted service's bodies, status codes and error texts so
// that its official clients (and ours) work unchanged.
//
// Passwords are hashed and compared by PostgreSQL (bcrypt through pgcrypto's crypt()); they are bound
// as statement parameters and never logged. Refresh tokens are random and stored as SHA-256 digests
// only. Every statement is parameterised. The service talks to the auth tables as the server's own
// database user (no SET ROLE): the tables are closed to the API roles.

#include "auth_api.h"

#include "rate_limiter.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace sefta {

using http::Request;
using http::Response;

// ---------------------------------------------------------------------------------------------
// Settings

static int envInt(const char *name, int fallback)
{
    bool ok = false;
    const int v = qEnvironmentVariable(name).trimmed().toInt(&ok);
    return ok ? v : fallback;
}

AuthSettings AuthSettings::fromEnvironment()
{
    AuthSettings s;
    const QString disable = qEnvironmentVariable("SEFTA_AUTH_DISABLE_SIGNUP").trimmed().toLower();
    if (disable == QLatin1String("1") || disable == QLatin1String("true") || disable == QLatin1String("yes"))
        s.signupEnabled = false;
    s.jwtExpirySeconds = qMax(30, envInt("SEFTA_AUTH_JWT_EXPIRY", s.jwtExpirySeconds));
    s.refreshReuseIntervalSeconds = qMax(0, envInt("SEFTA_AUTH_REFRESH_REUSE_INTERVAL", s.refreshReuseIntervalSeconds));
    s.rateWindowSeconds = qMax(1, envInt("SEFTA_AUTH_RATE_WINDOW", s.rateWindowSeconds));
    s.maxFailedLoginsPerEmail = envInt("SEFTA_AUTH_MAX_FAILED_PER_EMAIL", s.maxFailedLoginsPerEmail);
    s.maxFailedLoginsPerAddress = envInt("SEFTA_AUTH_MAX_FAILED_PER_ADDRESS", s.maxFailedLoginsPerAddress);
    s.maxTokenRequestsPerAddress = envInt("SEFTA_AUTH_MAX_TOKEN_PER_ADDRESS", s.maxTokenRequestsPerAddress);
    s.maxSignupsPerAddress = envInt("SEFTA_AUTH_MAX_SIGNUP_PER_ADDRESS", s.maxSignupsPerAddress);
    return s;
}

// ---------------------------------------------------------------------------------------------
// Small pure helpers

bool isValidEmailAddress(const QString &email)
{
    static const QRegularExpression re(QStringLiteral(
        "^[a-zA-Z0-9.!#$%&'*+/=?^_`{|}~-]+@[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?"
        "(?:\\.[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?)*$"));
    return re.match(email).hasMatch();
}

std::optional<double> parseDuration(const QString &text, QString *error)
{
    auto fail = [&](const QString &why) -> std::optional<double> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    const QString quoted = QLatin1Char('"') + text + QLatin1Char('"');
    const QString invalid = QStringLiteral("time: invalid duration ") + quoted;
    QString s = text;
    bool negative = false;
    if (!s.isEmpty() && (s[0] == QLatin1Char('-') || s[0] == QLatin1Char('+'))) {
        negative = s[0] == QLatin1Char('-');
        s = s.mid(1);
    }
    if (s == QLatin1String("0"))
        return 0.0;
    if (s.isEmpty())
        return fail(invalid);
    static const QHash<QString, double> units = {
        {QStringLiteral("ns"), 1e-9}, {QStringLiteral("us"), 1e-6}, {QStringLiteral("\u00b5s"), 1e-6},
        {QStringLiteral("\u03bcs"), 1e-6}, {QStringLiteral("ms"), 1e-3}, {QStringLiteral("s"), 1.0},
        {QStringLiteral("m"), 60.0}, {QStringLiteral("h"), 3600.0}};
    double total = 0;
    qsizetype i = 0;
    while (i < s.size()) {
        const qsizetype numStart = i;
        while (i < s.size() && s[i].isDigit() && s[i].unicode() < 128)
            ++i;
        const qsizetype intEnd = i;
        qsizetype fracEnd = i;
        if (i < s.size() && s[i] == QLatin1Char('.')) {
            ++i;
            while (i < s.size() && s[i].isDigit() && s[i].unicode() < 128)
                ++i;
            fracEnd = i;
        }
        if (intEnd == numStart && (fracEnd - intEnd) <= 1)
            return fail(invalid);   // no digits at all
        const double value = s.mid(numStart, fracEnd - numStart).toDouble();
        const qsizetype unitStart = i;
        while (i < s.size() && !(s[i].isDigit() && s[i].unicode() < 128) && s[i] != QLatin1Char('.'))
            ++i;
        const QString unit = s.mid(unitStart, i - unitStart);
        if (unit.isEmpty())
            return fail(QStringLiteral("time: missing unit in duration ") + quoted);
        if (!units.contains(unit))
            return fail(QStringLiteral("time: unknown unit \"") + unit + QStringLiteral("\" in duration ") + quoted);
        total += value * units.value(unit);
    }
    // The largest duration that notation can hold (about 292 years).
    if (total > 9223372036.854775807)
        return fail(invalid);
    return negative ? -total : total;
}

namespace {

bool isUuid(const QString &s)
{
    static const QRegularExpression re(QStringLiteral(
        "^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
    return re.match(s).hasMatch();
}

QByteArray sha256Hex(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

QByteArray newRefreshToken()
{
    QByteArray raw(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(raw.data()), raw.size() / 4);
    return raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// An error answer of the auth service. Thrown inside handlers, turned into the response at the top.
struct AuthFailure {
    int status;
    QString code;
    QString message;
    QStringList weakReasons;   // for weak_password
    int retryAfter = 0;        // for 429
};

AuthFailure failure(int status, const char *code, const QString &message)
{
    return AuthFailure{status, QString::fromLatin1(code), message, {}, 0};
}

const QString kInvalidLogin = QStringLiteral("Invalid login credentials");
const QString kDuplicateEmail = QStringLiteral("A user with this email address has already been registered");

// The two error shapes of the hosted service: clients that announce API version 2024-01-01 or later
// get {code: "<error code>", message}; others {code: <status>, error_code, msg}.
Response errorResponse(const Request &req, const AuthFailure &f)
{
    const QByteArray version = req.header("x-supabase-api-version").trimmed();
    static const QRegularExpression dateRe(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    const bool dated = dateRe.match(QString::fromLatin1(version)).hasMatch() && version >= QByteArray("2024-01-01");
    QJsonObject body;
    if (dated) {
        body.insert(QStringLiteral("code"), f.code);
        body.insert(QStringLiteral("message"), f.message);
    } else {
        body.insert(QStringLiteral("code"), f.status);
        body.insert(QStringLiteral("error_code"), f.code);
        body.insert(QStringLiteral("msg"), f.message);
    }
    if (f.code == QLatin1String("weak_password"))
        body.insert(QStringLiteral("weak_password"), QJsonObject{{QStringLiteral("reasons"), QJsonArray::fromStringList(f.weakReasons)}});
    Response r = Response::json(f.status, body);
    r.setHeader("x-sb-error-code", f.code.toLatin1());
    if (dated)
        r.setHeader("X-Supabase-Api-Version", "2024-01-01");
    if (f.retryAfter > 0)
        r.setHeader("Retry-After", QByteArray::number(f.retryAfter));
    return r;
}

// The user object as the service returns it, built by PostgreSQL from auth.users row u. Timestamps are
// UTC RFC 3339 with microseconds; unset ones are left out, as the hosted service omits them.
QByteArray ts(const char *column)
{
    return QByteArray("to_char(") + column + " AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.US\"Z\"')";
}

const QByteArray &userJsonSql()
{
    static const QByteArray sql =
        "(jsonb_strip_nulls(jsonb_build_object("
        "'id', u.id, 'aud', u.aud, 'role', u.role, 'email', coalesce(u.email, ''), 'phone', '', "
        "'email_confirmed_at', " + ts("u.email_confirmed_at") + ", "
        "'confirmed_at', " + ts("u.email_confirmed_at") + ", "
        "'last_sign_in_at', " + ts("u.last_sign_in_at") + ", "
        "'created_at', " + ts("u.created_at") + ", "
        "'updated_at', " + ts("u.updated_at") + ", "
        "'banned_until', " + ts("u.banned_until") + ", "
        "'deleted_at', " + ts("u.deleted_at") + ")) "
        "|| jsonb_build_object('app_metadata', u.raw_app_meta_data, 'user_metadata', u.raw_user_meta_data, "
        "'identities', '[]'::jsonb, 'is_anonymous', u.is_anonymous))::text";
    return sql;
}

QJsonObject parseObject(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

// A transaction on one pooled connection: committed when fn returns, rolled back when it throws.
template <typename Fn>
auto inTransaction(pg::PgPool &pool, Fn &&fn) -> decltype(fn(std::declval<pg::PgConnection &>()))
{
    auto lease = pool.acquire();
    pg::PgConnection &conn = *lease;
    conn.exec("BEGIN");
    try {
        auto result = fn(conn);
        conn.exec("COMMIT");
        return result;
    } catch (...) {
        pg::rollbackQuietly(conn);
        throw;
    }
}

// Request bodies: JSON objects whose fields have the expected types.
QJsonObject parseBody(const Request &req, bool allowEmpty)
{
    if (req.body.trimmed().isEmpty()) {
        if (allowEmpty)
            return {};
        throw failure(400, "bad_json", QStringLiteral("Could not parse request body as JSON: unexpected end of JSON input"));
    }
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(req.body, &err);
    if (err.error != QJsonParseError::NoError)
        throw failure(400, "bad_json", QStringLiteral("Could not parse request body as JSON: ") + err.errorString());
    if (!doc.isObject())
        throw failure(400, "bad_json", QStringLiteral("Could not parse request body as JSON: the body must be an object"));
    return doc.object();
}

bool present(const QJsonObject &o, const QString &key)
{
    return o.contains(key) && !o.value(key).isNull() && !o.value(key).isUndefined();
}

QString stringField(const QJsonObject &o, const char *key)
{
    const QString k = QString::fromLatin1(key);
    if (!present(o, k))
        return {};
    const QJsonValue v = o.value(k);
    if (!v.isString())
        throw failure(400, "bad_json", QStringLiteral("Could not parse request body as JSON: %1 must be a string").arg(k));
    const QString s = v.toString();
    if (s.contains(QChar(0)))
        throw failure(400, "validation_failed", QStringLiteral("%1 contains a NUL character").arg(k));
    return s;
}

std::optional<QJsonObject> objectField(const QJsonObject &o, const char *key)
{
    const QString k = QString::fromLatin1(key);
    if (!present(o, k))
        return std::nullopt;
    const QJsonValue v = o.value(k);
    if (!v.isObject())
        throw failure(400, "bad_json", QStringLiteral("Could not parse request body as JSON: %1 must be an object").arg(k));
    return v.toObject();
}

QByteArray compact(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

struct AuthenticatedCaller {
    QString userId;
    QString sessionId;   // empty when the token names no session
    QJsonObject claims;
};

class AuthService {
public:
    AuthService(const ApiContext &ctx, const AuthSettings &settings)
        : m_ctx(ctx), m_settings(settings), m_failedByEmail(std::chrono::seconds(settings.rateWindowSeconds)),
          m_failedByAddress(std::chrono::seconds(settings.rateWindowSeconds)),
          m_tokensByAddress(std::chrono::seconds(settings.rateWindowSeconds)),
          m_signupsByAddress(std::chrono::seconds(settings.rateWindowSeconds))
    {
        // The refresh tokens' column of their hash: ours is token_hash; on a database laid out as a hosted
        // project's (--hosted-schema), the auth service's own table keeps the token in "token".
        auto lease = m_ctx.pool->acquire();
        const bool hosted = lease->exec("SELECT 1 FROM pg_catalog.pg_attribute a "
                                        "WHERE a.attrelid = 'auth.refresh_tokens'::regclass AND a.attname = 'token_hash' "
                                        "AND NOT a.attisdropped").rows() == 0;
        m_tokenColumn = hosted ? QByteArray("token") : QByteArray("token_hash");
    }

    Response handle(const Request &req);

private:
    std::optional<Response> checkApiKey(const Request &req) const;
    Response route(const Request &req);

    Response token(const Request &req);
    Response passwordGrant(const Request &req);
    Response refreshGrant(const Request &req);
    Response signup(const Request &req);
    Response getUser(const Request &req);
    Response updateUser(const Request &req);
    Response logout(const Request &req);
    Response settings(const Request &req) const;
    Response admin(const Request &req, const QString &rest);

    QJsonObject verifyBearer(const Request &req) const;
    AuthenticatedCaller authenticate(const Request &req) const;
    void loadCaller(pg::PgConnection &conn, const AuthenticatedCaller &caller, bool forUpdate) const;
    void requireAdmin(const Request &req) const;

    void checkNewPassword(const QString &password) const;
    QString validateEmail(const QString &email) const;
    QByteArray dummyHash();
    AuthFailure rateLimited(SlidingWindowLimiter &limiter, const QString &key, int max) const;

    QJsonObject issueSession(pg::PgConnection &conn, const QString &userId);
    QJsonObject tokenResponse(const QJsonObject &user, const QString &sessionId, qint64 sessionCreated,
                              const QByteArray &refreshToken) const;
    QJsonObject userById(pg::PgConnection &conn, const QString &userId) const;
    void mergeMetadata(pg::PgConnection &conn, const QString &userId, const char *column, const QJsonObject &changes) const;

    ApiContext m_ctx;
    AuthSettings m_settings;
    SlidingWindowLimiter m_failedByEmail;
    SlidingWindowLimiter m_failedByAddress;
    SlidingWindowLimiter m_tokensByAddress;
    SlidingWindowLimiter m_signupsByAddress;
    std::mutex m_dummyMutex;
    QByteArray m_dummyHash;
    QByteArray m_tokenColumn;   // one of two fixed column names, never request text
};

// ---------------------------------------------------------------------------------------------
// Entry, gateway check and routing

Response AuthService::handle(const Request &req)
{
    if (auto gate = checkApiKey(req))
        return *gate;
    try {
        return route(req);
    } catch (const AuthFailure &f) {
        return errorResponse(req, f);
    } catch (const pg::PgError &e) {
        // The state and primary message only: details can quote row values.
        std::fprintf(stderr, "auth: database error %s: %s\n", e.sqlState.constData(), e.message.toUtf8().constData());
        return errorResponse(req, failure(500, "unexpected_failure", QStringLiteral("Database error")));
    }
}

// The hosted gateway admits a request only with one of the project's keys in the apikey header (or
// query parameter), whatever the Authorization header says.
std::optional<Response> AuthService::checkApiKey(const Request &req) const
{
    QByteArray apikey = req.header("apikey").trimmed();
    if (apikey.isEmpty())
        apikey = req.queryValue(QStringLiteral("apikey")).toUtf8();
    if (apikey.isEmpty())
        return Response::json(401, QJsonObject{{QStringLiteral("message"), QStringLiteral("No API key found in request")}});
    const auto claims = m_ctx.jwt->verify(apikey);
    const QString role = claims ? claims->value(QStringLiteral("role")).toString() : QString();
    if (role != QLatin1String("anon") && role != QLatin1String("service_role"))
        return Response::json(401, QJsonObject{{QStringLiteral("message"), QStringLiteral("Invalid API key")}});
    return std::nullopt;
}

Response AuthService::route(const Request &req)
{
    static const QString prefix = QStringLiteral("/auth/v1");
    QString rest = req.path.mid(prefix.size());
    if (!rest.isEmpty() && !rest.startsWith(QLatin1Char('/')))
        throw failure(404, "not_found", QStringLiteral("Not Found"));
    while (rest.size() > 1 && rest.endsWith(QLatin1Char('/')))
        rest.chop(1);
    const QByteArray &m = req.method;
    auto methodNotAllowed = [] { return failure(405, "method_not_allowed", QStringLiteral("Method Not Allowed")); };

    if (rest == QLatin1String("/token")) {
        if (m != "POST")
            throw methodNotAllowed();
        return token(req);
    }
    if (rest == QLatin1String("/signup")) {
        if (m != "POST")
            throw methodNotAllowed();
        return signup(req);
    }
    if (rest == QLatin1String("/user")) {
        if (m == "GET" || m == "HEAD")
            return getUser(req);
        if (m == "PUT")
            return updateUser(req);
        throw methodNotAllowed();
    }
    if (rest == QLatin1String("/logout")) {
        if (m != "POST")
            throw methodNotAllowed();
        return logout(req);
    }
    if (rest == QLatin1String("/settings")) {
        if (m != "GET" && m != "HEAD")
            throw methodNotAllowed();
        return settings(req);
    }
    if (rest == QLatin1String("/health")) {
        // What clients use to tell whether the service answers at all; it touches no database.
        if (m != "GET" && m != "HEAD")
            throw methodNotAllowed();
        return Response::json(200, QJsonObject{{QStringLiteral("name"), QStringLiteral("GoTrue")},
                                               {QStringLiteral("version"), QStringLiteral("sefta-local")},
                                               {QStringLiteral("description"),
                                                QStringLiteral("The authentication service of the local backend")}});
    }
    if (rest == QLatin1String("/admin") || rest.startsWith(QLatin1String("/admin/")))
        return admin(req, rest.mid(6));
    throw failure(404, "not_found", QStringLiteral("Not Found"));
}

// ---------------------------------------------------------------------------------------------
// Shared checks

AuthFailure AuthService::rateLimited(SlidingWindowLimiter &limiter, const QString &key, int max) const
{
    AuthFailure f = failure(429, "over_request_rate_limit", QStringLiteral("Request rate limit reached"));
    f.retryAfter = qMax(1, limiter.secondsUntilFree(key, max));
    return f;
}

QString AuthService::validateEmail(const QString &email) const
{
    if (email.isEmpty())
        throw failure(400, "validation_failed", QStringLiteral("An email address is required"));
    if (email.size() > 255)
        throw failure(400, "validation_failed", QStringLiteral("An email address is too long"));
    if (!isValidEmailAddress(email))
        throw failure(400, "validation_failed", QStringLiteral("Unable to validate email address: invalid format"));
    return email.toLower();
}

void AuthService::checkNewPassword(const QString &password) const
{
    // Characters, not bytes: an Arabic password of six letters is six characters long.
    if (password.toUcs4().size() < m_settings.minPasswordLength) {
        AuthFailure f = failure(422, "weak_password",
                                QStringLiteral("Password should be at least %1 characters.").arg(m_settings.minPasswordLength));
        f.weakReasons = {QStringLiteral("length")};
        throw f;
    }
    // bcrypt reads at most 72 bytes; a longer password would be silently cut.
    if (password.toUtf8().size() > 72)
        throw failure(400, "validation_failed", QStringLiteral("Password cannot be longer than 72 bytes"));
}

// A bcrypt hash of the same cost as the stored ones, so that a sign-in for an unknown e-mail costs
// as much time as one with a wrong password.
QByteArray AuthService::dummyHash()
{
    std::lock_guard lock(m_dummyMutex);
    if (m_dummyHash.isEmpty()) {
        auto lease = m_ctx.pool->acquire();
        const QByteArray random = newRefreshToken();
        m_dummyHash = lease->exec("SELECT extensions.crypt($1, extensions.gen_salt('bf', 10))", {random}).value(0, 0);
    }
    return m_dummyHash;
}

QJsonObject AuthService::verifyBearer(const Request &req) const
{
    const QByteArray bearer = req.bearerToken();
    if (bearer.isEmpty())
        throw failure(401, "no_authorization", QStringLiteral("This endpoint requires a valid Bearer token"));
    Jwt::Failure why = Jwt::Failure::None;
    const auto claims = m_ctx.jwt->verify(bearer, &why);
    if (!claims) {
        const QString prefix = QStringLiteral("invalid JWT: unable to parse or verify signature, ");
        switch (why) {
        case Jwt::Failure::Expired:
            throw failure(403, "bad_jwt", prefix + QStringLiteral("token has invalid claims: token is expired"));
        case Jwt::Failure::BadSignature:
            throw failure(403, "bad_jwt", prefix + QStringLiteral("token signature is invalid: signature is invalid"));
        default:
            throw failure(403, "bad_jwt", prefix + QStringLiteral("token is malformed"));
        }
    }
    return *claims;
}

AuthenticatedCaller AuthService::authenticate(const Request &req) const
{
    AuthenticatedCaller caller;
    caller.claims = verifyBearer(req);
    const QJsonValue sub = caller.claims.value(QStringLiteral("sub"));
    if (!sub.isString() || sub.toString().isEmpty())
        throw failure(403, "bad_jwt", QStringLiteral("invalid claim: missing sub claim"));
    caller.userId = sub.toString();
    if (!isUuid(caller.userId))
        throw failure(400, "bad_jwt", QStringLiteral("invalid claim: sub claim must be a UUID"));
    const QJsonValue sid = caller.claims.value(QStringLiteral("session_id"));
    if (sid.isString() && !sid.toString().isEmpty() && sid.toString() != QLatin1String("00000000-0000-0000-0000-000000000000")) {
        caller.sessionId = sid.toString();
        if (!isUuid(caller.sessionId))
            throw failure(403, "bad_jwt", QStringLiteral("invalid claim: session_id claim must be a UUID"));
    }
    return caller;
}

// The token's user must still exist and not be banned, and its session must not have been signed out:
// a signature alone does not keep a signed-out session alive here.
void AuthService::loadCaller(pg::PgConnection &conn, const AuthenticatedCaller &caller, bool forUpdate) const
{
    const auto user = conn.exec(QByteArray("SELECT u.banned_until IS NOT NULL AND u.banned_until > now() FROM auth.users u "
                                           "WHERE u.id = $1::uuid AND u.deleted_at IS NULL")
                                    + (forUpdate ? " FOR UPDATE" : ""),
                                {caller.userId.toUtf8()});
    if (user.rows() == 0)
        throw failure(403, "user_not_found", QStringLiteral("User from sub claim in JWT does not exist"));
    if (!caller.sessionId.isEmpty()) {
        const auto session = conn.exec("SELECT 1 FROM auth.sessions WHERE id = $1::uuid AND user_id = $2::uuid "
                                       "AND (not_after IS NULL OR not_after > now())",
                                       {caller.sessionId.toUtf8(), caller.userId.toUtf8()});
        if (session.rows() == 0)
            throw failure(403, "session_not_found", QStringLiteral("Session from session_id claim in JWT does not exist"));
    }
    if (user.value(0, 0) == "t")
        throw failure(403, "user_banned", QStringLiteral("User is banned"));
}

void AuthService::requireAdmin(const Request &req) const
{
    const QJsonObject claims = verifyBearer(req);
    const QString role = claims.value(QStringLiteral("role")).toString();
    if (role != QLatin1String("service_role") && role != QLatin1String("supabase_admin"))
        throw failure(403, "not_admin", QStringLiteral("User not allowed"));
}

QJsonObject AuthService::userById(pg::PgConnection &conn, const QString &userId) const
{
    const auto r = conn.exec("SELECT " + userJsonSql() + " FROM auth.users u WHERE u.id = $1::uuid", {userId.toUtf8()});
    if (r.rows() == 0)
        throw failure(404, "user_not_found", QStringLiteral("User not found"));
    return parseObject(r.value(0, 0));
}

// Metadata updates merge: keys given replace, keys given as null are removed.
void AuthService::mergeMetadata(pg::PgConnection &conn, const QString &userId, const char *column, const QJsonObject &changes) const
{
    const QByteArray col(column);   // one of two fixed column names, never request text
    conn.exec("UPDATE auth.users SET " + col + " = (" + col + " || $2::jsonb) - "
              "ARRAY(SELECT e.key FROM jsonb_each($2::jsonb) AS e WHERE e.value = 'null'::jsonb), updated_at = now() "
              "WHERE id = $1::uuid",
              {userId.toUtf8(), compact(changes)});
}

// A new session with its first refresh token; the user's last sign-in is now.
QJsonObject AuthService::issueSession(pg::PgConnection &conn, const QString &userId)
{
    const auto s = conn.exec("INSERT INTO auth.sessions (id, user_id, created_at, updated_at) VALUES (gen_random_uuid(), $1::uuid, now(), now()) "
                             "RETURNING id, floor(extract(epoch FROM created_at))::bigint",
                             {userId.toUtf8()});
    const QString sessionId = s.text(0, 0);
    const qint64 created = s.value(0, 1).toLongLong();
    const QByteArray refresh = newRefreshToken();
    conn.exec("INSERT INTO auth.refresh_tokens (" + m_tokenColumn + ", user_id, session_id, revoked, created_at, updated_at) "
              "VALUES ($1, $2::uuid, $3::uuid, false, now(), now())",
              {sha256Hex(refresh), userId.toUtf8(), sessionId.toUtf8()});
    const auto u = conn.exec("UPDATE auth.users u SET last_sign_in_at = now() WHERE u.id = $1::uuid RETURNING " + userJsonSql(),
                             {userId.toUtf8()});
    return tokenResponse(parseObject(u.value(0, 0)), sessionId, created, refresh);
}

QJsonObject AuthService::tokenResponse(const QJsonObject &user, const QString &sessionId, qint64 sessionCreated,
                                       const QByteArray &refreshToken) const
{
    const qint64 now = nowSeconds();
    const qint64 exp = now + m_settings.jwtExpirySeconds;
    const QJsonObject claims{
        {QStringLiteral("aud"), user.value(QStringLiteral("aud"))},
        {QStringLiteral("exp"), double(exp)},
        {QStringLiteral("iat"), double(now)},
        {QStringLiteral("iss"), m_ctx.jwtIssuer()},
        {QStringLiteral("sub"), user.value(QStringLiteral("id"))},
        {QStringLiteral("email"), user.value(QStringLiteral("email"))},
        {QStringLiteral("phone"), QString()},
        {QStringLiteral("app_metadata"), user.value(QStringLiteral("app_metadata"))},
        {QStringLiteral("user_metadata"), user.value(QStringLiteral("user_metadata"))},
        {QStringLiteral("role"), user.value(QStringLiteral("role"))},
        {QStringLiteral("aal"), QStringLiteral("aal1")},
        {QStringLiteral("amr"), QJsonArray{QJsonObject{{QStringLiteral("method"), QStringLiteral("password")},
                                                       {QStringLiteral("timestamp"), double(sessionCreated)}}}},
        {QStringLiteral("session_id"), sessionId},
        {QStringLiteral("is_anonymous"), false},
    };
    return QJsonObject{
        {QStringLiteral("access_token"), QString::fromLatin1(m_ctx.jwt->sign(claims))},
        {QStringLiteral("token_type"), QStringLiteral("bearer")},
        {QStringLiteral("expires_in"), m_settings.jwtExpirySeconds},
        {QStringLiteral("expires_at"), double(exp)},
        {QStringLiteral("refresh_token"), QString::fromLatin1(refreshToken)},
        {QStringLiteral("user"), user},
    };
}

// ---------------------------------------------------------------------------------------------
// POST /token

Response AuthService::token(const Request &req)
{
    const QString grant = req.queryValue(QStringLiteral("grant_type"));
    if (grant != QLatin1String("password") && grant != QLatin1String("refresh_token"))
        throw failure(400, "validation_failed", QStringLiteral("unsupported_grant_type"));
    if (!m_tokensByAddress.tryAcquire(req.remote, m_settings.maxTokenRequestsPerAddress))
        throw rateLimited(m_tokensByAddress, req.remote, m_settings.maxTokenRequestsPerAddress);
    return grant == QLatin1String("password") ? passwordGrant(req) : refreshGrant(req);
}

Response AuthService::passwordGrant(const Request &req)
{
    const QJsonObject body = parseBody(req, false);
    const QString email = stringField(body, "email");
    const QString phone = stringField(body, "phone");
    const QString password = stringField(body, "password");
    if (!email.isEmpty() && !phone.isEmpty())
        throw failure(400, "validation_failed", QStringLiteral("Only an email address or phone number should be provided on login."));
    if (email.isEmpty()) {
        if (!phone.isEmpty())
            throw failure(422, "phone_provider_disabled", QStringLiteral("Phone logins are disabled"));
        throw failure(400, "validation_failed", QStringLiteral("missing email or phone"));
    }

    const QString emailKey = email.toLower();
    // Failures count per account and address together: whoever guesses at an account from one address
    // is held back there, while its owner signs in from their own address (a count per account alone
    // would let anybody lock the administrator out). The count per address holds back spraying.
    const QString pairKey = req.remote + QLatin1Char('\n') + emailKey;
    if (m_failedByEmail.isLimited(pairKey, m_settings.maxFailedLoginsPerEmail))
        throw rateLimited(m_failedByEmail, pairKey, m_settings.maxFailedLoginsPerEmail);
    if (m_failedByAddress.isLimited(req.remote, m_settings.maxFailedLoginsPerAddress))
        throw rateLimited(m_failedByAddress, req.remote, m_settings.maxFailedLoginsPerAddress);

    const QByteArray dummy = dummyHash();
    // bcrypt compares only the first 72 bytes; no stored password is longer, so a longer one is wrong.
    const bool tooLong = password.toUtf8().size() > 72;
    enum class Outcome { Wrong, Banned, Unconfirmed, Ok };
    Outcome outcome = Outcome::Wrong;
    QJsonObject answer;
    inTransaction(*m_ctx.pool, [&](pg::PgConnection &conn) {
        // Exactly one crypt() runs whether or not the e-mail is known (the dummy hash stands in).
        const auto r = conn.exec(
            "SELECT u.id, "
            "  extensions.crypt($2, coalesce(CASE WHEN u.encrypted_password LIKE '$2%' THEN u.encrypted_password END, $3))"
            "    = u.encrypted_password, "
            "  u.email_confirmed_at IS NOT NULL, "
            "  u.banned_until IS NOT NULL AND u.banned_until > now() "
            "FROM (SELECT 1) AS one "
            "LEFT JOIN auth.users u ON lower(u.email) = $1 AND u.deleted_at IS NULL",
            {emailKey.toUtf8(), password.toUtf8(), dummy});
        if (r.isNull(0, 0) || r.value(0, 1) != "t" || tooLong)
            return 0;
        if (r.value(0, 3) == "t") {
            outcome = Outcome::Banned;
            return 0;
        }
        if (r.value(0, 2) != "t") {
            outcome = Outcome::Unconfirmed;
            return 0;
        }
        outcome = Outcome::Ok;
        answer = issueSession(conn, r.text(0, 0));
        return 0;
    });
    switch (outcome) {
    case Outcome::Wrong:
        m_failedByEmail.record(pairKey);
        m_failedByAddress.record(req.remote);
        throw failure(400, "invalid_credentials", kInvalidLogin);
    case Outcome::Banned:
        // Told only to whoever knows the password.
        throw failure(400, "user_banned", QStringLiteral("User is banned"));
    case Outcome::Unconfirmed:
        throw failure(400, "email_not_confirmed", QStringLiteral("Email not confirmed"));
    case Outcome::Ok:
        break;
    }
    m_failedByEmail.reset(pairKey);
    return Response::json(200, answer);
}

// Rotation: each refresh token is used once and replaced within the same session. A token presented
// again after its reuse interval means two parties hold the session's tokens: every token of the
// session is revoked and the session ends (its access tokens stop working at /user).
Response AuthService::refreshGrant(const Request &req)
{
    const QJsonObject body = parseBody(req, false);
    const QString refresh = stringField(body, "refresh_token");
    if (refresh.isEmpty())
        throw failure(400, "validation_failed", QStringLiteral("refresh_token required"));
    const QByteArray hash = sha256Hex(refresh.toUtf8());

    std::optional<AuthFailure> refused;
    QJsonObject answer;
    inTransaction(*m_ctx.pool, [&](pg::PgConnection &conn) {
        // The row locks serialise concurrent refreshes of one session.
        const auto r = conn.exec(
            "SELECT t.id, t.revoked, extract(epoch FROM now() - t.updated_at), t.session_id, t.user_id, "
            "  s.not_after IS NOT NULL AND s.not_after <= now(), "
            "  u.banned_until IS NOT NULL AND u.banned_until > now(), "
            "  floor(extract(epoch FROM s.created_at))::bigint "
            "FROM auth.refresh_tokens t "
            "JOIN auth.sessions s ON s.id = t.session_id "
            "JOIN auth.users u ON u.id = t.user_id::uuid AND u.deleted_at IS NULL "
            "WHERE t." + m_tokenColumn + " = $1 FOR UPDATE OF t, s",
            {hash});
        if (r.rows() == 0) {
            refused = failure(400, "refresh_token_not_found", QStringLiteral("Invalid Refresh Token: Refresh Token Not Found"));
            return 0;
        }
        const QByteArray tokenId = r.value(0, 0);
        const bool revoked = r.value(0, 1) == "t";
        const double age = r.value(0, 2).toDouble();
        const QByteArray sessionId = r.value(0, 3);
        const QString userId = r.text(0, 4);
        const bool ended = r.value(0, 5) == "t";
        const bool banned = r.value(0, 6) == "t";
        const qint64 created = r.value(0, 7).toLongLong();
        if (banned) {
            refused = failure(400, "user_banned", QStringLiteral("Invalid Refresh Token: User Banned"));
            return 0;
        }
        if (revoked) {
            if (ended || age > double(m_settings.refreshReuseIntervalSeconds)) {
                conn.exec("UPDATE auth.refresh_tokens SET revoked = true, updated_at = now() WHERE session_id = $1::uuid AND NOT revoked",
                          {sessionId});
                conn.exec("UPDATE auth.sessions SET not_after = now(), updated_at = now() WHERE id = $1::uuid AND not_after IS NULL",
                          {sessionId});
                refused = failure(400, "refresh_token_already_used", QStringLiteral("Invalid Refresh Token: Already Used"));
                return 0;   // committed: the revocation stands
            }
            // Within the interval: the client lost the previous answer; it gets a token of its own
            // next to the one it did not receive.
        } else {
            if (ended) {
                refused = failure(400, "session_expired", QStringLiteral("Invalid Refresh Token: Session Expired"));
                return 0;
            }
            conn.exec("UPDATE auth.refresh_tokens SET revoked = true, updated_at = now() WHERE id = $1", {tokenId});
        }
        const QByteArray next = newRefreshToken();
        conn.exec("INSERT INTO auth.refresh_tokens (" + m_tokenColumn + ", user_id, session_id, revoked, created_at, updated_at) "
                  "VALUES ($1, $2::uuid, $3::uuid, false, now(), now())",
                  {sha256Hex(next), userId.toUtf8(), sessionId});
        conn.exec("UPDATE auth.sessions SET updated_at = now() WHERE id = $1::uuid", {sessionId});
        answer = tokenResponse(userById(conn, userId), QString::fromLatin1(sessionId), created, next);
        return 0;
    });
    if (refused)
        throw *refused;
    return Response::json(200, answer);
}

// ---------------------------------------------------------------------------------------------
// POST /signup: accounts are confirmed at once (their e-mails are internal and cannot be confirmed)
// and the answer carries a session, as a hosted project with automatic confirmation gives.

Response AuthService::signup(const Request &req)
{
    if (!m_signupsByAddress.tryAcquire(req.remote, m_settings.maxSignupsPerAddress))
        throw rateLimited(m_signupsByAddress, req.remote, m_settings.maxSignupsPerAddress);
    if (!m_settings.signupEnabled)
        throw failure(422, "signup_disabled", QStringLiteral("Signups not allowed for this instance"));
    const QJsonObject body = parseBody(req, false);
    const QString emailIn = stringField(body, "email");
    const QString phone = stringField(body, "phone");
    const QString password = stringField(body, "password");
    const QJsonObject data = objectField(body, "data").value_or(QJsonObject());
    if (password.isEmpty())
        throw failure(422, "validation_failed", QStringLiteral("Signup requires a valid password"));
    checkNewPassword(password);
    if (!emailIn.isEmpty() && !phone.isEmpty())
        throw failure(400, "validation_failed", QStringLiteral("Only an email address or phone number should be provided on signup."));
    if (emailIn.isEmpty()) {
        if (!phone.isEmpty())
            throw failure(422, "phone_provider_disabled", QStringLiteral("Phone signups are disabled"));
        throw failure(400, "validation_failed", QStringLiteral("To signup, please provide your email"));
    }
    const QString email = validateEmail(emailIn);

    const QJsonObject answer = inTransaction(*m_ctx.pool, [&](pg::PgConnection &conn) {
        // An existing account is never taken over by a sign-up, confirmed or not.
        if (conn.exec("SELECT 1 FROM auth.users WHERE lower(email) = $1", {email.toUtf8()}).rows() > 0)
            throw failure(422, "user_already_exists", QStringLiteral("User already registered"));
        QByteArray id;
        try {
            conn.exec("SAVEPOINT signup_insert");
            id = conn.exec("INSERT INTO auth.users (id, aud, role, email, encrypted_password, email_confirmed_at, raw_app_meta_data, "
                           "raw_user_meta_data, created_at, updated_at) "
                           "VALUES (gen_random_uuid(), 'authenticated', 'authenticated', $1, extensions.crypt($2, extensions.gen_salt('bf', 10)), "
                           "now(), '{\"provider\":\"email\",\"providers\":[\"email\"]}', $3::jsonb, now(), now()) RETURNING id",
                           {email.toUtf8(), password.toUtf8(), compact(data)})
                     .value(0, 0);
            conn.exec("RELEASE SAVEPOINT signup_insert");
        } catch (const pg::PgError &e) {
            if (e.sqlState == "23505")   // a concurrent sign-up of the same e-mail won
                throw failure(422, "user_already_exists", QStringLiteral("User already registered"));
            throw;
        }
        return issueSession(conn, QString::fromLatin1(id));
    });
    return Response::json(200, answer);
}

// ---------------------------------------------------------------------------------------------
// GET / PUT /user

Response AuthService::getUser(const Request &req)
{
    const AuthenticatedCaller caller = authenticate(req);
    const QJsonObject user = inTransaction(*m_ctx.pool, [&](pg::PgConnection &conn) {
        loadCaller(conn, caller, false);
        return userById(conn, caller.userId);
    });
    return Response::json(200, user);
}

Response AuthService::updateUser(const Request &req)
{
    const AuthenticatedCaller caller = authenticate(req);
    const QJsonObject body = parseBody(req, false);
    const bool hasPassword = present(body, QStringLiteral("password"));
    const QString password = stringField(body, "password");
    const QString emailIn = stringField(body, "email");
    const auto data = objectField(body, "data");
    if (!stringField(body, "phone").isEmpty())
        throw failure(422, "phone_provider_disabled", QStringLiteral("Phone logins are disabled"));
    if (present(body, QStringLiteral("app_metadata")))
        throw failure(403, "not_admin", QStringLiteral("User not allowed"));
    if (hasPassword)
        checkNewPassword(password);
    const QString email = emailIn.isEmpty() ? QString() : validateEmail(emailIn);

    const QJsonObject user = inTransaction(*m_ctx.pool, [&](pg::PgConnection &conn) {
        loadCaller(conn, caller, true);
        const QByteArray uid = caller.userId.toUtf8();
        // An account's e-mail is its sign-in name and what the server trusts it by: it changes only
        // through the administrator (the admin interface), as a hosted project changes it only after a
        // confirmation, which internal addresses can never receive. The same e-mail is no change.
        if (!email.isEmpty()
            && conn.exec("SELECT 1 FROM auth.users WHERE id = $1::uuid AND lower(email) IS DISTINCT FROM $2", {uid, email.toUtf8()}).rows() > 0)
            throw failure(403, "email_change_not_allowed", QStringLiteral("Email changes need the administrator"));
        if (hasPassword) {
            const auto same = conn.exec("SELECT encrypted_password LIKE '$2%' AND extensions.crypt($2, encrypted_password) = encrypted_password "
                                        "FROM auth.users WHERE id = $1::uuid",
                                        {uid, password.toUtf8()});
            if (same.value(0, 0) == "t")
                throw failure(422, "same_password", QStringLiteral("New password should be different from the old password."));
            conn.exec("UPDATE auth.users SET encrypted_password = extensions.crypt($2, extensions.gen_salt('bf', 10)), updated_at = now() "
                      "WHERE id = $1::uuid",
                      {uid, password.toUtf8()});
            // Whoever knew the old password is signed out everywhere else.
            if (caller.sessionId.isEmpty())
                conn.exec("DELETE FROM auth.sessions WHERE user_id = $1::uuid", {uid});
            else
                conn.exec("DELETE FROM auth.sessions WHERE user_id = $1::uuid AND id <> $2::uuid", {uid, caller.sessionId.toUtf8()});
        }
        if (data)
            mergeMetadata(conn, caller.userId, "raw_user_meta_data", *data);
        return userById(conn, caller.userId);
    });
    return Response::json(200, user);
}

// ---------------------------------------------------------------------------------------------
// POST /logout?scope=global|local|others

Response AuthService::logout(const Request &req)
{
    const QString scope = req.queryValue(QStringLiteral("scope"));
    if (!scope.isEmpty() && scope != QLatin1String("global") && scope != QLatin1String("local") && scope != QLatin1String("others"))
        throw failure(400, "validation_failed", QStringLiteral("Unsupported logout scope \"%1\"").arg(scope));
    const AuthenticatedCaller caller = authenticate(req);
    inTransaction(*m_ctx.pool, [&](pg::PgConnection &conn) {
        loadCaller(conn, caller, false);
        const QByteArray uid = caller.userId.toUtf8();
        const QByteArray sid = caller.sessionId.toUtf8();
        // Deleting a session deletes its refresh tokens with it.
        if (caller.sessionId.isEmpty() || scope.isEmpty() || scope == QLatin1String("global"))
            conn.exec("DELETE FROM auth.sessions WHERE user_id = $1::uuid", {uid});
        else if (scope == QLatin1String("local"))
            conn.exec("DELETE FROM auth.sessions WHERE id = $1::uuid", {sid});
        else
            conn.exec("DELETE FROM auth.sessions WHERE user_id = $1::uuid AND id <> $2::uuid", {uid, sid});
        return 0;
    });
    return Response::empty(204);
}

// ---------------------------------------------------------------------------------------------
// GET /settings

Response AuthService::settings(const Request &) const
{
    QJsonObject external;
    for (const char *p : {"anonymous_users", "apple", "azure", "bitbucket", "discord", "facebook", "figma", "github", "gitlab",
                          "google", "keycloak", "kakao", "linkedin_oidc", "notion", "spotify", "slack_oidc", "twitch", "twitter",
                          "workos", "zoom", "phone", "saml"})
        external.insert(QString::fromLatin1(p), false);
    external.insert(QStringLiteral("email"), true);
    return Response::json(200, QJsonObject{{QStringLiteral("external"), external},
                                           {QStringLiteral("disable_signup"), !m_settings.signupEnabled},
                                           {QStringLiteral("mailer_autoconfirm"), true},
                                           {QStringLiteral("phone_autoconfirm"), false},
                                           {QStringLiteral("sms_provider"), QString()},
                                           {QStringLiteral("saml_enabled"), false}});
}

// ---------------------------------------------------------------------------------------------
// /admin/users: the service key only

struct AdminParams {
    QString email;
    bool hasPassword = false;
    QString password;
    bool emailConfirm = false;
    std::optional<QJsonObject> userMetadata;
    std::optional<QJsonObject> appMetadata;
    std::optional<double> banSeconds;   // set: 0 lifts the ban
    QString id;
};

AdminParams readAdminParams(const QJsonObject &body)
{
    AdminParams p;
    p.email = stringField(body, "email");
    p.hasPassword = present(body, QStringLiteral("password"));
    p.password = stringField(body, "password");
    if (present(body, QStringLiteral("email_confirm"))) {
        if (!body.value(QStringLiteral("email_confirm")).isBool())
            throw failure(400, "bad_json", QStringLiteral("Could not parse request body as JSON: email_confirm must be a boolean"));
        p.emailConfirm = body.value(QStringLiteral("email_confirm")).toBool();
    }
    p.userMetadata = objectField(body, "user_metadata");
    p.appMetadata = objectField(body, "app_metadata");
    if (!stringField(body, "phone").isEmpty())
        throw failure(422, "phone_provider_disabled", QStringLiteral("Phone logins are disabled"));
    const QString role = stringField(body, "role");
    if (!role.isEmpty() && role != QLatin1String("authenticated"))
        throw failure(400, "validation_failed", QStringLiteral("Only the role authenticated can be given to a user"));
    const QString ban = stringField(body, "ban_duration");
    if (!ban.isEmpty()) {
        if (ban == QLatin1String("none")) {
            p.banSeconds = 0.0;
        } else {
            QString why;
            p.banSeconds = parseDuration(ban, &why);
            if (!p.banSeconds)
                throw failure(400, "validation_failed", QStringLiteral("invalid format for ban duration: ") + why);
        }
    }
    p.id = stringField(body, "id");
    return p;
}

void applyBan(pg::PgConnection &conn, const QByteArray &uid, double seconds)
{
    if (seconds == 0.0)
        conn.exec("UPDATE auth.users SET banned_until = NULL, updated_at = now() WHERE id = $1::uuid", {uid});
    else
        conn.exec("UPDATE auth.users SET banned_until = now() + make_interval(secs => $2::double precision), updated_at = now() "
                  "WHERE id = $1::uuid",
                  {uid, QByteArray::number(seconds, 'f', 6)});
}

Response AuthService::admin(const Request &req, const QString &rest)
{
    requireAdmin(req);
    const QByteArray &m = req.method;
    if (rest == QLatin1String("/users")) {
        if (m == "GET") {
            auto number = [&](const char *name, qint64 fallback) {
                const QString raw = req.queryValue(QString::fromLatin1(name));
                if (raw.isEmpty())
                    return fallback;
                bool ok = false;
                const qint64 v = raw.toLongLong(&ok);
                if (!ok || v < 0)
                    throw failure(400, "validation_failed",
                                  QStringLiteral("Bad Pagination Parameters: strconv.ParseUint: parsing \"%1\": invalid syntax").arg(raw));
                return v;
            };
            const qint64 page = std::max<qint64>(1, number("page", 1));
            const qint64 perPage = std::clamp<qint64>(number("per_page", 50), 1, 1000);
            auto lease = m_ctx.pool->acquire();
            const qint64 total = lease->exec("SELECT count(*) FROM auth.users WHERE aud = 'authenticated'").value(0, 0).toLongLong();
            const auto rows = lease->exec("SELECT " + userJsonSql() + " FROM auth.users u WHERE u.aud = 'authenticated' "
                                          "ORDER BY u.created_at DESC, u.id LIMIT $1 OFFSET $2",
                                          {QByteArray::number(perPage), QByteArray::number((page - 1) * perPage)});
            QJsonArray users;
            for (int i = 0; i < rows.rows(); ++i)
                users.append(parseObject(rows.value(i, 0)));
            Response r = Response::json(200, QJsonObject{{QStringLiteral("users"), users}, {QStringLiteral("aud"), QStringLiteral("authenticated")}});
            const qint64 pages = (total + perPage - 1) / perPage;
            // Query keys in alphabetical order, page first: the official client reads the page number
            // from the first parameter of each link.
            auto pageLink = [&](qint64 n, const char *rel) {
                return QStringLiteral("<%1/auth/v1/admin/users?page=%2&per_page=%3>; rel=\"%4\"")
                    .arg(m_ctx.publicUrl).arg(n).arg(perPage).arg(QLatin1String(rel));
            };
            QString link;
            if (pages > page)
                link += pageLink(page + 1, "next") + QStringLiteral(", ");
            link += pageLink(pages, "last");
            r.setHeader("Link", link.toUtf8());
            r.setHeader("X-Total-Count", QByteArray::number(total));
            return r;
        }
        if (m == "POST") {
            const AdminParams p = readAdminParams(parseBody(req, false));
            if (p.email.isEmpty())
                throw failure(400, "validation_failed", QStringLiteral("Cannot create a user without either an email or phone"));
            const QString email = validateEmail(p.email);
            if (!p.id.isEmpty() && !isUuid(p.id))
                throw failure(400, "validation_failed", QStringLiteral("ID must conform to the uuid v4 format"));
            if (p.id == QLatin1String("00000000-0000-0000-0000-000000000000"))
                throw failure(400, "validation_failed", QStringLiteral("ID cannot be a nil uuid"));
            // Without a password the account gets a random one nobody knows.
            const QByteArray password = p.password.isEmpty() ? newRefreshToken() + newRefreshToken().left(21) : p.password.toUtf8();
            if (password.size() > 72)
                throw failure(400, "validation_failed", QStringLiteral("Password cannot be longer than 72 bytes"));
            const QJsonObject user = inTransaction(*m_ctx.pool, [&](pg::PgConnection &conn) {
                if (conn.exec("SELECT 1 FROM auth.users WHERE lower(email) = $1", {email.toUtf8()}).rows() > 0)
                    throw failure(422, "email_exists", kDuplicateEmail);
                QByteArray uid;
                try {
                    conn.exec("SAVEPOINT admin_insert");
                    uid = conn.exec("INSERT INTO auth.users (id, aud, role, email, encrypted_password, email_confirmed_at, "
                                    "raw_app_meta_data, raw_user_meta_data, created_at, updated_at) "
                                    "VALUES (coalesce($1::uuid, gen_random_uuid()), 'authenticated', 'authenticated', $2, "
                                    "extensions.crypt($3, extensions.gen_salt('bf', 10)), CASE WHEN $4::boolean THEN now() END, "
                                    "'{\"provider\":\"email\",\"providers\":[\"email\"]}', $5::jsonb, now(), now()) RETURNING id",
                                    {p.id.isEmpty() ? pg::Param() : pg::Param(p.id.toUtf8()), email.toUtf8(), password,
                                     QByteArray(p.emailConfirm ? "true" : "false"), compact(p.userMetadata.value_or(QJsonObject()))})
                              .value(0, 0);
                    conn.exec("RELEASE SAVEPOINT admin_insert");
                } catch (const pg::PgError &e) {
                    if (e.sqlState == "23505")
                        throw failure(422, "email_exists", kDuplicateEmail);
                    throw;
                }
                const QString id = QString::fromLatin1(uid);
                if (p.appMetadata)
                    mergeMetadata(conn, id, "raw_app_meta_data", *p.appMetadata);
                if (p.banSeconds)
                    applyBan(conn, uid, *p.banSeconds);
                return userById(conn, id);
            });
            return Response::json(200, user);
        }
        throw failure(405, "method_not_allowed", QStringLiteral("Method Not Allowed"));
    }

    if (!rest.startsWith(QLatin1String("/users/")) || rest.count(QLatin1Char('/')) != 2)
        throw failure(404, "not_found", QStringLiteral("Not Found"));
    const QString id = rest.mid(7);
    if (!isUuid(id))
        throw failure(404, "validation_failed", QStringLiteral("user_id must be an UUID"));
    const QByteArray uid = id.toUtf8();

    if (m == "GET") {
        auto lease = m_ctx.pool->acquire();
        return Response::json(200, userById(*lease, id));
    }
    if (m == "PUT") {
        const AdminParams p = readAdminParams(parseBody(req, false));
        if (p.hasPassword)
            checkNewPassword(p.password);
        const QString email = p.email.isEmpty() ? QString() : validateEmail(p.email);
        const QJsonObject user = inTransaction(*m_ctx.pool, [&](pg::PgConnection &conn) {
            if (conn.exec("SELECT 1 FROM auth.users WHERE id = $1::uuid FOR UPDATE", {uid}).rows() == 0)
                throw failure(404, "user_not_found", QStringLiteral("User not found"));
            if (p.hasPassword) {
                conn.exec("UPDATE auth.users SET encrypted_password = extensions.crypt($2, extensions.gen_salt('bf', 10)), updated_at = now() "
                          "WHERE id = $1::uuid",
                          {uid, p.password.toUtf8()});
                // A password set by an administrator signs the user out everywhere.
                conn.exec("DELETE FROM auth.sessions WHERE user_id = $1::uuid", {uid});
            }
            if (p.emailConfirm)
                conn.exec("UPDATE auth.users SET email_confirmed_at = coalesce(email_confirmed_at, now()), updated_at = now() WHERE id = $1::uuid",
                          {uid});
            if (!email.isEmpty()) {
                if (conn.exec("SELECT 1 FROM auth.users WHERE lower(email) = $1 AND id <> $2::uuid", {email.toUtf8(), uid}).rows() > 0)
                    throw failure(422, "email_exists", kDuplicateEmail);
                conn.exec("UPDATE auth.users SET email = $2, updated_at = now() WHERE id = $1::uuid AND email IS DISTINCT FROM $2",
                          {uid, email.toUtf8()});
            }
            if (p.appMetadata)
                mergeMetadata(conn, id, "raw_app_meta_data", *p.appMetadata);
            if (p.userMetadata)
                mergeMetadata(conn, id, "raw_user_meta_data", *p.userMetadata);
            if (p.banSeconds)
                applyBan(conn, uid, *p.banSeconds);
            return userById(conn, id);
        });
        return Response::json(200, user);
    }
    if (m == "DELETE") {
        const QJsonObject body = parseBody(req, true);
        bool soft = false;
        if (present(body, QStringLiteral("should_soft_delete"))) {
            if (!body.value(QStringLiteral("should_soft_delete")).isBool())
                throw failure(400, "bad_json", QStringLiteral("Could not parse request body as JSON: should_soft_delete must be a boolean"));
            soft = body.value(QStringLiteral("should_soft_delete")).toBool();
        }
        inTransaction(*m_ctx.pool, [&](pg::PgConnection &conn) {
            if (conn.exec("SELECT 1 FROM auth.users WHERE id = $1::uuid FOR UPDATE", {uid}).rows() == 0)
                throw failure(404, "user_not_found", QStringLiteral("User not found"));
            if (soft) {
                // The row stays (for references to it), but nobody can sign in as it and its e-mail is free.
                conn.exec("DELETE FROM auth.sessions WHERE user_id = $1::uuid", {uid});
                conn.exec("UPDATE auth.users SET deleted_at = coalesce(deleted_at, now()), email = NULL, encrypted_password = NULL, "
                          "updated_at = now() WHERE id = $1::uuid",
                          {uid});
            } else {
                // Sessions and refresh tokens go with the user.
                conn.exec("DELETE FROM auth.users WHERE id = $1::uuid", {uid});
            }
            return 0;
        });
        return Response::json(200, QJsonObject());
    }
    throw failure(405, "method_not_allowed", QStringLiteral("Method Not Allowed"));
}

} // namespace

std::shared_ptr<void> registerAuthApi(http::Server &server, const ApiContext &ctx, const AuthSettings &settings)
{
    auto service = std::make_shared<AuthService>(ctx, settings);
    std::fprintf(stderr, "auth: public sign-up %s\n", settings.signupEnabled ? "enabled" : "disabled");
    http::RouteOptions options;
    options.maxBodyBytes = 64 * 1024;
    options.admit = [ctx](const Request &req) { return hasApiKey(ctx, req); };
    // Sign-in, refresh and the other small auth bodies have their own room of the body budget.
    options.signInBodies = true;
    server.addRoute(QStringLiteral("/auth/v1"), [service](const Request &req) { return service->handle(req); }, options);
    return service;
}

std::shared_ptr<void> registerAuthApi(http::Server &server, const ApiContext &ctx)
{
    return registerAuthApi(server, ctx, AuthSettings::fromEnvironment());
}

} // namespace sefta
