#include "services/notices/school_chat_service.h"

#include "core/clock.h"
#include "core/json_values.h"
#include "core/sefta_error.h"
#include "services/backend/backend_client.h"
#include "services/backend/realtime_client.h"
#include "services/documents/sefta_document_store.h"
#include "services/notices/manager_notices.h"
#include "services/school_runtime/school_runtime_service.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace {

const QString kDocumentId = QStringLiteral("_documentId");

QString threadOf(const QJsonObject &data)
{
    return data.value(QStringLiteral("threadId")).toString();
}

// The live thread behind one watch stream.
struct WatchState
{
    QString threadId;
    SchoolChatService::Backend backend;
    SchoolChatThreadCache cache;
    bool loading = false;
    bool started = false;
    bool closed = false;
    std::unique_ptr<QTimer> fallback;
    std::function<void()> closeFeed;
    std::weak_ptr<LiveStreamCore<QList<QJsonObject>>> out;

    WatchState(QString id, SchoolChatService::Backend b) : threadId(id), backend(std::move(b)), cache(std::move(id)) {}

    void emitList()
    {
        if (closed)
            return;
        if (auto o = out.lock())
            o->add(cache.messages());
    }
};

QCoro::Task<> runLoad(std::shared_ptr<WatchState> state)
{
    if (state->loading || state->closed)
        co_return;
    state->loading = true;
    std::exception_ptr failure;
    QList<QJsonObject> documents;
    try {
        documents = co_await state->backend.loadThread(state->threadId);
    } catch (...) {
        failure = std::current_exception();
    }
    state->loading = false;
    if (state->closed)
        co_return;
    if (failure) {
        if (auto o = state->out.lock())
            o->addError(failure);
        co_return;
    }
    state->cache.replaceWith(documents);
    state->emitList();
}

void start(const std::shared_ptr<WatchState> &state)
{
    state->started = true;
    std::weak_ptr<WatchState> weak = state;
    state->fallback = std::make_unique<QTimer>();
    state->fallback->setSingleShot(true);
    state->fallback->setInterval(SchoolChatService::kFallbackLoadMs);
    QObject::connect(state->fallback.get(), &QTimer::timeout, [weak] {
        if (auto s = weak.lock(); s && !s->cache.loaded())
            runLoad(s);
    });
    state->fallback->start();
    const QString name = QStringLiteral("chat:") + state->threadId + QLatin1Char(':') + QString::number(state->backend.nowMicros());
    state->closeFeed = state->backend.openFeed(
        name, SchoolChatService::collectionPathOf(state->threadId),
        [weak](SchoolChatService::FeedStatus status) {
            auto s = weak.lock();
            if (!s || s->closed)
                return;
            if (status == SchoolChatService::FeedStatus::Subscribed) {
                s->fallback->stop();
                s->cache.setUnloaded();
                runLoad(s);
            } else if (status == SchoolChatService::FeedStatus::ChannelError || status == SchoolChatService::FeedStatus::TimedOut) {
                if (!s->cache.loaded())
                    runLoad(s);
            }
        },
        [weak](QJsonObject row) {
            auto s = weak.lock();
            if (!s || s->closed)
                return;
            const bool wasLoaded = s->cache.loaded();
            s->cache.receive(row);
            if (wasLoaded)
                s->emitList();
        });
}

void stop(const std::shared_ptr<WatchState> &state)
{
    if (state->closed)
        return;
    state->closed = true;
    if (state->fallback)
        state->fallback->stop();
    if (state->closeFeed) {
        auto close = std::move(state->closeFeed);
        state->closeFeed = nullptr;
        close();
    }
    if (auto o = state->out.lock())
        o->close();
}

} // namespace

