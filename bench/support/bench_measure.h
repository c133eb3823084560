#pragma once

// What every benchmark measures with: the median of its rounds, the milliseconds since a clock started, and the
// longest gap the event loop left between two ticks of a 5 ms timer (how long the UI thread was kept busy).

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTimer>

#include <algorithm>

namespace bench {

inline double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.at(v.size() / 2);
}

inline double msSince(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// Ticks every 5 ms from its making; worst is the longest gap between ticks so far, finish() counts the gap up to now
// as well and stops the timer.
struct StallMeter
{
    QTimer timer;
    QElapsedTimer clock;
    double last = 0;
    double worst = 0;
    StallMeter()
    {
        timer.setInterval(5);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const double now = msSince(clock);
            worst = std::max(worst, now - last);
            last = now;
        });
        clock.start();
        timer.start();
    }
    StallMeter(const StallMeter &) = delete;
    StallMeter &operator=(const StallMeter &) = delete;
    double finish()
    {
        worst = std::max(worst, msSince(clock) - last);
        timer.stop();
        return worst;
    }
};

} // namespace bench
