#pragma once

#include "pg/pg_connection.h"

#include <QObject>
#include <QTimer>

#include <memory>

class QSocketNotifier;

namespace sefta::realtime {

// One database connection that LISTENs on a notification channel, driven by the event loop
// (QSocketNotifier on the libpq socket, never blocking). A lost connection is re-made every second
// until it works; `resumed` then tells that notifications may have been missed meanwhile.
class PgListener : public QObject {
    Q_OBJECT
public:
    PgListener(QByteArray conninfo, QByteArray channel, QObject *parent = nullptr);
    ~PgListener() override;

    // Connects and listens; throws PgError when the first connection fails.
    void start();
    bool isConnected() const { return m_conn != nullptr; }
    // The connection itself, for the rare short query the listener's owner must run in order
    // (notifications that arrive meanwhile are kept and delivered afterwards).
    pg::PgConnection *connection() const { return m_conn.get(); }
    // Delivers notifications libpq has already read (call after using connection()).
    void drain();

signals:
    void notification(const QByteArray &payload);
    void lost();
    void resumed();

private:
    void connectNow();
    void onReadable();
    void dropConnection();

    QByteArray m_conninfo;
    QByteArray m_channel;
    std::unique_ptr<pg::PgConnection> m_conn;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QTimer m_retry;
    bool m_wasLost = false;
};

} // namespace sefta::realtime
