#pragma once

#include <QAbstractEventDispatcher>
#include <QHash>
#include <QList>

#include <chrono>
#include <map>
#include <vector>

class QSocketNotifier;

namespace sefta {

// An event dispatcher for the server's main thread that waits on Linux epoll instead of poll(). Qt's own dispatcher
// hands poll() the whole list of socket notifiers on every turn of the loop, so with thousands of realtime sockets
// each wake-up (a heartbeat, a pong, one change) costs time with the number of sockets; epoll keeps the kernel's own
// list and reports only the ready ones. A notifier switched on or off is one epoll_ctl call.
//
// What it keeps of Qt's dispatcher: posted events are sent at the start of every turn; timers fire in the order they
// fall due, a repeating one not again while its own event is being handled (a nested loop inside it); a notifier
// switched off, or deleted, while others of the same turn are being handled hears nothing of that turn; read
// notifiers also hear of a hang-up or error, write notifiers of an error (as with poll()). A descriptor that epoll
// cannot watch (a regular file) counts as always ready, as poll() reports it.
class EpollEventDispatcher final : public QAbstractEventDispatcher {
    Q_OBJECT
public:
    explicit EpollEventDispatcher(QObject *parent = nullptr);
    ~EpollEventDispatcher() override;

    // Whether the server runs its main thread on it: SEFTA_EPOLL_EVENT_LOOP=1 (off by default).
    static bool wanted();

    bool processEvents(QEventLoop::ProcessEventsFlags flags) override;

    void registerSocketNotifier(QSocketNotifier *notifier) override;
    void unregisterSocketNotifier(QSocketNotifier *notifier) override;

    void registerTimer(int timerId, qint64 interval, Qt::TimerType timerType, QObject *object) override;
    bool unregisterTimer(int timerId) override;
    bool unregisterTimers(QObject *object) override;
    QList<TimerInfo> registeredTimers(QObject *object) const override;
    int remainingTime(int timerId) override;

    void wakeUp() override;
    void interrupt() override;

private:
    using Clock = std::chrono::steady_clock;
    struct Timer {
        int id = 0;
        qint64 interval = 0;
        Qt::TimerType type = Qt::CoarseTimer;
        QObject *object = nullptr;
        Clock::time_point due;
        bool firing = false;      // its event is being handled (a nested loop must not fire it again)
    };
    struct Watch {
        QSocketNotifier *notifiers[3] = {nullptr, nullptr, nullptr};   // read, write, exception
        bool inEpoll = false;
        bool alwaysReady = false;  // epoll refuses the descriptor (a regular file): ready on every turn
    };

    void updateWatch(int fd, Watch &w);
    int waitTimeoutMs() const;
    int fireTimers();
    int activateNotifiers(const std::vector<std::pair<QSocketNotifier *, int>> &ready);
    void drainWakeUps();

    int m_epoll = -1;
    int m_wakeFd = -1;
    QHash<int, Watch> m_watches;
    int m_alwaysReady = 0;
    std::map<int, Timer> m_timers;                 // by id
    // Notifiers found ready in this turn and not yet told; one switched off or deleted meanwhile is taken out.
    std::vector<std::vector<std::pair<QSocketNotifier *, int>> *> m_pending;
    QAtomicInt m_interrupt = 0;
    QAtomicInt m_wakeUps = 0;
};

} // namespace sefta
