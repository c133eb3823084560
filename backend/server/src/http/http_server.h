#pragma once

// The thin HTTP layer of the local server. Handlers see only Request and Response below; how requests
// are read off the wire (our own HTTP/1.1 reader over QTcpServer and QSslSocket, WebSocket upgrades
// handed to QWebSocketServer) stays inside http_server.cpp.

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <optional>

class QTcpSocket;
class QWebSocket;
class QSslConfiguration;

namespace sefta::http {

struct Request {
    QByteArray method;                        // upper case: GET, POST, PATCH, ...
    QString path;                             // decoded path without the query
    QByteArray rawQuery;                      // the query as sent (percent-encoded)
    QList<QPair<QString, QString>> query;     // decoded pairs in order; '+' reads as a space
    QHash<QByteArray, QByteArray> headers;    // lower-case names
    QByteArray body;
    QString remote;

    QByteArray header(const QByteArray &lowerName) const { return headers.value(lowerName); }
    bool hasQuery(const QString &name) const;
    QString queryValue(const QString &name) const;   // first value, or empty
    QStringList queryValues(const QString &name) const;
    // The bearer token of the Authorization header, or empty.
    QByteArray bearerToken() const;
};

struct Response {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    void setHeader(const QByteArray &name, const QByteArray &value);
    static Response json(int status, const QByteArray &body);
    static Response json(int status, const QJsonObject &body);
    static Response empty(int status);
};

// Splits and decodes a query string the way form-encoded URLs are read.
QList<QPair<QString, QString>> parseQuery(const QByteArray &raw);

using Handler = std::function<Response(const Request &)>;

// An answer thrown from deep inside a handler when the request cannot go on at all (its token's session has
// ended): the server sends it as the handler's answer. Not a std::exception, so a handler's own catch of
// failures lets it pass unchanged.
struct AnswerNow {
    Response response;
};

// Who sends a request, judged from its headers alone (the server's owner verifies the token): what the
// body budget's shares and the limits on requests running at once are counted by.
struct CallerInfo {
    enum class Kind { Anonymous, SignedIn, Service };
    Kind kind = Kind::Anonymous;
    QString key;   // a signed-in user's own key (one per account); empty for anonymous and service callers
};
using CallerResolver = std::function<CallerInfo(const Request &)>;

// What a route accepts, judged from the request line and headers before any body byte is read.
struct RouteOptions {
    // Bodies announced (Content-Length) or received (chunked) beyond this size are refused with 413
    // without being read; -1: the server's default (Limits::maxBodyBytes).
    qint64 maxBodyBytes = -1;
    // Whether the request may go on to read its body: typically "carries one of the project's keys".
    // When it answers false, the handler is called with the headers alone (an empty body), so the
    // refusal is the handler's own answer, and the body is never read.
    std::function<bool(const Request &)> admit;
    // The answer to a body over maxBodyBytes, in the route's own words (default: 413 "Payload too large").
    std::optional<Response> tooLarge;
    // Bodies of anonymous callers (the public key alone) above this size are refused unread with
    // anonymousRefusal; 0: the route's handler refuses the anonymous role, so no anonymous body is read;
    // -1: anonymous bodies are judged like everyone's.
    qint64 anonymousMaxBodyBytes = -1;
    std::optional<Response> anonymousRefusal;   // default: 401 "Sign in first"
    // The route's bodies are the sign-in's (small bodies of the auth service): they have their own room
    // in the body budget, which nobody else's bodies can take.
    bool signInBodies = false;
    // Whether the route's requests count toward the limits on requests running at once per caller and
    // per address (off for answers that never touch the database, like /health).
    bool limitRunning = true;
};

class ServerPrivate;

// An HTTP/1.1 server of our own over QTcpServer/QSslSocket (keep-alive, chunked bodies, Expect:
// 100-continue) with WebSocket upgrades handed to QWebSocketServer. Everything a peer can hold is
// bounded: TLS handshakes, request headers, bodies and unread answers time out; bodies are refused by
// their announced size before they are read; the bytes of all bodies being received share one budget;
// connections are limited per address and in all.
class Server : public QObject {
    Q_OBJECT
public:
    struct Limits {
        qint64 maxBodyBytes = 60 * 1024 * 1024;          // default of routes without their own
        qint64 maxHeaderBytes = 64 * 1024;               // request line and headers together
        qint64 maxBufferedBodyBytes = 256 * 1024 * 1024; // all bodies being received or handled at once
        // Shares of that budget. The sign-in's bodies and the anonymous callers' bodies each have a room of
        // their own; signed-in callers and the service key share the rest, each address and each signed-in
        // user at most a share of it. A body is booked at its announced size while it arrives fast.
        qint64 signInBodyBytes = 16 * 1024 * 1024;
        qint64 signInBodyBytesPerAddress = 2 * 1024 * 1024;
        qint64 anonymousBodyBytes = 16 * 1024 * 1024;
        qint64 anonymousBodyBytesPerAddress = 1024 * 1024;
        qint64 bodyBytesPerAddress = 64 * 1024 * 1024;
        qint64 bodyBytesPerCaller = 64 * 1024 * 1024;
        // A body keeps the booking of its announced size for this long, then only while it arrives at
        // least this fast on average; a slower body holds only the bytes it has sent and books each
        // further piece as it arrives (refused with 503 when its share is full).
        int bodyReservationGraceMs = 5000;
        qint64 fastBodyBytesPerSecond = 256 * 1024;
        // Requests being handled at once per signed-in user and per client address (0: no limit; the
        // service key is not limited). Requests beyond wait their turn, at most maxWaiting* of them and
        // for at most waitTimeoutMs; beyond that they are refused with 429 and Retry-After.
        int maxRunningPerCaller = 3;
        int maxRunningPerAddress = 4;
        int maxWaitingPerCaller = 64;
        int maxWaitingPerAddress = 256;
        int waitTimeoutMs = 15000;
        int maxConnections = 4000;
        int maxConnectionsPerAddress = 512;
        int tlsHandshakeTimeoutMs = 10000;
        int headerTimeoutMs = 10000;       // from the first byte of a request to the end of its headers
        int idleTimeoutMs = 60000;         // a kept-alive connection waiting for its next request
        int bodyStallTimeoutMs = 15000;    // no body byte for this long
        qint64 minBodyBytesPerSecond = 16 * 1024;   // after the first bodyStallTimeoutMs, on average
        int writeTimeoutMs = 30000;        // an answer the peer does not read for this long
        int webSocketHandshakeTimeoutMs = 10000;
        // Acknowledge every read at once (TCP_QUICKACK) so a client that writes a request in pieces
        // with Nagle's algorithm on is not held by delayed acknowledgements. Off only to compare.
        bool quickAck = true;

