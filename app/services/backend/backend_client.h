#pragma once

#include "core/sefta_export.h"

#include "services/backend/auth_client.h"
#include "services/backend/backend_transport.h"
#include "services/backend/rest_query.h"
#include "services/backend/sefta_config.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

class PreferencesStore;
class SeftaRealtimeClient;

// The answer of a table request: the decoded JSON body (rows), and the exact row count when one
// was asked for.
struct SEFTA_APP_EXPORT RestResult {
    int status = 0;
    QJsonValue body;
    std::optional<qint64> count;
    QJsonArray rows() const { return body.toArray(); }
};

// The answer of a server function.
struct SEFTA_APP_EXPORT FunctionResponse {
    int status = 0;
    QJsonValue data;       // decoded JSON when the answer says application/json, else the text
    QByteArray rawBody;
    QByteArray contentType;
};

// The backend client: REST requests on tables, remote procedure calls, server functions, the auth
// session and the realtime feed of one backend project. Every request carries the project's
// anonymous key and, when a session exists, the user's access token; a request refused with an
// expired token is retried once after a refresh.
class SEFTA_APP_EXPORT SeftaBackendClient : public QObject
{
    Q_OBJECT
public:
    struct Options {
        bool autoRefresh = true;
        bool persistSession = true;
        PreferencesStore *storage = nullptr;  // not owned; needed when persistSession is on
    };

    // Raises SeftaError (state) when the settings are unusable (see SeftaConfig::validateForBackend).
    SeftaBackendClient(SeftaConfig config, Options options, QObject *parent = nullptr);
    ~SeftaBackendClient() override;

    const SeftaConfig &config() const { return m_config; }
    SeftaAuthClient &auth() { return *m_auth; }
    const SeftaAuthClient &auth() const { return *m_auth; }
    SeftaRealtimeClient &realtime();
    BackendTransport &transport() { return *m_transport; }

    QString currentUserId() const { return m_auth->currentUserId(); }

    // --- Tables (PostgREST) ---
    struct SelectOptions {
        bool countExact = false;  // ask for the exact number of matching rows
        bool head = false;        // count only: no rows are sent (HEAD request)
    };
    QCoro::Task<RestResult> select(RestQuery query, SelectOptions options);
    QCoro::Task<RestResult> select(RestQuery query) { return select(std::move(query), SelectOptions{}); }

    struct WriteOptions {
        QString onConflict;         // upsert: conflict target column(s); empty: plain insert
        bool mergeDuplicates = true;  // upsert: on conflict the given columns replace the stored ones
        bool returnRows = false;    // answer with the written rows (select list of the query)
        QString select;             // columns of the returned rows
    };
    // POST of one object or an array of objects.
    QCoro::Task<RestResult> insert(QString table, QJsonValue rows, WriteOptions options);
    // DELETE of the rows the query's filters select; with returnRows the deleted rows come back.
    QCoro::Task<RestResult> remove(RestQuery query, bool returnRows = false);
    // PATCH of the rows the query's filters select.
    QCoro::Task<RestResult> update(RestQuery query, QJsonObject patch, bool returnRows = false);

    // --- Remote procedures ---
    // POST rpc/<name> with the parameters as one JSON object; the procedure's JSON result
    // (null when it returns nothing). A refusal raises BackendError with the PostgreSQL code,
    // message and details. With a time-out, a call that takes longer raises a network BackendError.
    QCoro::Task<QJsonValue> rpc(QString name, QJsonObject params = {}, std::optional<std::chrono::milliseconds> timeout = std::nullopt);

    // --- Storage (/storage/v1) ---
    // Objects of a bucket, as the signed-in user (the bucket's access rules decide). A refusal raises
    // BackendError with the storage service's status and message (code = its error name); no answer
    // raises a network BackendError.
    struct StorageUploadOptions {
        QString contentType = QStringLiteral("application/octet-stream");
        QString cacheControl = QStringLiteral("3600");  // seconds
        bool upsert = false;                            // false: an existing object makes the upload fail
    };
    // POST object/<bucket>/<path>: the stored object's key ({"Key": "<bucket>/<path>", "Id": …}).
    QCoro::Task<QJsonObject> storageUpload(QString bucket, QString path, QByteArray bytes, StorageUploadOptions options);
    // GET object/authenticated/<bucket>/<path>: the object's bytes.
    QCoro::Task<QByteArray> storageDownload(QString bucket, QString path);
    // DELETE object/<bucket> {"prefixes": paths}: the objects that were removed.
    QCoro::Task<QJsonArray> storageRemove(QString bucket, QStringList paths);
    // "<storage>/object/" + prefix + the bucket and every path segment percent-encoded.
    QUrl storageObjectUrl(const QString &prefix, const QString &bucket, const QString &path) const;

    // --- Server functions ---
    // POST <functions>/<name> with a JSON body. A status outside 200-299 raises FunctionError
    // carrying the status and the answer; so does a function that cannot be reached.
    QCoro::Task<FunctionResponse> invokeFunction(QString name, QJsonValue body = QJsonObject());
    // The push request: POST <functions>/send-notification with the body as given (SeftaPushSender builds it and
    // is how pages send pushes). Errors as invokeFunction.
    static inline const QString sendNotificationFunction = QStringLiteral("send-notification");
    QCoro::Task<FunctionResponse> sendNotification(QJsonObject body);

    // Shape coercions of procedure results: callers never fail on a wrong shape.
    static QList<QJsonObject> asObjectList(const QJsonValue &result);  // non-list: []; non-object elements dropped
    static QJsonObject asObject(const QJsonValue &result);             // non-object: {}
    static double asNumber(const QJsonValue &result);                  // missing or unparsable: 0

private:
    QCoro::Task<HttpResult> restCall(QByteArray method, QString path, QByteArray query, QByteArray body, HttpHeaders extra, int timeoutMs);
    QCoro::Task<HttpHeaders> authHeaders();
    // Sends with the key and the session's token before the call's own headers; a refusal for an expired token is
    // sent once more after a refresh. No answer raises a network BackendError; any status is returned.
    QCoro::Task<HttpResult> sendAuthorized(HttpCall call);
    QCoro::Task<HttpResult> storageCall(QByteArray method, QUrl url, QByteArray body, HttpHeaders extra);
    static bool isExpiredTokenAnswer(const HttpResult &r);
    static RestResult toResult(const HttpResult &r);

    SeftaConfig m_config;
    BackendTransport *m_transport;
    SeftaAuthClient *m_auth;
    SeftaRealtimeClient *m_realtime = nullptr;
};

// The one backend client of the process and the isolated second client.
class SEFTA_APP_EXPORT SeftaBackend
{
public:
    // Creates the shared client with these settings and restores the stored session. A second
    // call does nothing. Raises SeftaError (state) when the settings are unusable; nothing is
    // kept then, so a later call may try again. storage: the preferences store for the session
    // (default: the owner-only file of FilePreferencesStore::defaultFilePath()).
    static void initialize(const SeftaConfig &config, std::unique_ptr<PreferencesStore> storage = nullptr);
    static bool isInitialized();
    // The preferences store the shared client keeps its session in (also the program's last-seen markers).
    // Raises SeftaError (state) before initialize.
    static PreferencesStore &preferences();
    // The shared client. Raises SeftaError (state) before initialize.
    static SeftaBackendClient &client();
    // The second client of the same project for creating and checking other people's accounts:
    // no token refresh, its session in memory only. Made at first use, one per process.
    static SeftaBackendClient &isolatedClient();
    // A fresh client like the isolated one, owned by the caller (tests, tools).
    static std::unique_ptr<SeftaBackendClient> createIsolatedClient();
};
