#include "epoll_event_dispatcher.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimerEvent>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace sefta {

namespace {

// What each kind of notifier hears of, as Qt's poll()-based dispatcher tells them.
constexpr uint32_t kHeard[3] = {EPOLLIN | EPOLLHUP | EPOLLERR, EPOLLOUT | EPOLLHUP | EPOLLERR, EPOLLPRI | EPOLLHUP | EPOLLERR};
constexpr uint32_t kAsked[3] = {EPOLLIN, EPOLLOUT, EPOLLPRI};
constexpr int kMaxEvents = 1024;

} // namespace

bool EpollEventDispatcher::wanted()
{
    return qEnvironmentVariableIntValue("SEFTA_EPOLL_EVENT_LOOP") == 1;
}

EpollEventDispatcher::EpollEventDispatcher(QObject *parent) : QAbstractEventDispatcher(parent)
{
    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_epoll < 0 || m_wakeFd < 0)
        throw std::runtime_error(std::string("epoll event loop: ") + std::strerror(errno));
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = m_wakeFd;
    if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wakeFd, &ev) != 0)
        throw std::runtime_error(std::string("epoll event loop: ") + std::strerror(errno));
}

EpollEventDispatcher::~EpollEventDispatcher()
{
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
    if (m_epoll >= 0)
        ::close(m_epoll);
}

void EpollEventDispatcher::updateWatch(int fd, Watch &w)
{
    uint32_t events = 0;
    for (int t = 0; t < 3; ++t)
        if (w.notifiers[t])
            events |= kAsked[t];
    if (w.alwaysReady)
        return;
    epoll_event ev{};
    ev.events = events;
    ev.data.fd = fd;
    if (!events) {
        if (w.inEpoll)
            ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, &ev);   // a descriptor closed already left by itself
        w.inEpoll = false;
        return;
    }
    int rc = ::epoll_ctl(m_epoll, w.inEpoll ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, &ev);
    // The descriptor was closed and its number given anew (it left the set by itself), or it is still there.
    if (rc != 0 && errno == ENOENT)
        rc = ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &ev);
    else if (rc != 0 && errno == EEXIST)
        rc = ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, fd, &ev);
    if (rc == 0) {
        w.inEpoll = true;
    } else if (errno == EPERM) {
        // A regular file: always readable and writable, as poll() says of it.
        w.inEpoll = false;
        w.alwaysReady = true;
        ++m_alwaysReady;
    } else {
        std::fprintf(stderr, "epoll event loop: cannot watch descriptor %d: %s\n", fd, std::strerror(errno));
        w.inEpoll = false;
    }
}

void EpollEventDispatcher::registerSocketNotifier(QSocketNotifier *notifier)
{
    const int fd = int(notifier->socket());
    const int type = int(notifier->type());
    if (fd < 0 || type < 0 || type > 2)
        return;
    Watch &w = m_watches[fd];
    if (w.notifiers[type] && w.notifiers[type] != notifier)
        std::fprintf(stderr, "epoll event loop: several notifiers of one kind on descriptor %d\n", fd);
    w.notifiers[type] = notifier;
    updateWatch(fd, w);
}

void EpollEventDispatcher::unregisterSocketNotifier(QSocketNotifier *notifier)
{
    const int fd = int(notifier->socket());
    const int type = int(notifier->type());
    for (auto *list : m_pending)
        for (auto &p : *list)
            if (p.first == notifier)
                p.first = nullptr;
    auto it = m_watches.find(fd);
    if (it == m_watches.end() || type < 0 || type > 2 || it->notifiers[type] != notifier)
        return;
    it->notifiers[type] = nullptr;
    updateWatch(fd, *it);
    if (!it->notifiers[0] && !it->notifiers[1] && !it->notifiers[2]) {
        if (it->alwaysReady)
            --m_alwaysReady;
        m_watches.erase(it);
    }
}

void EpollEventDispatcher::registerTimer(int timerId, qint64 interval, Qt::TimerType timerType, QObject *object)
{
    Timer t;
    t.id = timerId;
    t.interval = qMax<qint64>(0, interval);
    t.type = timerType;
    t.object = object;
    t.due = Clock::now() + std::chrono::milliseconds(t.interval);
    m_timers[timerId] = t;
}

bool EpollEventDispatcher::unregisterTimer(int timerId)
{
    return m_timers.erase(timerId) > 0;
}

bool EpollEventDispatcher::unregisterTimers(QObject *object)
{
    bool any = false;
    for (auto it = m_timers.begin(); it != m_timers.end();) {
        if (it->second.object == object) {
            it = m_timers.erase(it);
            any = true;
        } else {
            ++it;
        }
    }
    return any;
}

QList<QAbstractEventDispatcher::TimerInfo> EpollEventDispatcher::registeredTimers(QObject *object) const
{
    QList<TimerInfo> out;
    for (const auto &[id, t] : m_timers)
        if (t.object == object)
            out.append(TimerInfo(id, int(t.interval), t.type));
    return out;
}

int EpollEventDispatcher::remainingTime(int timerId)
{
    const auto it = m_timers.find(timerId);
    if (it == m_timers.end())
        return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(it->second.due - Clock::now()).count();
    return int(qMax<qint64>(0, left));
}

