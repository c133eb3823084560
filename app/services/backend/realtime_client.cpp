#include "services/backend/realtime_client.h"

#include "services/backend/auth_client.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>
#include <QUrlQuery>

namespace {

constexpr int kJoinTimeoutMs = 10000;
constexpr int kHeartbeatMs = 25000;

// Rows of a change: JSON columns may arrive as JSON text; they are decoded here.
QJsonObject decodeRecord(const QJsonValue &value, const QJsonArray &columns)
{
    QJsonObject row = value.toObject();
    QStringList jsonColumns;
    for (const QJsonValue &c : columns) {
        const QJsonObject col = c.toObject();
        const QString type = col.value(QStringLiteral("type")).toString();
        if (type == QLatin1String("jsonb") || type == QLatin1String("json"))
            jsonColumns << col.value(QStringLiteral("name")).toString();
    }
    if (columns.isEmpty())
        jsonColumns << QStringLiteral("data");
    for (const QString &name : jsonColumns) {
        const QJsonValue v = row.value(name);
        if (!v.isString())
            continue;
        QJsonParseError err{};
        const QJsonDocument doc = QJsonDocument::fromJson(v.toString().toUtf8(), &err);
        if (err.error == QJsonParseError::NoError)
            row.insert(name, doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array()));
    }
    return row;
}

} // namespace

SeftaRealtimeChannel::SeftaRealtimeChannel(SeftaRealtimeClient *client, QString name, ChangeFilter filter)
    : QObject(client), m_client(client), m_name(std::move(name)), m_filter(std::move(filter))
{
    m_joinTimer.setSingleShot(true);
    m_rejoinTimer.setSingleShot(true);
    connect(&m_joinTimer, &QTimer::timeout, this, [this] {
        if (m_state != State::Joining)
            return;
        m_state = State::Errored;
        emit statusChanged(Status::TimedOut, QStringLiteral("join timed out"));
        m_client->scheduleRejoin(this);
    });
    connect(&m_rejoinTimer, &QTimer::timeout, this, [this] {
        if (m_state == State::Leaving || m_state == State::Closed)
            return;
        if (m_client->isConnected())
            m_client->join(this);
        else
            m_client->connectSocket();
    });
}

void SeftaRealtimeChannel::subscribe()
{
    if (m_subscribed)
        return;
    m_subscribed = true;
    m_state = State::Joining;
    if (m_client->isConnected())
        m_client->join(this);
    else
        m_client->connectSocket();
}

SeftaRealtimeClient::SeftaRealtimeClient(SeftaConfig config, std::optional<QSslConfiguration> ssl, SeftaAuthClient *auth, QObject *parent)
    : QObject(parent), m_config(std::move(config)), m_auth(auth), m_socket(QString(), QWebSocketProtocol::VersionLatest, this)
{
    qRegisterMetaType<RealtimeChange>();
    if (ssl)
        m_socket.setSslConfiguration(*ssl);
    m_heartbeat.setInterval(kHeartbeatMs);
    m_reconnect.setSingleShot(true);
    connect(&m_heartbeat, &QTimer::timeout, this, &SeftaRealtimeClient::onHeartbeat);
    connect(&m_reconnect, &QTimer::timeout, this, &SeftaRealtimeClient::connectSocket);
    connect(&m_socket, &QWebSocket::connected, this, &SeftaRealtimeClient::onConnected);
    connect(&m_socket, &QWebSocket::disconnected, this, &SeftaRealtimeClient::onDisconnected);
    connect(&m_socket, &QWebSocket::textMessageReceived, this, &SeftaRealtimeClient::onMessage);
    // A connection attempt that fails may end without a disconnected signal.
    connect(&m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this](QAbstractSocket::SocketError) {
        if (!m_open && m_socket.state() == QAbstractSocket::UnconnectedState)
            onDisconnected();
    });
    if (m_auth) {
        connect(m_auth, &SeftaAuthClient::authStateChanged, this, [this](SeftaAuthClient::AuthEvent event, const AuthSession &session) {
            if (event == SeftaAuthClient::AuthEvent::TokenRefreshed || event == SeftaAuthClient::AuthEvent::SignedIn)
                pushAccessToken(session.accessToken);
            else if (event == SeftaAuthClient::AuthEvent::SignedOut)
                pushAccessToken(m_config.anonKey);
        });
    }
}

