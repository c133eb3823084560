#pragma once

#include "core/sefta_export.h"
#include "services/timetables/weekly_timetable.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// What linking a teacher does to the section's existing weekly timetables: every lesson whose subject text (trimmed)
// is the linked subject gets the teacher in its cell, and the timetable is saved again through the timetable save, so
// the teacher's own rows are the ones the timetable makes (its ids, 24-hour times), never a second kind of row.
class SEFTA_APP_EXPORT TeacherTimetableFill
{
public:
    // True when a stored timetable is the entry's section: same grade name, and the same section id or name (texts
    // compared as stored).
    static bool concernsSection(const QJsonObject &timetable, const QJsonObject &entry);
    // The stored timetable as the editor would hold it: its lessons, cells, rest days and the lesson times of its own
    // labels (a lesson without a label is not in use).
    static WeeklyTimetable fromDocument(const QJsonObject &timetable);
    // The timetable with the teacher in every lesson of the entry's subject; none when no lesson has the subject.
    static std::optional<WeeklyTimetable> fill(const QJsonObject &timetable, const QJsonObject &entry,
                                               const QString &teacherId, const QString &teacherName);
    // fullName, else name, else "مدرس".
    static QString teacherName(const QJsonObject &teacher);
};
