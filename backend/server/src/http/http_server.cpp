#include "http_server.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonDocument>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <cctype>
#include <chrono>
#include <cstring>
#include <optional>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sefta::http {

bool Request::hasQuery(const QString &name) const
{
    for (const auto &p : query)
        if (p.first == name)
            return true;
    return false;
}

QString Request::queryValue(const QString &name) const
{
    for (const auto &p : query)
        if (p.first == name)
            return p.second;
    return {};
}

QStringList Request::queryValues(const QString &name) const
{
    QStringList out;
    for (const auto &p : query)
        if (p.first == name)
            out << p.second;
    return out;
}

QByteArray Request::bearerToken() const
{
    const QByteArray auth = header("authorization").trimmed();
    if (auth.size() > 7 && auth.left(7).toLower() == "bearer ")
        return auth.mid(7).trimmed();
    return {};
}

void Response::setHeader(const QByteArray &name, const QByteArray &value)
{
    for (auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) {
            h.second = value;
            return;
        }
    }
    headers.append({name, value});
}

Response Response::json(int status, const QByteArray &body)
{
    Response r;
    r.status = status;
    r.body = body;
    r.setHeader("Content-Type", "application/json; charset=utf-8");
    return r;
}

Response Response::json(int status, const QJsonObject &body)
{
    return json(status, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

Response Response::empty(int status)
{
    Response r;
    r.status = status;
    return r;
}

static QString decodeComponent(QByteArray part)
{
    part.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(part));
}

QList<QPair<QString, QString>> parseQuery(const QByteArray &raw)
{
    QList<QPair<QString, QString>> out;
    for (const QByteArray &piece : raw.split('&')) {
        if (piece.isEmpty())
            continue;
        const qsizetype eq = piece.indexOf('=');
        if (eq < 0)
            out.append({decodeComponent(piece), QString()});
        else
            out.append({decodeComponent(piece.left(eq)), decodeComponent(piece.mid(eq + 1))});
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// The connection layer

namespace {

qint64 nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 422: return "Unprocessable Entity";
    case 426: return "Upgrade Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

bool isTokenChar(char c)
{
    if (c >= 'a' && c <= 'z') return true;
    if (c >= 'A' && c <= 'Z') return true;
    if (c >= '0' && c <= '9') return true;
    return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != 0;
}

bool isToken(const QByteArray &s)
{
    if (s.isEmpty())
        return false;
    for (char c : s)
        if (!isTokenChar(c))
            return false;
    return true;
}

bool headerHasToken(const QByteArray &value, const QByteArray &token)
{
    for (const QByteArray &part : value.split(','))
        if (part.trimmed().toLower() == token)
            return true;
    return false;
}

Response errorAnswer(int status, const QString &message)
{
    return Response::json(status, QJsonObject{{QStringLiteral("message"), message}});
}

struct ParsedHead {
    QByteArray method;
    QByteArray target;
    bool http10 = false;
    QHash<QByteArray, QByteArray> headers;
    QList<QByteArray> contentLengths;
    qint64 headerBytes = 0;
};

// Parses the request line and header fields (without the blank line). Answers the refusal on faults.
std::optional<Response> parseHead(const QByteArray &raw, ParsedHead &out)
{
    const QList<QByteArray> lines = raw.split('\n');
    for (const QByteArray &l : lines)
        if (!l.endsWith('\r') && &l != &lines.last())
            return errorAnswer(400, QStringLiteral("Malformed request: lines must end with CRLF"));
    auto stripCr = [](QByteArray l) {
        if (l.endsWith('\r'))
            l.chop(1);
        return l;
    };
    const QByteArray requestLine = stripCr(lines.value(0));
    const QList<QByteArray> parts = requestLine.split(' ');
    if (parts.size() != 3 || parts[0].isEmpty() || parts[1].isEmpty())
        return errorAnswer(400, QStringLiteral("Malformed request line"));
    if (!isToken(parts[0]))
        return errorAnswer(400, QStringLiteral("Malformed request method"));
    out.method = parts[0];
    out.target = parts[1];
    if (parts[2] == "HTTP/1.1")
        out.http10 = false;
    else if (parts[2] == "HTTP/1.0")
        out.http10 = true;
    else
        return errorAnswer(400, QStringLiteral("Unsupported HTTP version"));
    for (char c : out.target)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f)
            return errorAnswer(400, QStringLiteral("Malformed request target"));
    if (!out.target.startsWith('/') && !(out.target == "*" && out.method == "OPTIONS"))
        return errorAnswer(400, QStringLiteral("Malformed request target"));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = stripCr(lines[i]);
        if (line.isEmpty())
            continue;
        if (line.startsWith(' ') || line.startsWith('\t'))
            return errorAnswer(400, QStringLiteral("Folded header lines are not accepted"));
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return errorAnswer(400, QStringLiteral("Malformed header line"));
        const QByteArray name = line.left(colon);
        if (!isToken(name))
            return errorAnswer(400, QStringLiteral("Malformed header name"));
        const QByteArray value = line.mid(colon + 1).trimmed();
        for (char c : value)
            if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f)
                return errorAnswer(400, QStringLiteral("Malformed header value"));
        const QByteArray lower = name.toLower();
        if (lower == "content-length")
            out.contentLengths.append(value);
        out.headers.insert(lower, value);
        out.headerBytes += name.size() + value.size();
    }
    return std::nullopt;
}

} // namespace

struct Route {
    QString prefix;
    Handler handler;
    RouteOptions options;
};

class Connection;

