#pragma once

#include "shell/sefta_routes.h"

#include <QJsonObject>
#include <QString>

// The exam and quiz timetables of a school. The manager edits them inside the students' timetable page
// (SeftaGradeRoutes::studentSchedule) and the student reads them inside their own timetable page
// (SeftaTimetableRoutes::studentWeek); these routes are the other ways in.
namespace SeftaExamScheduleRoutes {

// The editor of one school's timetables of one type ("exam" or "quiz") on a page of its own: the way in of the
// exam committee's school feature links (the school's name is empty there).
struct SchoolTimetablesArgs
{
    QString schoolId;
    QString schoolName;
    QString scheduleType;
};

// One timetable as its students read it, on a page of its own (a timetable without a document id).
struct DetailsArgs
{
    QJsonObject schedule;
    QString title;
};

inline const SeftaPageRoute<SchoolTimetablesArgs> schoolTimetables{"examSchedules.school"};
inline const SeftaPageRoute<DetailsArgs> details{"examSchedules.details"};

} // namespace SeftaExamScheduleRoutes
