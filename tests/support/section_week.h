#pragma once

// A section's weekly timetable with no lesson set yet, as the tests that save one begin it.

#include "services/timetables/weekly_timetable.h"

#include <QString>

inline WeeklyTimetable emptySectionWeek(const QString &school, const QString &schoolName, const QString &grade, const QString &section,
                                        const QString &sectionLabel)
{
    WeeklyTimetable tt;
    tt.schoolId = school;
    tt.schoolName = schoolName;
    tt.gradeName = grade;
    tt.sectionId = section;
    tt.sectionLabel = sectionLabel;
    tt.clearLessons();
    return tt;
}