class Listener : public QTcpServer {
public:
    std::function<void(qintptr)> onIncoming;

protected:
    void incomingConnection(qintptr fd) override { onIncoming(fd); }
};

class ServerPrivate : public QObject {
public:
    explicit ServerPrivate(int threads)
    {
        pool.setMaxThreadCount(threads < 1 ? 1 : threads);
        pool.setExpiryTimeout(-1);
        listener.onIncoming = [this](qintptr fd) { incoming(fd); };
        // Sockets are taken at once (no queue of accepted sockets waiting for a handshake).
        listener.setMaxPendingConnections(1 << 20);
        ws.setMaxPendingConnections(1 << 20);
        ws.setHandshakeTimeout(limits.webSocketHandshakeTimeoutMs);
        connect(&ws, &QWebSocketServer::newConnection, this, [this] {
            while (ws.hasPendingConnections()) {
                std::unique_ptr<QWebSocket> socket(ws.nextPendingConnection());
                if (!socket)
                    continue;
                socket->setParent(nullptr);
                QPointer<QTcpSocket> connection = upgrading.take(upgradeKey(socket->peerAddress(), socket->peerPort(), socket->localPort()));
                if (wsHandler)
                    wsHandler(std::move(socket), connection.data());
                else
                    socket->abort();
            }
        });
        sweepTimer.setInterval(250);
        connect(&sweepTimer, &QTimer::timeout, this, [this] { sweep(); });
        sweepTimer.start();
    }

    void incoming(qintptr fd);
    void forget(Connection *c);
    void sweep();

    // The body budget's rooms: the sign-in's, the anonymous callers', everyone else's.
    enum Room { SignInRoom = 0, AnonymousRoom = 1, SignedInRoom = 2 };
    qint64 roomSize(int room) const
    {
        if (room == SignInRoom)
            return qMin(limits.signInBodyBytes, limits.maxBufferedBodyBytes);
        if (room == AnonymousRoom)
            return qMin(limits.anonymousBodyBytes, limits.maxBufferedBodyBytes);
        return qMax<qint64>(0, limits.maxBufferedBodyBytes - limits.signInBodyBytes - limits.anonymousBodyBytes);
    }
    qint64 roomShareOfAddress(int room) const
    {
        if (room == SignInRoom)
            return limits.signInBodyBytesPerAddress;
        if (room == AnonymousRoom)
            return limits.anonymousBodyBytesPerAddress;
        return limits.bodyBytesPerAddress;
    }
    bool book(int room, const QString &address, const QString &caller, qint64 bytes)
    {
        if (bytes <= 0)
            return true;
        if (buffered + bytes > limits.maxBufferedBodyBytes || roomBytes[room] + bytes > roomSize(room))
            return false;
        if (roomAddressBytes[room].value(address) + bytes > roomShareOfAddress(room))
            return false;
        if (!caller.isEmpty() && callerBytes.value(caller) + bytes > limits.bodyBytesPerCaller)
            return false;
        buffered += bytes;
        roomBytes[room] += bytes;
        roomAddressBytes[room][address] += bytes;
        if (!caller.isEmpty())
            callerBytes[caller] += bytes;
        return true;
    }
    void unbook(int room, const QString &address, const QString &caller, qint64 bytes)
    {
        if (bytes <= 0)
            return;
        buffered -= bytes;
        roomBytes[room] -= bytes;
        auto a = roomAddressBytes[room].find(address);
        if (a != roomAddressBytes[room].end() && (*a -= bytes) <= 0)
            roomAddressBytes[room].erase(a);
        if (!caller.isEmpty()) {
            auto c = callerBytes.find(caller);
            if (c != callerBytes.end() && (*c -= bytes) <= 0)
                callerBytes.erase(c);
        }
    }

    // Requests being handled, and those waiting for their caller's or address's turn.
    bool mayRun(const QString &caller, const QString &address) const
    {
        if (limits.maxRunningPerCaller > 0 && !caller.isEmpty() && runningOfCaller.value(caller) >= limits.maxRunningPerCaller)
            return false;
        if (limits.maxRunningPerAddress > 0 && runningOfAddress.value(address) >= limits.maxRunningPerAddress)
            return false;
        return true;
    }
    void countRunning(const QString &caller, const QString &address, int delta)
    {
        if (!caller.isEmpty()) {
            auto c = runningOfCaller.find(caller);
            if (c == runningOfCaller.end())
                c = runningOfCaller.insert(caller, 0);
            if ((*c += delta) <= 0)
                runningOfCaller.erase(c);
        }
        auto a = runningOfAddress.find(address);
        if (a == runningOfAddress.end())
            a = runningOfAddress.insert(address, 0);
        if ((*a += delta) <= 0)
            runningOfAddress.erase(a);
    }
    void countWaiting(const QString &caller, const QString &address, int delta)
    {
        if (!caller.isEmpty()) {
            auto c = waitingOfCaller.find(caller);
            if (c == waitingOfCaller.end())
                c = waitingOfCaller.insert(caller, 0);
            if ((*c += delta) <= 0)
                waitingOfCaller.erase(c);
        }
        auto a = waitingOfAddress.find(address);
        if (a == waitingOfAddress.end())
            a = waitingOfAddress.insert(address, 0);
        if ((*a += delta) <= 0)
            waitingOfAddress.erase(a);
    }
    void runFinished(const QString &caller, const QString &address);
    void startWaiting();
    const Route *routeFor(const QString &path) const
    {
        const Route *best = nullptr;
        for (const Route &r : routes)
            if (path.startsWith(r.prefix) && (!best || r.prefix.size() > best->prefix.size()))
                best = &r;
        return best;
    }

