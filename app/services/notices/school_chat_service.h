#pragma once

#include "core/sefta_export.h"
#include "services/documents/live_stream.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The data side of the one-to-one chat between a teacher and a student of one school. The program never writes a
// message itself: sending, editing, deleting and read marks are server procedures (which check who may chat with
// whom), the delivery to the other side's devices is released afterwards, and an open conversation follows its
// thread on a realtime channel of its own.
class SEFTA_APP_EXPORT SchoolChatService
{
public:
    static inline const QString collection = QStringLiteral("school_chat_messages");
    static inline const QString sendProcedure = QStringLiteral("sefta_chat_send_app_v1");
    static inline const QString manageProcedure = QStringLiteral("sefta_chat_manage_message_v1");
    static inline const QString inboxProcedure = QStringLiteral("sefta_chat_inbox_v1");
    static inline const QString markReadProcedure = QStringLiteral("sefta_chat_mark_read_v1");
    static inline const QString unreadProcedure = QStringLiteral("sefta_chat_unread_v1");
    static constexpr int kThreadLimit = 50;
    static constexpr int kFallbackLoadMs = 750;

    enum class FeedStatus { Subscribed, ChannelError, TimedOut, Other };

    // The server calls and the live feed; tests put their own in place.
    struct SEFTA_APP_EXPORT Backend
    {
        std::function<QCoro::Task<QJsonValue>(QString procedure, QJsonObject params)> rpc;
        // Started and not awaited: its reply and failure are ignored.
        std::function<void(QString event)> release;
        std::function<QString()> currentUid;
        // The newest kThreadLimit messages of the thread (data containing threadId, not soft-deleted), any order.
        std::function<QCoro::Task<QList<QJsonObject>>(QString threadId)> loadThread;
        // Opens a realtime channel of that name on every change of the collection path; answers what closes it.
        std::function<std::function<void()>(QString channelName, QString collectionPath, std::function<void(FeedStatus)> onStatus,
                                            std::function<void(QJsonObject newRow)> onRow)>
            openFeed;
        std::function<qint64()> nowMicros;
        static Backend remote();
    };

    // school id + "_" + teacher's user id + "_" + student's user id.
    static QString threadId(const QString &schoolId, const QString &teacherId, const QString &studentId);
    // "sefta_" + user id + "_" + microseconds.
    static QString messageId(const QString &uid, qint64 micros);
    static QString collectionPathOf(const QString &threadId);

    // Stores the message through the send procedure (its error reaches the caller), then releases its delivery.
    static QCoro::Task<> send(QString messageId, QString schoolId, QString studentId, QString teacherId, QString text,
                              Backend backend = Backend::remote());
    // "edit" with the new text, or "delete" (text ignored). Errors reach the caller.
    static QCoro::Task<> manageMessage(QString action, QString messageId, QString schoolId, QString studentId, QString text,
                                       Backend backend = Backend::remote());
    // The signed-in user's chat partners in the school. An answer that is not a list raises a state error.
    static QCoro::Task<QList<QJsonObject>> contacts(QString schoolId, Backend backend = Backend::remote());
    static QCoro::Task<> markRead(QString threadId, QString messageId, Backend backend = Backend::remote());
    // The inbox answer as rows: the map elements copied; none when the answer is not a list.
    static std::optional<QList<QJsonObject>> contactRows(const QJsonValue &answer);

    // The live thread: lists of at most kThreadLimit messages, oldest first, for one listener. Nothing is emitted
    // before the first load; live rows that come earlier wait and are applied after it, in arrival order.
    static LiveStream<QList<QJsonObject>> watch(QString threadId, Backend backend = Backend::remote());
};

// Where the school chat pages read and write; tests put their own in place.
struct SEFTA_APP_EXPORT SchoolChatSources
{
    SchoolChatService::Backend chat;
    std::function<QCoro::Task<std::optional<QJsonObject>>(QString collection, QString id)> get;
    std::function<QCoro::Task<>(QString schoolId, bool enabled)> setTeacherChat;
    static SchoolChatSources remote();
};

// The messages of one thread as the live stream keeps them (by document id), with the live rows that arrive
// before the first load waiting in order.
class SEFTA_APP_EXPORT SchoolChatThreadCache
{
public:
    explicit SchoolChatThreadCache(QString threadId) : m_threadId(std::move(threadId)) {}

    bool loaded() const { return m_loaded; }
    void setUnloaded() { m_loaded = false; }
    // A change event's new row ({document_id, data, ...}): kept for later before the first load, else applied.
    void receive(const QJsonObject &row);
    // The result of a load: the cache becomes these documents, then the waiting rows are applied; loaded.
    void replaceWith(const QList<QJsonObject> &documents);
    // The messages by createdAt text (missing first), the oldest dropped (from the cache too) beyond the limit.
    QList<QJsonObject> messages();

private:
    void apply(const QJsonObject &row);

    QString m_threadId;
    QHash<QString, QJsonObject> m_cache;
    QList<QJsonObject> m_pending;
    bool m_loaded = false;
};