void EpollEventDispatcher::wakeUp()
{
    if (m_wakeUps.testAndSetAcquire(0, 1)) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wakeFd, &one, sizeof one);
    }
}

void EpollEventDispatcher::interrupt()
{
    m_interrupt.storeRelaxed(1);
    wakeUp();
}

void EpollEventDispatcher::drainWakeUps()
{
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(m_wakeFd, &count, sizeof count);
    m_wakeUps.storeRelease(0);
}

int EpollEventDispatcher::waitTimeoutMs() const
{
    bool any = false;
    Clock::time_point next;
    for (const auto &[id, t] : m_timers) {
        if (t.firing)
            continue;
        if (!any || t.due < next)
            next = t.due;
        any = true;
    }
    if (!any)
        return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
    return int(std::clamp<qint64>(left, 0, 24 * 3600 * 1000));
}

int EpollEventDispatcher::fireTimers()
{
    const auto now = Clock::now();
    std::vector<std::pair<Clock::time_point, int>> due;
    for (const auto &[id, t] : m_timers)
        if (!t.firing && t.due <= now)
            due.emplace_back(t.due, id);
    std::sort(due.begin(), due.end());
    int fired = 0;
    for (const auto &[when, id] : due) {
        auto it = m_timers.find(id);
        // Stopped, started anew or being handled (by a timer of this turn that runs a nested loop) meanwhile.
        if (it == m_timers.end() || it->second.firing || it->second.due > now)
            continue;
        Timer &t = it->second;
        // The next time it falls due: a whole interval after this one, or after now when the loop fell behind.
        t.due += std::chrono::milliseconds(t.interval);
        if (t.due <= now)
            t.due = now + std::chrono::milliseconds(t.interval);
        t.firing = true;
        QObject *object = t.object;
        QTimerEvent e(id);
        QCoreApplication::sendEvent(object, &e);
        ++fired;
        it = m_timers.find(id);
        if (it != m_timers.end())
            it->second.firing = false;
    }
    return fired;
}

int EpollEventDispatcher::activateNotifiers(const std::vector<std::pair<QSocketNotifier *, int>> &ready)
{
    int told = 0;
    for (const auto &[notifier, type] : ready) {
        if (!notifier)
            continue;   // switched off or deleted by an earlier one of this turn
        QEvent e(QEvent::SockAct);
        QCoreApplication::sendEvent(notifier, &e);
        ++told;
    }
    return told;
}

bool EpollEventDispatcher::processEvents(QEventLoop::ProcessEventsFlags flags)
{
    m_interrupt.storeRelaxed(0);
    emit awake();
    QCoreApplication::sendPostedEvents();

    const bool includeTimers = !(flags & QEventLoop::X11ExcludeTimers);
    const bool includeNotifiers = !(flags & QEventLoop::ExcludeSocketNotifiers);
    const bool canWait = (flags & QEventLoop::WaitForMoreEvents) && !m_interrupt.loadRelaxed();
    if (canWait)
        emit aboutToBlock();
    if (m_interrupt.loadRelaxed())
        return false;

    int timeout = canWait ? (includeTimers ? waitTimeoutMs() : -1) : 0;
    if (includeNotifiers && m_alwaysReady > 0)
        timeout = 0;
    int handled = 0;
    if (!includeNotifiers) {
        // Ready sockets must not end the wait (epoll would report them on every call): only a wake-up or a timer.
        pollfd wake{m_wakeFd, POLLIN, 0};
        if (::poll(&wake, 1, timeout) > 0) {
            drainWakeUps();
            ++handled;
        }
        if (includeTimers)
            handled += fireTimers();
        return handled > 0;
    }
    epoll_event events[kMaxEvents];
    int n = ::epoll_wait(m_epoll, events, kMaxEvents, timeout);
    if (n < 0) {
        if (errno != EINTR)
            std::fprintf(stderr, "epoll event loop: epoll_wait failed: %s\n", std::strerror(errno));
        n = 0;
    }
    std::vector<std::pair<QSocketNotifier *, int>> ready;
    for (int i = 0; i < n; ++i) {
        const int fd = events[i].data.fd;
        if (fd == m_wakeFd) {
            drainWakeUps();
            ++handled;
            continue;
        }
        const auto it = m_watches.constFind(fd);
        if (it == m_watches.constEnd())
            continue;
        for (int t = 0; t < 3; ++t)
            if (it->notifiers[t] && (events[i].events & kHeard[t]))
                ready.emplace_back(it->notifiers[t], t);
    }
    if (m_alwaysReady > 0)
        for (auto it = m_watches.constBegin(); it != m_watches.constEnd(); ++it)
            if (it->alwaysReady)
                for (int t = 0; t < 2; ++t)
                    if (it->notifiers[t])
                        ready.emplace_back(it->notifiers[t], t);
    if (!ready.empty()) {
        // A handler may run a nested loop, whose own turn is protected the same way.
        m_pending.push_back(&ready);
        handled += activateNotifiers(ready);
        m_pending.pop_back();
    }
    if (includeTimers)
        handled += fireTimers();
    return handled > 0;
}

} // namespace sefta
