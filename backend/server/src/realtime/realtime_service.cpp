#include "realtime_service.h"

#include "pg_listener.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSslSocket>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QWebSocket>

#include <cstdio>


namespace sefta::realtime {

static const QString kTable = QStringLiteral("sefta_documents");
static const QString kSchema = QStringLiteral("public");
static const QString kTopicPrefix = QStringLiteral("realtime:");

static QString subTopic(const QString &topic) { return topic.mid(kTopicPrefix.size()); }

bool RealtimeService::Binding::matches(quint8 op, const ChangeNotice &n) const
{
    return (ops & op) != 0 && conditionsMatch(conditions, n.keys);
}

quint8 RealtimeService::opBit(const QString &op)
{
    const QString upper = op.toUpper();
    if (upper == QLatin1String("INSERT"))
        return 1;
    if (upper == QLatin1String("UPDATE"))
        return 2;
    if (upper == QLatin1String("DELETE"))
        return 4;
    return upper == QLatin1String("*") ? 7 : 0;
}

RealtimeService::Channel::~Channel()
{
    if (service)
        service->unindex(*this);
}

// The key a binding is filed under: its first condition on the collection, else on the path, else on the
// document id ('' without any). A change is looked at only by the channels under the keys it has.
static QString indexKeyOf(const QList<EqCondition> &conditions)
{
    for (const char *column : {"collection_path", "path", "document_id"})
        for (const EqCondition &c : conditions)
            if (c.column == QLatin1String(column))
                return QString(QLatin1Char(column[0])) + QLatin1Char('\n') + c.value;
    return {};
}

void RealtimeService::index(Client &c, Channel &ch)
{
    ch.owner = &c;
    ch.service = this;
    for (const Binding &b : std::as_const(ch.bindings)) {
        const QString key = indexKeyOf(b.conditions);
        if (!ch.indexKeys.contains(key))
            ch.indexKeys.append(key);
    }
    for (const QString &key : std::as_const(ch.indexKeys))
        m_index[key].emplace(ch.serial, &ch);
    m_channels.emplace(ch.serial, &ch);
}

void RealtimeService::unindex(Channel &ch)
{
    for (const QString &key : std::as_const(ch.indexKeys)) {
        auto it = m_index.find(key);
        if (it == m_index.end())
            continue;
        it->erase(ch.serial);
        if (it->empty())
            m_index.erase(it);
    }
    m_channels.erase(ch.serial);
    ch.service = nullptr;
}

RealtimeService::Channel *RealtimeService::channelOf(quint64 serial) const
{
    const auto it = m_channels.find(serial);
    return it == m_channels.end() ? nullptr : it->second;
}

ReadGroupRef RealtimeService::groupOf(const QByteArray &role, const QByteArray &claimsJson, const QByteArray &sub)
{
    ReadGroup made = ReadGroup::of(role, claimsJson, sub);
    // While any channel, change or batch holds a group, its claims find that one: the reader tells a batch's
    // groups apart by their pointers.
    auto it = m_groups.find(made.key);
    if (it != m_groups.end())
        if (ReadGroupRef held = it->lock())
            return held;
    auto group = std::make_shared<const ReadGroup>(std::move(made));
    m_groups.insert(group->key, group);
    return group;
}

RealtimeService::RealtimeService(ApiContext ctx, RealtimeOptions options, QObject *parent)
    : QObject(parent), m_ctx(std::move(ctx)), m_opt(options)
{
    m_fanOut = std::make_unique<SocketFanOut>(qBound(0, m_opt.sendThreads, 16));
    m_sweepTimer.setInterval(qBound(50, qMin(m_opt.idleTimeoutMs, m_opt.pingIntervalMs) / 4, 5000));
    connect(&m_sweepTimer, &QTimer::timeout, this, [this] { sweep(); });
    // The reader clears old kept rows when it has work; this gives it some now and then.
    m_purgeTimer.setInterval(60000);
    connect(&m_purgeTimer, &QTimer::timeout, this, [this] {
        if (m_reader) {
            ReadJob job;
            job.id = ++m_nextJob;
            m_reader->submit(std::move(job));
        }
    });
}

RealtimeService::~RealtimeService()
{
    if (m_reader)
        m_reader->stop();
    for (auto &[id, c] : m_clients) {
        if (c->ws) {
            c->ws->disconnect(this);
            c->ws->abort();
            delete c->ws.data();
        }
    }
    m_clients.clear();
}

void RealtimeService::start()
{
    const QByteArray conninfo = m_ctx.pool->conninfo();
    {
        pg::PgConnection conn(conninfo);
        // The column list realtime clients use to convert values; read from the catalog so added
        // columns appear without a change here (not the ones the database computes from data,
        // which a change's record leaves out).
        const pg::PgResult cols = conn.exec(
            "SELECT coalesce(json_agg(json_build_object('name', a.attname, 'type', t.typname) ORDER BY a.attnum), '[]')::text "
            "FROM pg_attribute a JOIN pg_type t ON t.oid = a.atttypid "
            "WHERE a.attrelid = 'public.sefta_documents'::regclass AND a.attnum > 0 AND NOT a.attisdropped "
            "AND a.attgenerated = ''");
        m_columnsJson = cols.value(0, 0);
        const pg::PgResult privs = conn.exec(
            "SELECT r, has_table_privilege(r, 'public.sefta_documents', 'SELECT') "
            "FROM unnest(ARRAY['anon', 'authenticated', 'service_role']) AS r");
        for (int i = 0; i < privs.rows(); ++i)
            m_roleMaySelect.insert(privs.value(i, 0), privs.value(i, 1) == "t");
        // Switch the change feed on for this database (every write from now on announces its
        // changes), and clear rows kept for changes nobody handled while no server ran (old ones
        // only: another server on the same database may be handling the recent ones).
        // The switch is a row of the feed's own table, not a database setting, which the owner of a hosted-like
        // database may not set.
        conn.execScript("INSERT INTO sefta_realtime.feed_switch (id, feed_on) VALUES (true, true) "
                        "ON CONFLICT (id) DO UPDATE SET feed_on = true WHERE NOT sefta_realtime.feed_switch.feed_on;"
                        "DELETE FROM sefta_realtime.changes WHERE at < now() - interval '10 minutes';");
    }
    m_listener = std::make_unique<PgListener>(conninfo, QByteArray("sefta_realtime"));
    connect(m_listener.get(), &PgListener::notification, this, [this](const QByteArray &p) { onNotice(p); });
    connect(m_listener.get(), &PgListener::resumed, this, [this] { onListenerResumed(); });
    m_listener->start();
    QPointer<RealtimeService> self(this);
    m_reader = std::make_unique<ChangeReader>(conninfo, [self](ReadResult r) {
        // From the reader's thread to the event loop, in order.
        QMetaObject::invokeMethod(self.data(), [self, r = std::move(r)]() mutable {
            if (self)
                self->onResult(std::move(r));
        }, Qt::QueuedConnection);
    });
    m_sweepTimer.start();
    m_purgeTimer.start();
}

// ---- sockets -------------------------------------------------------------------------------

RealtimeService::TokenCheck RealtimeService::identify(const QByteArray &token, Identity *out)
{
    Jwt::Failure why = Jwt::Failure::None;
    const auto claims = m_ctx.jwt->verify(token, &why);
    if (!claims)
        return why == Jwt::Failure::Expired ? TokenCheck::Expired : TokenCheck::Invalid;
    const QByteArray role = claims->value(QStringLiteral("role")).toString().toUtf8();
    if (role != "anon" && role != "authenticated" && role != "service_role")
        return TokenCheck::RoleNotAllowed;
    out->role = role;
    out->claims = *claims;
    out->claimsJson = compactJson(*claims);
    out->sub = claims->value(QStringLiteral("sub")).toString().toUtf8();
    out->exp = qint64(claims->value(QStringLiteral("exp")).toDouble());
    out->readAs = groupOf(out->role, out->claimsJson, out->sub);
    out->maySelect = m_roleMaySelect.value(out->role, false);
    return TokenCheck::Ok;
}

static int envInt(const char *name, int fallback)
{
    bool ok = false;
    const int v = qEnvironmentVariable(name).trimmed().toInt(&ok);
    return ok && v >= 0 ? v : fallback;
}

RealtimeOptions RealtimeService::optionsFromEnvironment()
{
    RealtimeOptions o;
    o.maxSockets = qMax(1, envInt("SEFTA_REALTIME_MAX_SOCKETS", o.maxSockets));
    o.maxSocketsPerAddress = envInt("SEFTA_REALTIME_MAX_SOCKETS_PER_ADDRESS", o.maxSocketsPerAddress);
    o.maxSocketsPerUser = envInt("SEFTA_REALTIME_MAX_SOCKETS_PER_USER", o.maxSocketsPerUser);
    o.joinTimeoutMs = qMax(100, envInt("SEFTA_REALTIME_JOIN_TIMEOUT_MS", o.joinTimeoutMs));
    o.maxAnonymousSockets = envInt("SEFTA_REALTIME_MAX_ANONYMOUS_SOCKETS", o.maxAnonymousSockets);
    o.maxAnonymousSocketsPerAddress = envInt("SEFTA_REALTIME_MAX_ANONYMOUS_SOCKETS_PER_ADDRESS", o.maxAnonymousSocketsPerAddress);
    o.maxUnjoinedSockets = qMax(1, envInt("SEFTA_REALTIME_MAX_UNJOINED_SOCKETS", o.maxUnjoinedSockets));
    o.sendThreads = qMin(16, envInt("SEFTA_REALTIME_SEND_THREADS", o.sendThreads));
    return o;
}

QByteArray RealtimeService::userOf(const Identity &who)
{
    return who.role == "authenticated" ? who.sub : QByteArray();
}

bool RealtimeService::userHasRoom(const Client &c, const QByteArray &user) const
{
    return user.isEmpty() || m_opt.maxSocketsPerUser <= 0 || c.users.contains(user)
        || m_socketsPerUser.value(user) < m_opt.maxSocketsPerUser;
}

RealtimeService::Client::Kind RealtimeService::kindOf(const Client &c)
{
    if (c.closing)
        return Client::Kind::Gone;
    if (c.channels.empty())
        return Client::Kind::Unjoined;
    for (const auto &[topic, ch] : c.channels)
        if (ch->who.role != "anon")
            return Client::Kind::Other;
    return Client::Kind::Anonymous;
}

void RealtimeService::classify(Client &c, Client::Kind kind)
{
    if (kind == c.kind)
        return;
    auto count = [&](Client::Kind k, int delta) {
        if (k == Client::Kind::Unjoined)
            m_unjoined += delta;
        if (k == Client::Kind::Anonymous) {
            m_anonymous += delta;
            if ((m_anonymousPerAddress[c.address] += delta) <= 0)
                m_anonymousPerAddress.remove(c.address);
        }
    };
    count(c.kind, -1);
    count(kind, 1);
    c.kind = kind;
}

bool RealtimeService::anonymousHasRoom(const Client &c, const Identity &who) const
{
    if (who.role != "anon" || c.kind == Client::Kind::Anonymous)
        return true;
    // The socket becomes anonymous only when all its channels run as the anonymous key.
    for (const auto &[topic, ch] : c.channels)
        if (ch->who.role != "anon")
            return true;
    return anonymousShareHasRoom(c);
}

bool RealtimeService::anonymousShareHasRoom(const Client &c) const
{
    if (m_opt.maxAnonymousSockets > 0 && m_anonymous >= m_opt.maxAnonymousSockets)
        return false;
    return m_opt.maxAnonymousSocketsPerAddress <= 0 || m_anonymousPerAddress.value(c.address) < m_opt.maxAnonymousSocketsPerAddress;
}

// Keeps the per-user socket counts and the socket's "without a channel" clock in step with its channels.
void RealtimeService::recountUsers(Client &c)
{
    QSet<QByteArray> now;
    for (const auto &[topic, ch] : c.channels) {
        const QByteArray user = userOf(ch->who);
        if (!user.isEmpty())
            now.insert(user);
    }
    for (const QByteArray &u : c.users)
        if (!now.contains(u) && --m_socketsPerUser[u] <= 0)
            m_socketsPerUser.remove(u);
    for (const QByteArray &u : now)
        if (!c.users.contains(u))
            ++m_socketsPerUser[u];
    c.users = now;
    classify(c, kindOf(c));
    if (c.channels.empty()) {
        if (!c.withoutChannel.isValid())
            c.withoutChannel.start();
    } else {
        c.withoutChannel.invalidate();
    }
}

void RealtimeService::accept(std::unique_ptr<QWebSocket> socket, QTcpSocket *connection)
{
    QWebSocket *ws = socket.release();
    ws->setParent(this);
    const QString address = ws->peerAddress().toString();
    const bool addressFull = m_opt.maxSocketsPerAddress > 0 && m_socketsPerAddress.value(address) >= m_opt.maxSocketsPerAddress;
    if (!addressFull && m_unjoined >= m_opt.maxUnjoinedSockets) {
        // The socket that has waited longest without joining makes way.
        Client *oldest = nullptr;
        for (auto &[id, other] : m_clients)
            if (other->kind == Client::Kind::Unjoined
                && (!oldest || other->withoutChannel.elapsed() > oldest->withoutChannel.elapsed()))
                oldest = other.get();
        if (oldest)
            closeSocket(*oldest, QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("no channel joined"));
    }
    if (int(m_clients.size()) >= m_opt.maxSockets || addressFull) {
        ws->close(QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("too many connections"));
        connect(ws, &QWebSocket::disconnected, ws, &QObject::deleteLater);
        QTimer::singleShot(2000, ws, [ws] { ws->abort(); ws->deleteLater(); });
        return;
    }
    const QUrlQuery query(ws->requestUrl());
    const auto vsn = parseVsn(query.queryItemValue(QStringLiteral("vsn")));
    Identity key;
    const QByteArray apikey = query.queryItemValue(QStringLiteral("apikey"), QUrl::FullyDecoded).toUtf8();
    const bool keyOk = !apikey.isEmpty() && identify(apikey, &key) == TokenCheck::Ok && (key.role == "anon" || key.role == "service_role");
    if (!keyOk || !vsn) {
        ws->close(QWebSocketProtocol::CloseCodePolicyViolated,
                  keyOk ? QStringLiteral("unsupported protocol version") : QStringLiteral("Invalid API key"));
        connect(ws, &QWebSocket::disconnected, ws, &QObject::deleteLater);
        QTimer::singleShot(2000, ws, [ws] { ws->abort(); ws->deleteLater(); });
        return;
    }
    ws->setMaxAllowedIncomingMessageSize(quint64(m_opt.maxMessageBytes));
    ws->setMaxAllowedIncomingFrameSize(quint64(m_opt.maxMessageBytes));

    auto c = std::make_unique<Client>();
    c->id = ++m_nextClient;
    c->ws = ws;
    c->tcp = connection;
    c->encrypted = qobject_cast<QSslSocket *>(connection) != nullptr;
    c->vsn = *vsn;
    c->apikey = key;
    c->lastSeen.start();
    c->rateWindow.start();
    c->withoutChannel.start();
    c->address = address;
    c->kind = Client::Kind::Unjoined;
    ++m_unjoined;
    m_socketsPerAddress[address] += 1;
    const quint64 id = c->id;
    connect(ws, &QWebSocket::textMessageReceived, this, [this, id](const QString &text) { onText(id, text); });
    connect(ws, &QWebSocket::binaryMessageReceived, this, [this, id](const QByteArray &) {
        // Binary frames carry broadcasts, which this server does not relay.
        auto it = m_clients.find(id);
        if (it != m_clients.end())
            it->second->lastSeen.restart();
    });
    connect(ws, &QWebSocket::pong, this, [this, id](quint64, const QByteArray &) {
        auto it = m_clients.find(id);
        if (it != m_clients.end())
            it->second->lastSeen.restart();
    });
    // Queued: a socket may report its end from inside close() or abort(), and the client's state
    // must outlive the call that closed it.
    connect(ws, &QWebSocket::disconnected, this, [this, id] { onDisconnected(id); }, Qt::QueuedConnection);
    m_clients.emplace(id, std::move(c));
}

void RealtimeService::onDisconnected(quint64 clientId)
{
    auto it = m_clients.find(clientId);
    if (it == m_clients.end())
        return;
    Client &c = *it->second;
    if (c.ws)
        c.ws->deleteLater();
    c.channels.clear();
    recountUsers(c);
    classify(c, Client::Kind::Gone);
    if (--m_socketsPerAddress[c.address] <= 0)
        m_socketsPerAddress.remove(c.address);
    m_clients.erase(it);
}

void RealtimeService::closeSocket(Client &c, int code, const QString &reason)
{
    if (c.closing || !c.ws)
        return;
    c.closing = true;
    classify(c, Client::Kind::Gone);
    QPointer<QWebSocket> ws = c.ws;
    if (ws->state() != QAbstractSocket::ConnectedState) {
        // Its connection is gone or going already: nothing more can be written to it.
        ws->abort();
        return;
    }
    ws->close(QWebSocketProtocol::CloseCode(code), reason);
    // A peer that never answers the close handshake is cut off.
    QTimer::singleShot(2000, this, [ws] {
        if (ws)
            ws->abort();
    });
}

void RealtimeService::send(Client &c, const QJsonValue &joinRef, const QJsonValue &ref, const QString &topic, const QString &event,
                           const QByteArray &payload)
{
    if (!hasRoomToSend(c))
        return;
    c.ws->sendTextMessage(QString::fromUtf8(encodeMessage(c.vsn, joinRef, ref, topic, event, payload)));
}

bool RealtimeService::hasRoomToSend(Client &c)
{
    // Only to open sockets: when a thousand peers go at once, their sockets are closed before the server hears of it.
    if (!c.ws || c.closing || c.ws->state() != QAbstractSocket::ConnectedState)
        return false;
    if (c.ws->bytesToWrite() > m_opt.maxOutboundBytes) {
        // The peer stopped reading: rather than buffering without end, let it reconnect and resync.
        closeSocket(c, QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("client is not reading"));
        return false;
    }
    return true;
}

void RealtimeService::sendChange(Client &c, Channel &ch, quint64 mask, const QByteArray &data, Outgoing &out)
{
    if (!hasRoomToSend(c))
        return;
    const ChangeEnvelope *found = nullptr;
    for (const auto &[m, e] : ch.envelopes)
        if (m == mask)
            found = &e;
    if (!found) {
        QList<int> ids;
        for (qsizetype i = 0; i < ch.bindings.size(); ++i)
            if (mask & (quint64(1) << i))
                ids.append(ch.bindings[i].id);
        ch.envelopes.emplace_back(mask, changeEnvelope(c.vsn, ch.joinRef, ch.topic, ids));
        found = &ch.envelopes.back().second;
    }
    const ChangeEnvelope &envelope = *found;
    const qsizetype length = envelope.before.size() + data.size() + envelope.after.size();
    if (c.tcp && c.tcp->state() == QAbstractSocket::ConnectedState) {
        // The WebSocket writes each of its own frames to the connection whole and at once, on this
        // thread, so a frame written here never lands inside one of its frames. The change's rows are
        // UTF-8 already (PostgreSQL renders them so): they go out as they are, in one frame.
        const QByteArray head = webSocketTextFrameHeader(quint64(length));
        if (!c.encrypted) {
            // A plain connection with nothing waiting in its buffer: straight into the socket with the change's
            // other sockets, without a turn of the event loop for its write notifier (a turn polls every socket).
            auto [at, fresh] = out.at.try_emplace(&c, -1);
            if (fresh && c.tcp->bytesToWrite() == 0 && c.tcp->socketDescriptor() >= 0) {
                at->second = std::ptrdiff_t(out.items.size());
                out.items.push_back({int(c.tcp->socketDescriptor()), {}, 0, 0});
                out.clients.push_back(&c);
            }
            if (at->second >= 0) {
                SocketFanOut::Item &item = out.items[size_t(at->second)];
                item.parts << head << envelope.before << data << envelope.after;
                item.total += head.size() + length;
                return;
            }
        }
        QByteArray frame = head;
        frame.reserve(head.size() + length);
        frame += envelope.before;
        frame += data;
        frame += envelope.after;
        c.tcp->write(frame);
        return;
    }
    QByteArray text;
    text.reserve(length);
    text += envelope.before;
    text += data;
    text += envelope.after;
    c.ws->sendTextMessage(QString::fromUtf8(text));
}

void RealtimeService::flush(Outgoing &out)
{
    m_fanOut->send(out.items);
    // What a socket did not take goes through its connection's buffer, which sends it when the socket has room (or
    // reports the connection's failure).
    for (size_t i = 0; i < out.items.size(); ++i) {
        const SocketFanOut::Item &item = out.items[i];
        if (item.sent < item.total && out.clients[i]->tcp)
            out.clients[i]->tcp->write(item.rest(item.sent));
    }
}

void RealtimeService::reply(Client &c, const Message &m, const QString &status, const QJsonObject &response)
{
    send(c, m.joinRef, m.ref, m.topic, QStringLiteral("phx_reply"),
         compactJson({{QStringLiteral("status"), status}, {QStringLiteral("response"), response}}));
}

static QJsonObject reason(const QString &text) { return {{QStringLiteral("reason"), text}}; }

static QByteArray systemMessage(const QString &channel, const QString &extension, const QString &status, const QString &message)
{
    return compactJson({{QStringLiteral("channel"), channel},
                        {QStringLiteral("extension"), extension},
                        {QStringLiteral("message"), message},
                        {QStringLiteral("status"), status}});
}

void RealtimeService::onText(quint64 clientId, const QString &text)
{
    auto it = m_clients.find(clientId);
    if (it == m_clients.end())
        return;
    Client &c = *it->second;
    if (c.closing)
        return;
    c.lastSeen.restart();
    if (c.rateWindow.elapsed() >= 1000) {
        c.rateWindow.restart();
        c.messagesInWindow = 0;
    }
    if (++c.messagesInWindow > m_opt.maxMessagesPerSecond) {
        closeSocket(c, QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("too many messages"));
        return;
    }
    const auto msg = decodeMessage(text.toUtf8(), c.vsn);
    if (!msg) {
        closeSocket(c, QWebSocketProtocol::CloseCodeProtocolError, QStringLiteral("malformed message"));
        return;
    }
    const Message &m = *msg;
    if (m.topic == QLatin1String("phoenix")) {
        if (m.event == QLatin1String("heartbeat"))
            reply(c, m, QStringLiteral("ok"), {});
        else
            reply(c, m, QStringLiteral("error"), reason(QStringLiteral("unmatched topic")));
        return;
    }
    if (m.event == QLatin1String("phx_join")) {
        handleJoin(c, m);
        return;
    }
    auto ch = c.channels.find(m.topic);
    if (ch == c.channels.end()) {
        reply(c, m, QStringLiteral("error"), reason(QStringLiteral("unmatched topic")));
        return;
    }
    if (m.event == QLatin1String("phx_leave")) {
        leave(c, m.topic, m.ref);
        return;
    }
    if (m.event == QLatin1String("access_token")) {
        handleAccessToken(c, *ch->second, m);
        return;
    }
    reply(c, m, QStringLiteral("error"), reason(QStringLiteral("%1 is not supported on this server").arg(m.event)));
}

void RealtimeService::handleJoin(Client &c, const Message &m)
{
    auto fail = [&](const QString &why) { reply(c, m, QStringLiteral("error"), reason(why)); };
    if (!m.topic.startsWith(kTopicPrefix) || m.topic.size() > m_opt.maxTopicLength) {
        fail(QStringLiteral("unmatched topic"));
        return;
    }
    // A second join of a joined topic replaces the first, as the channel protocol does.
    if (c.channels.count(m.topic))
        closeChannel(c, m.topic, {});
    if (int(c.channels.size()) >= m_opt.maxChannelsPerSocket) {
        fail(QStringLiteral("Too many channels"));
        return;
    }
    const QJsonObject payload = m.payload.toObject();
    Identity who;
    const QJsonValue tokenValue = payload.value(QStringLiteral("access_token"));
    if (tokenValue.isString() && !tokenValue.toString().isEmpty()) {
        switch (identify(tokenValue.toString().toUtf8(), &who)) {
        case TokenCheck::Ok: break;
        case TokenCheck::Expired: fail(QStringLiteral("InvalidJWTToken: Token has expired")); return;
        case TokenCheck::RoleNotAllowed: fail(QStringLiteral("InvalidJWTToken: role is not allowed")); return;
        case TokenCheck::Invalid: fail(QStringLiteral("InvalidJWTToken: token could not be verified")); return;
        }
    } else {
        who = c.apikey;
    }
    if (!userHasRoom(c, userOf(who))) {
        fail(QStringLiteral("Too many connections for this user"));
        return;
    }
    if (!anonymousHasRoom(c, who)) {
        fail(QStringLiteral("Too many anonymous connections"));
        return;
    }

    const QJsonObject config = payload.value(QStringLiteral("config")).toObject();
    const QJsonValue changesValue = config.value(QStringLiteral("postgres_changes"));
    if (!changesValue.isUndefined() && !changesValue.isNull() && !changesValue.isArray()) {
        fail(QStringLiteral("Unable to subscribe to changes: postgres_changes must be a list"));
        return;
    }
    const QJsonArray changes = changesValue.toArray();
    // A change names the bindings it matched as bits of 64 (see Target).
    if (changes.size() > qMin(m_opt.maxBindingsPerChannel, 64)) {
        fail(QStringLiteral("Unable to subscribe to changes: too many postgres_changes entries"));
        return;
    }
    QList<Binding> bindings;
    for (const QJsonValue &v : changes) {
        const QJsonObject o = v.toObject();
        Binding b;
        b.event = o.value(QStringLiteral("event")).toString();
        b.schema = o.value(QStringLiteral("schema")).toString();
        b.table = o.value(QStringLiteral("table")).toString();
        b.filter = o.value(QStringLiteral("filter"));
        const QString upper = b.event.toUpper();
        if (upper != QLatin1String("*") && upper != QLatin1String("INSERT") && upper != QLatin1String("UPDATE") && upper != QLatin1String("DELETE")) {
            fail(QStringLiteral("Unable to subscribe to changes with given parameters: unknown event '%1'").arg(b.event));
            return;
        }
        if (b.schema != kSchema || b.table != kTable) {
            fail(QStringLiteral("Unable to subscribe to changes with given parameters: only table public.sefta_documents is published (asked for %1.%2)")
                     .arg(b.schema, b.table.isEmpty() ? QStringLiteral("*") : b.table));
            return;
        }
        if (!b.filter.isUndefined() && !b.filter.isNull() && !b.filter.isString()) {
            fail(QStringLiteral("Unable to subscribe to changes with given parameters: filter must be text"));
            return;
        }
        const QJsonValue select = o.value(QStringLiteral("select"));
        if (select.isArray() && !select.toArray().isEmpty()) {
            fail(QStringLiteral("Unable to subscribe to changes with given parameters: column selection is not supported"));
            return;
        }
        QString why;
        const auto conditions = parseFilter(b.filter.toString(), &why);
        if (!conditions) {
            fail(QStringLiteral("Unable to subscribe to changes with given parameters: ") + why);
            return;
        }
        b.conditions = *conditions;
        b.ops = opBit(b.event);
        b.id = ++m_nextBinding;
        bindings.append(b);
    }

    auto ch = std::make_unique<Channel>();
    ch->topic = m.topic;
    ch->joinRef = m.joinRef.isString() ? m.joinRef : m.ref;
    ch->serial = ++m_nextSerial;
    ch->bindings = bindings;
    ch->who = who;
    Channel &chRef = *ch;
    c.channels[m.topic] = std::move(ch);
    index(c, chRef);
    recountUsers(c);
    armExpiry(c, chRef);

    QJsonArray answer;
    for (const Binding &b : bindings) {
        QJsonObject o{{QStringLiteral("id"), b.id}, {QStringLiteral("event"), b.event}, {QStringLiteral("schema"), b.schema},
                      {QStringLiteral("table"), b.table}};
        if (b.filter.isString())
            o.insert(QStringLiteral("filter"), b.filter);
        answer.append(o);
    }
    reply(c, m, QStringLiteral("ok"), {{QStringLiteral("postgres_changes"), answer}});
    if (!bindings.isEmpty())
        send(c, chRef.joinRef, QJsonValue::Null, m.topic, QStringLiteral("system"),
             systemMessage(subTopic(m.topic), QStringLiteral("postgres_changes"), QStringLiteral("ok"), QStringLiteral("Subscribed to PostgreSQL")));
}

void RealtimeService::armExpiry(Client &c, Channel &ch)
{
    ch.expiry.reset();
    if (ch.who.exp <= 0)
        return;
    const qint64 ms = ch.who.exp * 1000 - QDateTime::currentMSecsSinceEpoch();
    ch.expiry = std::make_unique<QTimer>();
    ch.expiry->setSingleShot(true);
    const quint64 clientId = c.id;
    const QString topic = ch.topic;
    const quint64 serial = ch.serial;
    connect(ch.expiry.get(), &QTimer::timeout, this, [this, clientId, topic, serial] {
        auto it = m_clients.find(clientId);
        if (it == m_clients.end())
            return;
        auto chIt = it->second->channels.find(topic);
        if (chIt == it->second->channels.end() || chIt->second->serial != serial)
            return;
        const qint64 left = chIt->second->who.exp * 1000 - QDateTime::currentMSecsSinceEpoch();
        if (left > 0) {
            chIt->second->expiry->start(int(qMin<qint64>(left, 24LL * 3600 * 1000)));
            return;
        }
        // This timer is the one firing: it must outlive the channel it belongs to for a moment.
        chIt->second->expiry.release()->deleteLater();
        closeChannel(*it->second, topic, QStringLiteral("Token has expired"));
    });
    // Timers take int milliseconds; a far expiry is re-checked when the timer fires early.
    ch.expiry->start(int(qBound<qint64>(0, ms, 24LL * 3600 * 1000)));
}

void RealtimeService::handleAccessToken(Client &c, Channel &ch, const Message &m)
{
    const QJsonValue tokenValue = m.payload.toObject().value(QStringLiteral("access_token"));
    Identity who;
    if (!tokenValue.isString() || tokenValue.toString().isEmpty()) {
        who = c.apikey;   // signed out: the channel continues as the key's role
    } else {
        switch (identify(tokenValue.toString().toUtf8(), &who)) {
        case TokenCheck::Ok: break;
        case TokenCheck::Expired:
            closeChannel(c, ch.topic, QStringLiteral("Received an invalid access token from client: Token has expired"));
            return;
        case TokenCheck::RoleNotAllowed:
        case TokenCheck::Invalid:
            closeChannel(c, ch.topic, QStringLiteral("Received an invalid access token from client: token could not be verified"));
            return;
        }
    }
    if (!userHasRoom(c, userOf(who))) {
        closeChannel(c, ch.topic, QStringLiteral("Too many connections for this user"));
        return;
    }
    if (who.role == "anon" && ch.who.role != "anon") {
        // Signing out turns the channel anonymous: it needs the anonymous share's room like a join.
        Identity before = ch.who;
        ch.who = who;
        const bool becomesAnonymous = kindOf(c) == Client::Kind::Anonymous;
        ch.who = before;
        if (becomesAnonymous && !anonymousShareHasRoom(c)) {
            closeChannel(c, ch.topic, QStringLiteral("Too many anonymous connections"));
            return;
        }
    }
    ch.who = who;
    recountUsers(c);
    armExpiry(c, ch);
}

void RealtimeService::leave(Client &c, const QString topic, const QJsonValue &ref)
{
    auto it = c.channels.find(topic);
    if (it == c.channels.end())
        return;
    const QJsonValue joinRef = it->second->joinRef;
    c.channels.erase(it);
    recountUsers(c);
    send(c, joinRef, ref, topic, QStringLiteral("phx_reply"),
         compactJson({{QStringLiteral("status"), QStringLiteral("ok")}, {QStringLiteral("response"), QJsonObject{}}}));
    send(c, joinRef, QJsonValue::Null, topic, QStringLiteral("phx_close"), "{}");
}

void RealtimeService::closeChannel(Client &c, const QString topic, const QString &systemError)
{
    auto it = c.channels.find(topic);
    if (it == c.channels.end())
        return;
    const QJsonValue joinRef = it->second->joinRef;
    c.channels.erase(it);
    recountUsers(c);
    if (!systemError.isEmpty())
        send(c, joinRef, QJsonValue::Null, topic, QStringLiteral("system"),
             systemMessage(subTopic(topic), QStringLiteral("system"), QStringLiteral("error"), systemError));
    send(c, joinRef, QJsonValue::Null, topic, QStringLiteral("phx_close"), "{}");
}

void RealtimeService::errorChannel(Client &c, const QString topic)
{
    // The channel missed changes: the client's channel rejoins by itself and its owner reloads.
    auto it = c.channels.find(topic);
    if (it == c.channels.end())
        return;
    const QJsonValue joinRef = it->second->joinRef;
    c.channels.erase(it);
    recountUsers(c);
    send(c, joinRef, QJsonValue::Null, topic, QStringLiteral("phx_error"), "{}");
}

void RealtimeService::sweep()
{
    for (auto it = m_groups.begin(); it != m_groups.end();)
        it = it->expired() ? m_groups.erase(it) : std::next(it);
    std::vector<quint64> ids;
    ids.reserve(m_clients.size());
    for (auto &[id, c] : m_clients)
        ids.push_back(id);
    for (quint64 id : ids) {
        auto it = m_clients.find(id);
        if (it == m_clients.end())
            continue;
        Client &c = *it->second;
        if (!c.ws)
            continue;
        const qint64 idle = c.lastSeen.elapsed();
        if (!c.closing && c.withoutChannel.isValid() && c.withoutChannel.elapsed() > m_opt.joinTimeoutMs) {
            // Holding a socket costs the server; one that joins nothing is let go.
            closeSocket(c, QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("no channel joined"));
            continue;
        }
        if (idle > m_opt.idleTimeoutMs) {
            if (!c.closing) {
                closeSocket(c, QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("heartbeat timeout"));
            } else if (idle > m_opt.idleTimeoutMs + 5000) {
                c.ws->abort();
            }
        } else if (idle > m_opt.pingIntervalMs && !c.closing && c.ws->state() == QAbstractSocket::ConnectedState) {
            c.ws->ping();
        }
    }
}

// ---- changes -------------------------------------------------------------------------------

void RealtimeService::onNotice(const QByteArray &payload)
{
    if (isCallerSourceNotice(payload)) {
        m_reader->noteCallerSourcesChanged();
        return;
    }
    auto parsed = parseNotice(payload);
    if (!parsed) {
        std::fprintf(stderr, "realtime: ignoring a malformed change notice\n");
        m_reader->noteCallerSourcesChanged();
        return;
    }
    ChangeNotice n = *parsed;
    if (n.keysStored) {
        try {
            const pg::PgResult r = m_listener->connection()->exec(
                "SELECT path, collection_path, document_id FROM sefta_realtime.changes WHERE id = $1", {QByteArray::number(n.seq)});
            if (r.rows() != 1) {
                m_reader->noteCallerSourcesChanged();
                return;
            }
            n.keys = {r.text(0, 0), r.text(0, 1), r.text(0, 2)};
        } catch (const std::exception &e) {
            std::fprintf(stderr, "realtime: reading the keys of change %lld failed: %s\n", static_cast<long long>(n.seq), e.what());
            m_reader->noteCallerSourcesChanged();
            return;
        }
    }
    // Before anything decides whether anyone follows it: the change may alter what kept callers are made of.
    m_reader->noteChange(n.keys.collectionPath, n.keys.documentId);
    const bool isDelete = n.op == QLatin1String("DELETE");
    const qint64 nowSecs = QDateTime::currentSecsSinceEpoch();
    const quint8 op = opBit(n.op);

    Pending pending;
    pending.notice = n;
    std::unordered_map<const ReadGroup *, size_t> groupIndex;
    const quint64 stamp = ++m_noticeStamp;
    auto consider = [&](Channel &ch) {
        if (ch.seen == stamp)
            return;
        ch.seen = stamp;
        if (ch.owner->closing)
            return;
        quint64 mask = 0;
        for (qsizetype i = 0; i < ch.bindings.size(); ++i)
            if (ch.bindings[i].matches(op, n))
                mask |= quint64(1) << i;
        if (!mask)
            return;
        if (ch.who.exp > 0 && ch.who.exp <= nowSecs)
            return;   // its expiry timer closes it
        if (!ch.who.maySelect)
            return;   // a role without any read right on the table (anon) can never be shown a row
        const auto [at, fresh] = groupIndex.try_emplace(ch.who.readAs.get(), pending.groups.size());
        if (fresh)
            pending.groups.push_back(ch.who.readAs);
        pending.targets.push_back({ch.serial, mask, quint32(at->second)});
    };
    const QString keys[] = {QStringLiteral("c\n") + n.keys.collectionPath, QStringLiteral("p\n") + n.keys.path,
                            QStringLiteral("d\n") + n.keys.documentId, QString()};
    for (const QString &key : keys) {
        const auto it = m_index.constFind(key);
        if (it != m_index.constEnd())
            for (const auto &[serial, ch] : *it)
                consider(*ch);
    }
    if (pending.groups.empty())
        return;
    if (int(m_pending.size()) >= m_opt.maxPendingChanges) {
        // The reader is far behind (a burst of writes with many subscribers): rather than queue
        // without end, the channels this change concerns are told they are out of step and reload.
        for (const Target &t : pending.targets)
            if (Channel *ch = channelOf(t.serial))
                errorChannel(*ch->owner, ch->topic);
        return;
    }
    ReadJob job;
    job.id = ++m_nextJob;
    job.path = n.keys.path;
    job.changeId = isDelete ? n.seq : 0;
    job.groups = QList<ReadGroupRef>(pending.groups.begin(), pending.groups.end());
    m_pending.emplace(job.id, std::move(pending));
    m_reader->submit(std::move(job));
}

void RealtimeService::onResult(ReadResult result)
{
    auto it = m_pending.find(result.id);
    if (it == m_pending.end())
        return;
    Pending pending = std::move(it->second);
    m_pending.erase(it);
    const bool isDelete = pending.notice.op == QLatin1String("DELETE");
    const qint64 nowSecs = QDateTime::currentSecsSinceEpoch();
    if (result.failed) {
        // The change could not be read: tell its subscribers they are out of step.
        for (const Target &t : pending.targets)
            if (Channel *ch = channelOf(t.serial))
                errorChannel(*ch->owner, ch->topic);
        return;
    }
    // The groups that may read the row share one copy of it (one per reading connection), so its
    // message is made once per copy rather than once per group; -1: the group may not read it.
    std::vector<int> dataOf(pending.groups.size(), -1);
    std::vector<std::pair<const char *, QByteArray>> made;
    for (size_t gi = 0; gi < pending.groups.size(); ++gi) {
        const auto row = result.rows.constFind(int(gi));
        if (row == result.rows.constEnd() && !(isDelete && result.probeFailed))
            continue;
        const QByteArray text = row == result.rows.constEnd() ? QByteArray() : *row;
        for (size_t k = 0; k < made.size() && dataOf[gi] < 0; ++k)
            if (made[k].first == text.constData())
                dataOf[gi] = int(k);
        if (dataOf[gi] < 0) {
            dataOf[gi] = int(made.size());
            made.emplace_back(text.constData(), changeData(pending.notice, m_columnsJson, text));
        }
    }
    Outgoing out;
    for (const Target &t : pending.targets) {
        const int data = dataOf[t.group];
        if (data < 0)
            continue;
        Channel *ch = channelOf(t.serial);
        if (!ch)
            continue;   // left, or joined again since
        if (ch->who.exp > 0 && ch->who.exp <= nowSecs)
            continue;
        // The token may have been replaced while the row was read. A refreshed token of the same
        // user still gets it; a different identity does not (it was not read as that one).
        const ReadGroup &g = *pending.groups[t.group];
        if (ch->who.role != g.role || ch->who.sub != g.sub)
            continue;
        sendChange(*ch->owner, *ch, t.mask, made[size_t(data)].second, out);
    }
    flush(out);
}

void RealtimeService::onListenerResumed()
{
    // What callers are made of may have changed unheard.
    if (m_reader)
        m_reader->noteCallerSourcesChanged();
    // Changes may have been committed while nobody listened: every channel is told it is out of step.
    for (auto &[id, c] : m_clients) {
        QStringList topics;
        for (auto &[topic, ch] : c->channels)
            topics << topic;
        for (const QString &t : topics)
            errorChannel(*c, t);
    }
}

} // namespace sefta::realtime

#include "moc_realtime_service.cpp"
