#pragma once

#include "core/sefta_export.h"
#include "services/attendance/attendance_records.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

// The state of the manager's daily register for one school, grade, section choice and day, without widgets: the
// students read once per school, the statuses shown (the stored ones of the day, then the manager's changes) and
// the save with its pushes.
class SEFTA_APP_EXPORT GeneralRegisterState
{
public:
    struct SaveOutcome
    {
        GeneralAttendanceResult result;
        QList<AttendancePushes::Body> pushes;
    };

    QStringList schoolIds;  // the page's scope
    QString dateKey;
    QString schoolId, schoolName;
    QString gradeName;
    QString sectionKey;
    QList<QJsonObject> schoolStudents;    // every student of the chosen school
    QHash<QString, QString> stored;       // the day's stored statuses of the grade's students
    QHash<QString, QString> statuses;     // what the rows show
    bool saving = false;

    bool schoolAllowed(const QString &id) const { return schoolIds.isEmpty() || schoolIds.contains(id); }

    // The distinct trimmed grade names of the school's students, in text order.
    QStringList grades() const;
    // The students of the chosen grade.
    QList<QJsonObject> gradeStudents() const;
    // The listed students: the grade's students of the section choice, sorted by name.
    QList<QJsonObject> listed() const;
    QString statusOf(const QString &studentId) const { return statuses.value(studentId, AttendanceWords::present); }

    // Reads the school's students (a new school).
    QCoro::Task<> loadSchool();
    // Reads the day's stored statuses of the grade's students and shows them (a new grade or day): a recorded day
    // opens as it was recorded.
    QCoro::Task<> loadDay();
    // Whether the rows show a word for the student other than the one read (none read: present).
    bool edited(const QString &studentId) const;
    // Whether any student of the grade is edited.
    bool hasEdits() const;
    // The students of the grade whose word in the live records (student id -> word) is not the one read, with the
    // live word ("" for none).
    QHash<QString, QString> changedSince(const QHash<QString, QString> &live) const;
    // Takes the live words of the grade's students as read and shown.
    void takeLive(const QHash<QString, QString> &live);
    // Reads the school's students and the day again; the page's own changes stay where nobody else changed the
    // student's day since it was read.
    QCoro::Task<> reload();
    // Saves what the rows show for the listed students, with the words read. Raises the writer's errors (a save
    // made on an old copy is refused: seftaStaleWrite).
    QCoro::Task<SaveOutcome> save();
};