SeftaRealtimeClient::~SeftaRealtimeClient()
{
    m_wantConnected = false;
    m_socket.disconnect(this);
    m_socket.abort();
}

SeftaRealtimeChannel *SeftaRealtimeClient::channel(const QString &name, const SeftaRealtimeChannel::ChangeFilter &filter)
{
    auto *ch = new SeftaRealtimeChannel(this, name, filter);
    m_channels.append(ch);
    ++m_channelCount;
    return ch;
}

QList<SeftaRealtimeChannel *> SeftaRealtimeClient::channels() const
{
    QList<SeftaRealtimeChannel *> out;
    for (const auto &c : m_channels)
        if (c)
            out << c.data();
    return out;
}

void SeftaRealtimeClient::removeChannel(SeftaRealtimeChannel *channel)
{
    const qsizetype index = m_channels.indexOf(channel);
    if (!channel || index < 0)
        return;
    m_channels.removeAt(index);
    channel->m_joinTimer.stop();
    channel->m_rejoinTimer.stop();
    const bool wasOpen = channel->m_state == SeftaRealtimeChannel::State::Joined || channel->m_state == SeftaRealtimeChannel::State::Joining;
    if (wasOpen && isConnected())
        send(channel->topic(), QStringLiteral("phx_leave"), {}, nextRef(), channel->m_joinRef);
    channel->m_state = SeftaRealtimeChannel::State::Closed;
    if (channel->m_subscribed)
        emit channel->statusChanged(SeftaRealtimeChannel::Status::Closed, QString());
    channel->deleteLater();
    m_channels.removeIf([](const QPointer<SeftaRealtimeChannel> &c) { return c.isNull(); });
    if (m_channels.isEmpty()) {
        // No channel left: the socket closes, as the hosted client does.
        m_wantConnected = false;
        m_reconnect.stop();
        m_heartbeat.stop();
        if (m_socket.state() != QAbstractSocket::UnconnectedState)
            m_socket.close();
    }
}

bool SeftaRealtimeClient::isConnected() const
{
    return m_open;
}

void SeftaRealtimeClient::setOffline(bool offline)
{
    m_offline = offline;
    if (offline)
        m_socket.abort();
    else if (m_wantConnected && !m_channels.isEmpty())
        connectSocket();
}

void SeftaRealtimeClient::connectSocket()
{
    m_wantConnected = true;
    if (m_offline || m_socket.state() != QAbstractSocket::UnconnectedState)
        return;
    QUrl url(m_config.realtimeUrl() + QStringLiteral("/websocket"));
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("apikey"), m_config.anonKey);
    q.addQueryItem(QStringLiteral("vsn"), QStringLiteral("1.0.0"));
    url.setQuery(q);
    m_socket.open(url);
}

void SeftaRealtimeClient::onConnected()
{
    m_open = true;
    m_reconnectTries = 0;
    m_pendingHeartbeat.clear();
    m_heartbeat.start();
    emit connected();
    for (const auto &c : channels()) {
        if (c->m_subscribed && c->m_state != SeftaRealtimeChannel::State::Leaving && c->m_state != SeftaRealtimeChannel::State::Closed)
            join(c);
    }
}

void SeftaRealtimeClient::onDisconnected()
{
    const bool wasOpen = m_open;
    m_open = false;
    m_heartbeat.stop();
    m_pendingHeartbeat.clear();
    for (const auto &c : channels()) {
        c->m_joinTimer.stop();
        if (c->m_state == SeftaRealtimeChannel::State::Joined || c->m_state == SeftaRealtimeChannel::State::Joining) {
            c->m_state = SeftaRealtimeChannel::State::Errored;
            emit c->statusChanged(SeftaRealtimeChannel::Status::ChannelError, QStringLiteral("connection lost"));
        }
    }
    if (wasOpen)
        emit disconnected();
    if (m_wantConnected && !m_channels.isEmpty() && !m_reconnect.isActive())
        m_reconnect.start(backoffMs(++m_reconnectTries));
}

void SeftaRealtimeClient::simulateConnectionLoss()
{
    m_socket.abort();
}

void SeftaRealtimeClient::onHeartbeat()
{
    if (!m_pendingHeartbeat.isEmpty()) {
        // The last heartbeat was never answered: the connection is dead even if the socket does not know yet.
        m_pendingHeartbeat.clear();
        m_socket.abort();
        return;
    }
    m_pendingHeartbeat = nextRef();
    send(QStringLiteral("phoenix"), QStringLiteral("heartbeat"), {}, m_pendingHeartbeat, QString());
}

