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
    // The week as it was stored when the editor read it (see weekOf); none when it found no timetable of the
    // section. A save sends it, and the server refuses the save when the stored week is no longer this one.
    std::optional<QJsonObject> readWeek;

    static inline const QString collection = QStringLiteral("student_schedules");
    static inline const QString rowsCollection = QStringLiteral("schedules");
    static inline const QString noSectionLabel = QStringLiteral("بدون شعبة");

    // The keys of a timetable that make its week (and its teachers' rows).
    static const QStringList &weekKeys();
    // Those keys of a document, as stored (a key the document lacks is left out).
    static QJsonObject weekOf(const QJsonObject &document);

    // Empties the 36 texts, the assignments and the rest days, and forgets the stored id and the week read.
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
    // lessonAssignments gets, per slot, the one choice whose subject is the slot's text), and its week as read.
    void applyDocument(const QJsonObject &document, const QList<ScheduleAssignmentChoice> &choices);

    // The fields a save writes (updatedAt is the server's).
    QJsonObject documentData() const;
    // The teachers' rows of the timetable: one per assigned slot of an active lesson on a day that is no rest day,
    // by day, then lesson.
    QJsonArray managedTeacherLessons(const QString &managerScheduleId) const;
    // "managed_" id "_" dayOrder "_" lessonIndex "_" ownerId.
    static QString rowId(const QString &managerScheduleId, int dayOrder, int lessonIndex, const QString &ownerId);
};
