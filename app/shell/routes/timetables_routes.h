#pragma once

#include "shell/sefta_routes.h"

#include <QJsonObject>
#include <QString>

// The weekly timetables as teachers and students see them, and the manager's look at a saved section's week. The
// manager's editor of a school's timetables is SeftaGradeRoutes::studentSchedule.
namespace SeftaTimetableRoutes {

// The student's timetable: the student's profile (schoolId, gradeName, sectionId, sectionName; empty: the signed-in
// user's profile is read) and, from an exam-timetable notice, the exam timetable to show.
struct StudentWeekArgs
{
    QJsonObject profile;
    QString examScheduleId;
};

// One section's saved week, as its students will see it.
struct PreviewArgs
{
    QString schoolId;
    QString gradeName;
    QString sectionId;
};

// The signed-in teacher's own week, with its PDF.
inline const SeftaPageRoute<> teacherWeek{"timetables.teacherWeek"};
inline const SeftaPageRoute<StudentWeekArgs> studentWeek{"timetables.studentWeek"};
inline const SeftaPageRoute<PreviewArgs> preview{"timetables.preview"};

} // namespace SeftaTimetableRoutes
