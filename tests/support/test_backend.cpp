/*
 * Gives tests their access to a running backend: its addresses and keys, database connections,
 * signed tokens, blocking HTTP requests and fresh users. Everything starts from Backend::shared(),
 * which loads the description file named by the environment. Caller turns keys and tokens into
 * headers, request() sends them, and createUser() joins these into a complete sign-up and sign-in.
 * Missing preconditions such as the description file end the process, while HTTP failures come
 * back in the reply.
 */
#include "test_backend.h"

#include "core/jwt.h"
#include "pg/pg_connection.h"
#include "pg/pg_pool.h"

#include <libpq-fe.h>

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <cstdlib>

namespace sefta::test {

const Backend &Backend::shared()
{
    // Loaded at the first call and kept for the whole process, so a later change of the variable
    // has no effect. A key absent from the JSON leaves its member empty.
    static const Backend backend = [] {
        Backend b;
        const QString file = qEnvironmentVariable("SEFTA_TEST_BACKEND");
        QFile f(file);
        if (file.isEmpty() || !f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "test backend is not running (SEFTA_TEST_BACKEND=%s); run the tests with ctest\n", qPrintable(file));
            std::exit(1);
        }
        const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
        b.endpoint = o.value(QStringLiteral("endpoint")).toString();
        b.anonKey = o.value(QStringLiteral("anonKey")).toString().toLatin1();
        b.serviceKey = o.value(QStringLiteral("serviceKey")).toString().toLatin1();
        b.pgSocketDir = o.value(QStringLiteral("pgSocketDir")).toString();
        b.dataDir = o.value(QStringLiteral("dataDir")).toString();
        return b;
    }();
    return backend;
}

// Opens a new connection at each call, owned by the caller. The host is a directory, which makes
// libpq connect through the Unix socket in it.
std::unique_ptr<pg::PgConnection> Backend::superuser() const
{
    return std::make_unique<pg::PgConnection>(("host='" + pgSocketDir + "' port=5432 user=postgres dbname=sefta").toUtf8());
}

// Keeps one connection per thread, because a libpq connection must not be used by two threads at
// once. The reference must not be held across a later call on the same thread, which may replace
// an unhealthy connection, nor beyond the thread's end.
pg::PgConnection &Backend::session() const
{
    thread_local std::unique_ptr<pg::PgConnection> kept;
    if (!kept || !kept->isHealthy())
        kept = superuser();
    // A statement that failed inside a transaction of an earlier caller leaves it open: end it.
    if (PQtransactionStatus(kept->raw()) != PQTRANS_IDLE)
        pg::rollbackQuietly(*kept);
    return *kept;
}

// Signs the claims exactly as given, so a test can also make an expired token or one with another
// role.
QByteArray Backend::mintToken(const QJsonObject &claims) const
{
    QFile f(dataDir + QStringLiteral("/secrets/jwt-secret"));
    if (!f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read the test backend's secret\n");
        std::exit(1);
    }
    // Trimmed because a line break at the end of the file would otherwise become part of the key
    // and change every signature.
    return sefta::Jwt(f.readAll().trimmed()).sign(claims);
}

QByteArray Backend::accessTokenFor(const QString &uid, const QString &email) const
{
    // The token lasts an hour: issued at 1000, it expires at 4600.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    return mintToken({{QStringLiteral("sub"), uid}, {QStringLiteral("role"), QStringLiteral("authenticated")},
                      {QStringLiteral("aud"), QStringLiteral("authenticated")}, {QStringLiteral("email"), email},
                      {QStringLiteral("iat"), double(now)}, {QStringLiteral("exp"), double(now + 3600)}});
}

