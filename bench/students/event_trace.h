#pragma once

// Where the event loop's long stalls go. An application that, while tracing, times every event it delivers (the
// time inside nested deliveries counted to them, not to the outer one) and the ticks of one timer; report() lists
// each gap between two ticks longer than a threshold with the events delivered in it, each with its own time split
// by event kind and receiver class. Used by the register bench when SEFTA_BENCH_TRACE is set.

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QHash>
#include <QList>
#include <QMetaEnum>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace bench {

class TracingApplication : public QApplication
{
public:
    using QApplication::QApplication;

    // Starts recording; `tick` is the timer whose ticks bound the gaps (a StallMeter's).
    void begin(const QTimer *tick)
    {
        m_tick = tick;
        m_events.clear();
        m_ticks.clear();
        m_clock.start();
        m_on = true;
    }
    void end() { m_on = false; }

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (!m_on)
            return QApplication::notify(receiver, event);
        const bool top = m_stack.isEmpty();
        const double start = ms();
        if (top && receiver == m_tick && event->type() == QEvent::Timer)
            m_ticks << start;
        m_stack.append(Open{start, 0});
        const bool result = QApplication::notify(receiver, event);
        const Open open = m_stack.takeLast();
        const double total = ms() - open.start;
        if (!m_stack.isEmpty())
            m_stack.last().nested += total;
        const QString kind = kindOf(receiver, event);
        if (top)
            m_events.append(Event{start, total, kind, {}});
        m_pending[kind] += total - open.nested;
        if (top) {
            m_events.last().own = m_pending;
            m_pending.clear();
        }
        return result;
    }

    // The gaps between ticks longer than thresholdMs, each with what was delivered in it.
    void report(double thresholdMs) const
    {
        for (qsizetype i = 1; i < m_ticks.size(); ++i) {
            const double from = m_ticks.at(i - 1), to = m_ticks.at(i);
            if (to - from < thresholdMs)
                continue;
            std::printf("  stall %.1f ms (at %.0f ms)\n", to - from, from);
            for (const Event &e : m_events) {
                if (e.start <= from || e.start >= to || e.total < 0.5)
                    continue;
                std::printf("    %6.1f ms  %s\n", e.total, qPrintable(e.kind));
                QList<std::pair<double, QString>> parts;
                for (auto it = e.own.cbegin(); it != e.own.cend(); ++it)
                    if (it.value() >= 0.5)
                        parts.append({it.value(), it.key()});
                std::sort(parts.begin(), parts.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
                for (const auto &[t, k] : parts)
                    std::printf("           %6.1f  %s\n", t, qPrintable(k));
            }
        }
    }

private:
    struct Open
    {
        double start;
        double nested;
    };
    struct Event
    {
        double start;
        double total;
        QString kind;
        QHash<QString, double> own;   // own time by kind, nested deliveries included
    };

    double ms() const { return double(m_clock.nsecsElapsed()) / 1e6; }
    static QString kindOf(QObject *receiver, QEvent *event)
    {
        const char *type = QMetaEnum::fromType<QEvent::Type>().valueToKey(event->type());
        QString who = QString::fromLatin1(receiver->metaObject()->className());
        if (event->type() == QEvent::Timer && receiver->parent())
            who += QStringLiteral(" of ") + QString::fromLatin1(receiver->parent()->metaObject()->className());
        return QString::fromLatin1(type ? type : "?") + QStringLiteral(" -> ") + who;
    }

    bool m_on = false;
    const QTimer *m_tick = nullptr;
    QElapsedTimer m_clock;
    QList<Open> m_stack;
    QList<Event> m_events;
    QList<double> m_ticks;
    QHash<QString, double> m_pending;
};

} // namespace bench
