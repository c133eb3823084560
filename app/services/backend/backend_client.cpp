#include "services/backend/backend_client.h"

#include "services/backend/backend_errors.h"
#include "platform/preferences_store.h"
#include "services/backend/realtime_client.h"
#include "core/json_values.h"
#include "core/sefta_error.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QRegularExpression>

namespace {

bool isPlainName(const QString &name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_-]*$"));
    return re.match(name).hasMatch();
}

std::optional<qint64> countFromContentRange(const QByteArray &header)
{
    // "0-24/3573" or "*/3573"; "*" when the total is unknown.
    const qsizetype slash = header.lastIndexOf('/');
    if (slash < 0)
        return std::nullopt;
    bool ok = false;
    const qint64 n = header.mid(slash + 1).trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

} // namespace

SeftaBackendClient::SeftaBackendClient(SeftaConfig config, Options options, QObject *parent) : QObject(parent), m_config(std::move(config))
{
    m_config.validateForBackend();
    m_transport = new BackendTransport(m_config.caFile, this);
    SeftaAuthClient::Options authOptions;
    authOptions.autoRefresh = options.autoRefresh;
    authOptions.persistSession = options.persistSession && options.storage;
    m_auth = new SeftaAuthClient(m_config, m_transport, options.storage, authOptions, this);
}

SeftaBackendClient::~SeftaBackendClient() = default;

SeftaRealtimeClient &SeftaBackendClient::realtime()
{
    if (!m_realtime)
        m_realtime = new SeftaRealtimeClient(m_config, m_transport->sslConfiguration(), m_auth, this);
    return *m_realtime;
}

QCoro::Task<HttpHeaders> SeftaBackendClient::authHeaders()
{
    const QString token = co_await m_auth->accessToken();
    const QByteArray key = m_config.anonKey.toUtf8();
    co_return HttpHeaders{{"apikey", key}, {"Authorization", "Bearer " + (token.isEmpty() ? key : token.toUtf8())}};
}

bool SeftaBackendClient::isExpiredTokenAnswer(const HttpResult &r)
{
    if (r.status != 401)
        return false;
    const QJsonObject o = QJsonDocument::fromJson(r.body).object();
    const QString text = o.value(QStringLiteral("message")).toString() + QLatin1Char(' ') + o.value(QStringLiteral("msg")).toString()
        + QLatin1Char(' ') + QString::fromUtf8(r.header("WWW-Authenticate"));
    return text.contains(QLatin1String("expired"), Qt::CaseInsensitive);
}

QCoro::Task<HttpResult> SeftaBackendClient::sendAuthorized(HttpCall call)
{
    const HttpHeaders extra = call.headers;
    for (int attempt = 0;; ++attempt) {
        HttpCall c = call;
        c.headers = co_await authHeaders();
        c.headers += extra;
        HttpResult r = co_await m_transport->send(std::move(c));
        if (r.status == 0)
            throw BackendError::network(r.networkError.isEmpty() ? QStringLiteral("network error") : r.networkError);
        // A token that expired on the way: refresh once and send again.
        if (attempt == 0 && isExpiredTokenAnswer(r) && m_auth->currentSession().isValid() && m_auth->options().autoRefresh) {
            try {
                co_await m_auth->refreshSession();
                continue;
            } catch (const std::exception &) {
                // fall through: the caller gets the refusal
            }
        }
        co_return r;
    }
}

QCoro::Task<HttpResult> SeftaBackendClient::restCall(QByteArray method, QString path, QByteArray query, QByteArray body, HttpHeaders extra,
                                                      int timeoutMs)
{
    HttpCall c;
    c.method = method;
    c.url = QUrl::fromEncoded((m_config.restUrl() + path).toUtf8() + (query.isEmpty() ? QByteArray() : "?" + query), QUrl::StrictMode);
    c.headers = extra;
    if (!body.isEmpty())
        c.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    c.body = body;
    c.timeoutMs = timeoutMs;
    HttpResult r = co_await sendAuthorized(std::move(c));
    if (!r.ok())
        throw BackendError::fromReply(r.status, r.body);
    co_return r;
}

