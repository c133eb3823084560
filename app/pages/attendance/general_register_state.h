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
    // Saves what the rows show for the listed students. Raises the writer's errors.
    QCoro::Task<SaveOutcome> save();
};
