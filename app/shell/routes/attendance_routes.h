#pragma once

#include "shell/routes/school_args.h"
#include "shell/sefta_routes.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

// Attendance of students and teachers over schools: pages of the attendance area of a later version. (The pages a
// teacher opens from a section are declared with the student routes: SeftaStudentRoutes::studentAttendance, …)
namespace SeftaAttendanceRoutes {

// The manager's daily general attendance over the given schools.
inline const SeftaPageRoute<SeftaSchoolsArgs> managerGeneral{"attendance.general"};
// Teacher attendance of one school: the daily register and the summary.
inline const SeftaPageRoute<SeftaSchoolArgs> teacherAttendance{"attendance.teachers"};
// Reception's daily register of one school's teachers, as a page of its own (from the reception home).
inline const SeftaPageRoute<SeftaSchoolArgs> inquiryRegister{"attendance.inquiryRegister"};
// The monitor's day view of student attendance in the given schools.
inline const SeftaPageRoute<SeftaSchoolsArgs> monitorStudents{"attendance.monitor"};
// The names of the monitor's day view: the present, the absent or both ("present", "absent", "all"), grouped by
// school, grade and section, from the records handed over (a snapshot).
struct MonitorNamesArgs
{
    QString choice;
    QString dateLabel;
    QList<QJsonObject> records;
    QHash<QString, QString> schoolNames;
    QString schoolId;
};
inline const SeftaPageRoute<MonitorNamesArgs> monitorStudentNames{"attendance.monitorNames"};
// The signed-in student's own daily attendance ("حضوري"), optionally only the records of one status.
struct StudentOwnArgs
{
    QJsonObject profile;
    QString statusFilter;
};
inline const SeftaPageRoute<StudentOwnArgs> studentOwn{"attendance.studentOwn"};
// Per-teacher present, absent and recorded-day counts over the given schools.
inline const SeftaPageRoute<SeftaSchoolsArgs> monitorTeacherSummary{"attendance.monitorTeachers"};

} // namespace SeftaAttendanceRoutes
