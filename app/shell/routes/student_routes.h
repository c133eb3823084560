#pragma once

#include "shell/sefta_routes.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

// The student register, the student reports and levels, and the student accounts.
namespace SeftaStudentRoutes {

struct StudentArgs
{
    QString studentId;
    QString studentName;
};

struct SchoolsArgs
{
    QStringList schoolIds;
};

// A teacher's section: the section, its roster section and the page title.
struct SectionArgs
{
    QString sectionId;
    QString rosterSectionId;
    QString title;
};

// A student of a teacher's section, as the teacher's pages name it.
struct SectionStudentArgs
{
    QString studentId;
    QString studentName;
    QString sectionId;
    QString subjectName;
    QString subjectId;
};

// The section's daily attendance as the teacher opens it from the students page.
struct SectionAttendanceArgs
{
    QString sectionId;
    QString rosterSectionId;
    QString title;
    QString subjectName;
    QString subjectId;
};

inline const SeftaPageRoute<SchoolsArgs> allStudents{"students.all"};
inline const SeftaPageRoute<SectionArgs> sectionStudents{"students.section"};
inline const SeftaPageRoute<SectionStudentArgs> studentHub{"students.hub"};
inline const SeftaPageRoute<StudentArgs> managerStudentDetails{"students.managerDetails"};
inline const SeftaPageRoute<StudentArgs> fullReport{"students.fullReport"};
inline const SeftaPageRoute<SchoolsArgs> managerLevels{"students.managerLevels"};
inline const SeftaPageRoute<SchoolsArgs> monitorLevels{"students.monitorLevels"};
// Reads a student's login code with the camera; closes with the credentials it read (StudentQrScannerResult).
inline const SeftaPageRoute<> qrLoginScanner{"studentAccounts.qrScanner"};

// The log of mark changes of the schools, read only.
inline const SeftaPageRoute<SchoolsArgs> gradeChanges{"marks.gradeChanges"};

// Pages of the attendance area, which comes in a later version.
inline const SeftaPageRoute<SectionStudentArgs> studentAttendance{"attendance.student"};
inline const SeftaPageRoute<SectionStudentArgs> studentBehavior{"attendance.behavior"};
inline const SeftaPageRoute<SectionAttendanceArgs> sectionAttendance{"attendance.section"};

} // namespace SeftaStudentRoutes