        // The defaults, with SEFTA_HTTP_* environment overrides (see docs/backend.md).
        static Limits fromEnvironment();
    };

    explicit Server(int workerThreads, QObject *parent = nullptr);
    ~Server() override;

    void setLimits(Limits limits);
    Limits limits() const;
    void enableTls(const QSslConfiguration &config);
    // Requests whose path starts with prefix go to handler, on a worker thread. The longest prefix wins.
    void addRoute(const QString &prefix, Handler handler, RouteOptions options = {});
    // A finished WebSocket upgrade and the connection under it (a QTcpSocket, or a QSslSocket with TLS),
    // which the server keeps owning and which goes away with the socket; null if it is not known.
    using WebSocketHandler = std::function<void(std::unique_ptr<QWebSocket> socket, QTcpSocket *connection)>;
    // WebSocket upgrades on exactly this path are handed over on the event-loop thread.
    void setWebSocketHandler(const QString &path, WebSocketHandler handler);
    // Called on the event-loop thread after each answer: method, path, status, milliseconds.
    void setRequestLogger(std::function<void(const Request &, int, double)> logger);
    // Tells who sends a request (called on the event-loop thread with the request line and headers).
    // Without one every caller is anonymous.
    void setCallerResolver(CallerResolver resolver);

    quint16 listen(const QString &address, quint16 port);

    // Open connections (TLS handshakes included), for tests and diagnostics.
    int connectionCount() const;
    // Bytes of request bodies currently held.
    qint64 bufferedBodyBytes() const;

private:
    std::unique_ptr<ServerPrivate> d;
};

} // namespace sefta::http
