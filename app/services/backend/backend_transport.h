#pragma once

#include "core/sefta_export.h"

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPair>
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
    int timeoutMs = 60000;  // no answer within this time: a network error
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

// HTTP for one backend client: one connection pool, the certificate authorities to trust (the
// system's plus the CA file of the settings), HTTP/1.1 with keep-alive. Every call is a coroutine;
// nothing blocks the event loop.
class SEFTA_APP_EXPORT BackendTransport : public QObject
{
    Q_OBJECT
public:
    // caFile: a PEM file whose certificates are trusted in addition to the system's ("" for none).
    // Raises SeftaError (state) when the file holds no certificate.
    explicit BackendTransport(const QString &caFile, QObject *parent = nullptr);

    QCoro::Task<HttpResult> send(HttpCall call);

    // TLS settings for other sockets of the same client (the realtime web socket).
    std::optional<QSslConfiguration> sslConfiguration() const { return m_ssl; }

    // Diagnostics for tests and benchmarks: every call is counted and shown to the observer
    // before it is sent.
    quint64 requestCount() const { return m_requestCount; }
    void setObserver(std::function<void(const HttpCall &)> observer) { m_observer = std::move(observer); }

private:
    QNetworkAccessManager m_nam;
    std::optional<QSslConfiguration> m_ssl;
    quint64 m_requestCount = 0;
    std::function<void(const HttpCall &)> m_observer;
};

// Two rules for every coroutine of this program (both from the tool chain of this platform):
// - QCoro 0.8 moves a non-const lvalue named in co_return (its return_value template takes U&&
//   and moves); return members as copies: co_return QString(m_text);
// - g++ 12 rejects braced initialiser lists inside a co_await expression ("array used as
//   initializer"); build such arguments into a local first.