RestResult SeftaBackendClient::toResult(const HttpResult &r)
{
    RestResult out;
    out.status = r.status;
    if (!r.body.trimmed().isEmpty()) {
        const QJsonDocument doc = QJsonDocument::fromJson(r.body);
        out.body = doc.isArray() ? QJsonValue(doc.array()) : doc.isObject() ? QJsonValue(doc.object()) : QJsonValue();
    }
    const QByteArray range = r.header("Content-Range");
    if (!range.isEmpty())
        out.count = countFromContentRange(range);
    return out;
}

QCoro::Task<RestResult> SeftaBackendClient::select(RestQuery query, SelectOptions options)
{
    HttpHeaders extra;
    if (options.countExact)
        extra.append(qMakePair(QByteArray("Prefer"), QByteArray("count=exact")));
    const HttpResult r = co_await restCall(options.head ? QByteArrayLiteral("HEAD") : QByteArrayLiteral("GET"), QLatin1Char('/') + query.table(), query.queryString(), {}, extra, 60000);
    co_return toResult(r);
}

QCoro::Task<RestResult> SeftaBackendClient::insert(QString table, QJsonValue rows, WriteOptions options)
{
    RestQuery q(table);
    if (options.returnRows && !options.select.isEmpty())
        q.select(options.select);
    QByteArray query = q.queryString();
    QByteArrayList prefer;
    if (!options.onConflict.isEmpty()) {
        query += (query.isEmpty() ? "" : "&") + QByteArray("on_conflict=") + RestQuery::encodeComponent(options.onConflict);
        prefer << (options.mergeDuplicates ? "resolution=merge-duplicates" : "resolution=ignore-duplicates");
    }
    prefer << (options.returnRows ? "return=representation" : "return=minimal");
    const QByteArray body = rows.isArray() ? QJsonDocument(rows.toArray()).toJson(QJsonDocument::Compact)
                                           : QJsonDocument(rows.toObject()).toJson(QJsonDocument::Compact);
    HttpHeaders extra;
    extra.append(qMakePair(QByteArray("Prefer"), prefer.join(',')));
    const HttpResult r = co_await restCall(QByteArrayLiteral("POST"), QLatin1Char('/') + table, query, body, extra, 60000);
    co_return toResult(r);
}

QCoro::Task<RestResult> SeftaBackendClient::remove(RestQuery query, bool returnRows)
{
    HttpHeaders extra;
    extra.append(qMakePair(QByteArray("Prefer"), QByteArray(returnRows ? "return=representation" : "return=minimal")));
    const HttpResult r = co_await restCall(QByteArrayLiteral("DELETE"), QLatin1Char('/') + query.table(), query.queryString(), {}, extra, 60000);
    co_return toResult(r);
}

QCoro::Task<RestResult> SeftaBackendClient::update(RestQuery query, QJsonObject patch, bool returnRows)
{
    HttpHeaders extra;
    extra.append(qMakePair(QByteArray("Prefer"), QByteArray(returnRows ? "return=representation" : "return=minimal")));
    const HttpResult r = co_await restCall(QByteArrayLiteral("PATCH"), QLatin1Char('/') + query.table(), query.queryString(),
                                           QJsonDocument(patch).toJson(QJsonDocument::Compact), extra, 60000);
    co_return toResult(r);
}

QCoro::Task<QJsonValue> SeftaBackendClient::rpc(QString name, QJsonObject params, std::optional<std::chrono::milliseconds> timeout)
{
    if (!isPlainName(name))
        throw SeftaError::argument(QStringLiteral("اسم الإجراء غير صالح: %1").arg(name));
    const int timeoutMs = timeout ? int(timeout->count()) : 60000;
    const HttpResult r = co_await restCall(QByteArrayLiteral("POST"), QStringLiteral("/rpc/") + name, {}, QJsonDocument(params).toJson(QJsonDocument::Compact), {},
                                           timeoutMs);
    const QByteArray body = r.body.trimmed();
    if (body.isEmpty())
        co_return QJsonValue(QJsonValue::Null);
    // Scalars are valid JSON documents too: read them inside an array.
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson("[" + body + "]", &err);
    if (err.error != QJsonParseError::NoError)
        co_return QJsonValue(QString::fromUtf8(body));
    co_return doc.array().at(0);
}

