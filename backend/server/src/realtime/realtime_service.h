#pragma once

#include "change_reader.h"
#include "core/api_context.h"
#include "realtime_protocol.h"
#include "socket_fan_out.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <map>
#include <memory>
#include <unordered_map>

class QTcpSocket;
class QWebSocket;

namespace sefta::realtime {

class PgListener;

struct RealtimeOptions {
    int maxSockets = 5000;
    int maxSocketsPerAddress = 100;                 // 0: no limit per client address
    int maxSocketsPerUser = 20;                     // sockets with a channel of one signed-in user
    int joinTimeoutMs = 10000;                      // a socket without any joined channel this long is closed
    // Sockets whose channels all run as the anonymous key: a small share of their own, in all and per
    // address (0: no limit per address), so the public key alone never fills the server.
    int maxAnonymousSockets = 500;
    int maxAnonymousSocketsPerAddress = 10;
    // Sockets that have not joined a channel yet; when this many wait, the one waiting longest makes way for
    // a new one (a real client joins within moments of connecting). Signed-in sockets so always find room.
    int maxUnjoinedSockets = 500;
    int maxChannelsPerSocket = 100;
    int maxBindingsPerChannel = 32;
    int maxTopicLength = 255;
    qint64 maxMessageBytes = 256 * 1024;            // one incoming message
    qint64 maxOutboundBytes = 16 * 1024 * 1024;     // unsent bytes before a socket counts as stuck
    int maxMessagesPerSecond = 200;                 // incoming, per socket
    int idleTimeoutMs = 60000;                      // nothing heard (message or pong) for this long: closed
    int pingIntervalMs = 20000;                     // quiet sockets are pinged this often
    int maxPendingChanges = 20000;                  // changes waiting to be read before channels are resynced instead
    // Threads that help write a change to many sockets at once, beside the event loop's (0: it writes alone).
    int sendThreads = 3;
};

// The realtime change feed: Phoenix channels over WebSocket, postgres_changes of the document table.
//
// Flow: a trigger announces each committed row change (keys only) on a notification channel; one
// listening connection hands the announcements to the event loop in commit order; the subscriptions
// whose filters match are grouped by identical claims; the change reader reads the row once per
// group as that group's role and claims (so the table's policies decide), and the row goes to every
// subscription of the groups that may read it. Results come back in commit order, so each
// subscriber sees changes in commit order.
//
// Deletes: the old row is gone when the change is handled. The trigger keeps it aside (for ten
// minutes, in a table no API role can reach) and the reader checks, by putting it back inside a
// transaction it always rolls back, which groups could have read it; only those are told, and only
// the old row's keys (path, collection_path, document_id), never its data.
class RealtimeService : public QObject {
    Q_OBJECT
public:
    RealtimeService(ApiContext ctx, RealtimeOptions options = {}, QObject *parent = nullptr);
    ~RealtimeService() override;

    // Reads the table's columns, starts listening and the reader. Throws on database errors.
    void start();
    // Takes over an upgraded socket (on the event-loop thread) and, when known, the connection under it.
    void accept(std::unique_ptr<QWebSocket> socket, QTcpSocket *connection = nullptr);

    int socketCount() const { return int(m_clients.size()); }

    // The defaults, with the SEFTA_REALTIME_* environment overrides.
    static RealtimeOptions optionsFromEnvironment();

private:
    struct Binding {
        int id = 0;
        QString event;          // as sent: *, INSERT, UPDATE or DELETE
        quint8 ops = 0;         // the events it follows, as opBit() gives them
        QString schema;
        QString table;
        QJsonValue filter;      // as sent (string or absent)
        QList<EqCondition> conditions;
        bool matches(quint8 op, const ChangeNotice &n) const;
    };
    struct Identity {
        QByteArray role;
        QJsonObject claims;
        QByteArray claimsJson;
        QByteArray sub;
        qint64 exp = 0;         // seconds since the epoch; 0: none
        ReadGroupRef readAs;    // the same as the reader takes it, shared by every channel of the same claims
        bool maySelect = false; // the role has a read right on the table at all (anon has none: it is never shown a row)
    };
    struct Client;
    struct Channel {
        ~Channel();
        QString topic;
        QJsonValue joinRef;
        quint64 serial = 0;     // tells this join apart from a later join of the same topic
        QList<Binding> bindings;
        Identity who;
        std::unique_ptr<QTimer> expiry;
        // Set once the channel is in the service's index (see m_channels); the destructor takes it out.
        RealtimeService *service = nullptr;
        Client *owner = nullptr;
        QStringList indexKeys;
        quint64 seen = 0;       // the last change that considered it (a channel may stand under several keys)
        // Its change messages' halves, by the set of its bindings a change matched (usually one set).
        std::vector<std::pair<quint64, ChangeEnvelope>> envelopes;
    };
    struct Client {
        quint64 id = 0;
        QPointer<QWebSocket> ws;
        // The connection under the WebSocket: changes are written to it as ready frames, so one change's
        // shared data is never converted per socket. Null when it is not known; then changes go through
        // the WebSocket like every other message.
        QPointer<QTcpSocket> tcp;
        bool encrypted = false;         // tcp carries TLS: everything goes through it
        Vsn vsn = Vsn::V1;
        Identity apikey;
        std::map<QString, std::unique_ptr<Channel>> channels;
        QElapsedTimer lastSeen;
        QElapsedTimer rateWindow;
        int messagesInWindow = 0;
        bool closing = false;
        QString address;
        QElapsedTimer withoutChannel;   // running while the socket has no channel
        QSet<QByteArray> users;         // signed-in users this socket has channels for
        enum class Kind { Unjoined, Anonymous, Other, Gone } kind = Kind::Unjoined;
    };
    // A channel a change goes to (by its join's serial: a channel that left or joined again is not found) and which
    // of its bindings it matched (bit i: bindings[i]).
    struct Target {
        quint64 serial = 0;
        quint64 mask = 0;
        quint32 group = 0;      // its index in Pending::groups
    };
    // A change on its way: the groups it is judged for and every channel it may go to, in two flat lists.
    struct Pending {
        ChangeNotice notice;
        std::vector<ReadGroupRef> groups;
        std::vector<Target> targets;
    };

