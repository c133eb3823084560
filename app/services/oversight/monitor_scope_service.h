#pragma once

#include "core/sefta_export.h"

#include <QJsonObject>
#include <QStringList>

#include <qcorotask.h>

// What the server's owner-scope sync of a monitor answers (sefta_monitor_sync_owner_scope_v1).
struct SEFTA_APP_EXPORT MonitorOwnerScope
{
    bool hasOwner = false;        // the caller's record names an owner (monitorInvestorId, else parentInvestorId)
    bool ownerFound = false;      // and that owner's account exists
    QStringList ownerSchoolIds;   // the owner's schoolIds (text, trimmed, empty ones dropped)
    QStringList ownerSchoolNames;
    bool updated = false;         // the caller's record was brought in line with them

    static MonitorOwnerScope fromJson(const QJsonObject &answer);
};

// Keeps a monitor account that belongs to a school owner in line with the owner's schools. The server reads the
// caller's own record and the owner's, and copies the owner's schools into the caller's record when they differ: a
// monitor can neither read the owner's record nor write its own school scope.
class SEFTA_APP_EXPORT MonitorScopeService
{
public:
    static inline const QString procedure = QStringLiteral("sefta_monitor_sync_owner_scope_v1");

    static QCoro::Task<MonitorOwnerScope> syncOwnerScope();
};
