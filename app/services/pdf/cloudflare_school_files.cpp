/*
 * Each file operation becomes one HTTP request: it takes a copy of the current connection,
 * resolves the path against the base address, and passes the call to send, which adds the access
 * token and awaits the transport. Replies of upload and signedUrl are decoded by resultOf, while
 * read hands back the raw body. The override set by setConnection is the only state kept here.
 * Failures reach the caller as a thrown SeftaError.
 */
#include "services/pdf/cloudflare_school_files.h"

#include "services/backend/backend_client.h"
#include "services/backend/file_service_address.h"
#include "core/sefta_error.h"

#include <QJsonDocument>
#include <QUrlQuery>

namespace {

std::optional<CloudflareSchoolFiles::Connection> &connectionOverride()
{
    static std::optional<CloudflareSchoolFiles::Connection> c;
    return c;
}

// Built anew for each operation and returned by value, so a later setConnection does not touch a
// request already under way. Without an override the timeouts and allowLoopbackHttp keep the
// defaults of Connection.
CloudflareSchoolFiles::Connection currentConnection()
{
    if (connectionOverride())
        return *connectionOverride();
    const SeftaFileServiceAddress a = SeftaFileServiceAddress::fromBackend(&SeftaConfig::schoolFilesEndpoint);
    CloudflareSchoolFiles::Connection c;
    c.baseAddress = a.baseAddress;
    c.transport = a.transport;
    c.session = a.session;
    return c;
}

bool isConfigured(const CloudflareSchoolFiles::Connection &c)
{
    return SeftaFileServiceAddress::usable(c.baseAddress, c.transport, c.allowLoopbackHttp);
}

QUrl resolve(const CloudflareSchoolFiles::Connection &c, const QString &path)
{
    if (!isConfigured(c))
        throw SeftaError::state(CloudflareSchoolFiles::notConfiguredMessage);
    // An absolute path replaces any path part of the base address.
    QUrl url(c.baseAddress);
    url.setPath(path);
    // A query or fragment in the base address must not reach the request; callers add their own
    // query afterwards. A base path "/v1?a=1" with "/upload" becomes just "/upload".
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

// Awaits the token from the session, whereas headers() reads the current session's token at once.
QCoro::Task<HttpHeaders> authorization(SeftaBackendClient *session)
{
    // (No co_await inside a conditional expression: g++ 12 destroys its temporaries twice.)
    QString token;
    if (session)
        token = co_await session->auth().accessToken();
    co_return HttpHeaders{{QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + token.toUtf8()}};
}

QCoro::Task<HttpResult> send(CloudflareSchoolFiles::Connection c, HttpCall call)
{
    call.headers = co_await authorization(c.session) + call.headers;
    // The deadline equals the timeout, so the limit runs until the whole reply is in, as
    // Connection states.
    call.deadlineMs = call.timeoutMs;
    HttpResult r = co_await c.transport->send(std::move(call));
    // Tested before the status, so that a timeout gets its own message even when no status
    // arrived.
    if (r.timedOut)
        throw SeftaError::state(CloudflareSchoolFiles::timeoutMessage);
    // Status 0 stands for no HTTP reply at all. Any other status, 4xx and 5xx included, is
    // returned for the caller to judge.
    if (r.status == 0)
        throw SeftaError::state(r.networkError.isEmpty() ? CloudflareSchoolFiles::requestFailedMessage : r.networkError);
    co_return r;
}

// Encodes "&", "=" and "/" too, so a value cannot end its query parameter early: "a&b" becomes
// "a%26b".
QByteArray encoded(const QString &value) { return QUrl::toPercentEncoding(value); }

} // namespace

QString CloudflareSchoolFiles::readFailedMessage(int status)
{
    return QStringLiteral("تعذر قراءة الملف (") + QString::number(status) + QLatin1Char(')');
}

void CloudflareSchoolFiles::setConnection(std::optional<Connection> connection) { connectionOverride() = std::move(connection); }

bool CloudflareSchoolFiles::configured() { return isConfigured(currentConnection()); }

HttpHeaders CloudflareSchoolFiles::headers()
{
    const Connection c = currentConnection();
    const QString token = c.session ? c.session->auth().currentSession().accessToken : QString();
    return HttpHeaders{{QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + token.toUtf8()}};
}

QUrl CloudflareSchoolFiles::uri(const QString &path) { return resolve(currentConnection(), path); }

QJsonObject CloudflareSchoolFiles::resultOf(const HttpResult &reply)
{
    // Scalars are JSON too: read the body inside a list so that any JSON value decodes.
    QJsonParseError error{};
    // An empty body becomes "[]", which parses but has no element, and "1,2" becomes a list of
    // two; the size test below refuses both.
    const QJsonDocument doc = QJsonDocument::fromJson("[" + reply.body + "]", &error);
    if (error.error != QJsonParseError::NoError || doc.array().size() != 1)
        throw SeftaError::format(error.error != QJsonParseError::NoError ? error.errorString() : QStringLiteral("unexpected end of input"));
    const QJsonValue value = doc.array().at(0);
    if (reply.ok()) {
        if (!value.isObject())
            throw SeftaError::state(requestFailedMessage);
        return value.toObject();
    }
    // toObject() of a value that is no object gives an empty one, so a list or number as error
    // body ends at requestFailedMessage.
    const QJsonValue message = value.toObject().value(QStringLiteral("error"));
    if (value.isObject() && message.isString() && !message.toString().isEmpty())
        throw SeftaError::state(message.toString());
    throw SeftaError::state(requestFailedMessage);
}

QCoro::Task<QJsonObject> CloudflareSchoolFiles::upload(QByteArray bytes, QString kind, QString name, QString schoolId)
{
    // Checked before the connection is looked at; exactly maxUploadBytes is still accepted.
    if (bytes.isEmpty() || bytes.size() > maxUploadBytes)
        throw SeftaError::argument(sizeMessage);
    const Connection c = currentConnection();
    QUrl url = resolve(c, QStringLiteral("/upload"));
    // All three values go in with a single arg call: with chained calls the "%2" in an encoded
    // "%2F" of the name would be taken for the next placeholder. StrictMode takes the text as
    // already encoded.
    url.setQuery(QStringLiteral("name=%1&schoolId=%2&kind=%3")
                     .arg(QString::fromLatin1(encoded(name)), QString::fromLatin1(encoded(schoolId)), QString::fromLatin1(encoded(kind))),
                 QUrl::StrictMode);
    HttpCall call;
    call.method = "PUT";
    call.url = url;
    // Lower-cased first, so "Plan.PDF" is sent as a PDF too.
    const bool pdf = name.toLower().endsWith(QLatin1String(".pdf"));
    call.headers.append({QByteArrayLiteral("Content-Type"), pdf ? QByteArrayLiteral("application/pdf") : QByteArrayLiteral("application/octet-stream")});
    call.body = std::move(bytes);
    call.timeoutMs = c.uploadTimeoutMs;
    const HttpResult r = co_await send(c, std::move(call));
    co_return resultOf(r);
}

QCoro::Task<QByteArray> CloudflareSchoolFiles::read(QString key)
{
    const Connection c = currentConnection();
    QUrl url = resolve(c, QStringLiteral("/file"));
    url.setQuery(QStringLiteral("key=") + QString::fromLatin1(encoded(key)), QUrl::StrictMode);
    HttpCall call;
    call.method = "GET";
    call.url = url;
    call.timeoutMs = c.readTimeoutMs;
    const HttpResult r = co_await send(c, std::move(call));
    // Other 2xx replies are refused as well, since their body need not be the whole file.
    if (r.status != 200)
        throw SeftaError::state(readFailedMessage(r.status));
    co_return QByteArray(r.body);
}

QCoro::Task<QString> CloudflareSchoolFiles::signedUrl(QString key)
{
    const Connection c = currentConnection();
    HttpCall call;
    call.method = "POST";
    call.url = resolve(c, QStringLiteral("/sign"));
    call.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
    call.body = QJsonDocument(QJsonObject{{QStringLiteral("key"), key}}).toJson(QJsonDocument::Compact);
    call.timeoutMs = c.readTimeoutMs;
    const HttpResult r = co_await send(c, std::move(call));
    const QJsonObject reply = resultOf(r);
    // A reply without an address must not turn into the text "null" that a caller would open as an address.
    const QJsonValue url = reply.value(QStringLiteral("url"));
    // The strict parse refuses malformed text, and the host test refuses a relative address such
    // as "/file/1". QUrl gives the scheme in lower case, so "HTTPS" passes the comparison.
    const QUrl address(url.toString().trimmed(), QUrl::StrictMode);
    if (!url.isString() || !address.isValid() || address.host().isEmpty()
        || (address.scheme() != QLatin1String("https") && address.scheme() != QLatin1String("http")))
        throw SeftaError::state(noAddressMessage);
    // The text as received is returned, not the parsed address written out again, so that its
    // encoding stays as the service signed it.
    co_return url.toString().trimmed();
}
