#pragma once

#include <QByteArray>
#include <QList>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace sefta::realtime {

// Writes one change's frames to many plain sockets at once: the sockets are shared out among a few threads (the
// caller's among them) and the call returns when every socket has been written to. Each socket's frames go out in one
// system call (the frames' parts gathered, never copied), without waiting: what a socket does not take is left to
// the caller, who hands it to the socket's own buffered writer. Writing to the sockets of a thousand subscribers one
// after another is most of what a change costs the server: each write to a local peer does the peer's receiving too.
//
// Only the caller's thread may use the connections' own objects; the threads here touch nothing but the descriptors,
// and only while the caller waits in send(), so nothing else writes to those sockets meanwhile.
class SocketFanOut {
public:
    struct Item {
        int fd = -1;
        QList<QByteArray> parts;    // written in this order
        qint64 total = 0;
        qint64 sent = 0;            // set by send(): the bytes the socket took (0 when none)
        // The parts from byte `from` on, as one text.
        QByteArray rest(qint64 from) const;
    };

    // threads: helpers beside the caller's thread (0: the caller writes everything).
    explicit SocketFanOut(int threads);
    ~SocketFanOut();
    SocketFanOut(const SocketFanOut &) = delete;
    SocketFanOut &operator=(const SocketFanOut &) = delete;

    void send(std::vector<Item> &items);

private:
    static void write(Item &item);
    void drain();
    void work();

    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::vector<Item> *m_items = nullptr;   // the round under way (null: none)
    std::atomic<size_t> m_next{0};
    std::atomic<size_t> m_finished{0};
    int m_helping = 0;                      // helpers inside the round
    quint64 m_round = 0;
    bool m_stopping = false;
};

} // namespace sefta::realtime