    QThreadPool pool;
    QList<Route> routes;
    Server::Limits limits;
    QString wsPath;
    Server::WebSocketHandler wsHandler;
    // Connections handed to the WebSocket server whose handshake has not finished, by their ends (a
    // finished upgrade gives its WebSocket, which does not tell its connection).
    QHash<QString, QPointer<QTcpSocket>> upgrading;
    static QString upgradeKey(const QHostAddress &peer, quint16 peerPort, quint16 localPort)
    {
        return peer.toString() + QLatin1Char(' ') + QString::number(peerPort) + QLatin1Char(' ') + QString::number(localPort);
    }
    std::function<void(const Request &, int, double)> logger;
    std::optional<QSslConfiguration> tls;
    Listener listener;
    QWebSocketServer ws{QStringLiteral("sefta-backend"), QWebSocketServer::NonSecureMode};
    QSet<Connection *> connections;
    QHash<QString, int> perAddress;
    qint64 buffered = 0;
    qint64 roomBytes[3] = {0, 0, 0};
    QHash<QString, qint64> roomAddressBytes[3];
    QHash<QString, qint64> callerBytes;
    QHash<QString, int> runningOfCaller;
    QHash<QString, int> runningOfAddress;
    QHash<QString, int> waitingOfCaller;
    QHash<QString, int> waitingOfAddress;
    QList<Connection *> waiting;   // in arrival order
    CallerResolver callerResolver;
    QTimer sweepTimer;
};

class Connection : public QObject {
public:
    enum class State { Handshake, Idle, Headers, Body, Waiting, Handling, Writing, Closing, Done };

    Connection(ServerPrivate *server, QTcpSocket *socket, QString remote)
        : QObject(server), remoteAddress(std::move(remote)), srv(server), sock(socket)
    {
        sock->setParent(this);
        since = lastProgress = nowMs();
        connect(sock, &QTcpSocket::readyRead, this, [this] { onReadable(); });
        connect(sock, &QTcpSocket::disconnected, this, [this] { end(); });
        connect(sock, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
            // A peer that closes after sending its request still gets its answer written when it can.
            if (e != QAbstractSocket::RemoteHostClosedError || state != State::Handling)
                end();
        });
        connect(sock, &QTcpSocket::bytesWritten, this, [this] { onWritten(); });
        if (auto *ssl = qobject_cast<QSslSocket *>(sock)) {
            connect(ssl, &QSslSocket::encryptedBytesWritten, this, [this] { onWritten(); });
            connect(ssl, &QSslSocket::encrypted, this, [this] { start(); });
        }
    }

    void start()
    {
        if (state != State::Handshake && state != State::Idle)
            return;
        setState(State::Idle);
        onReadable();
    }

    void beginHandshake(const QSslConfiguration &config)
    {
        auto *ssl = static_cast<QSslSocket *>(sock);
        state = State::Handshake;
        ssl->setSslConfiguration(config);
        ssl->startServerEncryption();
    }

    // Called by the server's sweep: ends whatever has taken too long.
    void check(qint64 now)
    {
        const Server::Limits &l = srv->limits;
        switch (state) {
        case State::Handshake:
            if (now - since > l.tlsHandshakeTimeoutMs)
                abortNow();
            break;
        case State::Idle:
            if (now - since > l.idleTimeoutMs)
                closeQuietly();
            break;
        case State::Headers:
            if (now - since > l.headerTimeoutMs)
                refuse(408, QStringLiteral("The request headers took too long"));
            break;
        case State::Body: {
            const qint64 elapsed = now - since;
            const qint64 got = req ? req->body.size() : 0;
            if (now - lastProgress > l.bodyStallTimeoutMs
                || (elapsed > l.bodyStallTimeoutMs && got * 1000 / qMax<qint64>(1, elapsed) < l.minBodyBytesPerSecond)) {
                refuse(408, QStringLiteral("The request body arrives too slowly"));
                break;
            }
            // A slow body gives back the booking of what it has not sent yet: from now on it holds only
            // what it has sent, and each further piece is booked as it arrives.
            if (!slowBody && elapsed > l.bodyReservationGraceMs && got * 1000 / qMax<qint64>(1, elapsed) < l.fastBodyBytesPerSecond) {
                slowBody = true;
                if (reserved > got) {
                    srv->unbook(room, remoteAddress, caller.key, reserved - got);
                    reserved = got;
                }
            }
            break;
        }
        case State::Waiting:
            if (now - since > l.waitTimeoutMs) {
                stopWaiting();
                respond(busyAnswer(QStringLiteral("The request waited too long for its turn; try again shortly")), false);
            }
            break;
        case State::Writing:
            if (pendingBytes() > 0 && now - lastProgress > l.writeTimeoutMs)
                abortNow();
            break;
        case State::Closing:
            // The answer is out (or the peer stopped reading it): after a short linger, during which
            // whatever the peer still sends is dropped, the connection ends.
            if (pendingBytes() > 0 ? now - lastProgress > l.writeTimeoutMs : now - flushedAt > kLingerMs)
                abortNow();
            break;
        case State::Handling:
        case State::Done:
            break;
        }
    }

    void end()
    {
        if (state == State::Done)
            return;
        if (state == State::Waiting)
            stopWaiting();
        state = State::Done;
        srv->forget(this);
        releaseBudget();
        req.reset();
        if (sock)
            sock->abort();
        deleteLater();
    }

    QString remoteAddress;

    // Called by the server when the caller's and address's turn has come.
    void run()
    {
        stopWaiting();
        startHandler();
    }
    bool isWaiting() const { return state == State::Waiting; }
    const QString &runKey() const { return caller.key; }

