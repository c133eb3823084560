#pragma once

#include "core/sefta_export.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// The statistics the supervising accounts read of their schools' teaching, computed from the records read: the
// teacher-subject rows (one per teacher, subject and school) and the success rate of each row per exam period.
namespace OversightStats {

struct TeacherSubject {
    QString teacherId;
    QString teacherName;  // fullName, else name, else "مدرس"
    QString schoolId;
    QString schoolName;   // the school's name, else "مدرسة"
    QString subject;
    QStringList grades;   // the distinct grade names of the row's assignments, sorted
    QList<QJsonObject> assignments;  // the teacher's assignments of this school and subject, in stored order
};

// The rows of the given schools from teacher records ({id, fullName, name, assignments}), the schools' grade
// records (for an assignment's missing subject or grade name) and the schools' names by id; sorted by school name,
// teacher name and subject. An assignment names its subject by `subject`, else its grade record's `subject`, else
// `subjectName`; one without a subject, or of another school, is left out.
SEFTA_APP_EXPORT QList<TeacherSubject> teacherSubjects(const QList<QJsonObject> &teachers, const QList<QJsonObject> &grades,
                                                       const QHash<QString, QString> &schoolNames, const QStringList &schoolIds);

// The distinct section ids of the rows' assignments.
SEFTA_APP_EXPORT QStringList sectionIds(const QList<TeacherSubject> &rows);

struct Period {
    QString key;
    QString label;
};
// The six exam periods in their order.
SEFTA_APP_EXPORT const QList<Period> &periods();

// The share of passing marks (50 or more) of the row under one period: over the marks records of the row's
// sections and subject, each readable number counts once; "-" when none, else the nearest whole percent and "%".
SEFTA_APP_EXPORT QString successRate(const QList<QJsonObject> &marks, const TeacherSubject &row, const QString &periodKey);

} // namespace OversightStats
