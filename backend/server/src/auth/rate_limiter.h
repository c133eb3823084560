#pragma once

#include <QHash>
#include <QString>

#include <chrono>
#include <deque>
#include <mutex>

namespace sefta {

// Counts events per key over a sliding window (failed sign-ins per e-mail, requests per address).
// Thread-safe: the request handlers share one limiter across worker threads. Memory stays bounded by
// the events of one window: stale keys are swept out as the limiter is used.
class SlidingWindowLimiter {
public:
    using Clock = std::chrono::steady_clock;

    explicit SlidingWindowLimiter(std::chrono::milliseconds window) : m_window(window) {}

    // True when key already has max events in the window (max <= 0: never).
    bool isLimited(const QString &key, int max);
    // Checks and counts in one step: false (and nothing counted) when key is at its limit.
    bool tryAcquire(const QString &key, int max);
    void record(const QString &key);
    void reset(const QString &key);
    // Seconds until key falls below max again (0 when it is not limited).
    int secondsUntilFree(const QString &key, int max);

private:
    void pruneLocked(std::deque<Clock::time_point> &events, Clock::time_point now) const;
    void maybeSweepLocked(Clock::time_point now);

    std::chrono::milliseconds m_window;
    std::mutex m_mutex;
    QHash<QString, std::deque<Clock::time_point>> m_events;
    int m_opsSinceSweep = 0;
};

} // namespace sefta
