#include "core/school_time.h"

#include "core/clock.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

QMutex g_lock;
QString g_zone = SchoolTime::defaultZoneName();

} // namespace

QString SchoolTime::zoneName()
{
    QMutexLocker locker(&g_lock);
    return g_zone;
}

void SchoolTime::setZoneName(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || !QTimeZone(trimmed.toUtf8()).isValid())
        return;
    QMutexLocker locker(&g_lock);
    g_zone = trimmed;
}

QDate SchoolTime::dayOf(const QDateTime &moment)
{
    const QString name = zoneName();
    const QTimeZone zone(name.toUtf8());
    if (zone.isValid())
        return moment.toTimeZone(zone).date();
    return moment.toUTC().addSecs(3 * 3600).date();
}

QDate SchoolTime::today()
{
    return dayOf(Clock::currentDateTimeUtc());
}
