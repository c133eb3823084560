#include "http_server.h"

#include <QAbstractHttpServer>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QPointer>
#include <QSslConfiguration>
#include <QTcpSocket>
#include <QUrl>
#include <QWebSocket>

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

static QByteArray methodName(QHttpServerRequest::Method m)
{
    switch (m) {
    case QHttpServerRequest::Method::Get: return "GET";
    case QHttpServerRequest::Method::Put: return "PUT";
    case QHttpServerRequest::Method::Delete: return "DELETE";
    case QHttpServerRequest::Method::Post: return "POST";
    case QHttpServerRequest::Method::Head: return "HEAD";
    case QHttpServerRequest::Method::Options: return "OPTIONS";
    case QHttpServerRequest::Method::Patch: return "PATCH";
    case QHttpServerRequest::Method::Connect: return "CONNECT";
    case QHttpServerRequest::Method::Trace: return "TRACE";
    default: return "UNKNOWN";
    }
}

struct Route {
    QString prefix;
    Handler handler;
};

class ServerPrivate : public QAbstractHttpServer {
public:
    explicit ServerPrivate(int threads)
    {
        pool.setMaxThreadCount(threads < 1 ? 1 : threads);
        pool.setExpiryTimeout(-1);
    }

    QThreadPool pool;
    QList<Route> routes;
    Server::Limits limits;
    QString wsPath;
    std::function<void(std::unique_ptr<QWebSocket>)> wsHandler;
    std::function<void(const Request &, int, double)> logger;

    void writeResponse(QHttpServerResponder &responder, const Response &r, bool head)
    {
        responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(r.status));
        bool hasType = false;
        for (const auto &h : r.headers) {
            if (h.first.compare("Content-Type", Qt::CaseInsensitive) == 0)
                hasType = true;
            responder.writeHeader(h.first, h.second);
        }
        if (!hasType && !r.body.isEmpty())
            responder.writeHeader("Content-Type", "application/json; charset=utf-8");
        responder.writeHeader("Content-Length", QByteArray::number(head ? 0 : r.body.size()));
        if (!head && !r.body.isEmpty())
            responder.writeBody(r.body);
        else
            responder.writeBody(QByteArray());
    }

    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override
    {
        // Answers go out in several writes (status, headers, body); without TCP_NODELAY the last piece of a
        // larger answer waits for the client's delayed acknowledgement (about 40 ms).
        if (socket && !socket->property("sefta_nodelay").toBool()) {
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            socket->setProperty("sefta_nodelay", true);
        }
        auto req = std::make_shared<Request>();
        req->method = methodName(request.method());
        const QUrl url = request.url();
        req->path = url.path(QUrl::FullyDecoded);
        req->rawQuery = url.query(QUrl::FullyEncoded).toUtf8();
        req->query = parseQuery(req->rawQuery);
        qint64 headerBytes = 0;
        for (const auto &h : request.headers()) {
            req->headers.insert(h.first.toLower(), h.second);
            headerBytes += h.first.size() + h.second.size();
        }
        req->remote = request.remoteAddress().toString();

        if (!wsPath.isEmpty() && req->path == wsPath) {
            if (req->header("upgrade").toLower() == "websocket")
                return true;   // the library completes the upgrade when nothing is written
            auto responder = makeResponder(request, socket);
            writeResponse(responder, Response::json(426, QJsonObject{{QStringLiteral("message"), QStringLiteral("WebSocket upgrade required")}}), false);
            return true;
        }

        auto responder = std::make_shared<QHttpServerResponder>(makeResponder(request, socket));
        const bool head = req->method == "HEAD";
        if (headerBytes > limits.maxHeaderBytes) {
            answer(*req, responder, socket, Response::json(431, QJsonObject{{QStringLiteral("message"), QStringLiteral("Request headers too large")}}), head, {});
            return true;
        }
        if (request.body().size() > limits.maxBodyBytes) {
            answer(*req, responder, socket, Response::json(413, QJsonObject{{QStringLiteral("message"), QStringLiteral("Payload too large")}}), head, {});
            return true;
        }
        req->body = request.body();

        const Route *best = nullptr;
        for (const Route &r : routes)
            if (req->path.startsWith(r.prefix) && (!best || r.prefix.size() > best->prefix.size()))
                best = &r;
        if (!best)
            return false;   // missingHandler answers 404

        QPointer<QTcpSocket> guard(socket);
        QElapsedTimer timer;
        timer.start();
        Handler handler = best->handler;
        pool.start([this, req, responder, guard, handler, head, timer]() {
            Response resp;
            try {
                resp = handler(*req);
            } catch (const std::exception &e) {
                resp = Response::json(500, QJsonObject{{QStringLiteral("message"), QString::fromUtf8(e.what())}});
            } catch (...) {
                resp = Response::json(500, QJsonObject{{QStringLiteral("message"), QStringLiteral("internal error")}});
            }
            QMetaObject::invokeMethod(this, [this, req, responder, guard, resp = std::move(resp), head, timer]() {
                answer(*req, responder, guard, resp, head, timer);
            }, Qt::QueuedConnection);
        });
        return true;
    }

    void answer(const Request &req, const std::shared_ptr<QHttpServerResponder> &responder, QPointer<QTcpSocket> socket,
                const Response &resp, bool head, QElapsedTimer timer)
    {
        if (socket)
            writeResponse(*responder, resp, head);
        if (logger)
            logger(req, resp.status, timer.isValid() ? double(timer.nsecsElapsed()) / 1e6 : 0.0);
    }

    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override
    {
        auto responder = makeResponder(request, socket);
        writeResponse(responder, Response::json(404, QJsonObject{{QStringLiteral("message"), QStringLiteral("no route")}}), false);
    }
};

Server::Server(int workerThreads, QObject *parent) : QObject(parent), d(std::make_unique<ServerPrivate>(workerThreads))
{
    connect(d.get(), &QAbstractHttpServer::newWebSocketConnection, this, [this]() {
        while (d->hasPendingWebSocketConnections()) {
            std::unique_ptr<QWebSocket> ws = d->nextPendingWebSocketConnection();
            if (d->wsHandler)
                d->wsHandler(std::move(ws));
        }
    });
}

Server::~Server()
{
    d->pool.waitForDone();
}

void Server::setLimits(Limits limits) { d->limits = limits; }

void Server::enableTls(const QSslConfiguration &config) { d->sslSetup(config); }

void Server::addRoute(const QString &prefix, Handler handler) { d->routes.append({prefix, std::move(handler)}); }

void Server::setWebSocketHandler(const QString &path, std::function<void(std::unique_ptr<QWebSocket>)> handler)
{
    d->wsPath = path;
    d->wsHandler = std::move(handler);
}

void Server::setRequestLogger(std::function<void(const Request &, int, double)> logger) { d->logger = std::move(logger); }

quint16 Server::listen(const QString &address, quint16 port)
{
    return d->listen(QHostAddress(address), port);
}

} // namespace sefta::http