QUrl SeftaBackendClient::storageObjectUrl(const QString &prefix, const QString &bucket, const QString &path) const
{
    QByteArray encoded = QUrl::toPercentEncoding(bucket);
    for (const QString &segment : path.split(QLatin1Char('/')))
        encoded += '/' + QUrl::toPercentEncoding(segment);
    return QUrl::fromEncoded((m_config.storageUrl() + QStringLiteral("/object/") + prefix).toUtf8() + encoded, QUrl::StrictMode);
}

QCoro::Task<HttpResult> SeftaBackendClient::storageCall(QByteArray method, QUrl url, QByteArray body, HttpHeaders extra)
{
    HttpCall c;
    c.method = method;
    c.url = url;
    c.headers = extra;
    c.body = body;
    HttpResult r = co_await sendAuthorized(std::move(c));
    if (!r.ok()) {
        // The storage service answers {statusCode, error, message}.
        const QJsonObject o = QJsonDocument::fromJson(r.body).object();
        QString message = o.value(QStringLiteral("message")).toString();
        if (message.isEmpty())
            message = QStringLiteral("HTTP %1").arg(r.status);
        throw BackendError(r.status, o.value(QStringLiteral("error")).toString(), message);
    }
    co_return r;
}

QCoro::Task<QJsonObject> SeftaBackendClient::storageUpload(QString bucket, QString path, QByteArray bytes, StorageUploadOptions options)
{
    HttpHeaders extra;
    extra.append(qMakePair(QByteArray("Content-Type"), options.contentType.toUtf8()));
    extra.append(qMakePair(QByteArray("cache-control"), QByteArray("max-age=") + options.cacheControl.toUtf8()));
    extra.append(qMakePair(QByteArray("x-upsert"), QByteArray(options.upsert ? "true" : "false")));
    const QUrl url = storageObjectUrl(QString(), bucket, path);
    const HttpResult r = co_await storageCall(QByteArrayLiteral("POST"), url, bytes, extra);
    co_return QJsonDocument::fromJson(r.body).object();
}

QCoro::Task<QByteArray> SeftaBackendClient::storageDownload(QString bucket, QString path)
{
    const QUrl url = storageObjectUrl(QStringLiteral("authenticated/"), bucket, path);
    const HttpResult r = co_await storageCall(QByteArrayLiteral("GET"), url, QByteArray(), HttpHeaders());
    co_return QByteArray(r.body);
}

QCoro::Task<QJsonArray> SeftaBackendClient::storageRemove(QString bucket, QStringList paths)
{
    HttpHeaders extra;
    extra.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    const QJsonObject body{{QStringLiteral("prefixes"), QJsonArray::fromStringList(paths)}};
    const QUrl url = QUrl::fromEncoded((m_config.storageUrl() + QStringLiteral("/object/")).toUtf8() + QUrl::toPercentEncoding(bucket),
                                       QUrl::StrictMode);
    const HttpResult r = co_await storageCall(QByteArrayLiteral("DELETE"), url, QJsonDocument(body).toJson(QJsonDocument::Compact), extra);
    co_return QJsonDocument::fromJson(r.body).array();
}

QCoro::Task<FunctionResponse> SeftaBackendClient::sendNotification(QJsonObject body)
{
    FunctionResponse response = co_await invokeFunction(sendNotificationFunction, QJsonValue(body));
    co_return response;
}

