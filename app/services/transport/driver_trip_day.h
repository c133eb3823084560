#pragma once

#include "core/sefta_export.h"
#include "services/transport/transport_services.h"

#include <QHash>
#include <QJsonObject>
#include <QString>

// The driver's day as the trip procedure answers it ("today"): the four trip flags, the cycle number and the two
// per-student status maps, with the rules the driver's page derives from them.
struct SEFTA_APP_EXPORT DriverTripDay
{
    enum class Phase { Ready, Outbound, AtSchool, Return, Completed };

    bool outboundStarted = false;
    bool outboundEnded = false;
    bool returnStarted = false;
    bool returnEnded = false;
    int sessionNo = 0;
    QHash<QString, QString> outbound;  // student id → "arrived", "boarded", "absent"
    QHash<QString, QString> returns;   // student id → "not_boarded", "delivered"

    // A flag counts only as the boolean true; sessionNo from its text (0 when missing or unreadable).
    static DriverTripDay fromMap(const QJsonObject &map);

    Phase phase() const;
    static QString phaseLabel(Phase phase);
    bool outboundRunning() const { return outboundStarted && !outboundEnded; }
    bool returnRunning() const { return returnStarted && !returnEnded; }
    // "waiting" when the student has no outbound status.
    QString outboundOf(const QString &studentId) const;
    QString returnOf(const QString &studentId) const { return returns.value(studentId); }

    // The outbound trip runs, the roster is not empty and every student is boarded or absent.
    bool canArriveSchool(const TransportRows &rows) const;
    // The rows whose outbound status is not "absent".
    TransportRows returnEligible(const TransportRows &rows) const;
    // The return runs and every eligible student is delivered or not riding (true with none eligible).
    bool returnCanEnd(const TransportRows &rows) const;

    // The key a single-student push is sent once under: cycle|school|driver|student|event.
    static QString pushKey(int sessionNo, const QString &schoolId, const QString &driverId, const QString &studentId,
                           const QString &event);
    // The rows whose studentName contains the trimmed search and whose outbound status is the filter ("all": any).
    TransportRows shown(const TransportRows &rows, const QString &search, const QString &filter) const;
};
