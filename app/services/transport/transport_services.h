#pragma once

#include "core/sefta_export.h"

#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcorotask.h>

#include <optional>

// School transport runs on server procedures: the server keeps the contractors, drivers, lines, trips and positions
// and decides who may touch them (a contractor acts on its own lines only, a driver on its own students, a student
// reads their own line). These static services are the one way the pages call those procedures: one JSON object of
// p_ parameters per call, no time-out or retry of their own (callers add a limit where they need one), and every
// backend error raised unchanged.

using TransportRow = QJsonObject;
using TransportRows = QList<QJsonObject>;

// Result shaping shared by the transport services.
class SEFTA_APP_EXPORT TransportResults
{
public:
    // A list result: the object elements of an array, in order; anything else gives no rows.
    static TransportRows list(const QJsonValue &result);
    // A strict list: an array whose every element is an object; anything else raises SeftaError (format).
    static TransportRows strictList(const QJsonValue &result);
    // A map result: an object as it is; anything else gives an empty map.
    static QJsonObject map(const QJsonValue &result);
    // A whole number from a value given as a number or its text; anything else gives 0.
    static int wholeNumber(const QJsonValue &value);
};

class SEFTA_APP_EXPORT TransportService
{
public:
    static inline const QString driverIdMissing = QStringLiteral("Driver was created but driverId was not returned.");

    static QCoro::Task<TransportRows> contractorSchools(QString contractorId);
    static QCoro::Task<TransportRows> contractorDrivers(QString contractorId, QString schoolId);
    static QCoro::Task<TransportRows> contractorSchoolStudents(QString contractorId, QString schoolId);
    static QCoro::Task<TransportRows> contractorDriverStudents(QString contractorId, QString driverId, QString schoolId);
    static QCoro::Task<> assignStudent(QString contractorId, QString driverId, QString schoolId, QString studentId);
    static QCoro::Task<> removeStudentForContractor(QString contractorId, QString schoolId, QString studentId);
    static QCoro::Task<TransportRows> driverAllStudents(QString driverId);
    // The roster of one of the contractor's drivers over all its schools; a result that is not a list fails.
    static QCoro::Task<TransportRows> contractorDriverRoster(QString contractorId, QString driverId);
    // Takes a student off the driver the contractor saw it with; the server refuses when the driver changed.
    static QCoro::Task<> unassignStudent(QString contractorId, QString schoolId, QString studentId, QString expectedDriverId);

    // Creates a driver: a new username "dr" + six letters and a six-digit password, both drawn by the secure
    // generator; the server makes the sign-in account, the profile and the driver record in one step (the password
    // is kept only as the account's hash). A username the server reports as taken is drawn again (up to five times).
    // Answers {username, password, uid, driverId}; the password is for showing once.
    static QCoro::Task<QJsonObject> createDriver(QString contractorId, QString fullName, QString phone, QString schoolId,
                                                 QString vehicleNumber, QString vehicleType);
    // The driver id of a creation result: driverId, else driver_id, as text.
    static QString createdDriverId(const QJsonObject &result);

    // The manager creates a contractor of the school: "tr" + six letters and a six-digit password; the server makes
    // the sign-in account, the profile and the contractor record in one step. Answers {username, password, uid,
    // contractorId}; the password is for showing once.
    static QCoro::Task<QJsonObject> createContractor(QString fullName, QString schoolId);
    static QCoro::Task<> renameContractor(QString contractorId, QString newName, QString schoolId);

    // The manager's switch of a school's transport.
    static QCoro::Task<> setTransportEnabled(QString schoolId, bool enabled);

    // Six decimal digits and `count` lower-case Latin letters from the secure generator.
    static QString digits();
    static QString letters(int count);
    // prefix + six letters, a candidate no users record the caller can see holds (up to 30 tries, then ten letters).
    static QCoro::Task<QString> uniqueUsername(QString prefix);
};

class SEFTA_APP_EXPORT TransportTrackingService
{
public:
    static constexpr qint64 freshMicros = 120'000'000;

    static QCoro::Task<TransportRows> contractorDriverLocations(QString contractorId, QString schoolId);
    static QCoro::Task<> updateDriverLocation(QString contractorId, QString driverId, QString schoolId, QString tripType,
                                              double latitude, double longitude, double accuracy, double speed, double heading);
    static QCoro::Task<> stopDriverLocation(QString contractorId, QString driverId, QString schoolId);
    // Active (the boolean true) and updated no more than two minutes before now (both ends included; a time after
    // now is not fresh). Times in microseconds since the epoch; now defaults to the Clock's.
    static bool isFreshLocation(const QJsonObject &row, std::optional<qint64> nowMicros = std::nullopt);
};

class SEFTA_APP_EXPORT TransportStudentService
{
public:
    static constexpr int historyLimit = 20;
    // With a limit, a call that takes longer fails with a network error (the student's page waits 8 seconds).
    static QCoro::Task<TransportRows> tripHistory(QString schoolId, QString studentId, std::optional<int> timeoutMs = std::nullopt);
    static QCoro::Task<QJsonObject> tripStatus(QString schoolId, QString studentId, std::optional<int> timeoutMs = std::nullopt);
    static QCoro::Task<QJsonObject> transportInfo(QString schoolId, QString studentId, std::optional<int> timeoutMs = std::nullopt);
    static QCoro::Task<> setHomeLocation(QString schoolId, QString studentId, double latitude, double longitude);
};

class SEFTA_APP_EXPORT TransportTripService
{
public:
    static QCoro::Task<QJsonObject> today(QString driverId);
    static QCoro::Task<> startOutbound(QString driverId);
    static QCoro::Task<> outboundStudentEvent(QString driverId, QString studentId, QString event);
    static QCoro::Task<> arriveSchool(QString driverId);
    static QCoro::Task<> startReturn(QString driverId, QStringList notBoardedIds);
    static QCoro::Task<> deliveredHome(QString driverId, QString studentId);
    static QCoro::Task<> endReturn(QString driverId);
    static QCoro::Task<> cancelTrip(QString driverId);

private:
    static QCoro::Task<QJsonObject> action(QString driverId, QString action, QJsonObject payload = {});
};

class SEFTA_APP_EXPORT ContractorFollowupService
{
public:
    static QCoro::Task<TransportRows> students(QString contractorId, QDate date);
    static QCoro::Task<> linkSchools(QString contractorId, QStringList schoolIds);
    static QString day(const QDate &date);
    // Today as the server counts a trip day: the calendar day in the schools' zone (SchoolTime), whatever the
    // computer's own time zone, so the follow-up opens on the day the drivers' rides are stored under.
    static QDate tripToday();
    static QString rideLabel(const QString &status);
};

class SEFTA_APP_EXPORT TransportDriverManagementService
{
public:
    static QCoro::Task<QJsonObject> deleteDriver(QString contractorId, QString driverId, QString schoolId);
    static QCoro::Task<QJsonObject> transferStudentsAndDeleteDriver(QString contractorId, QString driverId, QString schoolId,
                                                                    QString targetDriverId);
};

class SEFTA_APP_EXPORT TransportDriverTransferService
{
public:
    // The number of students moved (the result's movedStudents; every unusable shape gives 0).
    static QCoro::Task<int> transferStudentsThenDeleteDriver(QString contractorId, QString schoolId, QString sourceDriverId,
                                                             QString targetDriverId);
    static int movedStudents(const QJsonValue &result);
};