SchoolChatService::Backend SchoolChatService::Backend::remote()
{
    Backend b;
    b.rpc = [](QString procedure, QJsonObject params) -> QCoro::Task<QJsonValue> {
        co_return co_await SeftaBackend::client().rpc(procedure, params);
    };
    b.release = [](QString event) { ManagerNotices::releaseDeliveryInBackground(std::move(event)); };
    b.currentUid = [] { return SeftaDocumentStore::currentUserId(); };
    b.loadThread = [](QString threadId) -> QCoro::Task<QList<QJsonObject>> {
        SeftaDocumentQuery query;
        query.equals.insert(QStringLiteral("threadId"), threadId);
        query.descending = true;
        query.limit = kThreadLimit;
        co_return co_await SeftaDocumentStore::queryDocuments(collectionPathOf(threadId), query);
    };
    b.openFeed = [](QString name, QString collectionPath, std::function<void(FeedStatus)> onStatus,
                    std::function<void(QJsonObject)> onRow) -> std::function<void()> {
        SeftaRealtimeChannel::ChangeFilter filter;
        filter.table = QStringLiteral("sefta_documents");
        filter.filter = QStringLiteral("collection_path=eq.") + collectionPath;
        QPointer<SeftaRealtimeChannel> channel = SeftaBackend::client().realtime().channel(name, filter);
        QObject::connect(channel, &SeftaRealtimeChannel::statusChanged, channel,
                         [onStatus](SeftaRealtimeChannel::Status status, const QString &) {
                             switch (status) {
                             case SeftaRealtimeChannel::Status::Subscribed: onStatus(FeedStatus::Subscribed); break;
                             case SeftaRealtimeChannel::Status::ChannelError: onStatus(FeedStatus::ChannelError); break;
                             case SeftaRealtimeChannel::Status::TimedOut: onStatus(FeedStatus::TimedOut); break;
                             default: onStatus(FeedStatus::Other); break;
                             }
                         });
        QObject::connect(channel, &SeftaRealtimeChannel::changeReceived, channel,
                         [onRow](const RealtimeChange &change) {
                             QJsonObject row = change.newRow;
                             const QJsonValue data = row.value(QStringLiteral("data"));
                             if (data.isString())
                                 row.insert(QStringLiteral("data"), QJsonDocument::fromJson(data.toString().toUtf8()).object());
                             onRow(row);
                         });
        channel->subscribe();
        return [channel] {
            if (channel)
                SeftaBackend::client().realtime().removeChannel(channel);
        };
    };
    b.nowMicros = [] { return Clock::currentMicros(); };
    return b;
}

QString SchoolChatService::threadId(const QString &schoolId, const QString &teacherId, const QString &studentId)
{
    return schoolId + QLatin1Char('_') + teacherId + QLatin1Char('_') + studentId;
}

QString SchoolChatService::messageId(const QString &uid, qint64 micros)
{
    return QStringLiteral("sefta_") + uid + QLatin1Char('_') + QString::number(micros);
}

QString SchoolChatService::collectionPathOf(const QString &threadId)
{
    return collection + QLatin1Char('/') + threadId;
}

QCoro::Task<> SchoolChatService::send(QString messageId, QString schoolId, QString studentId, QString teacherId, QString text,
                                      Backend backend)
{
    QJsonObject params;
    params.insert(QStringLiteral("p_school_id"), schoolId);
    params.insert(QStringLiteral("p_teacher_id"), teacherId);
    params.insert(QStringLiteral("p_student_id"), studentId);
    params.insert(QStringLiteral("p_text"), text);
    params.insert(QStringLiteral("p_message_id"), messageId);
    co_await backend.rpc(sendProcedure, params);
    backend.release(QStringLiteral("chat:") + threadId(schoolId, teacherId, studentId) + QLatin1Char(':') + messageId);
}

QCoro::Task<> SchoolChatService::manageMessage(QString action, QString messageId, QString schoolId, QString studentId, QString text,
                                               Backend backend)
{
    QJsonObject params;
    params.insert(QStringLiteral("p_school_id"), schoolId);
    params.insert(QStringLiteral("p_student_uid"), studentId);
    params.insert(QStringLiteral("p_message_id"), messageId);
    params.insert(QStringLiteral("p_action"), action);
    params.insert(QStringLiteral("p_text"), action == QLatin1String("edit") ? QJsonValue(text) : QJsonValue(QJsonValue::Null));
    co_await backend.rpc(manageProcedure, params);
}

