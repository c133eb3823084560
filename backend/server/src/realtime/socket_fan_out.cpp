#include "socket_fan_out.h"

#include <cerrno>

#include <sys/socket.h>
#include <sys/uio.h>

namespace sefta::realtime {

// Below this many sockets the helpers' waking costs more than it saves.
static constexpr size_t kSharedFrom = 32;

QByteArray SocketFanOut::Item::rest(qint64 from) const
{
    QByteArray out;
    out.reserve(total - from);
    qint64 at = 0;
    for (const QByteArray &part : parts) {
        const qint64 end = at + part.size();
        if (end > from)
            out.append(part.constData() + qMax<qint64>(0, from - at), end - qMax(at, from));
        at = end;
    }
    return out;
}

SocketFanOut::SocketFanOut(int threads)
{
    for (int i = 0; i < threads; ++i)
        m_threads.emplace_back([this] { work(); });
}

SocketFanOut::~SocketFanOut()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (std::thread &t : m_threads)
        t.join();
}

void SocketFanOut::write(Item &item)
{
    item.sent = 0;
    std::vector<iovec> iov;
    iov.reserve(size_t(item.parts.size()));
    for (const QByteArray &part : item.parts)
        if (!part.isEmpty())
            iov.push_back({const_cast<char *>(part.constData()), size_t(part.size())});
    msghdr msg{};
    msg.msg_iov = iov.data();
    msg.msg_iovlen = iov.size();
    ssize_t n = -1;
    do {
        n = ::sendmsg(item.fd, &msg, MSG_DONTWAIT | MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    // A full socket or a failure: the caller's writer sends it later or reports the failure.
    item.sent = n > 0 ? qint64(n) : 0;
}

void SocketFanOut::drain()
{
    std::vector<Item> &items = *m_items;
    for (size_t i = m_next.fetch_add(1); i < items.size(); i = m_next.fetch_add(1)) {
        write(items[i]);
        m_finished.fetch_add(1);
    }
}

void SocketFanOut::send(std::vector<Item> &items)
{
    if (m_threads.empty() || items.size() < kSharedFrom) {
        for (Item &item : items)
            write(item);
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_items = &items;
        m_next = 0;
        m_finished = 0;
        ++m_round;
    }
    m_wake.notify_all();
    drain();
    // Done when every socket has been written to and no helper is still inside the round (a helper that wakes
    // later finds nothing left and does not touch the items).
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [&] { return m_finished.load() == items.size() && m_helping == 0; });
    m_items = nullptr;
}

void SocketFanOut::work()
{
    quint64 seen = 0;
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [&] { return m_stopping || m_round != seen; });
        if (m_stopping)
            return;
        seen = m_round;
        if (!m_items || m_next.load() >= m_items->size())
            continue;
        ++m_helping;
        lock.unlock();
        drain();
        lock.lock();
        --m_helping;
        m_done.notify_one();
    }
}

} // namespace sefta::realtime