private:
    void stopWaiting()
    {
        if (state != State::Waiting)
            return;
        srv->waiting.removeOne(this);
        srv->countWaiting(caller.key, remoteAddress, -1);
        state = State::Handling;
    }

    static Response busyAnswer(const QString &message)
    {
        Response r = Response::json(429, QJsonObject{{QStringLiteral("code"), QStringLiteral("PT429")},
                                                     {QStringLiteral("message"), message},
                                                     {QStringLiteral("details"), QJsonValue(QJsonValue::Null)},
                                                     {QStringLiteral("hint"), QJsonValue(QJsonValue::Null)}});
        r.setHeader("Retry-After", "1");
        return r;
    }

    void setState(State s)
    {
        state = s;
        since = lastProgress = nowMs();
    }

    qint64 pendingBytes() const
    {
        if (!sock)
            return 0;
        qint64 n = sock->bytesToWrite();
        if (auto *ssl = qobject_cast<QSslSocket *>(sock))
            n += ssl->encryptedBytesToWrite();
        return n;
    }

    void abortNow() { end(); }

    void closeQuietly()
    {
        if (state == State::Done)
            return;
        beginClosing();
    }

    // Ends the connection once the answer written last is out. A peer may still be sending a body that
    // was refused unread: closing at once would reset the connection and could destroy the answer
    // before the peer reads it, so its bytes are read and dropped until it closes or the linger ends.
    void beginClosing()
    {
        state = State::Closing;
        lastProgress = nowMs();
        flushedAt = 0;
        onWritten();
    }

    void drain()
    {
        const qint64 n = sock->bytesAvailable();
        if (n <= 0)
            return;
        sock->skip(n);
        drained += n;
        if (drained > kMaxDrainBytes)
            end();
    }

    void releaseBudget()
    {
        srv->unbook(room, remoteAddress, caller.key, reserved);
        reserved = 0;
    }

    bool reserve(qint64 bytes)
    {
        if (!srv->book(room, remoteAddress, caller.key, bytes))
            return false;
        reserved += bytes;
        return true;
    }

    // Books what the body will hold once `total` bytes have arrived.
    bool bookUpTo(qint64 total) { return total <= reserved || reserve(total - reserved); }

    void refuseBusyBudget()
    {
        Response busy = errorAnswer(503, QStringLiteral("The server is receiving too much data; try again shortly"));
        busy.setHeader("Retry-After", "5");
        respond(busy, true);
    }

    void onReadable()
    {
        acknowledgeNow();
        if (state == State::Closing) {
            drain();
            return;
        }
        if (state == State::Idle || state == State::Headers)
            readHead();
        else if (state == State::Body)
            readBody();
    }

    // A client's HTTP stack may write a request in pieces (Qt's writes 16 KiB at a time) with Nagle's
    // algorithm on: its next piece waits until this side acknowledges the last one, and a delayed
    // acknowledgement (up to 40 ms on Linux) would hold every such request that long. Linux turns
    // quick acknowledgements off again on its own, so they are asked for on every read; asking also
    // sends an acknowledgement that is due at once.
    void acknowledgeNow()
    {
#ifdef TCP_QUICKACK
        if (!srv->limits.quickAck)
            return;
        const qintptr fd = sock->socketDescriptor();
        if (fd >= 0) {
            const int one = 1;
            ::setsockopt(int(fd), IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
        }
#endif
    }

    void readHead()
    {
        // Blank lines between requests are allowed and skipped.
        while (sock->bytesAvailable() > 0) {
            const QByteArray first = sock->peek(2);
            if (first.startsWith("\r\n"))
                sock->read(2);
            else if (first == "\r" || first.startsWith('\n'))
                sock->read(1);
            else
                break;
        }
        if (sock->bytesAvailable() == 0)
            return;
        if (state == State::Idle)
            setState(State::Headers);
        const qint64 limit = srv->limits.maxHeaderBytes;
        const QByteArray head = sock->peek(limit + 4);
        const qsizetype endOfHead = head.indexOf("\r\n\r\n");
        if (endOfHead < 0) {
            if (head.size() >= limit + 4 || sock->bytesAvailable() > limit + 4)
                refuse(431, QStringLiteral("Request headers too large"));
            return;
        }
        ParsedHead parsed;
        if (auto refusal = parseHead(head.left(endOfHead), parsed)) {
            respond(*refusal, true);
            return;
        }
        if (parsed.headerBytes > limit) {
            refuse(431, QStringLiteral("Request headers too large"));
            return;
        }

        auto r = std::make_shared<Request>();
        r->method = parsed.method.toUpper();
        const qsizetype q = parsed.target.indexOf('?');
        const QByteArray rawPath = q < 0 ? parsed.target : parsed.target.left(q);
        r->path = QString::fromUtf8(QByteArray::fromPercentEncoding(rawPath));
        r->rawQuery = q < 0 ? QByteArray() : parsed.target.mid(q + 1);
        r->query = parseQuery(r->rawQuery);
        r->headers = std::move(parsed.headers);
        r->remote = remoteAddress;
        req = r;
        head_ = r->method == "HEAD";
        timer.start();
        keepAlive = parsed.http10 ? headerHasToken(r->header("connection"), "keep-alive")
                                  : !headerHasToken(r->header("connection"), "close");

        // WebSocket upgrades go to the WebSocket server with the request still unread in the socket.
        if (!srv->wsPath.isEmpty() && r->path == srv->wsPath) {
            if (r->method == "GET" && headerHasToken(r->header("upgrade"), "websocket")) {
                handOverWebSocket();
                return;
            }
            sock->read(endOfHead + 4);
            respond(errorAnswer(426, QStringLiteral("WebSocket upgrade required")), true);
            return;
        }
        sock->read(endOfHead + 4);

        // How the body is framed.
        bodyExpected = false;
        chunked = false;
        remaining = 0;
        const QByteArray te = r->header("transfer-encoding").toLower();
        if (!te.isEmpty()) {
            if (te != "chunked") {
                refuse(400, QStringLiteral("Only the chunked transfer coding is accepted"));
                return;
            }
            if (!parsed.contentLengths.isEmpty()) {
                refuse(400, QStringLiteral("Content-Length and Transfer-Encoding together are not accepted"));
                return;
            }
            chunked = true;
            bodyExpected = true;
            chunkState = ChunkState::Size;
        } else if (!parsed.contentLengths.isEmpty()) {
            for (const QByteArray &v : parsed.contentLengths)
                if (v != parsed.contentLengths.first()) {
                    refuse(400, QStringLiteral("Conflicting Content-Length headers"));
                    return;
                }
            bool ok = false;
            const QByteArray v = parsed.contentLengths.first();
            remaining = v.toLongLong(&ok);
            bool digits = !v.isEmpty() && v.size() <= 18;
            for (char c : v)
                digits = digits && c >= '0' && c <= '9';
            if (!ok || !digits || remaining < 0) {
                refuse(400, QStringLiteral("Malformed Content-Length"));
                return;
            }
            bodyExpected = remaining > 0;
        }

        route = srv->routeFor(r->path);
        if (!route) {
            respond(errorAnswer(404, QStringLiteral("no route")), bodyExpected);
            return;
        }
        caller = srv->callerResolver ? srv->callerResolver(*r) : CallerInfo{};
        slowBody = false;
        room = route->options.signInBodies ? ServerPrivate::SignInRoom
             : caller.kind == CallerInfo::Kind::Anonymous ? ServerPrivate::AnonymousRoom
                                                         : ServerPrivate::SignedInRoom;
        maxBody = route->options.maxBodyBytes >= 0 ? route->options.maxBodyBytes : srv->limits.maxBodyBytes;
        if (!chunked && remaining > maxBody) {
            respond(route->options.tooLarge.value_or(errorAnswer(413, QStringLiteral("Payload too large"))), true);
            return;
        }
        if (route->options.admit && !route->options.admit(*r)) {
            // The handler answers from the headers alone; the body is never read.
            if (bodyExpected)
                keepAlive = false;
            bodyExpected = false;
            dispatch();
            return;
        }
        // An anonymous body the route would refuse anyway is refused before it is read.
        const qint64 anonymousMax = route->options.anonymousMaxBodyBytes;
        if (bodyExpected && caller.kind == CallerInfo::Kind::Anonymous && anonymousMax >= 0) {
            if (anonymousMax == 0 || (!chunked && remaining > anonymousMax)) {
                respond(route->options.anonymousRefusal.value_or(errorAnswer(401, QStringLiteral("Sign in first"))), true);
                return;
            }
            maxBody = qMin(maxBody, anonymousMax);
        }
        const QByteArray expect = r->header("expect").toLower();
        if (!expect.isEmpty() && expect != "100-continue") {
            respond(errorAnswer(417, QStringLiteral("Expectation not supported")), true);
            return;
        }
        if (!bodyExpected) {
            dispatch();
            return;
        }
        if (!chunked && !reserve(remaining)) {
            refuseBusyBudget();
            return;
        }
        if (!chunked)
            r->body.reserve(qMin<qint64>(remaining, 1024 * 1024));
        if (expect == "100-continue" && !parsed.http10)
            sock->write("HTTP/1.1 100 Continue\r\n\r\n");
        setState(State::Body);
        readBody();
    }

    void readBody()
    {
        if (!req)
            return;
        bool progressed = false;
        if (!chunked) {
            const qint64 n = qMin(sock->bytesAvailable(), remaining);
            if (n > 0) {
                if (!bookUpTo(req->body.size() + n)) {
                    refuseBusyBudget();
                    return;
                }
                req->body.append(sock->read(n));
                remaining -= n;
                progressed = true;
            }
            if (progressed)
                lastProgress = nowMs();
            if (remaining == 0)
                dispatch();
            return;
        }
        while (sock->bytesAvailable() > 0) {
            if (chunkState == ChunkState::Size || chunkState == ChunkState::Trailer) {
                if (!sock->canReadLine()) {
                    if (sock->bytesAvailable() > 4096)
                        refuse(400, QStringLiteral("Malformed chunked body"));
                    break;
                }
                QByteArray line = sock->readLine(4097);
                progressed = true;
                if (!line.endsWith("\r\n")) {
                    refuse(400, QStringLiteral("Malformed chunked body"));
                    return;
                }
                line.chop(2);
                if (chunkState == ChunkState::Trailer) {
                    trailerBytes += line.size();
                    if (trailerBytes > 8192) {
                        refuse(431, QStringLiteral("Request trailers too large"));
                        return;
                    }
                    if (line.isEmpty()) {
                        lastProgress = nowMs();
                        dispatch();
                        return;
                    }
                    continue;
                }
                const qsizetype semi = line.indexOf(';');
                const QByteArray size = (semi < 0 ? line : line.left(semi)).trimmed();
                bool ok = !size.isEmpty() && size.size() <= 15;
                for (char c : size)
                    ok = ok && std::isxdigit(static_cast<unsigned char>(c));
                const qint64 n = ok ? size.toLongLong(&ok, 16) : -1;
                if (!ok || n < 0) {
                    refuse(400, QStringLiteral("Malformed chunked body"));
                    return;
                }
                if (n == 0) {
                    chunkState = ChunkState::Trailer;
                    trailerBytes = 0;
                    continue;
                }
                if (req->body.size() + n > maxBody) {
                    respond(route->options.tooLarge.value_or(errorAnswer(413, QStringLiteral("Payload too large"))), true);
                    return;
                }
                // A fast body books its chunk ahead; a slow one books each piece as it arrives.
                if (!slowBody && !bookUpTo(req->body.size() + n)) {
                    refuseBusyBudget();
                    return;
                }
                chunkLeft = n;
                chunkState = ChunkState::Data;
            } else if (chunkState == ChunkState::Data) {
                const qint64 n = qMin(sock->bytesAvailable(), chunkLeft);
                if (!bookUpTo(req->body.size() + n)) {
                    refuseBusyBudget();
                    return;
                }
                req->body.append(sock->read(n));
                chunkLeft -= n;
                progressed = true;
                if (chunkLeft == 0)
                    chunkState = ChunkState::DataEnd;
            } else {
                if (sock->bytesAvailable() < 2)
                    break;
                if (sock->read(2) != "\r\n") {
                    refuse(400, QStringLiteral("Malformed chunked body"));
                    return;
                }
                chunkState = ChunkState::Size;
            }
        }
        if (progressed)
            lastProgress = nowMs();
    }

    void dispatch()
    {
        limited = route->options.limitRunning && caller.kind != CallerInfo::Kind::Service;
        if (!limited || srv->mayRun(caller.key, remoteAddress)) {
            setState(State::Handling);
            startHandler();
            return;
        }
        // The caller or its address has its share running: the request waits its turn, unless too
        // many of theirs wait already.
        const Server::Limits &l = srv->limits;
        if ((!caller.key.isEmpty() && l.maxWaitingPerCaller >= 0 && srv->waitingOfCaller.value(caller.key) >= l.maxWaitingPerCaller)
            || (l.maxRunningPerAddress > 0 && l.maxWaitingPerAddress >= 0 && srv->waitingOfAddress.value(remoteAddress) >= l.maxWaitingPerAddress)) {
            setState(State::Handling);
            respond(busyAnswer(QStringLiteral("Too many requests at once; try again shortly")), false);
            return;
        }
        setState(State::Waiting);
        srv->waiting.append(this);
        srv->countWaiting(caller.key, remoteAddress, 1);
    }

    void startHandler()
    {
        QPointer<Connection> self(this);
        Handler handler = route->handler;
        std::shared_ptr<Request> r = req;
        ServerPrivate *server = srv;
        const bool counted = limited;
        const QString key = caller.key;
        const QString address = remoteAddress;
        if (counted)
            srv->countRunning(key, address, 1);
        srv->pool.start([server, self, r, handler, counted, key, address]() {
            Response resp;
            try {
                resp = handler(*r);
            } catch (const AnswerNow &now) {
                resp = now.response;
            } catch (const std::exception &e) {
                resp = Response::json(500, QJsonObject{{QStringLiteral("message"), QString::fromUtf8(e.what())}});
            } catch (...) {
                resp = Response::json(500, QJsonObject{{QStringLiteral("message"), QStringLiteral("internal error")}});
            }
            QMetaObject::invokeMethod(server, [server, self, resp = std::move(resp), counted, key, address]() {
                if (self)
                    self->respond(resp, false);
                if (counted)
                    server->runFinished(key, address);
            }, Qt::QueuedConnection);
        });
    }

    void refuse(int status, const QString &message) { respond(errorAnswer(status, message), true); }

    void respond(const Response &resp, bool close)
    {
        if (state == State::Done)
            return;
        if (close || !keepAlive || sock->state() != QAbstractSocket::ConnectedState)
            close = true;
        QByteArray out;
        out.reserve(1024);
        out += "HTTP/1.1 " + QByteArray::number(resp.status) + ' ' + reasonPhrase(resp.status) + "\r\n";
        bool hasType = false;
        for (const auto &h : resp.headers) {
            if (h.first.compare("Content-Length", Qt::CaseInsensitive) == 0 || h.first.compare("Connection", Qt::CaseInsensitive) == 0
                || h.first.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0)
                continue;
            if (h.first.compare("Content-Type", Qt::CaseInsensitive) == 0)
                hasType = true;
            // Header values never carry line breaks into the answer.
            QByteArray value = h.second;
            value.replace('\r', ' ').replace('\n', ' ');
            out += h.first + ": " + value + "\r\n";
        }
        if (!hasType && !resp.body.isEmpty())
            out += "Content-Type: application/json; charset=utf-8\r\n";
        const bool noBody = resp.status == 204 || resp.status == 304 || (resp.status >= 100 && resp.status < 200);
        if (!noBody)
            out += "Content-Length: " + QByteArray::number(resp.body.size()) + "\r\n";
        if (close)
            out += "Connection: close\r\n";
        else if (req && req->header("connection").toLower().contains("keep-alive"))
            out += "Connection: keep-alive\r\n";
        out += "\r\n";
        // The body goes out as it is, after the head: a large answer is not copied once more.
        const bool sendBody = !head_ && !noBody && !resp.body.isEmpty();

        if (req && srv->logger)
            srv->logger(*req, resp.status, timer.isValid() ? double(timer.nsecsElapsed()) / 1e6 : 0.0);
        releaseBudget();
        req.reset();
        route = nullptr;
        head_ = false;

        if (sock->state() != QAbstractSocket::ConnectedState) {
            end();
            return;
        }
        sock->write(out);
        if (sendBody)
            sock->write(resp.body);
        if (close) {
            beginClosing();
            drain();
            return;
        }
        setState(State::Writing);
        onWritten();
    }

    void onWritten()
    {
        lastProgress = nowMs();
        if (state == State::Closing) {
            if (pendingBytes() > 0 || flushedAt != 0)
                return;
            flushedAt = nowMs();
            // Plain TCP: tell the peer there is nothing more (it may still send; that is dropped).
            if (!qobject_cast<QSslSocket *>(sock) && sock->socketDescriptor() >= 0)
                ::shutdown(int(sock->socketDescriptor()), SHUT_WR);
            return;
        }
        if (state != State::Writing || pendingBytes() > 0)
            return;
        setState(State::Idle);
        // The next request may already be waiting in the socket.
        QMetaObject::invokeMethod(this, [this] { onReadable(); }, Qt::QueuedConnection);
    }

    void handOverWebSocket()
    {
        QTcpSocket *s = sock;
        sock = nullptr;
        s->disconnect(this);
        state = State::Done;
        srv->forget(this);
        releaseBudget();
        req.reset();
        s->setParent(&srv->ws);
        s->setReadBufferSize(0);
        const QString key = ServerPrivate::upgradeKey(s->peerAddress(), s->peerPort(), s->localPort());
        srv->upgrading.insert(key, s);
        // A handshake that fails or times out ends with the connection deleted: its entry goes with it.
        QObject::connect(s, &QObject::destroyed, &srv->ws, [srv = srv, key](QObject *gone) {
            auto it = srv->upgrading.find(key);
            if (it != srv->upgrading.end() && (it->isNull() || it->data() == gone))
                srv->upgrading.erase(it);
        });
        srv->ws.handleConnection(s);
        deleteLater();
    }

    enum class ChunkState { Size, Data, DataEnd, Trailer };
    static constexpr qint64 kLingerMs = 2000;
    static constexpr qint64 kMaxDrainBytes = 64 * 1024 * 1024;

    ServerPrivate *srv;
    QTcpSocket *sock;
    State state = State::Idle;
    qint64 since = 0;
    qint64 lastProgress = 0;
    std::shared_ptr<Request> req;
    const Route *route = nullptr;
    qint64 maxBody = 0;
    qint64 remaining = 0;
    qint64 reserved = 0;
    bool bodyExpected = false;
    bool chunked = false;
    ChunkState chunkState = ChunkState::Size;
    qint64 chunkLeft = 0;
    qint64 trailerBytes = 0;
    qint64 flushedAt = 0;
    qint64 drained = 0;
    bool keepAlive = true;
    bool head_ = false;
    bool slowBody = false;
    bool limited = false;
    int room = ServerPrivate::SignedInRoom;
    CallerInfo caller;
    QElapsedTimer timer;
};

