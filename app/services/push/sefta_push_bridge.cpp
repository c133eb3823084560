#include "services/push/sefta_push_bridge.h"

#include "services/backend/backend_client.h"
#include "services/backend/realtime_client.h"
#include "core/sefta_error.h"
#include "platform/preferences_store.h"
#include "services/documents/sefta_document_store.h"

#include <QCoro/QCoroFuture>
#include <QDateTime>
#include <QDebug>
#include <QIcon>
#include <QJsonDocument>
#include <QPromise>
#include <QTimer>

#include <algorithm>

// ---------------------------------------------------------------------------------------------------------------------

// ---------------------------------------------------------------------------------------------------------------------

SeftaPushClient::SeftaPushClient(SeftaBackendClient *client, std::unique_ptr<SeftaPushNotifier> notifier, QObject *parent)
    : QObject(parent), m_client(client), m_notifier(std::move(notifier))
{
    if (m_notifier) {
        connect(m_notifier.get(), &SeftaPushNotifier::clicked, this, [this](const std::optional<QJsonObject> &data) {
            // A notification without a data map opens nothing; an empty map is still handed on.
            if (data && m_tapListener)
                m_tapListener(*data);
        });
    }
}

SeftaPushClient::~SeftaPushClient()
{
    closeChannel();
}

void SeftaPushClient::initialize(const QString &appId)
{
    if (!m_notifier || !m_notifier->isAvailable())
        throw SeftaError::state(QStringLiteral("system notifications are not available on this computer"));
    if (!m_client)
        throw SeftaError::state(QStringLiteral("the backend client is not available"));
    m_appId = appId;
    m_initialized = true;
}

QCoro::Task<bool> SeftaPushClient::requestPermission()
{
    co_return m_notifier && m_notifier->isAvailable();
}

void SeftaPushClient::setTapListener(std::function<void(const QJsonObject &)> listener)
{
    m_tapListener = std::move(listener);
}

bool SeftaPushClient::isSubscribed() const
{
    return m_channel && m_channel->isJoined();
}

void SeftaPushClient::login(const QString &externalId)
{
    if (!m_initialized)
        throw SeftaError::state(QStringLiteral("the push client is not initialised"));
    const QString id = externalId.trimmed().toLower();
    if (id.isEmpty())
        throw SeftaError::argument(QStringLiteral("empty external id"));
    if (id == m_externalId && m_channel)
        return;
    closeChannel();
    m_externalId = id;
    m_shown.clear();
    SeftaRealtimeChannel::ChangeFilter filter;
    filter.event = QStringLiteral("INSERT");
    filter.table = QStringLiteral("sefta_documents");
    filter.filter = QStringLiteral("collection_path=eq.") + collection;
    const QString name = QStringLiteral("sefta_push:") + QString::number(QDateTime::currentMSecsSinceEpoch() * 1000);
    m_channel = m_client->realtime().channel(name, filter);
    connect(m_channel, &SeftaRealtimeChannel::changeReceived, this, &SeftaPushClient::onChange);
    connect(m_channel, &SeftaRealtimeChannel::statusChanged, this,
            [this](SeftaRealtimeChannel::Status status, const QString &) {
                if (status != SeftaRealtimeChannel::Status::Subscribed)
                    return;
                emit subscribed();
                // Once live deliveries flow, what came while the program was closed is shown too.
                QPointer<SeftaPushClient> self(this);
                [](QPointer<SeftaPushClient> client) -> QCoro::Task<> {
                    if (client)
                        co_await client->catchUp();
                }(self);
            });
    m_channel->subscribe();
}

PreferencesStore *SeftaPushClient::markers() const
{
    if (m_markers)
        return m_markers;
    try {
        return &SeftaBackend::preferences();
    } catch (...) {
        return nullptr;
    }
}

std::optional<QString> SeftaPushClient::marker() const
{
    PreferencesStore *store = markers();
    if (!store || m_externalId.isEmpty())
        return std::nullopt;
    return store->value(markerKey(m_externalId));
}

void SeftaPushClient::setMarker(const QString &createdAt)
{
    PreferencesStore *store = markers();
    if (!store || m_externalId.isEmpty())
        return;
    const std::optional<QString> seen = store->value(markerKey(m_externalId));
    // ISO-8601 UTC texts of one form order as their moments do; the marker only moves forward.
    if (!seen || createdAt > *seen)
        store->setValue(markerKey(m_externalId), createdAt);
}

void SeftaPushClient::present(const QString &documentId, const QJsonObject &delivery)
{
    if (!documentId.isEmpty()) {
        if (m_shown.contains(documentId))
            return;
        m_shown.insert(documentId);
    }
    std::optional<QJsonObject> data;
    if (delivery.value(QStringLiteral("data")).isObject())
        data = delivery.value(QStringLiteral("data")).toObject();
    if (m_notifier)
        m_notifier->show(delivery.value(QStringLiteral("title")).toString(), delivery.value(QStringLiteral("message")).toString(), data);
    setMarker(delivery.value(QStringLiteral("createdAt")).toString());
    emit delivered(delivery);
}

