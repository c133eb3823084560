// The auth service at /auth/v1 against the real local backend: grants, refresh rotation and reuse,
// sign-up, the signed-in user, sign-out scopes, the admin API, bans, rate limits, and that the server
// log never shows a password or a token.

#include "auth/auth_api.h"
#include "core/api_context.h"
#include "core/jwt.h"
#include "http/http_server.h"
#include "pg/pg_connection.h"
#include "pg/pg_pool.h"
#include "test_backend.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QTcpSocket>
#include <QtTest>

#include <cmath>

using namespace sefta::test;
using Headers = QList<QPair<QByteArray, QByteArray>>;

namespace {

// Every password and token the tests send; none may appear in the server's log.
QList<QByteArray> &secrets()
{
    // A function-local static is built on first use, so helpers can add to the list at any time
    // without relying on the start-up order of globals. It lives until the program ends, and
    // serverLogHasNoSecrets reads it last.
    static QList<QByteArray> list;
    return list;
}

// Records the secret and hands it back unchanged, so that a call can be wrapped around a value
// where it is made or read. The size is counted in bytes: "12345" is left out, while
// "fresh-pass-1" with its 12 bytes is kept. Duplicates are kept too and only cost a repeated
// search.
QByteArray remember(const QByteArray &secret)
{
    // Short texts could turn up in the log by chance (a port, a time); the tests' secrets are longer.
    if (secret.size() >= 8)
        secrets().append(secret);
    return secret;
}

// Every password made here is recorded at once, so a test need not remember it again. Tests also
// call this to get a wrong password, and so count on two calls giving different texts.
QString newPassword()
{
    return QString::fromLatin1(remember(("Pw-" + uniqueSuffix()).toLatin1()));
}

// Lower case matters: the server gives addresses back in lower case, and tests compare its answer
// with this text directly. Tests that want to check case folding send email.toUpper() and still
// expect this form back.
QString newEmail(const QString &prefix)
{
    return (prefix + QLatin1Char('.') + uniqueSuffix() + QStringLiteral("@auth.test.sefta.local")).toLower();
}

// The apikey header stays the public key in both cases. Only the Authorization header changes:
// with no argument it carries the anon key too, so the caller is nobody in particular; with an
// access token the request acts as that user.
Headers anon(const QByteArray &bearer = {})
{
    const Backend &b = Backend::shared();
    return {{"apikey", b.anonKey}, {"Authorization", "Bearer " + (bearer.isEmpty() ? b.anonKey : bearer)}};
}

// Both headers carry the service key, which is what the admin endpoints ask for.
// adminRefusedWithoutServiceKey shows the refusal when anon() is used in its place.
Headers service()
{
    const Backend &b = Backend::shared();
    return {{"apikey", b.serviceKey}, {"Authorization", "Bearer " + b.serviceKey}};
}

// Compact output keeps the body on one line. A null QString put into the object becomes an empty
// JSON string, not a missing key, so tests that pass QString() send "" to the server.
QByteArray json(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// The one place where a path becomes a full address. An empty base means the shared backend; tests
// with a server of their own pass its endpoint, and the path and headers stay the same because
// that server accepts the same keys.
HttpReply call(const QByteArray &method, const QString &path, const Headers &headers, const QByteArray &body = {},
               const QString &base = {})
{
    return request(method, (base.isEmpty() ? Backend::shared().endpoint : base) + path, headers, body);
}

// Only sends the grant and returns the raw reply, good or bad. The tokens of a successful reply
// are not recorded here; pass the reply to sessionOf when they are needed, or when the log check
// should cover them.
HttpReply grantPassword(const QString &email, const QString &password, const QString &base = {})
{
    return call("POST", QStringLiteral("/auth/v1/token?grant_type=password"), anon(),
                json({{QStringLiteral("email"), email}, {QStringLiteral("password"), password}}), base);
}

// Each successful call changes state on the server: the token given is rotated and marked as
// revoked. A test that wants to go on with the session must take the new token from the reply.
HttpReply grantRefresh(const QByteArray &refreshToken, const QString &base = {})
{
    return call("POST", QStringLiteral("/auth/v1/token?grant_type=refresh_token"), anon(),
                json({{QStringLiteral("refresh_token"), QString::fromLatin1(refreshToken)}}), base);
}

// A password grant sent from another loopback address (127.0.0.x), as a second computer would.
int grantPasswordFrom(const QString &sourceAddress, const QString &email, const QString &password)
{
    // Written on a raw socket because the local address has to be chosen before connecting, and
    // the request helper takes no such argument. The rate limiter tells callers apart by this
    // address.
    const QUrl url(Backend::shared().endpoint);
    QTcpSocket s;
    // Bound to the address alone, with the port left to the system. If the machine does not offer
    // that loopback address, the result is -1, which matches none of the expected statuses and so
    // fails the test.
    if (!s.bind(QHostAddress(sourceAddress)))
        return -1;
    s.connectToHost(url.host(), quint16(url.port()));
    if (!s.waitForConnected(5000))
        return -1;
    const QByteArray body = json({{QStringLiteral("email"), email}, {QStringLiteral("password"), password}});
    // The blank line ends the headers, and Content-Length must match the body's size in bytes for
    // the server to know where the request ends. Connection: close makes the server hang up after
    // its answer, which is what ends the reading loop below.
    s.write("POST /auth/v1/token?grant_type=password HTTP/1.1\r\nHost: " + url.host().toLatin1() + "\r\napikey: " + Backend::shared().anonKey
            + "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    QByteArray answer;
    // Waiting returns false once the server has closed the connection, or after ten seconds
    // without data. The read after the loop picks up bytes that arrived together with the close.
    while (s.waitForReadyRead(10000))
        answer += s.readAll();
    answer += s.readAll();
    // "HTTP/1.1 " is nine characters long, so the three-digit status starts at index 9: "HTTP/1.1
    // 429 ..." gives 429. Anything that does not start that way, an empty answer included, gives
    // -1.
    return answer.startsWith("HTTP/1.1 ") ? answer.mid(9, 3).toInt() : -1;
}

// The tokens of a successful grant (recorded as secrets).
struct Session {
    // The signed access token, a JWT, sent as the bearer. The refresh token below is opaque to the
    // tests and is only ever sent back to the token endpoint.
    QByteArray access;
    QByteArray refresh;
    // Taken from the session_id claim inside the access token, not from a field of the reply. It
    // stays the same across refreshes, which is how the rotation test tells a renewed session from
    // a new one.
    QString sessionId;
};

// Reads the claims without checking the signature, which is enough for looking at what the server
// issued. A JWT is header.payload.signature, so the payload is part 1; a text without exactly
// three parts gives an empty object.
QJsonObject jwtPayload(const QByteArray &token)
{
    const QList<QByteArray> parts = token.split('.');
    if (parts.size() != 3)
        return {};
    return QJsonDocument::fromJson(QByteArray::fromBase64(parts[1], QByteArray::Base64UrlEncoding)).object();
}

// Also works on a failed reply: the missing fields read as empty texts, remember ignores those for
// being too short, and the session id comes out empty. Tests therefore check the status or the
// tokens themselves.
Session sessionOf(const HttpReply &r)
{
    Session s;
    s.access = remember(r.object().value(QStringLiteral("access_token")).toString().toLatin1());
    s.refresh = remember(r.object().value(QStringLiteral("refresh_token")).toString().toLatin1());
    s.sessionId = jwtPayload(s.access).value(QStringLiteral("session_id")).toString();
    return s;
}

// Warns instead of failing, because Qt's QVERIFY and QCOMPARE leave the function with a plain
// return and cannot be used in one that returns a value. After the warning the caller gets a
// Session with empty fields, and its next check fails.
Session signIn(const QString &email, const QString &password)
{
    const HttpReply r = grantPassword(email, password);
    if (r.status != 200)
        qWarning("sign-in failed: %d %s", r.status, r.body.constData());
    return sessionOf(r);
}

// Creates a confirmed account through the admin API; returns its id.
QString adminCreate(const QString &email, const QString &password, QJsonObject extra = {})
{
    // The two inserts replace keys of the same name in extra, which is a copy of the caller's
    // object. email_confirm is only filled in when the caller has not set it, because a test of
    // unconfirmed accounts passes false. Without confirmation the account could not sign in by
    // password.
    extra.insert(QStringLiteral("email"), email);
    extra.insert(QStringLiteral("password"), password);
    if (!extra.contains(QStringLiteral("email_confirm")))
        extra.insert(QStringLiteral("email_confirm"), true);
    const HttpReply r = call("POST", QStringLiteral("/auth/v1/admin/users"), service(), json(extra));
    if (r.status != 200)
        qWarning("admin create failed: %d %s", r.status, r.body.constData());
    // An empty id means the creation failed, which is why callers wrap this in
    // QVERIFY(!...isEmpty()).
    return r.object().value(QStringLiteral("id")).toString();
}

// Reads the default error shape only, where error_code is a text and code repeats the HTTP status
// as a number. With an API version header the text moves to "code", so errorShapeFollowsApiVersion
// reads its fields directly.
QString errorCode(const HttpReply &r)
{
    return r.object().value(QStringLiteral("error_code")).toString();
}

// The default shape keeps its message under "msg". The refusals for a missing or invalid API key
// use "message", so apiKeyRequired does not go through this helper.
QString errorMessage(const HttpReply &r)
{
    return r.object().value(QStringLiteral("msg")).toString();
}

// Gives the lower-case hex digest that the server stores in auth.refresh_tokens.token_hash, so
// that tests can find the row of a token they hold.
QByteArray sha256Hex(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

// Whether the database's own access rule counts the given user as active, evaluated as that user.
bool callerIsActive(const QString &uid)
{
    auto db = Backend::shared().superuser();
    // The same user is set in two forms, as a JSON object with all claims and as the single sub
    // claim, so that a rule reading either one sees this user.
    const QByteArray claims = json({{QStringLiteral("sub"), uid}, {QStringLiteral("role"), QStringLiteral("authenticated")}});
    // The transaction keeps the change of identity contained. The third argument of set_config and
    // the LOCAL in SET LOCAL ROLE limit both settings to it, and outside a transaction they would
    // be gone before the question is asked.
    db->exec("BEGIN");
    db->exec("SELECT set_config('request.jwt.claims', $1, true), set_config('request.jwt.claim.sub', $2, true)",
             {claims, uid.toUtf8()});
    // Comes after the claims are set and before the question: from here on the connection has only
    // the rights of a signed-in user, no longer those of a superuser.
    db->exec("SET LOCAL ROLE authenticated");
    // PostgreSQL writes a true boolean as "t" in its text format; any other answer, false or null,
    // counts as not active.
    const bool active = db->exec("SELECT sefta_private.caller_is_active()").value(0, 0) == "t";
    // Ends the transaction, which drops the role and the claims together. Nothing was written, so
    // there is nothing to commit.
    db->exec("ROLLBACK");
    return active;
}

// A second auth service on its own port, over the same database and token secret as the shared
// backend, with settings of its own (sign-up off, small rate limits). The shared backend's keys work on it.
class SecondAuthServer {
public:
    // The steps depend on each other: the port is known only after listen, the public address
    // needs the port, and the routes are registered with a context that already holds that
    // address, the pool and the token verifier.
    explicit SecondAuthServer(const sefta::AuthSettings &settings)
    {
        const Backend &b = Backend::shared();
        sefta::ApiContext ctx;
        // A host that is a directory makes the connection go through the Unix socket in it; the
        // port then only selects the socket's file name. Sharing the database is what lets an
        // account made on the shared backend sign in here.
        ctx.pool = std::make_shared<sefta::pg::PgPool>(("host='" + b.pgSocketDir + "' port=5432 user=postgres dbname=sefta").toUtf8(), 2);
        // The same secret as the shared backend's, so tokens and keys signed there verify here. It
        // is trimmed because a line break at the end of the file would otherwise become part of
        // the key.
        QFile f(b.dataDir + QStringLiteral("/secrets/jwt-secret"));
        if (f.open(QIODevice::ReadOnly))
            ctx.jwt = std::make_shared<sefta::Jwt>(f.readAll().trimmed());
        m_http = std::make_unique<sefta::http::Server>(2);
        // Port 0 lets the system pick a free one, so several servers or test runs do not collide.
        // The call returns the port really taken.
        const quint16 port = m_http->listen(QStringLiteral("127.0.0.1"), 0);
        ctx.publicUrl = QStringLiteral("http://127.0.0.1:%1").arg(port);
        m_state = sefta::registerAuthApi(*m_http, ctx, settings);
        endpoint = ctx.publicUrl;
    }
    // Passed as the base argument of call, grantPassword and grantRefresh to aim them at this
    // server.
    QString endpoint;

private:
    std::shared_ptr<void> m_state;   // declared first: destroyed after the server stops
    // Members are destroyed in reverse order of declaration, so the server goes first and the
    // state its handlers use is still there while it does. Swapping the two lines would turn that
    // around.
    std::unique_ptr<sefta::http::Server> m_http;
};

// Zero switches a limit off, it does not forbid the request: failedLoginsLimitedPerAddress sends
// several token requests with maxTokenRequestsPerAddress at 0. Each test starts from here and sets
// only the limit it is about, so that no other limit can cause its 429.
sefta::AuthSettings unlimited()
{
    sefta::AuthSettings s;
    s.maxFailedLoginsPerEmail = 0;
    s.maxFailedLoginsPerAddress = 0;
    s.maxTokenRequestsPerAddress = 0;
    s.maxSignupsPerAddress = 0;
    return s;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot named x_data supplies
// the rows for the slot x, which runs once per row. The last slot relies on this order. The tests
// share one database, so they make accounts with unique addresses in place of cleaning up.
class AuthApiTest : public QObject {
    Q_OBJECT
private slots:
    void createUserHelperSignsIn()
    {
        const TestUser u = createUser(QStringLiteral("helper"), {});
        // This account comes from the shared createUser helper, not from adminCreate, so its token
        // and password have to be recorded by hand.
        remember(u.accessToken);
        remember(u.password.toLatin1());
        QVERIFY(!u.uid.isEmpty());
        QVERIFY(!u.accessToken.isEmpty());
        // The token is tried against the auth service itself, to show that the helper returns a
        // real session whose id and e-mail belong to the same account.
        const HttpReply r = call("GET", QStringLiteral("/auth/v1/user"), anon(u.accessToken));
        QCOMPARE(r.status, 200);
        QCOMPARE(r.object().value(QStringLiteral("id")).toString(), u.uid);
        QCOMPARE(r.object().value(QStringLiteral("email")).toString(), u.email);
    }

    void passwordGrant_data()
    {
        // The rows cannot know the account's address, since passwordGrant makes a new one for
        // every row. The placeholder lets a row state how the address is altered before it is
        // sent.
        QTest::addColumn<QString>("emailSent");    // %1 is the stored e-mail's local part
        QTest::addColumn<bool>("rightPassword");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("right password") << QStringLiteral("%1@auth.test.sefta.local") << true << 200 << QString() << QString();
        // Sent with a different case from the stored address, yet the sign-in must succeed and the
        // reply must show the stored, lower-case form.
        QTest::newRow("mixed-case e-mail") << QStringLiteral("%1@Auth.TEST.sefta.LOCAL") << true << 200 << QString() << QString();
        QTest::newRow("wrong password") << QStringLiteral("%1@auth.test.sefta.local") << false << 400 << QStringLiteral("invalid_credentials")
                                        << QStringLiteral("Invalid login credentials");
        // Code and message are the same as for a wrong password, so the answer does not tell a
        // caller whether an account exists. Keep the two rows equal when changing either text.
        QTest::newRow("unknown e-mail") << QStringLiteral("nobody-%1@auth.test.sefta.local") << true << 400
                                        << QStringLiteral("invalid_credentials") << QStringLiteral("Invalid login credentials");
        QTest::newRow("no e-mail") << QString() << true << 400 << QStringLiteral("validation_failed") << QStringLiteral("missing email or phone");
    }

    void passwordGrant()
    {
        QFETCH(QString, emailSent);
        QFETCH(bool, rightPassword);
        QFETCH(int, status);
        QFETCH(QString, code);
        QFETCH(QString, message);
        // The local part is made separately from the domain because the row's pattern needs it
        // alone. For the unknown e-mail it becomes "nobody-grant.<suffix>@...", an address that no
        // account has.
        const QString local = QStringLiteral("grant.") + uniqueSuffix();
        const QString email = local + QStringLiteral("@auth.test.sefta.local");
        const QString password = newPassword();
        QVERIFY(!adminCreate(email, password).isEmpty());
        // The empty row is kept away from arg(), which prints a warning when the text has no
        // placeholder. The request then carries an empty e-mail, not a body without the key.
        const QString sent = emailSent.isEmpty() ? QString() : emailSent.arg(local);
        const HttpReply r = grantPassword(sent, rightPassword ? password : newPassword());
        QCOMPARE(r.status, status);
        QVERIFY(r.header("Content-Type").startsWith("application/json"));
        if (status == 200) {
            // The returned Session is dropped; the call is made for its side effect of recording
            // both tokens for the log check.
            sessionOf(r);
            QCOMPARE(r.object().value(QStringLiteral("user")).toObject().value(QStringLiteral("email")).toString(), email);
        } else {
            QCOMPARE(errorCode(r), code);
            QCOMPARE(errorMessage(r), message);
            // In the default error shape code is the HTTP status as a number. The text code is
            // also sent as a header, so both places are held to the same value.
            QCOMPARE(r.object().value(QStringLiteral("code")).toInt(), status);
            QCOMPARE(r.header("x-sb-error-code"), code.toLatin1());
        }
    }

    void tokenResponseAndClaims()
    {
        const QString email = newEmail(QStringLiteral("claims"));
        const QString password = newPassword();
        // A name in Arabic script shows that metadata comes through as UTF-8 at each stage: the
        // request, the database, the reply and the claims of the token.
        const QString uid = adminCreate(email, password, {{QStringLiteral("user_metadata"), QJsonObject{{QStringLiteral("full_name"), QStringLiteral("سارة")}}}});
        const HttpReply r = grantPassword(email, password);
        QCOMPARE(r.status, 200);
        const Session s = sessionOf(r);
        const QJsonObject o = r.object();
        QCOMPARE(o.value(QStringLiteral("token_type")).toString(), QStringLiteral("bearer"));
        QCOMPARE(o.value(QStringLiteral("expires_in")).toInt(), 3600);
        // Read after the reply has come back, so the server's own clock reading is a little
        // earlier. The five seconds of tolerance below cover that gap and the rounding to whole
        // seconds.
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // expires_at is the moment in Unix seconds and expires_in the length, so the first should
        // be about now + 3600. The number is read as a double, since toInt is limited to 32 bits,
        // and is then converted.
        QVERIFY(std::abs(qint64(o.value(QStringLiteral("expires_at")).toDouble()) - (now + 3600)) <= 5);
        QVERIFY(s.refresh.size() >= 32);

        const QJsonObject user = o.value(QStringLiteral("user")).toObject();
        QCOMPARE(user.value(QStringLiteral("id")).toString(), uid);
        QCOMPARE(user.value(QStringLiteral("aud")).toString(), QStringLiteral("authenticated"));
        QCOMPARE(user.value(QStringLiteral("role")).toString(), QStringLiteral("authenticated"));
        QCOMPARE(user.value(QStringLiteral("phone")).toString(), QString());
        QCOMPARE(user.value(QStringLiteral("user_metadata")).toObject().value(QStringLiteral("full_name")).toString(), QStringLiteral("سارة"));
        QCOMPARE(user.value(QStringLiteral("app_metadata")).toObject().value(QStringLiteral("provider")).toString(), QStringLiteral("email"));
        // The list is expected to be present but without entries; a missing key would read as an
        // empty array too.
        QCOMPARE(user.value(QStringLiteral("identities")).toArray().size(), 0);
        // The default of true makes a missing key fail the check: only an explicit false passes.
        // The same is done for the claim further down.
        QCOMPARE(user.value(QStringLiteral("is_anonymous")).toBool(true), false);
        // A trailing Z marks the time as UTC. A missing or null field reads as an empty text and
        // fails, and the key's name is given as the message to show which one it was.
        for (const char *key : {"email_confirmed_at", "confirmed_at", "last_sign_in_at", "created_at", "updated_at"})
            QVERIFY2(user.value(QString::fromLatin1(key)).toString().endsWith(QLatin1Char('Z')), key);

        // The claims repeat much of the user object, because a service that only verifies the
        // token has nothing else to go by. They are therefore checked separately and against the
        // same expected values.
        const QJsonObject c = jwtPayload(s.access);
        QCOMPARE(c.value(QStringLiteral("aud")).toString(), QStringLiteral("authenticated"));
        QCOMPARE(c.value(QStringLiteral("role")).toString(), QStringLiteral("authenticated"));
        QCOMPARE(c.value(QStringLiteral("sub")).toString(), uid);
        QCOMPARE(c.value(QStringLiteral("email")).toString(), email);
        QCOMPARE(c.value(QStringLiteral("phone")).toString(), QString());
        // The issuer is built from the server's public address plus the path of the auth service,
        // so it changes with the port of the backend under test.
        QCOMPARE(c.value(QStringLiteral("iss")).toString(), Backend::shared().endpoint + QStringLiteral("/auth/v1"));
        QCOMPARE(c.value(QStringLiteral("aal")).toString(), QStringLiteral("aal1"));
        QCOMPARE(c.value(QStringLiteral("is_anonymous")).toBool(true), false);
        // The difference must be exactly 3600, with no tolerance, because both times are set by
        // the server for the same token. It is the lifetime announced as expires_in.
        QCOMPARE(qint64(c.value(QStringLiteral("exp")).toDouble() - c.value(QStringLiteral("iat")).toDouble()), qint64(3600));
        // amr lists how the user proved who they are, with the time of each method. A password
        // grant gives one first entry named "password", stamped with the time of the sign-in.
        const QJsonObject amr = c.value(QStringLiteral("amr")).toArray().at(0).toObject();
        QCOMPARE(amr.value(QStringLiteral("method")).toString(), QStringLiteral("password"));
        QVERIFY(std::abs(qint64(amr.value(QStringLiteral("timestamp")).toDouble()) - now) <= 5);
        QCOMPARE(c.value(QStringLiteral("user_metadata")).toObject().value(QStringLiteral("full_name")).toString(), QStringLiteral("سارة"));
        QCOMPARE(c.value(QStringLiteral("app_metadata")).toObject().value(QStringLiteral("providers")).toArray().at(0).toString(),
                 QStringLiteral("email"));

        // The database keeps the session and only a digest of the refresh token.
        auto db = Backend::shared().superuser();
        // Ties the token to the database: the session_id claim must name a stored session that
        // belongs to this user. Deleting that row is what lets a sign-out take effect before the
        // token expires.
        QCOMPARE(db->exec("SELECT count(*) FROM auth.sessions WHERE id = $1::uuid AND user_id = $2::uuid",
                          {s.sessionId.toUtf8(), uid.toUtf8()}).value(0, 0), QByteArray("1"));
        // The pair of queries shows both halves: the digest finds one row, the token itself finds
        // none. Somebody who reads the table therefore cannot use its contents as refresh tokens.
        QCOMPARE(db->exec("SELECT count(*) FROM auth.refresh_tokens WHERE token_hash = $1", {sha256Hex(s.refresh)}).value(0, 0), QByteArray("1"));
        QCOMPARE(db->exec("SELECT count(*) FROM auth.refresh_tokens WHERE token_hash = $1", {s.refresh}).value(0, 0), QByteArray("0"));
        // The prefix of a bcrypt hash names the variant, 2a, and the cost, 10, which stands for
        // 2^10 = 1024 rounds. The check fails if the password is stored in another form or with
        // another cost.
        QVERIFY(db->exec("SELECT encrypted_password FROM auth.users WHERE id = $1::uuid", {uid.toUtf8()}).value(0, 0).startsWith("$2a$10$"));
    }

    void errorShapeFollowsApiVersion()
    {
        Headers h = anon();
        // Asking for this API version changes the shape of the error only, not its status: the
        // same failed sign-in still answers 400.
        h.append(qMakePair(QByteArray("X-Supabase-Api-Version"), QByteArray("2024-01-01")));
        const HttpReply r = call("POST", QStringLiteral("/auth/v1/token?grant_type=password"), h,
                                 json({{QStringLiteral("email"), newEmail(QStringLiteral("nobody"))}, {QStringLiteral("password"), newPassword()}}));
        QCOMPARE(r.status, 400);
        // Here code is the text and message replaces msg. In the default shape code would be the
        // number 400, and toString() on a number gives an empty text, so the check tells the two
        // shapes apart.
        QCOMPARE(r.object().value(QStringLiteral("code")).toString(), QStringLiteral("invalid_credentials"));
        QCOMPARE(r.object().value(QStringLiteral("message")).toString(), QStringLiteral("Invalid login credentials"));
        QCOMPARE(r.header("X-Supabase-Api-Version"), QByteArray("2024-01-01"));
    }

    void apiKeyRequired_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("keyKind");   // 0 none, 1 forged, 2 a user's access token
        QTest::addColumn<QString>("message");
        // The endpoints cover a public grant, sign-up, a user's own data and the admin API. With
        // three kinds of key each, they give 4 x 3 = 12 rows, all expecting 401.
        const QList<QPair<QByteArray, QString>> endpoints = {{"POST", QStringLiteral("/auth/v1/token?grant_type=password")},
                                                              {"POST", QStringLiteral("/auth/v1/signup")},
                                                              {"GET", QStringLiteral("/auth/v1/user")},
                                                              {"GET", QStringLiteral("/auth/v1/admin/users")}};
        for (const auto &e : endpoints) {
            QTest::newRow(qPrintable(e.second + QStringLiteral(" without key"))) << e.first << e.second << 0 << QStringLiteral("No API key found in request");
            QTest::newRow(qPrintable(e.second + QStringLiteral(" forged key"))) << e.first << e.second << 1 << QStringLiteral("Invalid API key");
            QTest::newRow(qPrintable(e.second + QStringLiteral(" user token as key"))) << e.first << e.second << 2 << QStringLiteral("Invalid API key");
        }
    }

    void apiKeyRequired()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(int, keyKind);
        QFETCH(QString, message);
        const Backend &b = Backend::shared();
        // A valid service key is sent as the bearer in every row, so the refusal can only come
        // from the apikey header. It shows that a good bearer does not stand in for the key.
        Headers h{{"Authorization", "Bearer " + b.serviceKey}};
        if (keyKind == 1) {
            QByteArray forged = b.anonKey;
            // Changes the last character but one, which belongs to the signature. The very last
            // character of unpadded base64url text can hold spare bits that decoding ignores, so a
            // change there might leave the signature the same. The choice between A and B makes
            // sure the character really changes.
            forged[forged.size() - 2] = forged[forged.size() - 2] == 'A' ? 'B' : 'A';
            h.append({"apikey", forged});
        } else if (keyKind == 2) {
            // This token is properly signed, as userRefusesBadTokens relies on, but it speaks for
            // a user. It is refused as an API key all the same: a good signature alone is not
            // enough.
            h.append({"apikey", Backend::shared().accessTokenFor(QStringLiteral("00000000-0000-4000-8000-000000000001"))});
        }
        const HttpReply r = call(method, path, h, method == "POST" ? QByteArray("{}") : QByteArray());
        QCOMPARE(r.status, 401);
        // These refusals carry their text under "message" and not under "msg", so errorMessage()
        // would read nothing here.
        QCOMPARE(r.object().value(QStringLiteral("message")).toString(), message);
    }

    void refreshRotationAndReuse()
    {
        const QString email = newEmail(QStringLiteral("refresh"));
        const QString password = newPassword();
        QVERIFY(!adminCreate(email, password).isEmpty());
        // From here the tokens form a small tree: s1 is rotated into s2, s1 sent again gives
        // retry, and s2 is rotated into s3. In the end s1 is reused too late, and every token of
        // the session must stop working.
        const Session s1 = signIn(email, password);
        QVERIFY(!s1.refresh.isEmpty());

        // Rotation: a new pair in the same session; the old token is revoked.
        HttpReply r = grantRefresh(s1.refresh);
        QCOMPARE(r.status, 200);
        const Session s2 = sessionOf(r);
        // Rotation keeps the session and changes only the tokens, so the id stays while the
        // refresh token differs.
        QCOMPARE(s2.sessionId, s1.sessionId);
        QVERIFY(s2.refresh != s1.refresh);
        auto db = Backend::shared().superuser();
        // The old row is kept and marked, not deleted. That is what lets the server tell a token
        // used twice from one it has never seen, which would be answered with
        // refresh_token_not_found.
        QCOMPARE(db->exec("SELECT revoked FROM auth.refresh_tokens WHERE token_hash = $1", {sha256Hex(s1.refresh)}).value(0, 0), QByteArray("t"));
        QCOMPARE(call("GET", QStringLiteral("/auth/v1/user"), anon(s2.access)).status, 200);

        // Presented again within the reuse interval (a client that lost the answer): still served.
        r = grantRefresh(s1.refresh);
        QCOMPARE(r.status, 200);
        const Session retry = sessionOf(r);
        QCOMPARE(retry.sessionId, s1.sessionId);

        // The first answer's token must still work after the retry: serving s1 a second time has
        // not revoked s2. A client that did get both answers can go on with either.
        r = grantRefresh(s2.refresh);
        QCOMPARE(r.status, 200);
        const Session s3 = sessionOf(r);

        // After the interval, reuse means theft: refused, and the whole session is revoked.
        db->exec("UPDATE auth.refresh_tokens SET updated_at = now() - interval '1 minute' WHERE token_hash = $1", {sha256Hex(s1.refresh)});
        r = grantRefresh(s1.refresh);
        QCOMPARE(r.status, 400);
        QCOMPARE(errorCode(r), QStringLiteral("refresh_token_already_used"));
        QCOMPARE(errorMessage(r), QStringLiteral("Invalid Refresh Token: Already Used"));
        // s3 is the newest token and has never been used, yet it is refused as well. The server
        // cannot know which of the two holders is the rightful one, so both have to sign in again.
        r = grantRefresh(s3.refresh);
        QCOMPARE(r.status, 400);
        QCOMPARE(errorMessage(r), QStringLiteral("Invalid Refresh Token: Already Used"));
        r = grantRefresh(retry.refresh);
        QCOMPARE(errorMessage(r), QStringLiteral("Invalid Refresh Token: Already Used"));
        // The access token has not expired and its signature is still good. It is refused because
        // the user endpoint also looks for the session, so revoking takes effect at once there.
        r = call("GET", QStringLiteral("/auth/v1/user"), anon(s3.access));
        QCOMPARE(r.status, 403);
        QCOMPARE(errorCode(r), QStringLiteral("session_not_found"));

        // A fresh sign-in is not affected.
        const Session other = signIn(email, password);
        QCOMPARE(grantRefresh(other.refresh).status, 200);
    }

    void refreshRefused_data()
    {
        // The bodies are raw bytes and not objects, so that a row can send something that is not
        // JSON at all.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown token") << QByteArray(R"({"refresh_token":"not-a-token-we-issued"})") << QStringLiteral("refresh_token_not_found")
                                       << QStringLiteral("Invalid Refresh Token: Refresh Token Not Found");
        QTest::newRow("missing token") << QByteArray("{}") << QStringLiteral("validation_failed") << QStringLiteral("refresh_token required");
        // A form-encoded body is what a client may send by habit. The empty message means that the
        // text is not compared for this row, only the code.
        QTest::newRow("not JSON") << QByteArray("refresh_token=x") << QStringLiteral("bad_json") << QString();
    }

    void refreshRefused()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, code);
        QFETCH(QString, message);
        const HttpReply r = call("POST", QStringLiteral("/auth/v1/token?grant_type=refresh_token"), anon(), body);
        QCOMPARE(r.status, 400);
        QCOMPARE(errorCode(r), code);
        if (!message.isEmpty())
            QCOMPARE(errorMessage(r), message);
    }

    void signup_data()
    {
        QTest::addColumn<int>("emailKind");   // 0 new, 1 an existing account's in upper case, 2 invalid
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        // "fresh-pass-1" is used by several rows on purpose: the password is the same good one, so
        // the outcome depends on the e-mail alone.
        QTest::newRow("new account") << 0 << QStringLiteral("fresh-pass-1") << 200 << QString() << QString();
        QTest::newRow("already registered") << 1 << QStringLiteral("fresh-pass-1") << 422 << QStringLiteral("user_already_exists")
                                            << QStringLiteral("User already registered");
        QTest::newRow("five characters") << 0 << QStringLiteral("12345") << 422 << QStringLiteral("weak_password")
                                         << QStringLiteral("Password should be at least 6 characters.");
        // Five letters, but ten bytes in UTF-8. A server that counted bytes would accept it as
        // longer than six, so this row holds the limit to characters.
        QTest::newRow("five Arabic letters") << 0 << QStringLiteral("كلمةس") << 422 << QStringLiteral("weak_password")
                                             << QStringLiteral("Password should be at least 6 characters.");
        // An empty password gets validation_failed and its own message, not weak_password, so the
        // check for a missing password has to come before the one for length.
        QTest::newRow("no password") << 0 << QString() << 422 << QStringLiteral("validation_failed") << QStringLiteral("Signup requires a valid password");
        QTest::newRow("invalid e-mail") << 2 << QStringLiteral("fresh-pass-1") << 400 << QStringLiteral("validation_failed")
                                        << QStringLiteral("Unable to validate email address: invalid format");
    }

    void signup()
    {
        QFETCH(int, emailKind);
        QFETCH(QString, password);
        QFETCH(int, status);
        QFETCH(QString, code);
        QFETCH(QString, message);
        QString email = newEmail(QStringLiteral("signup"));
        if (emailKind == 1) {
            QVERIFY(!adminCreate(email, newPassword()).isEmpty());
            // The account was created in lower case and the sign-up uses upper case. It must still
            // be found as existing, or one address could have two accounts.
            email = email.toUpper();
        } else if (emailKind == 2) {
            email = QStringLiteral("not an e-mail ") + uniqueSuffix();
        }
        // The passwords of these rows are fixed texts that did not come from newPassword, so they
        // are recorded here. "12345" is too short to be kept; the Arabic one is ten bytes and is
        // kept.
        remember(password.toUtf8());
        const QJsonObject data{{QStringLiteral("full_name"), QStringLiteral("Signup Test")}, {QStringLiteral("role"), QStringLiteral("teacher")}};
        const HttpReply r = call("POST", QStringLiteral("/auth/v1/signup"), anon(),
                                 json({{QStringLiteral("email"), email}, {QStringLiteral("password"), password}, {QStringLiteral("data"), data}}));
        QCOMPARE(r.status, status);
        if (status != 200) {
            QCOMPARE(errorCode(r), code);
            QCOMPARE(errorMessage(r), message);
            // This one code carries an extra object with the reasons, so that a client can explain
            // the refusal. For a short password the list is exactly ["length"].
            if (code == QLatin1String("weak_password"))
                QCOMPARE(r.object().value(QStringLiteral("weak_password")).toObject().value(QStringLiteral("reasons")).toArray(),
                         QJsonArray{QStringLiteral("length")});
            return;
        }
        // Confirmed at once, with a session, the metadata as given; the new account can sign in.
        const Session s = sessionOf(r);
        QVERIFY(!s.access.isEmpty() && !s.refresh.isEmpty());
        const QJsonObject user = r.object().value(QStringLiteral("user")).toObject();
        QCOMPARE(user.value(QStringLiteral("email")).toString(), email);
        // Compared as a whole object: a key that the server added, dropped or changed would fail.
        // The role given here is plain metadata and is expected back as sent.
        QCOMPARE(user.value(QStringLiteral("user_metadata")).toObject(), data);
        QVERIFY(!user.value(QStringLiteral("email_confirmed_at")).toString().isEmpty());
        QCOMPARE(call("GET", QStringLiteral("/auth/v1/user"), anon(s.access)).status, 200);
        // The tokens of the sign-up prove the first session; this second sign-in proves that the
        // password was stored in a usable form.
        QCOMPARE(grantPassword(email, password).status, 200);
    }

    void signupDisabledAndLimitedPerAddress()
    {
        sefta::AuthSettings settings = unlimited();
        settings.signupEnabled = false;
        // Two are allowed, so the third request of the loop and the line after it meets the limit.
        // The refused attempts count as well: the 429 replaces the 422 although no account was
        // ever made, so the limit is checked before the sign-up setting.
        settings.maxSignupsPerAddress = 2;
        SecondAuthServer closed(settings);
        const QByteArray body = json({{QStringLiteral("email"), newEmail(QStringLiteral("closed"))}, {QStringLiteral("password"), newPassword()}});
        for (int i = 0; i < 2; ++i) {
            const HttpReply r = call("POST", QStringLiteral("/auth/v1/signup"), anon(), body, closed.endpoint);
            QCOMPARE(r.status, 422);
            QCOMPARE(errorCode(r), QStringLiteral("signup_disabled"));
            QCOMPARE(errorMessage(r), QStringLiteral("Signups not allowed for this instance"));
        }
        const HttpReply limited = call("POST", QStringLiteral("/auth/v1/signup"), anon(), body, closed.endpoint);
        QCOMPARE(limited.status, 429);
        QCOMPARE(errorCode(limited), QStringLiteral("over_request_rate_limit"));
        // The settings endpoint tells clients whether to offer sign-up. The same question to the
        // shared backend gives false, which shows that each server answers from its own settings.
        // There the default of true makes a missing key fail.
        const HttpReply s = call("GET", QStringLiteral("/auth/v1/settings"), anon(), {}, closed.endpoint);
        QCOMPARE(s.object().value(QStringLiteral("disable_signup")).toBool(), true);
        QCOMPARE(call("GET", QStringLiteral("/auth/v1/settings"), anon()).object().value(QStringLiteral("disable_signup")).toBool(true), false);
    }

    void tokenRequestsLimitedPerAddress()
    {
        sefta::AuthSettings settings = unlimited();
        // A short window keeps the test quick, as it has to wait for the window to pass once.
        // Three requests are allowed within it, and the fourth is refused.
        settings.rateWindowSeconds = 3;
        settings.maxTokenRequestsPerAddress = 3;
        SecondAuthServer server(settings);
        // Started after the server is up and before the first request, so it measures at least as
        // long as the window the server sees.
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < 3; ++i)
            QCOMPARE(grantRefresh("unknown-token", server.endpoint).status, 400);
        // The token is unknown in each request, so an answer of 400 means the request got through
        // to the lookup, and 429 means it was stopped before that. Failed requests use up the
        // allowance like any other.
        HttpReply r = grantRefresh("unknown-token", server.endpoint);
        // On a slow machine the first requests may have left the window before the fourth arrives,
        // and 400 would then be correct. The test is skipped in that case, as it could prove
        // nothing.
        if (clock.elapsed() >= 3000)
            QSKIP("the machine was too slow to make four requests within the window");
        QCOMPARE(r.status, 429);
        QVERIFY(errorMessage(r).contains(QStringLiteral("rate limit")));
        // A missing or unreadable header converts to 0 and fails, so the server has to name a wait
        // of at least one whole second.
        QVERIFY(r.header("Retry-After").toInt() >= 1);
        // 3200 ms is a little more than the window of 3 seconds, so the earlier requests no longer
        // count and the next one gets its ordinary 400 again.
        QTest::qWait(3200);   // the window passes
        QCOMPARE(grantRefresh("unknown-token", server.endpoint).status, 400);
    }

