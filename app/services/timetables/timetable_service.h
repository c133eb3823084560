#pragma once

#include "core/sefta_export.h"
#include "services/documents/live_stream.h"
#include "services/timetables/lesson_times.h"
#include "services/timetables/weekly_timetable.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <qcorotask.h>

#include <optional>

// What one section's save did on the server.
struct SEFTA_APP_EXPORT TimetableSaveResult
{
    QString scheduleId;
    int rowsWritten = 0;
    int rowsDeleted = 0;
};

// The reads and writes of the weekly timetables: the school's lesson times, the section timetables, the save that
// writes a timetable and its teachers' rows in one transaction on the server, the school's teachers for the choice
// lists, the students' push after a save, and the live lists the pages follow.
class SEFTA_APP_EXPORT TimetableService
{
public:
    static inline const QString pushLogPrefix = QStringLiteral("Schedule notification error: ");
    static inline const QString pushTitle = QStringLiteral("تحديث الجدول الأسبوعي");
    static inline const QString pushMessage = QStringLiteral("تم تحديث جدولك الأسبوعي من إدارة المدرسة.");

    // The school's settings document (none when it has none).
    static QCoro::Task<std::optional<QJsonObject>> loadSettings(QString schoolId);
    // The `lessons` list of a settings document as read (null when there is no document or no list): what a save of
    // the lesson times sends as the list it read.
    static QJsonValue readLessons(const std::optional<QJsonObject> &settings);
    // Saves the school's lesson times through the server (sefta_lesson_times_save_v1): the whole list, with the list
    // read (readLessons). When the stored list changed since that read, the server refuses with 40001 and its
    // message ("تغيّر تنظيم الدروس منذ فتحه، أعد التحميل", seftaStaleWrite) and nothing is stored. Answers whether
    // anything was written (false when the stored list already was the one sent).
    static QCoro::Task<bool> saveSettings(QString schoolId, LessonTimeSet times, QJsonValue readLessons);

    // Every timetable of the school, in the store's order.
    static QCoro::Task<QList<QJsonObject>> schoolTimetables(QString schoolId);
    // The section's timetable as the editor finds it (see WeeklyTimetable::find).
    static QCoro::Task<std::optional<QJsonObject>> findTimetable(QString schoolId, QString gradeName, QString sectionId);
    // The school's teachers with their assignments of that school, from the server (managers of the school only).
    static QCoro::Task<QList<QJsonObject>> schoolTeachers(QString schoolId);

    // A new timetable id: the current time in microseconds as decimal text.
    static QString newTimetableId();
    // Saves the timetable under its id (drawn when it has none) with its teachers' rows, all or nothing. The week the
    // timetable was read with goes along: when the section's stored week changed since (or its timetable went), the
    // server refuses with 40001 and its message (seftaStaleWrite) and nothing is stored.
    static QCoro::Task<TimetableSaveResult> save(WeeklyTimetable timetable);

    // The recipients of the section's push: distinct non-empty trimmed userUid of the section's students.
    static QCoro::Task<QStringList> sectionRecipients(QString schoolId, QString gradeName, QString sectionId);
    // The scheduleUpdate push to the section's students; never raises (a failure is one log line). Answers whether
    // a push was accepted.
    static QCoro::Task<bool> notifyStudents(QString schoolId, QString gradeName, QString sectionId);

    // Live lists.
    static LiveStream<QList<QJsonObject>> watchSchoolStudents(QString schoolId);
    static LiveStream<QList<QJsonObject>> watchSchoolTimetables(QString schoolId);
    static LiveStream<QList<QJsonObject>> watchClassTimetables(QString schoolId, QString gradeName);
    static LiveStream<QList<QJsonObject>> watchTeacherRows(QString ownerId);
};
