#pragma once

// The thin HTTP layer of the local server. Handlers see only Request and Response below; the HTTP
// library (QtHttpServer) and its quirks stay inside http_server.cpp.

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

class ServerPrivate;

class Server : public QObject {
    Q_OBJECT
public:
    struct Limits {
        qint64 maxBodyBytes = 60 * 1024 * 1024;
        qint64 maxHeaderBytes = 64 * 1024;
    };

    explicit Server(int workerThreads, QObject *parent = nullptr);
    ~Server() override;

    void setLimits(Limits limits);
    void enableTls(const QSslConfiguration &config);
    // Requests whose path starts with prefix go to handler, on a worker thread. The longest prefix wins.
    void addRoute(const QString &prefix, Handler handler);
    // WebSocket upgrades on exactly this path are handed over on the event-loop thread.
    void setWebSocketHandler(const QString &path, std::function<void(std::unique_ptr<QWebSocket>)> handler);
    // Called on the event-loop thread after each answer: method, path, status, milliseconds.
    void setRequestLogger(std::function<void(const Request &, int, double)> logger);

    quint16 listen(const QString &address, quint16 port);

private:
    std::unique_ptr<ServerPrivate> d;
};

} // namespace sefta::http