    void failedLoginsLimitedPerAddress()
    {
        sefta::AuthSettings settings = unlimited();
        // Only the limit per address is on. The three failures each use a different e-mail, so
        // they could not add up in a count kept per e-mail.
        settings.maxFailedLoginsPerAddress = 3;
        SecondAuthServer server(settings);
        const QString email = newEmail(QStringLiteral("spray"));
        const QString password = newPassword();
        QVERIFY(!adminCreate(email, password).isEmpty());
        for (int i = 0; i < 3; ++i)
            QCOMPARE(grantPassword(newEmail(QStringLiteral("spray-other")), newPassword(), server.endpoint).status, 400);
        // The password is right and this account has had no failure, yet the answer is 429: the
        // address is blocked before the password is looked at.
        const HttpReply r = grantPassword(email, password, server.endpoint);
        QCOMPARE(r.status, 429);
        QCOMPARE(errorMessage(r), QStringLiteral("Request rate limit reached"));
        // The shared backend, with its own limiter, still lets the same account in.
        QCOMPARE(grantPassword(email, password).status, 200);
    }

    void failedLoginsLimitedPerEmailAndAddress()
    {
        // The shared backend's defaults: five failures within five minutes block that e-mail from
        // that address.
        const QString email = newEmail(QStringLiteral("guess"));
        const QString password = newPassword();
        QVERIFY(!adminCreate(email, password).isEmpty());
        for (int i = 0; i < 5; ++i)
            QCOMPARE(grantPassword(email, newPassword()).status, 400);
        // Upper case must not open a fresh count: the limiter has to treat both spellings as one
        // e-mail, just as the sign-in does.
        HttpReply r = grantPassword(email.toUpper(), newPassword());
        QCOMPARE(r.status, 429);
        QCOMPARE(errorCode(r), QStringLiteral("over_request_rate_limit"));
        QVERIFY(errorMessage(r).toLower().contains(QStringLiteral("rate limit")));
        // The guesser's address waits for the window to pass, even with the right password...
        r = grantPassword(email, password);
        QCOMPARE(r.status, 429);
        // ...but the guesses do not lock the account: its owner signs in from another address, and the
        // guesser's failures there count from zero.
        QCOMPARE(grantPasswordFrom(QStringLiteral("127.0.0.2"), email, password), 200);
        QCOMPARE(grantPasswordFrom(QStringLiteral("127.0.0.3"), email, newPassword()), 400);
        QCOMPARE(grantPasswordFrom(QStringLiteral("127.0.0.3"), email, password), 200);

        // A success before the limit resets the count.
        const QString other = newEmail(QStringLiteral("forgetful"));
        const QString otherPassword = newPassword();
        QVERIFY(!adminCreate(other, otherPassword).isEmpty());
        // Each round has four failures, one below the limit, and then a success. Without the
        // reset, the second round would reach the limit at its first failure (4 + 1 = 5) and its
        // later attempts would get 429.
        for (int round = 0; round < 2; ++round) {
            for (int i = 0; i < 4; ++i)
                QCOMPARE(grantPassword(other, newPassword()).status, 400);
            QCOMPARE(grantPassword(other, otherPassword).status, 200);
        }
    }

