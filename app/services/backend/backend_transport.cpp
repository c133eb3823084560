#include "services/backend/backend_transport.h"

#include "core/sefta_error.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslCertificate>
#include <QTimer>

#include <qcoronetworkreply.h>

QByteArray HttpResult::header(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

BackendTransport::BackendTransport(const QString &caFile, QObject *parent) : QObject(parent), m_nam(this)
{
    if (!caFile.isEmpty()) {
        const QList<QSslCertificate> certs = QSslCertificate::fromPath(caFile, QSsl::Pem);
        if (certs.isEmpty())
            throw SeftaError::state(QStringLiteral("ملف شهادة الخادم لا يحتوي شهادة صالحة: %1").arg(caFile));
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.addCaCertificates(certs);
        ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
        m_ssl = ssl;
    }
}

QCoro::Task<HttpResult> BackendTransport::send(HttpCall call)
{
    ++m_requestCount;
    if (m_observer)
        m_observer(call);
    QNetworkRequest req(call.url);
    for (const auto &h : call.headers)
        req.setRawHeader(h.first, h.second);
    req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    req.setTransferTimeout(call.timeoutMs);
    if (m_ssl)
        req.setSslConfiguration(*m_ssl);
    QPointer<QNetworkReply> reply = m_nam.sendCustomRequest(req, call.method, call.body);
    bool deadlinePassed = false;
    QTimer deadline;
    if (call.deadlineMs > 0) {
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, reply.get(), [&deadlinePassed, reply] {
            deadlinePassed = true;
            if (reply)
                reply->abort();
        });
        deadline.start(call.deadlineMs);
    }
    co_await reply.get();
    deadline.stop();
    HttpResult out;
    out.timedOut = deadlinePassed;
    if (!reply) {
        out.networkError = QStringLiteral("request aborted");
        co_return out;
    }
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.body = reply->readAll();
    out.headers = reply->rawHeaderPairs();
    if (out.status == 0)
        out.networkError = reply->errorString();
    reply->deleteLater();
    co_return out;
}