void ServerPrivate::runFinished(const QString &caller, const QString &address)
{
    countRunning(caller, address, -1);
    startWaiting();
}

void ServerPrivate::startWaiting()
{
    // Starts, in arrival order, every waiting request whose caller and address have room now.
    for (qsizetype i = 0; i < waiting.size();) {
        Connection *c = waiting[i];
        if (mayRun(c->runKey(), c->remoteAddress)) {
            c->run();   // takes it off the list
            continue;
        }
        ++i;
    }
}

void ServerPrivate::incoming(qintptr fd)
{
    QTcpSocket *socket = tls ? new QSslSocket : new QTcpSocket;
    if (!socket->setSocketDescriptor(fd)) {
        delete socket;
        ::close(int(fd));
        return;
    }
    const QString remote = socket->peerAddress().toString();
    if (connections.size() >= limits.maxConnections || perAddress.value(remote) >= limits.maxConnectionsPerAddress) {
        socket->abort();
        delete socket;
        return;
    }
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // Bounded: a peer that sends faster than its requests are handled is held back by TCP.
    socket->setReadBufferSize(limits.maxHeaderBytes + 64 * 1024);
    auto *c = new Connection(this, socket, remote);
    connections.insert(c);
    perAddress[remote] += 1;
    if (tls)
        c->beginHandshake(*tls);
    else
        c->start();
}

