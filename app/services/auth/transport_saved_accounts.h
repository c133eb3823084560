#pragma once

#include "core/sefta_export.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <qcorotask.h>

// The saved logins of drivers and of contractors on this device, for the transport homes' own
// account lists. Each is a JSON array in secure storage (newest first, one entry per username);
// the sign-in saves the entry of a driver or contractor who signs in.
//
// Driver entries: {username, password, driverName, schoolId, schoolName, driverId, contractorId}.
// Contractor entries: {username, password, contractorName, schoolId, schoolName, contractorId}.
class SEFTA_APP_EXPORT DriverSavedAccountsService
{
public:
    static const QString kStorageKey;  // "sefta_driver_saved_accounts_v2"

    // Nothing unless the profile's role is "driver". Otherwise puts the entry first (username
    // trimmed and lower-cased; earlier entries of that username dropped) and writes the list.
    // Raises SeftaError when the store cannot be read or written.
    static QCoro::Task<> saveDriverLogin(QString password, QJsonObject profile, QString username);
    // The saved driver logins (objects only); an empty or unreadable value gives none.
    static QCoro::Task<QList<QJsonObject>> savedLogins();
    // Drops the entries of a username (compared in lower case).
    static QCoro::Task<> removeLogin(QString username);
};

class SEFTA_APP_EXPORT ContractorSavedAccountsService
{
public:
    static const QString kStorageKey;  // "sefta_contractor_saved_accounts_v2"

    static QCoro::Task<> saveContractorLogin(QString password, QJsonObject profile, QString username);
    static QCoro::Task<QList<QJsonObject>> savedLogins();
    static QCoro::Task<> removeLogin(QString username);
};
