#pragma once

#include "core/sefta_export.h"

#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

// Whether the backend answers. The connection banner follows it; tests hand the banner a double of their own.
class SEFTA_APP_EXPORT SeftaBackendReachability : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    // The last known state; a source that has not checked yet reports reachable.
    virtual bool isReachable() const = 0;

signals:
    // Emitted when the state changes (never twice in a row with the same value).
    void reachabilityChanged(bool reachable);
};

// The real source: asks the backend every few seconds (GET <endpoint>/auth/v1/health with the public key) and counts
// it reachable when any HTTP answer below 500 comes back within the time limit. A refused or timed-out connection, a
// failed name lookup, a TLS failure or a gateway error (5xx) count as unreachable. It never sends anything but the
// public key.
class SEFTA_APP_EXPORT SeftaHttpReachabilityProbe : public SeftaBackendReachability
{
    Q_OBJECT
public:
    static constexpr int defaultIntervalMs = 5000;
    static constexpr int defaultTimeoutMs = 4000;

    SeftaHttpReachabilityProbe(const QUrl &endpoint, const QString &anonKey, const QList<QSslCertificate> &extraCa,
                               QObject *parent = nullptr, int intervalMs = defaultIntervalMs, int timeoutMs = defaultTimeoutMs);
    ~SeftaHttpReachabilityProbe() override;

    bool isReachable() const override { return m_reachable; }
    QUrl probeUrl() const { return m_url; }

    // Starts asking at once and then at every interval; stop() ends it.
    void start();
    void stop();
    // One question now (when none is under way).
    void probeNow();

signals:
    // After every answer or failure, with the state it gave.
    void probed(bool reachable);

private:
    void finished(QNetworkReply *reply);
    void setReachable(bool reachable);

    QNetworkAccessManager *m_network = nullptr;
    QTimer *m_timer = nullptr;
    QNetworkReply *m_pending = nullptr;
    QUrl m_url;
    QByteArray m_anonKey;
    QList<QSslCertificate> m_extraCa;
    int m_timeoutMs;
    bool m_reachable = true;
};