    void userGetAndUpdate()
    {
        const QString email = newEmail(QStringLiteral("profile"));
        const QString password = newPassword();
        const QString uid = adminCreate(email, password, {{QStringLiteral("user_metadata"), QJsonObject{{QStringLiteral("full_name"), QStringLiteral("Old")}}}});
        // Two sessions of one account, so that the password change below can be seen from the
        // session that makes it and from one that does not.
        const Session current = signIn(email, password);
        const Session elsewhere = signIn(email, password);

        HttpReply r = call("GET", QStringLiteral("/auth/v1/user"), anon(current.access));
        QCOMPARE(r.status, 200);
        QCOMPARE(r.object().value(QStringLiteral("id")).toString(), uid);
        QCOMPARE(r.object().value(QStringLiteral("user_metadata")).toObject().value(QStringLiteral("full_name")).toString(), QStringLiteral("Old"));

        // Metadata merges: given keys replace, null removes.
        r = call("PUT", QStringLiteral("/auth/v1/user"), anon(current.access),
                 json({{QStringLiteral("data"), QJsonObject{{QStringLiteral("name"), QStringLiteral("New")}, {QStringLiteral("full_name"), QJsonValue()}}}}));
        QCOMPARE(r.status, 200);
        // Starts as {full_name: "Old"}; sending {name: "New", full_name: null} leaves {name:
        // "New"}. The whole object is compared, to show that the key is gone and not merely null.
        // The extra parentheses keep the macro from splitting the object at its commas.
        QCOMPARE(r.object().value(QStringLiteral("user_metadata")).toObject(), (QJsonObject{{QStringLiteral("name"), QStringLiteral("New")}}));

        // "short" has five characters, one below the minimum: the rule of sign-up applies to a
        // change of password too.
        r = call("PUT", QStringLiteral("/auth/v1/user"), anon(current.access), json({{QStringLiteral("password"), QStringLiteral("short")}}));
        QCOMPARE(r.status, 422);
        QCOMPARE(errorCode(r), QStringLiteral("weak_password"));
        QCOMPARE(errorMessage(r), QStringLiteral("Password should be at least 6 characters."));

        // The current password is long enough but is refused for being the same, under a code of
        // its own.
        r = call("PUT", QStringLiteral("/auth/v1/user"), anon(current.access), json({{QStringLiteral("password"), password}}));
        QCOMPARE(r.status, 422);
        QCOMPARE(errorCode(r), QStringLiteral("same_password"));

        const QString changed = newPassword();
        r = call("PUT", QStringLiteral("/auth/v1/user"), anon(current.access), json({{QStringLiteral("password"), changed}}));
        QCOMPARE(r.status, 200);
        // Both directions are tested, as a change that only added the new password would pass the
        // second check alone.
        QCOMPARE(grantPassword(email, password).status, 400);
        QCOMPARE(grantPassword(email, changed).status, 200);
        // The session that changed the password stays; the others are signed out.
        QCOMPARE(call("GET", QStringLiteral("/auth/v1/user"), anon(current.access)).status, 200);
        QCOMPARE(grantRefresh(current.refresh).status, 200);
        // The access token of the other session is refused at once, not only when it expires. Its
        // refresh token is reported as not found, unlike a token reused after rotation, which is
        // reported as already used.
        QCOMPARE(call("GET", QStringLiteral("/auth/v1/user"), anon(elsewhere.access)).status, 403);
        QCOMPARE(errorCode(grantRefresh(elsewhere.refresh)), QStringLiteral("refresh_token_not_found"));
    }