void ServerPrivate::forget(Connection *c)
{
    if (!connections.remove(c))
        return;
    auto it = perAddress.find(c->remoteAddress);
    if (it != perAddress.end() && --it.value() <= 0)
        perAddress.erase(it);
}

void ServerPrivate::sweep()
{
    const qint64 now = nowMs();
    const QList<Connection *> all(connections.begin(), connections.end());
    for (Connection *c : all)
        if (connections.contains(c))
            c->check(now);
}

// ---------------------------------------------------------------------------------------------

static int envInt(const char *name, int fallback)
{
    bool ok = false;
    const int v = qEnvironmentVariable(name).trimmed().toInt(&ok);
    return ok && v > 0 ? v : fallback;
}

// Like envInt, but 0 is a value of its own (a limit switched off).
static int envCount(const char *name, int fallback)
{
    bool ok = false;
    const int v = qEnvironmentVariable(name).trimmed().toInt(&ok);
    return ok && v >= 0 ? v : fallback;
}

static qint64 envMiB(const char *name, qint64 fallbackBytes)
{
    bool ok = false;
    const double v = qEnvironmentVariable(name).trimmed().toDouble(&ok);
    return ok && v > 0 ? qint64(v * 1024 * 1024) : fallbackBytes;
}

Server::Limits Server::Limits::fromEnvironment()
{
    Limits l;
    l.maxConnections = envInt("SEFTA_HTTP_MAX_CONNECTIONS", l.maxConnections);
    l.maxConnectionsPerAddress = envInt("SEFTA_HTTP_MAX_CONNECTIONS_PER_ADDRESS", l.maxConnectionsPerAddress);
    l.maxBufferedBodyBytes = envMiB("SEFTA_HTTP_MAX_BUFFERED_BODY_MB", l.maxBufferedBodyBytes);
    l.signInBodyBytes = envMiB("SEFTA_HTTP_SIGN_IN_BODY_MB", l.signInBodyBytes);
    l.signInBodyBytesPerAddress = envMiB("SEFTA_HTTP_SIGN_IN_BODY_MB_PER_ADDRESS", l.signInBodyBytesPerAddress);
    l.anonymousBodyBytes = envMiB("SEFTA_HTTP_ANONYMOUS_BODY_MB", l.anonymousBodyBytes);
    l.anonymousBodyBytesPerAddress = envMiB("SEFTA_HTTP_ANONYMOUS_BODY_MB_PER_ADDRESS", l.anonymousBodyBytesPerAddress);
    l.bodyBytesPerAddress = envMiB("SEFTA_HTTP_BODY_MB_PER_ADDRESS", l.bodyBytesPerAddress);
    l.bodyBytesPerCaller = envMiB("SEFTA_HTTP_BODY_MB_PER_USER", l.bodyBytesPerCaller);
    l.bodyReservationGraceMs = envInt("SEFTA_HTTP_BODY_RESERVATION_GRACE_MS", l.bodyReservationGraceMs);
    l.fastBodyBytesPerSecond = qint64(envInt("SEFTA_HTTP_FAST_BODY_KB_PER_SECOND", int(l.fastBodyBytesPerSecond / 1024))) * 1024;
    l.maxRunningPerCaller = envCount("SEFTA_HTTP_MAX_RUNNING_PER_USER", l.maxRunningPerCaller);
    l.maxRunningPerAddress = envCount("SEFTA_HTTP_MAX_RUNNING_PER_ADDRESS", l.maxRunningPerAddress);
    l.maxWaitingPerCaller = envCount("SEFTA_HTTP_MAX_WAITING_PER_USER", l.maxWaitingPerCaller);
    l.maxWaitingPerAddress = envCount("SEFTA_HTTP_MAX_WAITING_PER_ADDRESS", l.maxWaitingPerAddress);
    l.waitTimeoutMs = envInt("SEFTA_HTTP_WAIT_TIMEOUT_MS", l.waitTimeoutMs);
    l.tlsHandshakeTimeoutMs = envInt("SEFTA_HTTP_TLS_HANDSHAKE_TIMEOUT_MS", l.tlsHandshakeTimeoutMs);
    l.headerTimeoutMs = envInt("SEFTA_HTTP_HEADER_TIMEOUT_MS", l.headerTimeoutMs);
    l.idleTimeoutMs = envInt("SEFTA_HTTP_IDLE_TIMEOUT_MS", l.idleTimeoutMs);
    l.bodyStallTimeoutMs = envInt("SEFTA_HTTP_BODY_STALL_TIMEOUT_MS", l.bodyStallTimeoutMs);
    l.writeTimeoutMs = envInt("SEFTA_HTTP_WRITE_TIMEOUT_MS", l.writeTimeoutMs);
    l.quickAck = qEnvironmentVariable("SEFTA_HTTP_QUICK_ACK").trimmed() != QLatin1String("0");
    return l;
}

