#pragma once

// The benchmarks' application: with SEFTA_BENCH_SLOW_EVENTS set, every event that kept the UI thread longer than
// 30 ms (or the number of milliseconds the variable holds) is told on stderr (its type and receiver), to find what a
// long gap was.

#include "bench_measure.h"

#include <QApplication>
#include <QByteArray>
#include <QElapsedTimer>
#include <QEvent>

#include <cstdio>

namespace bench {

class TimedApplication : public QApplication
{
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        if (!m_tell)
            return QApplication::notify(receiver, event);
        // What is told of the receiver is read before the event: handling it may delete the receiver (a deferred
        // delete, a page that closes), and the event with it.
        const int type = event->type();
        const QByteArray className = receiver->metaObject()->className();
        const QString name = receiver->objectName();
        QElapsedTimer t;
        t.start();
        const bool r = QApplication::notify(receiver, event);
        const double ms = msSince(t);
        if (ms > m_over)
            std::fprintf(stderr, "slow event %d to %s (%s): %.1f ms\n", type, className.constData(), qPrintable(name), ms);
        return r;
    }

private:
    const bool m_tell = !qEnvironmentVariableIsEmpty("SEFTA_BENCH_SLOW_EVENTS");
    const double m_over = qEnvironmentVariableIntValue("SEFTA_BENCH_SLOW_EVENTS") > 0 ? qEnvironmentVariableIntValue("SEFTA_BENCH_SLOW_EVENTS") : 30;
};

} // namespace bench
