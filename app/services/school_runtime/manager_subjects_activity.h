#pragma once

#include "core/sefta_export.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <qcorotask.h>

// One row of the manager's subjects activity: a teacher's subject in one grade of the school.
struct SEFTA_APP_EXPORT ManagerTeacherSubject
{
    QString teacherId;
    QString teacherName;
    QString schoolId;
    QString schoolName;
    QString subject;
    QString gradeName;
};

// The manager's "نشاط المواد" of one school: each teacher's subjects per grade (from the teachers' assignments there)
// with the preparations sent, the quizzes the teacher completed and the exams completed in the school's timetables.
// Every stored entry of the school counts (no period).
class SEFTA_APP_EXPORT ManagerSubjectsActivity
{
public:
    struct Data {
        QList<ManagerTeacherSubject> rows;
        QList<QJsonObject> plans;
        QList<QJsonObject> examSchedules;
    };
    struct Counts {
        int preparations = 0;
        int quizzes = 0;
        int exams = 0;
    };

    // The rows of the school from teacher records and the school's grade documents, sorted by teacher, grade, subject.
    static QList<ManagerTeacherSubject> teacherSubjects(const QList<QJsonObject> &users, const QList<QJsonObject> &grades,
                                                        const QString &schoolId, const QString &schoolName);
    static Counts countsOf(const ManagerTeacherSubject &row, const QList<QJsonObject> &plans, const QList<QJsonObject> &examSchedules);
    // The four reads (teachers, the school's grades, lesson entries and exam timetables) at the same time.
    // The teacher records teacherSubjects() reads, from the server's answer of a school's teachers for its
    // supervisors ({id, fullName, name, assignments}; a null name counts as none).
    static QList<QJsonObject> teachersFromOversight(const QList<QJsonObject> &answer);
    static QCoro::Task<Data> load(QString schoolId, QString schoolName);
};