Server::Server(int workerThreads, QObject *parent) : QObject(parent), d(std::make_unique<ServerPrivate>(workerThreads)) {}

Server::~Server()
{
    d->listener.close();
    d->pool.waitForDone();
}

void Server::setLimits(Limits limits)
{
    d->limits = limits;
    d->ws.setHandshakeTimeout(limits.webSocketHandshakeTimeoutMs);
}

Server::Limits Server::limits() const { return d->limits; }

void Server::enableTls(const QSslConfiguration &config) { d->tls = config; }

void Server::addRoute(const QString &prefix, Handler handler, RouteOptions options)
{
    d->routes.append({prefix, std::move(handler), std::move(options)});
}

void Server::setWebSocketHandler(const QString &path, WebSocketHandler handler)
{
    d->wsPath = path;
    d->wsHandler = std::move(handler);
}

void Server::setRequestLogger(std::function<void(const Request &, int, double)> logger) { d->logger = std::move(logger); }

void Server::setCallerResolver(CallerResolver resolver) { d->callerResolver = std::move(resolver); }

quint16 Server::listen(const QString &address, quint16 port)
{
    if (!d->listener.listen(QHostAddress(address), port))
        return 0;
    return d->listener.serverPort();
}

int Server::connectionCount() const { return int(d->connections.size()); }

qint64 Server::bufferedBodyBytes() const { return d->buffered; }

} // namespace sefta::http

#include "moc_http_server.cpp"
