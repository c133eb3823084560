/*
 * Drives one WebSocket connection to the realtime endpoint from a single thread, with incoming
 * traffic handled as a queue. A text frame of either protocol version becomes the same message
 * record and is appended to a list; the taking calls search that list and run the event loop until
 * a match arrives or time runs out. Messages that match no search stay queued in arrival order, so
 * later checks can still find or count them. Sending needs an opened socket, and refs come from
 * one counter per client, which is how a reply is paired with its request.
 */
#include "rt_client.h"

#include <QTest>
#include <QUrl>
#include <QUrlQuery>

namespace sefta::test {

RtClient::RtClient(Vsn vsn, QByteArray apikey) : m_vsn(vsn), m_apikey(std::move(apikey))
{
    // A test that wants a refused key has to pass a wrong one, since an empty key is replaced
    // here.
    if (m_apikey.isEmpty())
        m_apikey = Backend::shared().anonKey;
    m_ws = std::make_unique<QWebSocket>();
    QObject::connect(m_ws.get(), &QWebSocket::textMessageReceived, [this](const QString &text) {
        RtMessage m;
        m.raw = text;
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
        // The frame's own shape picks the parser, whatever version was requested. Text that is not
        // JSON gives an empty object and so empty fields, but is still queued with raw filled in.
        if (doc.isArray()) {
            const QJsonArray a = doc.array();
            m.joinRef = a.at(0);
            m.ref = a.at(1);
            m.topic = a.at(2).toString();
            m.event = a.at(3).toString();
            m.payload = a.at(4).toObject();
        } else {
            const QJsonObject o = doc.object();
            m.joinRef = o.value(QStringLiteral("join_ref"));
            m.ref = o.value(QStringLiteral("ref"));
            m.topic = o.value(QStringLiteral("topic")).toString();
            m.event = o.value(QStringLiteral("event")).toString();
            m.payload = o.value(QStringLiteral("payload")).toObject();
        }
        m_messages.append(m);
    });
    QObject::connect(m_ws.get(), &QWebSocket::disconnected, [this] { m_closed = true; });
}

RtClient::~RtClient()
{
    if (m_ws) {
        // Drops the lambdas before aborting: they write to m_messages and m_closed, which are
        // declared after m_ws and so are destroyed before the socket is.
        m_ws->disconnect();
        m_ws->abort();
    }
}

QString RtClient::socketUrl(const QByteArray &apikey, const QString &vsn)
{
    QUrl url(Backend::shared().endpoint);
    url.setScheme(url.scheme() == QLatin1String("https") ? QStringLiteral("wss") : QStringLiteral("ws"));
    url.setPath(QStringLiteral("/realtime/v1/websocket"));
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("apikey"), QString::fromLatin1(apikey));
    if (!vsn.isEmpty())
        q.addQueryItem(QStringLiteral("vsn"), vsn);
    url.setQuery(q);
    return url.toString();
}

bool RtClient::open(int timeoutMs)
{
    m_ws->open(QUrl(socketUrl(m_apikey, m_vsn == Vsn::V2 ? QStringLiteral("2.0.0") : QStringLiteral("1.0.0"))));
    // A refused handshake sets m_closed and ends the wait early; the second test then tells
    // connected from closed. m_closed is not reset, so use a new client for a new connection.
    return QTest::qWaitFor([this] { return m_ws->state() == QAbstractSocket::ConnectedState || m_closed; }, timeoutMs)
        && m_ws->state() == QAbstractSocket::ConnectedState;
}

bool RtClient::isConnected() const { return m_ws->state() == QAbstractSocket::ConnectedState; }

bool RtClient::waitClosed(int timeoutMs)
{
    return QTest::qWaitFor([this] { return m_closed || m_ws->state() == QAbstractSocket::UnconnectedState; }, timeoutMs);
}

QString RtClient::push(const QString &topic, const QString &event, const QJsonObject &payload, const QString &joinRef)
{
    const QString ref = QString::number(++m_nextRef);
    const QJsonValue jr = joinRef.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(joinRef);
    QByteArray text;
    if (m_vsn == Vsn::V2) {
        text = QJsonDocument(QJsonArray{jr, ref, topic, event, payload}).toJson(QJsonDocument::Compact);
    } else {
        text = QJsonDocument(QJsonObject{{QStringLiteral("topic"), topic}, {QStringLiteral("event"), event},
                                         {QStringLiteral("payload"), payload}, {QStringLiteral("ref"), ref},
                                         {QStringLiteral("join_ref"), jr}})
                   .toJson(QJsonDocument::Compact);
    }
    m_ws->sendTextMessage(QString::fromUtf8(text));
    return ref;
}

void RtClient::sendRaw(const QString &text) { m_ws->sendTextMessage(text); }

std::optional<RtMessage> RtClient::take(const std::function<bool(const RtMessage &)> &pred, int timeoutMs)
{
    std::optional<RtMessage> found;
    auto scan = [&] {
        for (qsizetype i = 0; i < m_messages.size(); ++i) {
            if (pred(m_messages[i])) {
                found = m_messages.takeAt(i);
                return true;
            }
        }
        return false;
    };
    // Looks at what has already arrived before running the event loop. The match is removed, so
    // taking twice yields two different messages.
    if (scan())
        return found;
    (void)QTest::qWaitFor(scan, timeoutMs);
    return found;
}

std::optional<RtMessage> RtClient::takeReply(const QString &ref, int timeoutMs)
{
    return take([ref](const RtMessage &m) { return m.event == QLatin1String("phx_reply") && m.ref.toString() == ref; }, timeoutMs);
}

std::optional<RtMessage> RtClient::takeEvent(const QString &topic, const QString &event, int timeoutMs)
{
    return take([&](const RtMessage &m) { return m.topic == topic && m.event == event; }, timeoutMs);
}

QJsonObject RtClient::binding(const QString &filter, const QString &event, const QString &table, const QString &schema)
{
    QJsonObject o{{QStringLiteral("event"), event}, {QStringLiteral("schema"), schema}, {QStringLiteral("table"), table}};
    // A null string leaves the key out; an empty but non-null one is sent as an empty filter.
    if (!filter.isNull())
        o.insert(QStringLiteral("filter"), filter);
    return o;
}

std::optional<RtMessage> RtClient::join(const QString &topic, const QJsonArray &postgresChanges, const QByteArray &accessToken,
                                        QString *joinRef)
{
    QJsonObject config{{QStringLiteral("broadcast"), QJsonObject{{QStringLiteral("ack"), false}, {QStringLiteral("self"), false}}},
                       {QStringLiteral("presence"), QJsonObject{{QStringLiteral("key"), QString()}, {QStringLiteral("enabled"), false}}},
                       {QStringLiteral("postgres_changes"), postgresChanges},
                       {QStringLiteral("private"), false}};
    QJsonObject payload{{QStringLiteral("config"), config}};
    if (!accessToken.isEmpty())
        payload.insert(QStringLiteral("access_token"), QString::fromLatin1(accessToken));
    // The join's ref doubles as its join_ref, so it is worked out before push increments the
    // counter: with m_nextRef at 4, both become "5".
    const QString ref = QString::number(m_nextRef + 1);
    push(topic, QStringLiteral("phx_join"), payload, ref);
    if (joinRef)
        *joinRef = ref;
    return takeReply(ref);
}

} // namespace sefta::test
