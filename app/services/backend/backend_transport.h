#pragma once

#include "core/sefta_export.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <qcorotask.h>

#include <functional>
#include <optional>

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

struct SEFTA_APP_EXPORT HttpCall {
    QByteArray method = "GET";
    QUrl url;
    HttpHeaders headers;
    QByteArray body;
    int timeoutMs = 60000;  // no byte sent or received for this long: a network error
    // When > 0: the whole exchange, from sending until the last byte of the answer, must end within this
    // time; otherwise the request is aborted and the result says timedOut.
    int deadlineMs = 0;
};

struct SEFTA_APP_EXPORT HttpResult {
    int status = 0;                  // 0: no answer (see networkError)
    QByteArray body;
    HttpHeaders headers;
    QString networkError;
    bool timedOut = false;           // the call's deadline passed (status 0)

    QByteArray header(const QByteArray &name) const;
    bool ok() const { return status >= 200 && status < 300; }
};

class HttpConnection;
class HttpExchange;

// HTTP for one backend client: HTTP/1.1 over its own sockets, with a pool of kept-alive connections per host
// (at most connectionsPerHost at once; further calls wait for one), the certificate authorities to trust (the
// system's plus the CA file of the settings). Every request leaves at once: its head and body are written
// together on a socket without Nagle's delay, so a request never waits for the server's acknowledgement of
// its first part (which a server may hold back up to 40 ms). Answers with a length, chunked answers and
// answers ended by closing are read; redirects are returned as they are, not followed.
// Every call is a coroutine; nothing blocks the event loop.
class SEFTA_APP_EXPORT BackendTransport : public QObject
{
    Q_OBJECT
public:
    static constexpr int connectionsPerHost = 6;

    // caFile: a PEM file whose certificates are trusted in addition to the system's ("" for none).
    // Raises SeftaError (state) when the file holds no certificate.
    explicit BackendTransport(const QString &caFile, QObject *parent = nullptr);
    ~BackendTransport() override;

    QCoro::Task<HttpResult> send(HttpCall call);

    // TLS settings for other sockets of the same client (the realtime web socket).
    std::optional<QSslConfiguration> sslConfiguration() const { return m_ssl; }

    // Diagnostics for tests and benchmarks: every call is counted and shown to the observer
    // before it is sent.
    quint64 requestCount() const { return m_requestCount; }
    void setObserver(std::function<void(const HttpCall &)> observer) { m_observer = std::move(observer); }
    // Connections opened so far (tests: kept-alive connections are used again).
    quint64 connectionsOpened() const { return m_connectionsOpened; }

private:
    friend class HttpExchange;
    friend class HttpConnection;

    // The connections of one scheme, host and port.
    struct HostPool
    {
        QList<HttpConnection *> idle;
        int open = 0;                               // idle and in use
        QList<QPointer<HttpExchange>> waiting;      // calls waiting for a connection, first come first served
    };

    // Gives the call a kept-alive connection, a new one, or a place in the queue.
    void acquire(HttpExchange *exchange);
    // A call is done with its connection: kept for the next call when `reusable`, else closed.
    void release(HttpConnection *connection, bool reusable);
    void dropIdle(HttpConnection *connection);

    std::optional<QSslConfiguration> m_ssl;
    QHash<QString, HostPool> m_pools;
    quint64 m_requestCount = 0;
    quint64 m_connectionsOpened = 0;
    bool m_closing = false;
    std::function<void(const HttpCall &)> m_observer;
};

// Two rules for every coroutine of this program (both from the tool chain of this platform):
// - QCoro 0.8 moves a non-const lvalue named in co_return (its return_value template takes U&&
//   and moves); return members as copies: co_return QString(m_text);
// - g++ 12 rejects braced initialiser lists inside a co_await expression ("array used as
//   initializer"); build such arguments into a local first.
