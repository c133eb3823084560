#pragma once

#include "core/sefta_export.h"
#include "services/staff_attendance/staff_teachers_service.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcorotask.h>

// One teacher's counts in the monitor's summary.
struct SEFTA_APP_EXPORT StaffTeacherStats
{
    QString teacherId;
    QString name;
    int present = 0;
    int absent = 0;
    int recorded() const { return present + absent; }
};

// The monitor's read-only summary of staff attendance: for every school of the scope, each teacher with the days
// recorded present and absent over every stored record.
struct SEFTA_APP_EXPORT MonitorTeacherSummary
{
    static inline const QString noSchoolDocument = QStringLiteral("المدرسة");
    static inline const QString unnamedSchool = QStringLiteral("مدرسة");
    static inline const QString unnamedTeacher = QStringLiteral("مدرس");

    QStringList schoolIds;                              // in the order shown
    QHash<QString, QString> schoolNames;                // school id → name (for schools that have a record)
    QHash<QString, QList<StaffTeacherStats>> stats;     // school id → teachers sorted by name

    QString schoolName(const QString &schoolId) const;

    // schools: the school records (with _documentId); teachers: the school's teacher accounts by school id; records:
    // the staff attendance records. A record counts when its trimmed schoolId is in the scope, its trimmed teacherId
    // is not empty and its trimmed status is "present" or "absent"; a teacher who is no longer listed gets a line
    // under the record's teacherName.
    static MonitorTeacherSummary build(const QStringList &schoolIds, const QList<QJsonObject> &schools,
                                       const QHash<QString, QList<StaffTeacher>> &teachers, const QList<QJsonObject> &records);
    // Reads the schools of the scope, their teachers and their records, then builds the summary.
    static QCoro::Task<MonitorTeacherSummary> load(QStringList schoolIds);
};