QString SeftaRealtimeClient::currentToken() const
{
    if (m_auth && m_auth->currentSession().isValid())
        return m_auth->currentSession().accessToken;
    return m_config.anonKey;
}

void SeftaRealtimeClient::join(SeftaRealtimeChannel *channel)
{
    channel->m_state = SeftaRealtimeChannel::State::Joining;
    channel->m_joinRef = nextRef();
    channel->m_serverIds.clear();
    const auto &f = channel->m_filter;
    QJsonObject change{{QStringLiteral("event"), f.event}, {QStringLiteral("schema"), f.schema}, {QStringLiteral("table"), f.table}};
    if (!f.filter.isEmpty())
        change.insert(QStringLiteral("filter"), f.filter);
    const QJsonObject config{{QStringLiteral("broadcast"), QJsonObject{{QStringLiteral("ack"), false}, {QStringLiteral("self"), false}}},
                             {QStringLiteral("presence"), QJsonObject{{QStringLiteral("key"), QString()}}},
                             {QStringLiteral("postgres_changes"), QJsonArray{change}},
                             {QStringLiteral("private"), false}};
    const QJsonObject payload{{QStringLiteral("config"), config}, {QStringLiteral("access_token"), currentToken()}};
    ++m_joinCount;
    send(channel->topic(), QStringLiteral("phx_join"), payload, channel->m_joinRef, channel->m_joinRef);
    channel->m_joinTimer.start(kJoinTimeoutMs);
}

void SeftaRealtimeClient::scheduleRejoin(SeftaRealtimeChannel *channel)
{
    if (channel->m_state == SeftaRealtimeChannel::State::Leaving || channel->m_state == SeftaRealtimeChannel::State::Closed)
        return;
    channel->m_rejoinTimer.start(backoffMs(++channel->m_rejoinTries));
}

void SeftaRealtimeClient::pushAccessToken(const QString &token)
{
    if (!isConnected())
        return;
    for (const auto &c : channels()) {
        if (c->m_state == SeftaRealtimeChannel::State::Joined)
            send(c->topic(), QStringLiteral("access_token"), {{QStringLiteral("access_token"), token}}, nextRef(), c->m_joinRef);
    }
}

QString SeftaRealtimeClient::nextRef()
{
    return QString::number(++m_ref);
}

void SeftaRealtimeClient::send(const QString &topic, const QString &event, const QJsonObject &payload, const QString &ref, const QString &joinRef)
{
    QJsonObject msg{{QStringLiteral("topic"), topic}, {QStringLiteral("event"), event}, {QStringLiteral("payload"), payload},
                    {QStringLiteral("ref"), ref}};
    msg.insert(QStringLiteral("join_ref"), joinRef.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(joinRef));
    m_socket.sendTextMessage(QString::fromUtf8(QJsonDocument(msg).toJson(QJsonDocument::Compact)));
}

int SeftaRealtimeClient::backoffMs(int tries)
{
    static const int steps[] = {1000, 2000, 5000, 10000};
    return steps[qBound(1, tries, 4) - 1];
}

