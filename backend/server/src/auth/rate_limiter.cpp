#include "rate_limiter.h"

namespace sefta {

void SlidingWindowLimiter::pruneLocked(std::deque<Clock::time_point> &events, Clock::time_point now) const
{
    while (!events.empty() && now - events.front() >= m_window)
        events.pop_front();
}

void SlidingWindowLimiter::maybeSweepLocked(Clock::time_point now)
{
    if (++m_opsSinceSweep < 1024)
        return;
    m_opsSinceSweep = 0;
    for (auto it = m_events.begin(); it != m_events.end();) {
        pruneLocked(it.value(), now);
        it = it.value().empty() ? m_events.erase(it) : std::next(it);
    }
}

bool SlidingWindowLimiter::isLimited(const QString &key, int max)
{
    if (max <= 0)
        return false;
    std::lock_guard lock(m_mutex);
    auto it = m_events.find(key);
    if (it == m_events.end())
        return false;
    pruneLocked(it.value(), Clock::now());
    return int(it.value().size()) >= max;
}

bool SlidingWindowLimiter::tryAcquire(const QString &key, int max)
{
    if (max <= 0)
        return true;
    std::lock_guard lock(m_mutex);
    const auto now = Clock::now();
    maybeSweepLocked(now);
    auto &events = m_events[key];
    pruneLocked(events, now);
    if (int(events.size()) >= max)
        return false;
    events.push_back(now);
    return true;
}

void SlidingWindowLimiter::record(const QString &key)
{
    std::lock_guard lock(m_mutex);
    const auto now = Clock::now();
    maybeSweepLocked(now);
    auto &events = m_events[key];
    pruneLocked(events, now);
    events.push_back(now);
}

void SlidingWindowLimiter::reset(const QString &key)
{
    std::lock_guard lock(m_mutex);
    m_events.remove(key);
}

int SlidingWindowLimiter::secondsUntilFree(const QString &key, int max)
{
    if (max <= 0)
        return 0;
    std::lock_guard lock(m_mutex);
    auto it = m_events.find(key);
    if (it == m_events.end())
        return 0;
    const auto now = Clock::now();
    pruneLocked(it.value(), now);
    const auto &events = it.value();
    if (int(events.size()) < max)
        return 0;
    // The event whose expiry brings the count below max.
    const auto freeAt = events[events.size() - size_t(max)] + m_window;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(freeAt - now).count();
    return int((ms + 999) / 1000);
}

} // namespace sefta