    void emailChangeIsNotSelfService()
    {
        // An e-mail decides what the server trusts an account with (the administrator's login e-mail,
        // a record to claim): no account changes its own; the administrator does.
        const QString email = newEmail(QStringLiteral("mover"));
        const QString password = newPassword();
        const QString uid = adminCreate(email, password);
        const Session s = signIn(email, password);
        const QString wanted = newEmail(QStringLiteral("wanted"));
        // The user holds a valid session and still gets 403: the refusal is about the kind of
        // change, not about who is asking. The two checks that follow make sure that nothing was
        // changed in spite of the error.
        HttpReply r = call("PUT", QStringLiteral("/auth/v1/user"), anon(s.access), json({{QStringLiteral("email"), wanted}}));
        QCOMPARE(r.status, 403);
        QCOMPARE(errorCode(r), QStringLiteral("email_change_not_allowed"));
        QCOMPARE(call("GET", QStringLiteral("/auth/v1/user"), anon(s.access)).object().value(QStringLiteral("email")).toString(), email);
        // The wanted address must not work as a login either, in case it was stored somewhere
        // other than in the field that the user endpoint shows.
        QCOMPARE(grantPassword(wanted, password).status, 400);
        // Sending the e-mail it already has changes nothing and is no refusal.
        r = call("PUT", QStringLiteral("/auth/v1/user"), anon(s.access), json({{QStringLiteral("email"), email.toUpper()}}));
        QCOMPARE(r.status, 200);
        // The administrator changes it.
        r = call("PUT", QStringLiteral("/auth/v1/admin/users/") + uid, service(), json({{QStringLiteral("email"), wanted}}));
        QCOMPARE(r.status, 200);
        // The password moves along with the account, so only the address used for signing in is
        // different.
        QCOMPARE(grantPassword(wanted, password).status, 200);
    }

