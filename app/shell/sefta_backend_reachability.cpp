#include "shell/sefta_backend_reachability.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>

SeftaHttpReachabilityProbe::SeftaHttpReachabilityProbe(const QUrl &endpoint, const QString &anonKey,
                                                       const QList<QSslCertificate> &extraCa, QObject *parent,
                                                       int intervalMs, int timeoutMs)
    : SeftaBackendReachability(parent), m_anonKey(anonKey.toUtf8()), m_extraCa(extraCa), m_timeoutMs(timeoutMs)
{
    QString base = endpoint.toString(QUrl::StripTrailingSlash);
    m_url = QUrl(base + QStringLiteral("/auth/v1/health"));
    m_network = new QNetworkAccessManager(this);
    m_timer = new QTimer(this);
    m_timer->setInterval(intervalMs);
    connect(m_timer, &QTimer::timeout, this, &SeftaHttpReachabilityProbe::probeNow);
}

SeftaHttpReachabilityProbe::~SeftaHttpReachabilityProbe()
{
    if (m_pending) {
        m_pending->disconnect(this);
        m_pending->abort();
    }
}

void SeftaHttpReachabilityProbe::start()
{
    m_timer->start();
    probeNow();
}

void SeftaHttpReachabilityProbe::stop()
{
    m_timer->stop();
}

void SeftaHttpReachabilityProbe::probeNow()
{
    if (m_pending)
        return;
    QNetworkRequest request(m_url);
    request.setRawHeader("apikey", m_anonKey);
    request.setTransferTimeout(m_timeoutMs);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    if (!m_extraCa.isEmpty()) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.addCaCertificates(m_extraCa);
        request.setSslConfiguration(ssl);
    }
    m_pending = m_network->get(request);
    QNetworkReply *reply = m_pending;
    connect(reply, &QNetworkReply::finished, this, [this, reply]() { finished(reply); });
}

void SeftaHttpReachabilityProbe::finished(QNetworkReply *reply)
{
    if (reply == m_pending)
        m_pending = nullptr;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const bool answered = status.isValid() && status.toInt() > 0 && status.toInt() < 500;
    reply->deleteLater();
    setReachable(answered);
    emit probed(answered);
}

void SeftaHttpReachabilityProbe::setReachable(bool reachable)
{
    if (reachable == m_reachable)
        return;
    m_reachable = reachable;
    emit reachabilityChanged(reachable);
}

#include "moc_sefta_backend_reachability.cpp"