std::optional<QList<QJsonObject>> SchoolChatService::contactRows(const QJsonValue &answer)
{
    if (!answer.isArray())
        return std::nullopt;
    QList<QJsonObject> rows;
    for (const QJsonValue &v : answer.toArray())
        if (v.isObject())
            rows.append(v.toObject());
    return rows;
}

QCoro::Task<QList<QJsonObject>> SchoolChatService::contacts(QString schoolId, Backend backend)
{
    QJsonObject params;
    params.insert(QStringLiteral("p_school_id"), schoolId);
    const QJsonValue answer = co_await backend.rpc(inboxProcedure, params);
    std::optional<QList<QJsonObject>> rows = contactRows(answer);
    if (!rows)
        throw SeftaError::state(QStringLiteral("استجابة غير متوقعة من الخادم لقائمة المراسلة"));
    co_return *rows;
}

QCoro::Task<> SchoolChatService::markRead(QString threadId, QString messageId, Backend backend)
{
    QJsonObject params;
    params.insert(QStringLiteral("p_thread_id"), threadId);
    params.insert(QStringLiteral("p_message_id"), messageId);
    co_await backend.rpc(markReadProcedure, params);
}

LiveStream<QList<QJsonObject>> SchoolChatService::watch(QString threadId, Backend backend)
{
    auto core = std::make_shared<LiveStreamCore<QList<QJsonObject>>>();
    auto state = std::make_shared<WatchState>(threadId, std::move(backend));
    state->out = core;
    std::weak_ptr<LiveStreamCore<QList<QJsonObject>>> weakCore = core;
    core->onListen = [state](quint64) {
        if (!state->started && !state->closed)
            start(state);
    };
    core->onCancel = [state, weakCore](quint64) {
        auto c = weakCore.lock();
        if (!c || !c->hasListeners())
            stop(state);
    };
    return LiveStream<QList<QJsonObject>>(core);
}

// --- SchoolChatThreadCache ---

void SchoolChatThreadCache::receive(const QJsonObject &row)
{
    if (m_loaded) {
        apply(row);
        return;
    }
    const QJsonValue data = row.value(QStringLiteral("data"));
    if (data.isObject() && threadOf(data.toObject()) == m_threadId)
        m_pending.append(row);
}

void SchoolChatThreadCache::replaceWith(const QList<QJsonObject> &documents)
{
    m_cache.clear();
    for (const QJsonObject &d : documents)
        m_cache.insert(json::text(d.value(kDocumentId)), d);
    for (const QJsonObject &row : std::as_const(m_pending))
        apply(row);
    m_pending.clear();
    m_loaded = true;
}

void SchoolChatThreadCache::apply(const QJsonObject &row)
{
    const QJsonValue data = row.value(QStringLiteral("data"));
    if (!data.isObject() || threadOf(data.toObject()) != m_threadId)
        return;
    QJsonObject message = data.toObject();
    const QString id = json::text(row.value(QStringLiteral("document_id")));
    message.insert(kDocumentId, id);
    m_cache.insert(id, message);
}

QList<QJsonObject> SchoolChatThreadCache::messages()
{
    QList<QJsonObject> list = m_cache.values();
    std::stable_sort(list.begin(), list.end(), [](const QJsonObject &a, const QJsonObject &b) {
        const QString ka = json::text(a.value(QStringLiteral("createdAt")));
        const QString kb = json::text(b.value(QStringLiteral("createdAt")));
        if (ka != kb)
            return ka < kb;
        return json::text(a.value(kDocumentId)) < json::text(b.value(kDocumentId));
    });
    while (list.size() > SchoolChatService::kThreadLimit) {
        m_cache.remove(json::text(list.first().value(kDocumentId)));
        list.removeFirst();
    }
    return list;
}

SchoolChatSources SchoolChatSources::remote()
{
    SchoolChatSources s;
    s.chat = SchoolChatService::Backend::remote();
    s.get = [](QString collection, QString id) -> QCoro::Task<std::optional<QJsonObject>> {
        co_return co_await SeftaDocumentStore::get(collection, id);
    };
    s.setTeacherChat = [](QString schoolId, bool enabled) -> QCoro::Task<> { co_await SchoolRuntimeService::setTeacherChat(schoolId, enabled); };
    return s;
}