void SeftaRealtimeClient::onMessage(const QString &text)
{
    const QJsonObject msg = QJsonDocument::fromJson(text.toUtf8()).object();
    const QString topic = msg.value(QStringLiteral("topic")).toString();
    const QString event = msg.value(QStringLiteral("event")).toString();
    const QJsonObject payload = msg.value(QStringLiteral("payload")).toObject();
    const QString ref = msg.value(QStringLiteral("ref")).isString() ? msg.value(QStringLiteral("ref")).toString() : QString();
    const QString joinRef = msg.value(QStringLiteral("join_ref")).isString() ? msg.value(QStringLiteral("join_ref")).toString() : QString();

    if (topic == QLatin1String("phoenix")) {
        if (event == QLatin1String("phx_reply") && ref == m_pendingHeartbeat)
            m_pendingHeartbeat.clear();
        return;
    }
    for (const auto &c : channels()) {
        if (c->topic() != topic)
            continue;
        if (event == QLatin1String("phx_reply")) {
            if (ref != c->m_joinRef || c->m_state != SeftaRealtimeChannel::State::Joining)
                continue;
            c->m_joinTimer.stop();
            const QString status = payload.value(QStringLiteral("status")).toString();
            if (status == QLatin1String("ok")) {
                c->m_state = SeftaRealtimeChannel::State::Joined;
                c->m_rejoinTries = 0;
                for (const QJsonValue &pc : payload.value(QStringLiteral("response")).toObject().value(QStringLiteral("postgres_changes")).toArray())
                    c->m_serverIds << pc.toObject().value(QStringLiteral("id")).toInteger();
                emit c->statusChanged(SeftaRealtimeChannel::Status::Subscribed, QString());
            } else {
                c->m_state = SeftaRealtimeChannel::State::Errored;
                const QJsonValue response = payload.value(QStringLiteral("response"));
                QString reason = response.toObject().value(QStringLiteral("reason")).toString();
                if (reason.isEmpty())
                    reason = QString::fromUtf8(QJsonDocument(response.toObject()).toJson(QJsonDocument::Compact));
                emit c->statusChanged(SeftaRealtimeChannel::Status::ChannelError, reason);
                scheduleRejoin(c);
            }
        } else if (event == QLatin1String("phx_error")) {
            if (!joinRef.isEmpty() && joinRef != c->m_joinRef)
                continue;
            if (c->m_state == SeftaRealtimeChannel::State::Joined || c->m_state == SeftaRealtimeChannel::State::Joining) {
                c->m_joinTimer.stop();
                c->m_state = SeftaRealtimeChannel::State::Errored;
                emit c->statusChanged(SeftaRealtimeChannel::Status::ChannelError, QStringLiteral("channel error"));
                scheduleRejoin(c);
            }
        } else if (event == QLatin1String("phx_close")) {
            if (!joinRef.isEmpty() && joinRef != c->m_joinRef)
                continue;
            if (c->m_state != SeftaRealtimeChannel::State::Closed && c->m_state != SeftaRealtimeChannel::State::Leaving) {
                c->m_joinTimer.stop();
                c->m_rejoinTimer.stop();
                c->m_state = SeftaRealtimeChannel::State::Closed;
                emit c->statusChanged(SeftaRealtimeChannel::Status::Closed, QString());
            }
        } else if (event == QLatin1String("system")) {
            if (payload.value(QStringLiteral("status")).toString() == QLatin1String("error")
                && c->m_state == SeftaRealtimeChannel::State::Joined) {
                // The server could not set up the change feed of a joined channel.
                c->m_state = SeftaRealtimeChannel::State::Errored;
                emit c->statusChanged(SeftaRealtimeChannel::Status::ChannelError, payload.value(QStringLiteral("message")).toString());
                scheduleRejoin(c);
            }
        } else if (event == QLatin1String("postgres_changes")) {
            if (c->m_state != SeftaRealtimeChannel::State::Joined)
                continue;
            const QJsonArray ids = payload.value(QStringLiteral("ids")).toArray();
            if (!ids.isEmpty() && !c->m_serverIds.isEmpty()) {
                bool mine = false;
                for (const QJsonValue &id : ids)
                    mine = mine || c->m_serverIds.contains(id.toInteger());
                if (!mine)
                    continue;
            }
            const QJsonObject data = payload.value(QStringLiteral("data")).toObject();
            const QJsonArray columns = data.value(QStringLiteral("columns")).toArray();
            RealtimeChange change;
            change.eventType = data.value(QStringLiteral("type")).toString();
            change.commitTimestamp = data.value(QStringLiteral("commit_timestamp")).toString();
            change.newRow = decodeRecord(data.value(QStringLiteral("record")), columns);
            change.oldRow = decodeRecord(data.value(QStringLiteral("old_record")), columns);
            emit c->changeReceived(change);
        } else if (event == QLatin1String("INSERT") || event == QLatin1String("UPDATE") || event == QLatin1String("DELETE")) {
            // The older message form: the change itself as the event.
            if (c->m_state != SeftaRealtimeChannel::State::Joined)
                continue;
            const QJsonArray columns = payload.value(QStringLiteral("columns")).toArray();
            RealtimeChange change;
            change.eventType = event;
            change.commitTimestamp = payload.value(QStringLiteral("commit_timestamp")).toString();
            change.newRow = decodeRecord(payload.value(QStringLiteral("record")), columns);
            change.oldRow = decodeRecord(payload.value(QStringLiteral("old_record")), columns);
            emit c->changeReceived(change);
        }
    }
}

#include "moc_realtime_client.cpp"
