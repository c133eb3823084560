#include "pg_listener.h"

#include <QSocketNotifier>

#include <libpq-fe.h>

#include <cstdio>

namespace sefta::realtime {

PgListener::PgListener(QByteArray conninfo, QByteArray channel, QObject *parent)
    : QObject(parent), m_conninfo(std::move(conninfo)), m_channel(std::move(channel))
{
    m_retry.setInterval(1000);
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, [this] {
        try {
            connectNow();
        } catch (const std::exception &e) {
            std::fprintf(stderr, "realtime: database listener still down: %s\n", e.what());
            m_retry.start();
        }
    });
}

PgListener::~PgListener() = default;

void PgListener::start() { connectNow(); }

void PgListener::connectNow()
{
    auto conn = std::make_unique<pg::PgConnection>(m_conninfo);
    // The channel name is our own constant, never request input.
    conn->exec("LISTEN " + pg::quoteIdentifier(m_channel));
    m_conn = std::move(conn);
    m_notifier = std::make_unique<QSocketNotifier>(PQsocket(m_conn->raw()), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { onReadable(); });
    if (m_wasLost) {
        m_wasLost = false;
        emit resumed();
    }
}

void PgListener::dropConnection()
{
    m_notifier.reset();
    m_conn.reset();
    if (!m_wasLost) {
        m_wasLost = true;
        emit lost();
    }
    m_retry.start();
}

void PgListener::onReadable()
{
    if (!m_conn)
        return;
    if (PQconsumeInput(m_conn->raw()) == 0 || PQstatus(m_conn->raw()) != CONNECTION_OK) {
        std::fprintf(stderr, "realtime: database listener lost: %s\n", PQerrorMessage(m_conn->raw()));
        dropConnection();
        return;
    }
    drain();
}

void PgListener::drain()
{
    if (!m_conn)
        return;
    while (PGnotify *n = PQnotifies(m_conn->raw())) {
        const QByteArray payload(n->extra);
        PQfreemem(n);
        emit notification(payload);
        if (!m_conn)
            return;
    }
}

} // namespace sefta::realtime

#include "moc_pg_listener.cpp"