    enum class TokenCheck { Ok, Expired, Invalid, RoleNotAllowed };
    TokenCheck identify(const QByteArray &token, Identity *out);
    // The one shared group of these claims (made when no channel holds it).
    ReadGroupRef groupOf(const QByteArray &role, const QByteArray &claimsJson, const QByteArray &sub);
    // The index of channels by what their bindings' filters name, and by serial.
    void index(Client &c, Channel &ch);
    void unindex(Channel &ch);
    Channel *channelOf(quint64 serial) const;
    static quint8 opBit(const QString &op);

    void onText(quint64 clientId, const QString &text);
    void onDisconnected(quint64 clientId);
    void handleJoin(Client &c, const Message &m);
    void handleAccessToken(Client &c, Channel &ch, const Message &m);
    // Topics are taken by value: callers often pass the channel's own topic, which these erase.
    void leave(Client &c, QString topic, const QJsonValue &ref);
    void closeChannel(Client &c, QString topic, const QString &systemError);
    void errorChannel(Client &c, QString topic);
    void armExpiry(Client &c, Channel &ch);

    void send(Client &c, const QJsonValue &joinRef, const QJsonValue &ref, const QString &topic, const QString &event,
              const QByteArray &payload);
    // One change's writes: the plain sockets' frames, written together at the end (see SocketFanOut), and which
    // item each socket's are in (-1: its connection's own writer takes them, as it holds unsent bytes).
    struct Outgoing {
        std::vector<SocketFanOut::Item> items;
        std::vector<Client *> clients;
        std::unordered_map<const Client *, std::ptrdiff_t> at;
    };
    // One change to one socket: its channel's halves for the matched bindings around the change's shared data.
    void sendChange(Client &c, Channel &ch, quint64 mask, const QByteArray &data, Outgoing &out);
    void flush(Outgoing &out);
    // False (and the socket closed) when the peer stopped reading.
    bool hasRoomToSend(Client &c);
    void reply(Client &c, const Message &m, const QString &status, const QJsonObject &response);
    void closeSocket(Client &c, int code, const QString &reason);

    // The signed-in user a channel identity counts for ('' for the keys' roles).
    static QByteArray userOf(const Identity &who);
    bool userHasRoom(const Client &c, const QByteArray &user) const;
    void recountUsers(Client &c);
    // Keeps the counts of unjoined and anonymous sockets in step with the socket's state.
    void classify(Client &c, Client::Kind kind);
    static Client::Kind kindOf(const Client &c);
    // Whether a socket may run (one more) channel as who without passing the anonymous share.
    bool anonymousHasRoom(const Client &c, const Identity &who) const;
    // Whether one more socket of c's address may become anonymous.
    bool anonymousShareHasRoom(const Client &c) const;

    void onNotice(const QByteArray &payload);
    void onResult(ReadResult result);
    void onListenerResumed();
    void sweep();

    ApiContext m_ctx;
    RealtimeOptions m_opt;
    std::unique_ptr<PgListener> m_listener;
    std::unique_ptr<ChangeReader> m_reader;
    std::unique_ptr<SocketFanOut> m_fanOut;
    QByteArray m_columnsJson = "[]";
    QHash<QByteArray, bool> m_roleMaySelect;
    std::unordered_map<quint64, std::unique_ptr<Client>> m_clients;
    QHash<QString, int> m_socketsPerAddress;
    QHash<QByteArray, int> m_socketsPerUser;
    int m_unjoined = 0;
    int m_anonymous = 0;
    QHash<QString, int> m_anonymousPerAddress;
    std::unordered_map<quint64, Pending> m_pending;
    // Every joined channel by its serial, and under each key its bindings' filters name ("c\n<collection>",
    // "p\n<path>", "d\n<document id>"; "" for a binding without a filter): a change looks only at the channels
    // under its own three keys and the unfiltered ones, not at every socket.
    std::unordered_map<quint64, Channel *> m_channels;
    QHash<QString, std::map<quint64, Channel *>> m_index;
    quint64 m_noticeStamp = 0;
    // The groups of claims held by some channel (expired ones are swept).
    QHash<QByteArray, std::weak_ptr<const ReadGroup>> m_groups;
    QTimer m_sweepTimer;
    QTimer m_purgeTimer;
    quint64 m_nextClient = 0;
    quint64 m_nextSerial = 0;
    quint64 m_nextJob = 0;
    int m_nextBinding = 0;
};

} // namespace sefta::realtime
