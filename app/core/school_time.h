#pragma once

#include "core/sefta_export.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTimeZone>

// The schools' time zone: the one zone of the whole system in which the server judges the schools' days and times of
// day (transport trip days, the daily sending pause, the day's activity). The deployment setting school_time_zone
// names it (Asia/Baghdad when unset); the program learns it with the login settings before sign-in. Pages that show a
// time follow the computer's local time, and the few texts written in Baghdad time keep their fixed UTC+3.
class SEFTA_APP_EXPORT SchoolTime
{
public:
    static QString defaultZoneName() { return QStringLiteral("Asia/Baghdad"); }
    static QString zoneName();
    // Takes the server's zone; an empty or unknown name keeps the one in use.
    static void setZoneName(const QString &name);
    // The calendar day of a moment in the schools' zone (a fixed UTC+3 while the zone data of the default is missing:
    // Baghdad keeps UTC+3 the whole year).
    static QDate dayOf(const QDateTime &moment);
    static QDate today();
};