QCoro::Task<> SeftaPushClient::catchUp()
{
    const QString id = m_externalId;
    if (id.isEmpty())
        co_return;
    QPointer<SeftaPushClient> self(this);
    QList<QJsonObject> newest;
    try {
        SeftaDocumentQuery query;
        query.equals = QJsonObject{{QStringLiteral("recipientUid"), id}};
        query.orderField = QStringLiteral("createdAt");
        query.descending = true;
        query.limit = catchUpLimit;
        newest = co_await SeftaDocumentStore::queryDocuments(collection, query);
    } catch (...) {
        qDebug("Push catch-up skipped: %s", qPrintable(seftaErrorMessage(std::current_exception())));
        co_return;
    }
    if (!self || m_externalId != id)
        co_return;
    const std::optional<QString> seen = marker();
    if (!seen) {
        // The first login here: the history is not replayed; from now on everything newer counts.
        setMarker(newest.isEmpty() ? QString() : newest.first().value(QStringLiteral("createdAt")).toString());
        co_return;
    }
    std::reverse(newest.begin(), newest.end());   // oldest first
    for (const QJsonObject &row : std::as_const(newest)) {
        if (!self || m_externalId != id)
            co_return;
        if (row.value(QStringLiteral("recipientUid")).toString().toLower() != id)
            continue;
        if (row.value(QStringLiteral("createdAt")).toString() <= *seen)
            continue;
        present(row.value(QStringLiteral("_documentId")).toString(), row);
    }
}

void SeftaPushClient::logout()
{
    closeChannel();
    m_externalId.clear();
    m_shown.clear();
}

void SeftaPushClient::closeChannel()
{
    if (m_channel && m_client)
        m_client->realtime().removeChannel(m_channel);
    m_channel = nullptr;
}

void SeftaPushClient::onChange(const RealtimeChange &change)
{
    if (change.eventType != QLatin1String("INSERT") || m_externalId.isEmpty())
        return;
    if (change.newRow.value(QStringLiteral("collection_path")).toString() != collection)
        return;
    QJsonValue raw = change.newRow.value(QStringLiteral("data"));
    if (raw.isString())
        raw = QJsonDocument::fromJson(raw.toString().toUtf8()).object();
    const QJsonObject delivery = raw.toObject();
    if (delivery.value(QStringLiteral("recipientUid")).toString().toLower() != m_externalId)
        return;
    present(change.newRow.value(QStringLiteral("document_id")).toString(), delivery);
}

// ---------------------------------------------------------------------------------------------------------------------

namespace {

std::unique_ptr<SeftaPushClient> &processClient()
{
    static std::unique_ptr<SeftaPushClient> client;
    return client;
}

// Runs the task, giving up waiting for it after `limitMs`. True when it finished in time; its error is raised.
QCoro::Task<bool> within(QCoro::Task<> task, int limitMs)
{
    struct State
    {
        QPromise<bool> promise;
        std::exception_ptr error;
        bool settled = false;
        void settle(bool inTime)
        {
            if (settled)
                return;
            settled = true;
            promise.addResult(inTime);
            promise.finish();
        }
    };
    auto state = std::make_shared<State>();
    state->promise.start();
    QFuture<bool> future = state->promise.future();
    auto run = [](QCoro::Task<> t, std::shared_ptr<State> s) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (...) {
            if (!s->settled)
                s->error = std::current_exception();
        }
        s->settle(true);
    };
    run(std::move(task), state);
    if (!state->settled)
        QTimer::singleShot(limitMs, qApp, [state]() { state->settle(false); });
    const bool inTime = co_await future;
    if (state->error)
        std::rethrow_exception(state->error);
    co_return inTime;
}

} // namespace

SeftaPushClient &SeftaPushBridge::client()
{
    auto &client = processClient();
    if (!client)
        client = std::make_unique<SeftaPushClient>(&SeftaBackend::client(), seftaDesktopNotifier());
    return *client;
}

void SeftaPushBridge::setClient(std::unique_ptr<SeftaPushClient> client)
{
    processClient() = std::move(client);
}

bool SeftaPushBridge::hasClient()
{
    return static_cast<bool>(processClient());
}

QCoro::Task<> SeftaPushBridge::startAfterFirstFrame(std::function<void(const QJsonObject &)> onTap,
                                                    std::function<QString()> signedInUser)
{
    try {
        co_await initializeSeftaOneSignal(std::move(onTap));
        const QString uid = signedInUser ? signedInUser() : QString();
        if (!uid.isEmpty())
            co_await seftaOneSignalLogin(uid);
    } catch (...) {
        qDebug().noquote() << startupSkippedPrefix + seftaErrorMessage(std::current_exception());
    }
}

QCoro::Task<> SeftaPushBridge::loginGuarded(QString externalId)
{
    try {
        const bool inTime = co_await within(seftaOneSignalLogin(externalId), loginLimitMs);
        if (!inTime)
            qDebug().noquote() << loginDeferredText;
    } catch (...) {
        qDebug().noquote() << loginDeferredText;
    }
}

QCoro::Task<> SeftaPushBridge::logoutGuarded()
{
    try {
        const bool inTime = co_await within(seftaOneSignalLogout(), logoutLimitMs);
        if (!inTime)
            qDebug().noquote() << logoutErrorPrefix + QStringLiteral("time limit reached");
    } catch (...) {
        qDebug().noquote() << logoutErrorPrefix + seftaErrorMessage(std::current_exception());
    }
}

QCoro::Task<> initializeSeftaOneSignal(std::function<void(const QJsonObject &)> callback)
{
    SeftaPushClient &client = SeftaPushBridge::client();
    client.initialize(SeftaBackend::isInitialized() ? SeftaBackend::client().config().pushAppId : QString());
    co_await client.requestPermission();
    client.setTapListener([callback](const QJsonObject &data) {
        if (callback)
            callback(QJsonObject(data));
    });
}

QCoro::Task<> seftaOneSignalLogin(QString externalId)
{
    // Starts following at once; nothing of the push client's own work is waited for.
    SeftaPushBridge::client().login(externalId);
    co_return;
}

QCoro::Task<> seftaOneSignalLogout()
{
    if (SeftaPushBridge::hasClient())
        SeftaPushBridge::client().logout();
    co_return;
}

#include "moc_sefta_push_bridge.cpp"
