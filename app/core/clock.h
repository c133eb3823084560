#pragma once

#include "core/sefta_export.h"

#include <QDateTime>
#include <QtGlobal>

// The one source of wall-clock time for the services. Production reads std::chrono::system_clock
// with microsecond resolution; a test installs its own clock (a fixed or stepping one) and restores
// the previous one afterwards.
class SEFTA_APP_EXPORT Clock
{
public:
    virtual ~Clock() = default;
    // Microseconds since 1970-01-01T00:00:00Z.
    virtual qint64 nowMicros() const = 0;

    static const Clock &instance();
    // Installs a clock (not owned); nullptr restores the system clock. Returns the previous one.
    static const Clock *setInstance(const Clock *clock);

    static qint64 currentMicros() { return instance().nowMicros(); }
    static QDateTime currentDateTimeUtc();
};

class SEFTA_APP_EXPORT SystemClock final : public Clock
{
public:
    qint64 nowMicros() const override;
};

// A clock that tests move by hand.
class SEFTA_APP_EXPORT ManualClock final : public Clock
{
public:
    explicit ManualClock(qint64 micros = 0) : m_micros(micros) {}
    qint64 nowMicros() const override { return m_micros; }
    void set(qint64 micros) { m_micros = micros; }
    void advance(qint64 micros) { m_micros += micros; }

private:
    qint64 m_micros;
};

// Installs a clock for the lifetime of the guard.
class SEFTA_APP_EXPORT ScopedClock
{
public:
    explicit ScopedClock(const Clock *clock) : m_previous(Clock::setInstance(clock)) {}
    ~ScopedClock() { Clock::setInstance(m_previous); }
    ScopedClock(const ScopedClock &) = delete;
    ScopedClock &operator=(const ScopedClock &) = delete;

private:
    const Clock *m_previous;
};
