#pragma once

#include "core/sefta_export.h"
#include "services/timetables/lesson_times.h"
#include "services/timetables/schedule_assignment_choice.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What the manager's editor holds of one section's weekly timetable (collection student_schedules), and the pure
// rules between it and the stored document and the teachers' rows (collection schedules).
struct SEFTA_APP_EXPORT WeeklyTimetable
{
    QString schoolId;
    QString schoolName;
    QString gradeName;
    QString sectionId;
    QString sectionLabel;
    std::optional<QString> documentId;                    // the stored timetable's id; none before the first save
    QHash<QString, QStringList> days;                     // day → six subject texts
    QHash<QString, ScheduleAssignmentChoice> assignments; // slot key → subject and teacher
    QStringList restDays;                                 // in the order they were switched on
    LessonTimeSet times = LessonTimes::defaults();

    static inline const QString collection = QStringLiteral("student_schedules");
    static inline const QString rowsCollection = QStringLiteral("schedules");
    static inline const QString noSectionLabel = QStringLiteral("بدون شعبة");

    // Empties the 36 texts, the assignments and the rest days, and forgets the stored id.
    void clearLessons();
    QString dayText(const QString &day, int index) const;
    void setSlot(const QString &day, int index, const ScheduleAssignmentChoice &choice);
    void clearSlot(const QString &day, int index);
    std::optional<ScheduleAssignmentChoice> assignment(const QString &day, int index) const;
    bool isRestDay(const QString &day) const { return restDays.contains(day); }
    void setRestDay(const QString &day, bool rest);

    // The section's timetable among the school's documents: the first whose trimmed schoolId is the school's and
    // whose gradeName and sectionId texts equal the grade and section exactly.
    static std::optional<QJsonObject> find(const QList<QJsonObject> &documents, const QString &schoolId,
                                           const QString &gradeName, const QString &sectionId);
    // Reads a stored document into the lessons: its id, rest days, day texts and assignments (a document without
    // lessonAssignments gets, per slot, the one choice whose subject is the slot's text).
    void applyDocument(const QJsonObject &document, const QList<ScheduleAssignmentChoice> &choices);

    // The fields a save writes (updatedAt is the server's).
    QJsonObject documentData() const;
    // The teachers' rows of the timetable: one per assigned slot of an active lesson on a day that is no rest day,
    // by day, then lesson.
    QJsonArray managedTeacherLessons(const QString &managerScheduleId) const;
    // "managed_" id "_" dayOrder "_" lessonIndex "_" ownerId.
    static QString rowId(const QString &managerScheduleId, int dayOrder, int lessonIndex, const QString &ownerId);
};
