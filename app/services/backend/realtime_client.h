#pragma once

#include "core/sefta_export.h"

#include "services/backend/sefta_config.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QTimer>
#include <QWebSocket>

#include <optional>

class SeftaAuthClient;

// One database change delivered by the realtime feed: the row after it (empty for a delete) and
// the row before it (for a delete at least its key).
struct SEFTA_APP_EXPORT RealtimeChange {
    QString eventType;  // INSERT, UPDATE or DELETE
    QJsonObject newRow;
    QJsonObject oldRow;
    QString commitTimestamp;
};
Q_DECLARE_METATYPE(RealtimeChange)

class SeftaRealtimeClient;

// A channel of the realtime feed, listening to database changes under one filter. Made by
// SeftaRealtimeClient::channel, joined by subscribe(), ended by SeftaRealtimeClient::removeChannel.
// statusChanged reports Subscribed after every successful join (also after a reconnect),
// ChannelError when the server refuses the channel or the connection drops, TimedOut when a join
// gets no answer within 10 s, and Closed when the channel ends. After an error or a time-out the
// channel joins again by itself (after 1, 2, 5, then every 10 s) until it is removed.
class SEFTA_APP_EXPORT SeftaRealtimeChannel : public QObject
{
    Q_OBJECT
public:
    enum class Status { Subscribed, ChannelError, TimedOut, Closed };
    Q_ENUM(Status)

    struct ChangeFilter {
        QString event = QStringLiteral("*");
        QString schema = QStringLiteral("public");
        QString table;
        QString filter;  // "<column>=eq.<value>" or empty
    };

    const QString &name() const { return m_name; }
    QString topic() const { return QStringLiteral("realtime:") + m_name; }
    const ChangeFilter &changeFilter() const { return m_filter; }
    bool isJoined() const { return m_state == State::Joined; }

    // Starts joining (connecting the socket first when needed). Only the first call counts.
    void subscribe();

signals:
    void statusChanged(SeftaRealtimeChannel::Status status, const QString &message);
    void changeReceived(const RealtimeChange &change);

private:
    friend class SeftaRealtimeClient;
    enum class State { Closed, Joining, Joined, Errored, Leaving };

    SeftaRealtimeChannel(SeftaRealtimeClient *client, QString name, ChangeFilter filter);

    SeftaRealtimeClient *m_client;
    QString m_name;
    ChangeFilter m_filter;
    State m_state = State::Closed;
    bool m_subscribed = false;
    QString m_joinRef;
    QList<qint64> m_serverIds;
    QTimer m_joinTimer;    // join answer deadline
    QTimer m_rejoinTimer;  // next attempt after an error or a time-out
    int m_rejoinTries = 0;
};

// The realtime client of one backend project: one web socket to <endpoint>/realtime/v1/websocket
// speaking the hosted service's channel protocol (JSON messages {topic, event, payload, ref,
// join_ref}, version 1.0.0): joins with the postgres_changes configuration and the user's access
// token, a heartbeat every 25 s (a heartbeat left unanswered until the next one counts as a dead
// connection), reconnects after 1, 2, 5 and then every 10 s with every channel joined again, and
// a fresh access token pushed to every joined channel after each token refresh. The socket opens
// with the first channel and closes when the last one is removed.
class SEFTA_APP_EXPORT SeftaRealtimeClient : public QObject
{
    Q_OBJECT
public:
    SeftaRealtimeClient(SeftaConfig config, std::optional<QSslConfiguration> ssl, SeftaAuthClient *auth, QObject *parent = nullptr);
    ~SeftaRealtimeClient() override;

    // A new channel (owned by this client) for the given name ("realtime:" is put before it).
    SeftaRealtimeChannel *channel(const QString &name, const SeftaRealtimeChannel::ChangeFilter &filter);
    // Leaves the channel, reports Closed and deletes it (later). Unknown channels are ignored.
    void removeChannel(SeftaRealtimeChannel *channel);
    QList<SeftaRealtimeChannel *> channels() const;

    bool isConnected() const;
    // Diagnostics: joins sent and channels made since the client was created.
    quint64 joinCount() const { return m_joinCount; }
    quint64 channelCount() const { return m_channelCount; }
    void setHeartbeatInterval(int ms) { m_heartbeat.setInterval(ms); }
    // Drops the connection as a network failure would (tests).
    void simulateConnectionLoss();
    // While offline no connection is attempted, as on a network that swallows every packet: joins
    // wait without an answer (tests of the paths that must not depend on the feed).
    void setOffline(bool offline);

signals:
    void connected();
    void disconnected();

private:
    friend class SeftaRealtimeChannel;

    void connectSocket();
    void onConnected();
    void onDisconnected();
    void onMessage(const QString &text);
    void onHeartbeat();
    void join(SeftaRealtimeChannel *channel);
    void scheduleRejoin(SeftaRealtimeChannel *channel);
    void pushAccessToken(const QString &token);
    QString currentToken() const;
    QString nextRef();
    void send(const QString &topic, const QString &event, const QJsonObject &payload, const QString &ref, const QString &joinRef);
    static int backoffMs(int tries);

    SeftaConfig m_config;
    SeftaAuthClient *m_auth;
    QWebSocket m_socket;
    QList<QPointer<SeftaRealtimeChannel>> m_channels;
    QTimer m_heartbeat;
    QTimer m_reconnect;
    QString m_pendingHeartbeat;
    int m_reconnectTries = 0;
    bool m_wantConnected = false;
    bool m_offline = false;
    bool m_open = false;
    quint64 m_ref = 0;
    quint64 m_joinCount = 0;
    quint64 m_channelCount = 0;
};
