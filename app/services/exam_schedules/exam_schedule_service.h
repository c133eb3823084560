#pragma once

#include "core/sefta_export.h"
#include "services/documents/live_stream.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcorotask.h>

// What a timetable's save did on the server: the id written, its server time, and the section's students to notify.
struct SEFTA_APP_EXPORT ExamScheduleWriteResult
{
    QString documentId;
    QString updatedAt;
    QStringList recipients;
};

// The reads and writes of the exam and quiz timetables. Every write goes through the server's procedures, which
// check the caller (the school's managers and its exam committees), the school and the data: the save of a whole
// timetable, the completion tick (items only) and the delete (a keeper of the school). The push to a section's
// students follows a save through the program's one push path.
class SEFTA_APP_EXPORT ExamScheduleService
{
public:
    static inline const QString notOwnedMessage = QStringLiteral("هذا الجدول لا يتبع المدرسة الحالية");
    static inline const QString pushType = QStringLiteral("examScheduleUpdate");
    static inline const QString pushTitle = QStringLiteral("تم تحديث جدول الامتحانات");
    static inline const QString pushLogPrefix = QStringLiteral("Exam schedule notification error: ");

    // A new timetable id: the current time in microseconds as decimal text.
    static QString newScheduleId();

    // The data of a save: exactly the keys the write procedure takes.
    static QJsonObject saveData(const QString &type, const QString &schoolId, const QString &schoolName,
                                const QString &gradeName, const QString &sectionId, const QString &sectionName,
                                const QString &title, const QJsonArray &items);
    // The push's data map (all texts).
    static QJsonObject pushData(const QString &documentId, const QString &schoolId, const QString &gradeName,
                                const QString &sectionId, const QString &title);

    // True when the stored timetable of this id exists and lies in the school (ids and schools trimmed).
    static QCoro::Task<bool> ownsSchedule(QString documentId, QString schoolId);
    // Writes the timetable through sefta_exam_schedule_write_v1; raises the server's refusal.
    static QCoro::Task<ExamScheduleWriteResult> write(QString documentId, QJsonObject data);
    // Sends the examScheduleUpdate push to the recipients (none: nothing is sent, true). Answers whether it was
    // accepted; a failure is also one log line.
    static QCoro::Task<bool> notifyStudents(QStringList recipients, QString documentId, QString schoolId, QString gradeName,
                                            QString sectionId, QString title);
    // Stores a saved timetable's items (the completion tick) through sefta_exam_schedule_items_v1.
    static QCoro::Task<> storeItems(QString documentId, QString schoolId, QJsonArray items);
    // Deletes the timetable (the school's keepers only).
    static QCoro::Task<> remove(QString documentId);
    // The school's classes as its students' records hold them ({gradeName, sectionId, sectionName} per student,
    // register order), for keepers who do not read the student records (the exam committee).
    static QCoro::Task<QList<QJsonObject>> schoolClasses(QString schoolId);

    // Live lists: the school's timetables (the manager's panel); the school's timetables of one grade (the
    // student's panel; the server lets a student read their own section's only).
    static LiveStream<QList<QJsonObject>> watchSchool(QString schoolId);
    static LiveStream<QList<QJsonObject>> watchGrade(QString schoolId, QString gradeName);
    // The school's students (the choices of a manager, who reads them live).
    static LiveStream<QList<QJsonObject>> watchSchoolStudents(QString schoolId);
};
