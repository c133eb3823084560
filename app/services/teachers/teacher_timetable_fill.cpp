#include "services/teachers/teacher_timetable_fill.h"

#include "core/json_values.h"
#include "services/timetables/lesson_times.h"

#include <QJsonArray>

namespace {

QString field(const QJsonObject &o, const char *key)
{
    return json::text(o.value(QLatin1String(key)));
}

} // namespace

bool TeacherTimetableFill::concernsSection(const QJsonObject &timetable, const QJsonObject &entry)
{
    if (field(timetable, "gradeName") != field(entry, "gradeName"))
        return false;
    return field(timetable, "sectionId") == field(entry, "sectionId") || field(timetable, "sectionName") == field(entry, "sectionName");
}

WeeklyTimetable TeacherTimetableFill::fromDocument(const QJsonObject &timetable)
{
    WeeklyTimetable tt;
    tt.schoolId = field(timetable, "schoolId");
    tt.schoolName = field(timetable, "schoolName");
    tt.gradeName = field(timetable, "gradeName");
    tt.sectionId = field(timetable, "sectionId");
    tt.sectionLabel = field(timetable, "sectionName");
    tt.clearLessons();
    tt.applyDocument(timetable, {});
    LessonTimeSet times;
    const QJsonArray labels = timetable.value(QStringLiteral("lessonTimes")).toArray();
    for (int i = 0; i < 6 && i < labels.size(); ++i) {
        const QStringList parts = json::text(labels.at(i)).split(QLatin1Char('-'));
        if (parts.size() < 2)
            continue;
        const auto start = LessonTimes::parseClock(parts.at(0).trimmed());
        const auto end = LessonTimes::parseClock(parts.at(1).trimmed());
        if (start && end) {
            times.starts[size_t(i)] = start;
            times.ends[size_t(i)] = end;
        }
    }
    tt.times = times;
    return tt;
}

std::optional<WeeklyTimetable> TeacherTimetableFill::fill(const QJsonObject &timetable, const QJsonObject &entry,
                                                          const QString &teacherId, const QString &teacherName)
{
    if (!timetable.value(QStringLiteral("days")).isObject() || !timetable.value(QStringLiteral("lessonTimes")).isArray())
        return std::nullopt;
    WeeklyTimetable tt = fromDocument(timetable);
    const QString subject = field(entry, "subject").trimmed();
    const QString subjectId = entry.contains(QStringLiteral("subjectId")) ? field(entry, "subjectId") : field(entry, "gradeId");
    bool matched = false;
    for (const QString &day : LessonTimes::schoolDays()) {
        for (int j = 0; j < 6; ++j) {
            if (subject.isEmpty() || tt.dayText(day, j).trimmed() != subject)
                continue;
            tt.setSlot(day, j, ScheduleAssignmentChoice{subjectId, subject, teacherId, teacherName});
            matched = true;
        }
    }
    if (!matched)
        return std::nullopt;
    return tt;
}

QString TeacherTimetableFill::teacherName(const QJsonObject &teacher)
{
    const QJsonValue full = teacher.value(QStringLiteral("fullName")), plain = teacher.value(QStringLiteral("name"));
    if (!full.isUndefined() && !full.isNull() && !json::text(full).isEmpty())
        return json::text(full);
    if (!plain.isUndefined() && !plain.isNull() && !json::text(plain).isEmpty())
        return json::text(plain);
    return QStringLiteral("مدرس");
}