    void userRefusesBadTokens_data()
    {
        // 0 sends no Authorization header, 1 the anon key, 2 a token that has expired, 3 a token
        // with an altered signature, 4 a good token for a user id without an account. A missing
        // bearer is answered with 401, a bearer that is not accepted with 403.
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("no bearer") << 0 << 401 << QStringLiteral("no_authorization") << QStringLiteral("This endpoint requires a valid Bearer token");
        // The anon key is a signed token and passes the signature check, but it names no user. The
        // user endpoint therefore refuses it for the missing sub claim.
        QTest::newRow("anon key as bearer") << 1 << 403 << QStringLiteral("bad_jwt") << QStringLiteral("invalid claim: missing sub claim");
        QTest::newRow("expired token") << 2 << 403 << QStringLiteral("bad_jwt")
                                       << QStringLiteral("invalid JWT: unable to parse or verify signature, token has invalid claims: token is expired");
        QTest::newRow("forged signature") << 3 << 403 << QStringLiteral("bad_jwt")
                                          << QStringLiteral("invalid JWT: unable to parse or verify signature, token signature is invalid: signature is invalid");
        QTest::newRow("user that does not exist") << 4 << 403 << QStringLiteral("user_not_found")
                                                  << QStringLiteral("User from sub claim in JWT does not exist");
    }