// The first match wins, in any letter case. An absent header and an empty one both give an empty
// value.
QByteArray HttpReply::header(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

// Blocks the caller in a nested event loop until the reply finishes or the time is up, so other
// events of the test go on being handled meanwhile.
HttpReply request(const QByteArray &method, const QString &url, const QList<QPair<QByteArray, QByteArray>> &headers,
                  const QByteArray &body, int timeoutMs)
{
    // Shared by all requests and owned by the application object, which must exist before the
    // first call. The manager belongs to the thread that created it, so requests have to come from
    // there.
    static QNetworkAccessManager *nam = new QNetworkAccessManager(QCoreApplication::instance());
    QNetworkRequest req{QUrl(url)};
    for (const auto &h : headers)
        req.setRawHeader(h.first, h.second);
    if (!body.isEmpty() && !req.hasRawHeader("Content-Type"))
        req.setRawHeader("Content-Type", "application/json");
    req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // A HEAD sent as a custom verb would wait for the body its Content-Length announces (until the time-out):
    // Qt knows a HEAD only through head().
    QNetworkReply *reply = method == "HEAD" ? nam->head(req) : nam->sendCustomRequest(req, method, body);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    loop.exec();
    HttpReply out;
    // Both the reply and the timer quit the same loop; only this check tells which of them did.
    if (!reply->isFinished()) {
        reply->abort();
        out.networkError = QStringLiteral("timeout");
        // A wait that runs to its end is either a fault under test or a test waiting for nothing: say which request.
        qWarning("test request timed out after %d ms: %s %s", timeoutMs, method.constData(), qPrintable(url));
    }
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.body = reply->readAll();
    out.headers = reply->rawHeaderPairs();
    // Qt also reports an answer such as 404 as an error. That one has a status and is left to the
    // caller; the text is set here only when no status arrived.
    if (reply->error() != QNetworkReply::NoError && out.status == 0)
        out.networkError = reply->errorString();
    reply->deleteLater();
    return out;
}

// An empty Caller sends the anonymous key in both headers. A token alone goes with the anonymous
// key as apikey, and an apiKey alone fills both. The extra headers come last, and since request()
// sets them in order, an extra one replaces a default of the same name.
QList<QPair<QByteArray, QByteArray>> Caller::headers(const QList<QPair<QByteArray, QByteArray>> &extra) const
{
    const Backend &b = Backend::shared();
    QList<QPair<QByteArray, QByteArray>> h = {{"apikey", apiKey.isEmpty() ? b.anonKey : apiKey},
                                               {"Authorization", "Bearer " + (token.isEmpty() ? (apiKey.isEmpty() ? b.anonKey : apiKey) : token)}};
    h += extra;
    return h;
}

// The time separates runs, the process id separates tests running side by side, and the counter
// separates calls within one millisecond: 1700000000000_42_0 is followed by a suffix ending in _1.
QString uniqueSuffix()
{
    static QAtomicInteger<int> counter = 0;
    return QString::number(QDateTime::currentMSecsSinceEpoch()) + QLatin1Char('_') + QString::number(QCoreApplication::applicationPid())
        + QLatin1Char('_') + QString::number(counter.fetchAndAddRelaxed(1));
}

// Creates the account, writes the profile and signs in, in that order, because the profile needs
// the new uid. Failures are printed, not raised: an empty uid means the account was not made, an
// empty accessToken that the sign-in did not work. A failed profile write only leaves its line on
// standard error.
TestUser createUser(const QString &emailPrefix, const QJsonObject &profile, const QString &password)
{
    const Backend &b = Backend::shared();
    TestUser u;
    u.email = (emailPrefix + QLatin1Char('.') + uniqueSuffix() + QStringLiteral("@test.sefta.local")).toLower();
    u.password = password;
    const Caller service{b.serviceKey, b.serviceKey};
    // The address is marked as confirmed so that the password sign-in below works without a
    // confirmation mail.
    const QJsonObject create{{QStringLiteral("email"), u.email}, {QStringLiteral("password"), password},
                             {QStringLiteral("email_confirm"), true}};
    HttpReply r = request("POST", b.endpoint + QStringLiteral("/auth/v1/admin/users"), service.headers(),
                          QJsonDocument(create).toJson(QJsonDocument::Compact));
    if (r.status != 200 && r.status != 201) {
        std::fprintf(stderr, "creating test user failed: %d %s\n", r.status, r.body.constData());
        return u;
    }
    u.uid = r.object().value(QStringLiteral("id")).toString();
    if (!profile.isEmpty()) {
        QJsonObject data = profile;
        // Replaces any uid the given profile carried, so the document agrees with the account.
        data.insert(QStringLiteral("uid"), u.uid);
        const QJsonObject row{{QStringLiteral("path"), QStringLiteral("users/") + u.uid}, {QStringLiteral("collection_path"), QStringLiteral("users")},
                              {QStringLiteral("document_id"), u.uid}, {QStringLiteral("data"), data}};
        // Merging on path updates a users row that already exists for this uid instead of failing
        // on the duplicate.
        HttpReply w = request("POST", b.endpoint + QStringLiteral("/rest/v1/sefta_documents?on_conflict=path"),
                              service.headers({{"Prefer", "resolution=merge-duplicates,return=minimal"}}),
                              QJsonDocument(row).toJson(QJsonDocument::Compact));
        if (w.status >= 300)
            std::fprintf(stderr, "writing test profile failed: %d %s\n", w.status, w.body.constData());
    }
    const QJsonObject grant{{QStringLiteral("email"), u.email}, {QStringLiteral("password"), password}};
    HttpReply t = request("POST", b.endpoint + QStringLiteral("/auth/v1/token?grant_type=password"), Caller{}.headers(),
                          QJsonDocument(grant).toJson(QJsonDocument::Compact));
    u.accessToken = t.object().value(QStringLiteral("access_token")).toString().toLatin1();
    if (u.accessToken.isEmpty())
        std::fprintf(stderr, "signing in test user failed: %d %s\n", t.status, t.body.constData());
    return u;
}

} // namespace sefta::test
