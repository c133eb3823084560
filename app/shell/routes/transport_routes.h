#pragma once

#include "shell/routes/school_args.h"
#include "shell/sefta_routes.h"

#include <QString>
#include <QStringList>

// What the contractor's pages are opened with: the contractor, the current school of the contractor's home and the
// contractor's linked schools.
struct TransportContractorArgs
{
    QString contractorId;
    QString schoolId;
    QString schoolName;
    QStringList linkedSchoolIds;
    bool absenceRegister = false;  // the follow-up page as the absence register
    QString driverId;              // the follow-up page limited to one driver (empty: all)
};

// One of the contractor's drivers.
struct TransportDriverArgs
{
    QString contractorId;
    QString driverId;
    QString driverName;
};

// One grade of a school on the transport fee pages.
struct TransportFeeGradeArgs
{
    QString schoolId;
    QString grade;
};

// Where the student's home is to be chosen first (latitude, longitude in degrees).
struct TransportHomePickerArgs
{
    double latitude = 0;
    double longitude = 0;
};

// School transport: the contractor's pages and the manager's hub.
namespace SeftaTransportRoutes {

// The manager's transport hub of one school: the switch, contractors and drivers.
inline const SeftaPageRoute<SeftaSchoolArgs> managerTransport{"transport.manager"};
// The school's contractors as the manager keeps them (add, rename).
inline const SeftaPageRoute<SeftaSchoolArgs> managerContractors{"transport.managerContractors"};
// The school's drivers and each driver's students, read only.
inline const SeftaPageRoute<SeftaSchoolArgs> managerDrivers{"transport.managerDrivers"};
// The contractor's drivers of the current school (add, details, delete).
inline const SeftaPageRoute<TransportContractorArgs> contractorDrivers{"transport.contractorDrivers"};
// The current school's students by grade, with their transport line.
inline const SeftaPageRoute<TransportContractorArgs> contractorStudents{"transport.contractorStudents"};
// The drivers' records of one day (also as the absence register, or for one driver).
inline const SeftaPageRoute<TransportContractorArgs> contractorFollowup{"transport.contractorFollowup"};
// All drivers of the current school on a map.
inline const SeftaPageRoute<TransportContractorArgs> contractorTracking{"transport.contractorTracking"};
// The students of one driver over all the contractor's schools.
inline const SeftaPageRoute<TransportDriverArgs> contractorDriverStudents{"transport.contractorDriverStudents"};
// The transport fees of one school: its grades with subscribers, and one grade's subscribers by section.
inline const SeftaPageRoute<SeftaSchoolArgs> feeGrades{"transport.feeGrades"};
inline const SeftaPageRoute<TransportFeeGradeArgs> feeGradeStudents{"transport.feeGradeStudents"};
// The student's home point on a map; the page closes with the chosen point (a QPointF of latitude, longitude) or
// without a value.
inline const SeftaPageRoute<TransportHomePickerArgs> homeLocationPicker{"transport.homeLocationPicker"};

} // namespace SeftaTransportRoutes