    void userRefusesBadTokens()
    {
        QFETCH(int, kind);
        QFETCH(int, status);
        QFETCH(QString, code);
        QFETCH(QString, message);
        const Backend &b = Backend::shared();
        // Built by hand, because anon() would add a bearer of its own and the first row needs a
        // request without one.
        Headers h{{"apikey", b.anonKey}};
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        const QString ghost = QStringLiteral("00000000-0000-4000-8000-00000000abcd");
        if (kind == 1)
            h.append({"Authorization", "Bearer " + b.anonKey});
        // Properly signed, but its end lies ten seconds in the past. Its user does not exist
        // either, and the expected answer is about the expiry, so the token has to be checked
        // before the user is looked up.
        if (kind == 2)
            h.append({"Authorization", "Bearer " + b.mintToken({{QStringLiteral("sub"), ghost}, {QStringLiteral("role"), QStringLiteral("authenticated")},
                                                                 {QStringLiteral("exp"), double(now - 10)}})});
        if (kind == 3) {
            QByteArray t = b.accessTokenFor(ghost);
            // The same change as for the forged API key: the last character but one of the
            // signature, where every bit counts.
            t[t.size() - 2] = t[t.size() - 2] == 'A' ? 'B' : 'A';
            h.append({"Authorization", "Bearer " + t});
        }
        if (kind == 4)
            h.append({"Authorization", "Bearer " + b.accessTokenFor(ghost)});
        const HttpReply r = call("GET", QStringLiteral("/auth/v1/user"), h);
        QCOMPARE(r.status, status);
        QCOMPARE(errorCode(r), code);
        QCOMPARE(errorMessage(r), message);
    }

    void logout_data()
    {
        // The columns say what is left after the first of two sessions signs out with this scope.
        // "local" ends only the caller's session, "others" ends all but the caller's, and "global"
        // ends both.
        QTest::addColumn<QString>("scope");
        QTest::addColumn<bool>("currentSurvives");
        QTest::addColumn<bool>("otherSurvives");
        // An empty scope leaves the query parameter out of the address altogether, so this row
        // tests the server's default and not an empty value.
        QTest::newRow("default is global") << QString() << false << false;
        QTest::newRow("global") << QStringLiteral("global") << false << false;
        QTest::newRow("local") << QStringLiteral("local") << false << true;
        QTest::newRow("others") << QStringLiteral("others") << true << false;
    }

    void logout()
    {
        QFETCH(QString, scope);
        QFETCH(bool, currentSurvives);
        QFETCH(bool, otherSurvives);
        const QString email = newEmail(QStringLiteral("logout"));
        const QString password = newPassword();
        QVERIFY(!adminCreate(email, password).isEmpty());
        const Session current = signIn(email, password);
        const Session other = signIn(email, password);
        const HttpReply r = call("POST", QStringLiteral("/auth/v1/logout") + (scope.isEmpty() ? QString() : QStringLiteral("?scope=") + scope),
                                 anon(current.access));
        QCOMPARE(r.status, 204);
        // Each session is checked with both of its tokens. The access token is well within its
        // hour, so a 403 can only mean that its session has ended; the refresh token has to fail
        // as well, or the session could be brought back.
        QCOMPARE(call("GET", QStringLiteral("/auth/v1/user"), anon(current.access)).status, currentSurvives ? 200 : 403);
        QCOMPARE(call("GET", QStringLiteral("/auth/v1/user"), anon(other.access)).status, otherSurvives ? 200 : 403);
        QCOMPARE(grantRefresh(current.refresh).status, currentSurvives ? 200 : 400);
        QCOMPARE(grantRefresh(other.refresh).status, otherSurvives ? 200 : 400);
        // Asks once more for the reason, because 403 is also the answer to a bad token or a banned
        // user.
        if (!currentSurvives)
            QCOMPARE(errorCode(call("GET", QStringLiteral("/auth/v1/user"), anon(current.access))), QStringLiteral("session_not_found"));
    }

