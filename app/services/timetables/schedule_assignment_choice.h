#pragma once

#include "core/sefta_export.h"

#include <QJsonObject>
#include <QList>
#include <QString>

// One subject together with the teacher who teaches it to a section: what fills a lesson of a timetable. Stored in a
// timetable's lessonAssignments as {subjectId, subject, teacherId, teacherName}.
struct SEFTA_APP_EXPORT ScheduleAssignmentChoice
{
    QString subjectId;
    QString subject;
    QString teacherId;
    QString teacherName;

    // teacherId "|" subjectId "|" subject: two choices with the same id are the same choice.
    QString id() const { return teacherId + QLatin1Char('|') + subjectId + QLatin1Char('|') + subject; }
    QJsonObject toMap() const;
    // The texts of a stored map ("" when missing), the teacher's name freed of its leading titles.
    static ScheduleAssignmentChoice fromMap(const QJsonObject &map);
    // subject " — أ. " teacher: how the editor lists a choice.
    QString label() const;
    bool operator==(const ScheduleAssignmentChoice &) const = default;
};

// Gathering the choices of a section from the teachers' assignments, and the teacher's display name.
class SEFTA_APP_EXPORT ScheduleChoices
{
public:
    static inline const QString noName = QStringLiteral("مدرس");

    // The text trimmed and freed, again and again, of a leading title: the words "الأستاذ", "الاستاذ", "أستاذ",
    // "استاذ", "استاد" with the whitespace after them, or "أ"/"ا" followed by a dot, whitespace, or both.
    static QString cleanTeacherName(const QString &text);
    // The longest of the cleaned fullName, name and displayName (the earlier on equal length); "مدرس" for none.
    static QString bestTeacherName(const QJsonObject &teacher);

    // The choices of one section of a school, from teacher records ({id or _documentId, fullName, name, displayName,
    // schoolId, schoolIds, assignments}): assignments of the school, the grade (exact text) and the section (by id,
    // else by a non-empty section name equal to the label), with a subject; of teachers whose recorded schools (when
    // they have any) include the school. Merged by id (the later wins), ordered by subject, then teacher name.
    static QList<ScheduleAssignmentChoice> gather(const QList<QJsonObject> &teachers, const QString &schoolId,
                                                  const QString &gradeName, const QString &sectionId,
                                                  const QString &sectionLabel);
};