QCoro::Task<FunctionResponse> SeftaBackendClient::invokeFunction(QString name, QJsonValue body)
{
    if (!isPlainName(name))
        throw SeftaError::argument(QStringLiteral("اسم الدالة غير صالح: %1").arg(name));
    HttpCall c;
    c.method = "POST";
    c.url = QUrl(m_config.functionsUrl() + QLatin1Char('/') + name);
    c.headers = co_await authHeaders();
    c.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    c.body = body.isArray() ? QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact) : QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
    const HttpResult r = co_await m_transport->send(std::move(c));
    if (r.status == 0)
        throw FunctionError(0, BackendError::unreachableMessage,
                            (r.networkError.isEmpty() ? QStringLiteral("the server function could not be reached") : r.networkError).toUtf8());
    FunctionResponse out;
    out.status = r.status;
    out.rawBody = r.body;
    out.contentType = r.header("Content-Type");
    if (out.contentType.toLower().contains("application/json")) {
        QJsonParseError err{};
        const QJsonDocument doc = QJsonDocument::fromJson("[" + r.body + "]", &err);
        out.data = err.error == QJsonParseError::NoError ? doc.array().at(0) : QJsonValue(QString::fromUtf8(r.body));
    } else {
        out.data = QString::fromUtf8(r.body);
    }
    if (!r.ok()) {
        const QString details = QString::fromUtf8(r.body.left(2000));
        throw FunctionError(r.status, QStringLiteral("HTTP %1: %2").arg(r.status).arg(details), r.body);
    }
    co_return out;
}

QList<QJsonObject> SeftaBackendClient::asObjectList(const QJsonValue &result)
{
    QList<QJsonObject> out;
    if (!result.isArray())
        return out;
    for (const QJsonValue &v : result.toArray())
        if (v.isObject())
            out << v.toObject();
    return out;
}

QJsonObject SeftaBackendClient::asObject(const QJsonValue &result)
{
    return result.isObject() ? result.toObject() : QJsonObject();
}

double SeftaBackendClient::asNumber(const QJsonValue &result)
{
    return json::toNumber(result);
}

// --- the shared clients ---

namespace {

struct SharedClients {
    QPointer<SeftaBackendClient> session;
    std::unique_ptr<PreferencesStore> storage;
    QPointer<SeftaBackendClient> isolated;
};

SharedClients &shared()
{
    static SharedClients s;
    return s;
}

} // namespace

void SeftaBackend::initialize(const SeftaConfig &config, std::unique_ptr<PreferencesStore> storage)
{
    SharedClients &s = shared();
    if (s.session)
        return;
    if (!storage)
        storage = std::make_unique<FilePreferencesStore>(FilePreferencesStore::defaultFilePath());
    SeftaBackendClient::Options options;
    options.autoRefresh = true;
    options.persistSession = true;
    options.storage = storage.get();
    // Owned by the application object, so it goes before the event loop's machinery does.
    auto *client = new SeftaBackendClient(config, options, QCoreApplication::instance());
    s.storage = std::move(storage);
    s.session = client;
    client->auth().restoreSession();
}

PreferencesStore &SeftaBackend::preferences()
{
    PreferencesStore *store = shared().storage.get();
    if (!store)
        throw SeftaError::state(QStringLiteral("لم تتم تهيئة الاتصال بالخادم بعد."));
    return *store;
}

bool SeftaBackend::isInitialized()
{
    return !shared().session.isNull();
}

SeftaBackendClient &SeftaBackend::client()
{
    SeftaBackendClient *c = shared().session.data();
    if (!c)
        throw SeftaError::state(QStringLiteral("لم تتم تهيئة الاتصال بالخادم بعد."));
    return *c;
}

std::unique_ptr<SeftaBackendClient> SeftaBackend::createIsolatedClient()
{
    SeftaBackendClient::Options options;
    options.autoRefresh = false;
    options.persistSession = false;
    return std::make_unique<SeftaBackendClient>(client().config(), options);
}

SeftaBackendClient &SeftaBackend::isolatedClient()
{
    SharedClients &s = shared();
    if (!s.isolated) {
        SeftaBackendClient::Options options;
        options.autoRefresh = false;
        options.persistSession = false;
        s.isolated = new SeftaBackendClient(client().config(), options, QCoreApplication::instance());
    }
    return *s.isolated;
}

#include "moc_backend_client.cpp"
