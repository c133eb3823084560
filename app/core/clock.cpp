#include "core/clock.h"

#include <atomic>
#include <chrono>

namespace {
const SystemClock g_systemClock;
std::atomic<const Clock *> g_clock{&g_systemClock};
} // namespace

qint64 SystemClock::nowMicros() const
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

const Clock &Clock::instance()
{
    return *g_clock.load(std::memory_order_acquire);
}

const Clock *Clock::setInstance(const Clock *clock)
{
    const Clock *previous = g_clock.exchange(clock ? clock : &g_systemClock, std::memory_order_acq_rel);
    return previous == &g_systemClock ? nullptr : previous;
}

QDateTime Clock::currentDateTimeUtc()
{
    const qint64 us = currentMicros();
    qint64 ms = us / 1000;
    if (us % 1000 < 0)
        --ms;
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}