    void logoutRejectsUnknownScope()
    {
        // The bearer is the anon key, which names no user, and the answer is still
        // validation_failed. The scope is therefore judged before the user behind the bearer.
        const HttpReply r = call("POST", QStringLiteral("/auth/v1/logout?scope=everything"), anon());
        QCOMPARE(r.status, 400);
        QCOMPARE(errorCode(r), QStringLiteral("validation_failed"));
    }

    void adminRefusedWithoutServiceKey_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("asUser");
        // No account needs to have this id. The expected 403 instead of a 404 shows that the
        // rights are checked before the user is looked up.
        const QString one = QStringLiteral("/auth/v1/admin/users/00000000-0000-4000-8000-000000000002");
        const QList<QPair<QByteArray, QString>> endpoints = {{"GET", QStringLiteral("/auth/v1/admin/users")},
                                                              {"POST", QStringLiteral("/auth/v1/admin/users")},
                                                              {"GET", one}, {"PUT", one}, {"DELETE", one}};
        // Five endpoints, each once with the anon key and once with the token of an ordinary
        // signed-in user, make ten rows with the same expected refusal.
        for (const auto &e : endpoints) {
            QTest::newRow(qPrintable(e.first + ' ' + e.second + QStringLiteral(" anon"))) << e.first << e.second << false;
            QTest::newRow(qPrintable(e.first + ' ' + e.second + QStringLiteral(" user"))) << e.first << e.second << true;
        }
    }

    void adminRefusedWithoutServiceKey()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(bool, asUser);
        // Static, so that the account is created in the first row and shared by the later ones.
        // Recording its token again in every row does no harm.
        static const TestUser user = createUser(QStringLiteral("notadmin"), {});
        remember(user.accessToken);
        // A complete body for creating or updating an account, so that a refusal cannot be put
        // down to bad input. The status is 403 and not 401, since the API key itself is accepted.
        const QByteArray body = json({{QStringLiteral("email"), newEmail(QStringLiteral("sneaky"))}, {QStringLiteral("password"), newPassword()},
                                      {QStringLiteral("ban_duration"), QStringLiteral("none")}});
        const HttpReply r = call(method, path, anon(asUser ? user.accessToken : QByteArray()), method == "GET" ? QByteArray() : body);
        QCOMPARE(r.status, 403);
        QCOMPARE(errorCode(r), QStringLiteral("not_admin"));
        QCOMPARE(errorMessage(r), QStringLiteral("User not allowed"));
    }

    void adminUserLifecycle()
    {
        const QString email = newEmail(QStringLiteral("admin"));
        const QString password = newPassword();
        HttpReply r = call("POST", QStringLiteral("/auth/v1/admin/users"), service(),
                           json({{QStringLiteral("email"), email.toUpper()}, {QStringLiteral("password"), password}, {QStringLiteral("email_confirm"), true},
                                 {QStringLiteral("user_metadata"), QJsonObject{{QStringLiteral("name"), QStringLiteral("A")}}},
                                 {QStringLiteral("app_metadata"), QJsonObject{{QStringLiteral("tier"), QStringLiteral("staff")}}}}));
        QCOMPARE(r.status, 200);
        const QString uid = r.object().value(QStringLiteral("id")).toString();
        // Sent in upper case and returned in lower case: the admin API folds the address as
        // sign-up and sign-in do.
        QCOMPARE(r.object().value(QStringLiteral("email")).toString(), email);
        const QJsonObject app = r.object().value(QStringLiteral("app_metadata")).toObject();
        // The server adds its own provider entry and keeps the tier that was given, so
        // app_metadata is a blend of both.
        QCOMPARE(app.value(QStringLiteral("provider")).toString(), QStringLiteral("email"));
        QCOMPARE(app.value(QStringLiteral("tier")).toString(), QStringLiteral("staff"));

        r = call("POST", QStringLiteral("/auth/v1/admin/users"), service(), json({{QStringLiteral("email"), email}, {QStringLiteral("password"), password}}));
        QCOMPARE(r.status, 422);
        QCOMPARE(errorCode(r), QStringLiteral("email_exists"));

        r = call("GET", QStringLiteral("/auth/v1/admin/users/") + uid, service());
        QCOMPARE(r.status, 200);
        QCOMPARE(r.object().value(QStringLiteral("user_metadata")).toObject().value(QStringLiteral("name")).toString(), QStringLiteral("A"));

        r = call("GET", QStringLiteral("/auth/v1/admin/users?page=1&per_page=1000"), service());
        QCOMPARE(r.status, 200);
        QCOMPARE(r.object().value(QStringLiteral("aud")).toString(), QStringLiteral("authenticated"));
        bool listed = false;
        // The account is searched for by id, as the database also holds accounts of other tests
        // and the position in the list is not fixed. The page size of 1000 is meant to take them
        // all in.
        for (const QJsonValue &v : r.object().value(QStringLiteral("users")).toArray())
            listed = listed || v.toObject().value(QStringLiteral("id")).toString() == uid;
        QVERIFY(listed);
        QVERIFY(r.header("X-Total-Count").toInt() >= 1);
        // A page of one forces several pages whenever there is more than one account, and the Link
        // header then has to name the last of them.
        r = call("GET", QStringLiteral("/auth/v1/admin/users?page=1&per_page=1"), service());
        QCOMPARE(r.object().value(QStringLiteral("users")).toArray().size(), 1);
        QVERIFY(r.header("Link").contains("rel=\"last\""));
        QCOMPARE(call("GET", QStringLiteral("/auth/v1/admin/users?page=abc"), service()).status, 400);

        // Taken before the account is renamed and deleted, so that the end of the test can show
        // what becomes of tokens issued earlier.
        const Session s = signIn(email, password);
        const QString renamed = newEmail(QStringLiteral("admin-renamed"));
        r = call("PUT", QStringLiteral("/auth/v1/admin/users/") + uid, service(),
                 json({{QStringLiteral("email"), renamed}, {QStringLiteral("user_metadata"), QJsonObject{{QStringLiteral("fullName"), QStringLiteral("B")}}}}));
        QCOMPARE(r.status, 200);
        QCOMPARE(r.object().value(QStringLiteral("email")).toString(), renamed);
        // The admin's update merges metadata as the user's own does: {name: "A"} and {fullName:
        // "B"} give both keys. The parentheses are again there for the macro.
        QCOMPARE(r.object().value(QStringLiteral("user_metadata")).toObject(),
                 (QJsonObject{{QStringLiteral("name"), QStringLiteral("A")}, {QStringLiteral("fullName"), QStringLiteral("B")}}));
        QCOMPARE(grantPassword(renamed, password).status, 200);

        r = call("PUT", QStringLiteral("/auth/v1/admin/users/") + uid, service(), json({{QStringLiteral("password"), QStringLiteral("tiny")}}));
        QCOMPARE(r.status, 422);
        QCOMPARE(errorCode(r), QStringLiteral("weak_password"));

        r = call("DELETE", QStringLiteral("/auth/v1/admin/users/") + uid, service());
        QCOMPARE(r.status, 200);
        QCOMPARE(r.object(), QJsonObject());
        r = call("GET", QStringLiteral("/auth/v1/admin/users/") + uid, service());
        QCOMPARE(r.status, 404);
        QCOMPARE(errorCode(r), QStringLiteral("user_not_found"));
        // A deleted account gets the same answer as an address that never existed, so the reply
        // does not give away that there was one.
        QCOMPARE(errorMessage(grantPassword(renamed, password)), QStringLiteral("Invalid login credentials"));
        // Deleting the user must take the sessions and refresh tokens along. This is checked from
        // outside with both old tokens and then by counting the rows in the database.
        QCOMPARE(errorCode(grantRefresh(s.refresh)), QStringLiteral("refresh_token_not_found"));
        QCOMPARE(call("GET", QStringLiteral("/auth/v1/user"), anon(s.access)).status, 403);
        auto db = Backend::shared().superuser();
        QCOMPARE(db->exec("SELECT count(*) FROM auth.sessions WHERE user_id = $1::uuid", {uid.toUtf8()}).value(0, 0), QByteArray("0"));

        // An id that is not a UUID is answered as not found. It must not reach the database as a
        // failing cast and come back as a server error.
        QCOMPARE(call("GET", QStringLiteral("/auth/v1/admin/users/not-a-uuid"), service()).status, 404);
    }

    void unconfirmedAccountCannotSignIn()
    {
        const QString email = newEmail(QStringLiteral("unconfirmed"));
        const QString password = newPassword();
        // An explicit false keeps adminCreate from filling in its default of true.
        QVERIFY(!adminCreate(email, password, {{QStringLiteral("email_confirm"), false}}).isEmpty());
        // The password is the right one. This matters, as a wrong one should give the general
        // invalid_credentials and say nothing of the account's state.
        const HttpReply r = grantPassword(email, password);
        QCOMPARE(r.status, 400);
        QCOMPARE(errorCode(r), QStringLiteral("email_not_confirmed"));
        QCOMPARE(errorMessage(r), QStringLiteral("Email not confirmed"));
    }

    void banThroughAdmin()
    {
        // A system administrator passes every collection rule while active: what REST shows it tells
        // whether the database counts the account as active.
        const TestUser admin = createUser(QStringLiteral("banned"), {{QStringLiteral("role"), QStringLiteral("superAdmin")}}, newPassword());
        const QString email = admin.email;
        const QString password = admin.password;
        const QString uid = admin.uid;
        QVERIFY(!uid.isEmpty());
        // This session is opened before the ban and used during and after it, to show that one
        // unexpired access token loses its access and gets it back.
        const Session s = signIn(email, password);
        QVERIFY(callerIsActive(uid));
        // A PostgREST filter that asks for exactly one document, the account's own profile. Its
        // presence in the result stands for "active" in the checks below.
        const QString ownProfile = QStringLiteral("/rest/v1/sefta_documents?select=path&path=eq.users/") + uid;
        HttpReply rest = call("GET", ownProfile, anon(s.access));
        QCOMPARE(rest.status, 200);
        QCOMPARE(rest.array().size(), 1);

        // An invalid duration is refused with 400 and must leave the account as it was; the
        // message quotes the text that could not be read.
        HttpReply r = call("PUT", QStringLiteral("/auth/v1/admin/users/") + uid, service(), json({{QStringLiteral("ban_duration"), QStringLiteral("abc")}}));
        QCOMPARE(r.status, 400);
        QCOMPARE(errorMessage(r), QStringLiteral("invalid format for ban duration: time: invalid duration \"abc\""));

        r = call("PUT", QStringLiteral("/auth/v1/admin/users/") + uid, service(), json({{QStringLiteral("ban_duration"), QStringLiteral("876000h")}}));
        QCOMPARE(r.status, 200);
        // The first 19 characters are the date and time to the second, as in 2100-01-01T00:00:00.
        // Cutting there drops any fraction and offset, and the added Z makes the result UTC. A
        // missing field would leave just "Z", which is not valid.
        const QDateTime until = QDateTime::fromString(r.object().value(QStringLiteral("banned_until")).toString().left(19) + QLatin1Char('Z'), Qt::ISODate);
        QVERIFY(until.isValid());
        // 876000 hours are 36500 days, that is 100 years of 365 days. With leap days counted this
        // is a few weeks short of 100 calendar years, so the comparison is with 99.
        QVERIFY(until > QDateTime::currentDateTimeUtc().addYears(99));

        r = grantPassword(email, password);
        QCOMPARE(r.status, 400);
        QCOMPARE(errorCode(r), QStringLiteral("user_banned"));
        QCOMPARE(errorMessage(r), QStringLiteral("User is banned"));
        // A wrong password does not learn about the ban.
        QCOMPARE(errorCode(grantPassword(email, newPassword())), QStringLiteral("invalid_credentials"));
        QCOMPARE(errorMessage(grantRefresh(s.refresh)), QStringLiteral("Invalid Refresh Token: User Banned"));
        r = call("GET", QStringLiteral("/auth/v1/user"), anon(s.access));
        QCOMPARE(r.status, 403);
        QCOMPARE(errorCode(r), QStringLiteral("user_banned"));
        // The access token still verifies, but the database's rules no longer count the account as active.
        QVERIFY(!callerIsActive(uid));
        rest = call("GET", ownProfile, anon(s.access));
        // The request itself succeeds and the list is empty: access rules on rows hide what the
        // caller may not see and do not raise an error.
        QCOMPARE(rest.status, 200);
        QCOMPARE(rest.array().size(), 0);

        r = call("PUT", QStringLiteral("/auth/v1/admin/users/") + uid, service(), json({{QStringLiteral("ban_duration"), QStringLiteral("none")}}));
        QCOMPARE(r.status, 200);
        // With "none" the field has to disappear from the reply, not stay as a date in the past or
        // as null.
        QVERIFY(!r.object().contains(QStringLiteral("banned_until")));
        QCOMPARE(grantPassword(email, password).status, 200);
        QVERIFY(callerIsActive(uid));
        // The access token from before the ban works again on the REST side, as it was never
        // revoked: the database decides on the account's present state with each request.
        QCOMPARE(call("GET", ownProfile, anon(s.access)).array().size(), 1);
    }

    void adminPasswordChangeSignsOut()
    {
        const QString email = newEmail(QStringLiteral("reset"));
        const QString password = newPassword();
        const QString uid = adminCreate(email, password);
        const Session s = signIn(email, password);
        const QString changed = newPassword();
        // When a user changes the password, the session that did so stays. Here no session of the
        // account made the request, so the existing one must end.
        QCOMPARE(call("PUT", QStringLiteral("/auth/v1/admin/users/") + uid, service(), json({{QStringLiteral("password"), changed}})).status, 200);
        QCOMPARE(call("GET", QStringLiteral("/auth/v1/user"), anon(s.access)).status, 403);
        QCOMPARE(grantPassword(email, password).status, 400);
        QCOMPARE(grantPassword(email, changed).status, 200);
    }

    void parseDuration_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<double>("seconds");
        // The units end at hours, as the refused "3d" shows, so a hundred years has to be written
        // in hours. This is the value that the ban test sends.
        QTest::newRow("hundred years") << QStringLiteral("876000h") << true << 876000.0 * 3600;
        // Parts are added up: 3600 + 1800 = 5400 seconds.
        QTest::newRow("hours and minutes") << QStringLiteral("1h30m") << true << 5400.0;
        QTest::newRow("fraction") << QStringLiteral("1.5s") << true << 1.5;
        QTest::newRow("milliseconds") << QStringLiteral("300ms") << true << 0.3;
        QTest::newRow("negative") << QStringLiteral("-2m") << true << -120.0;
        // Zero is the one number accepted without a unit; "12" further down is refused for lacking
        // one.
        QTest::newRow("zero") << QStringLiteral("0") << true << 0.0;
        QTest::newRow("empty") << QString() << false << 0.0;
        QTest::newRow("word") << QStringLiteral("abc") << false << 0.0;
        QTest::newRow("no unit") << QStringLiteral("12") << false << 0.0;
        QTest::newRow("unknown unit") << QStringLiteral("3d") << false << 0.0;
        // 3000000 hours are 1.08e10 seconds or 1.08e19 nanoseconds, more than a signed 64-bit
        // number can hold (about 9.22e18). The hundred years of the first row come to about
        // 3.15e18 and fit.
        QTest::newRow("too long") << QStringLiteral("3000000h") << false << 0.0;
    }

    void parseDuration()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(double, seconds);
        QString why;
        const auto d = sefta::parseDuration(text, &why);
        // The result converts to true only when the text was valid, and it is read only in that
        // case. For an invalid text the reason arrives through the second argument, starting with
        // "time: " as the admin API's message shows it.
        QCOMPARE(bool(d), valid);
        if (valid)
            QVERIFY(std::abs(*d - seconds) < 1e-9);
        else
            QVERIFY(why.startsWith(QStringLiteral("time: ")));
    }

    // Runs last: everything above has sent its passwords and tokens by now.
    void serverLogHasNoSecrets()
    {
        // The variable holds the path of a file that lies in the same directory as the backend's
        // log, so only its directory is used here.
        const QString ready = qEnvironmentVariable("SEFTA_TEST_BACKEND");
        QFile f(QFileInfo(ready).absolutePath() + QStringLiteral("/backend.log"));
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(f.fileName()));
        const QByteArray log = f.readAll();
        // Guards against an empty result: a log that is empty or belongs to another run would hold
        // no secrets either. The requests of the tests above must have left their trace in it.
        QVERIFY(log.contains("POST /auth/v1/token"));
        // Likewise for the list: with nothing recorded, the loop below would pass without checking
        // anything. It also means that this slot fails when it is run alone, without the tests
        // that fill the list.
        QVERIFY(secrets().size() > 20);
        // The search is for the exact bytes anywhere in the log. The failure message leaves the
        // secret out, so that the test's own output does not show it.
        for (const QByteArray &secret : secrets())
            QVERIFY2(!log.contains(secret), "a password or token appears in the server log");
    }
};

// Starts a QCoreApplication without a window system, so the tests also run on a machine with no
// display. The include after it is needed because a class with Q_OBJECT is defined in a .cpp file,
// and its generated code has to be compiled along with it.
QTEST_GUILESS_MAIN(AuthApiTest)
#include "test_auth_api.moc"
