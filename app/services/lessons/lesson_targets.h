#pragma once

#include "core/sefta_export.h"
#include "services/documents/live_stream.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

// One choice of a target selector: an id and the name shown.
struct SEFTA_APP_EXPORT LessonChoice
{
    QString id;
    QString name;
    bool operator==(const LessonChoice &o) const { return id == o.id && name == o.name; }
};

// Where a teacher's lesson content may go: the teacher's schools, the grades of a school, the subjects the teacher
// teaches in a school and grade, and the teacher's sections of them (from the assignments of the teacher's record).
class SEFTA_APP_EXPORT LessonTargets
{
public:
    // The schools of the signed-in teacher: those the record names by id or by name, those of its assignments, and
    // those whose record names the teacher; sorted by name.
    static QCoro::Task<QList<LessonChoice>> teacherSchools();
    // The schools a teacher record and the readable school records give (the rule of teacherSchools).
    static QList<LessonChoice> schoolsOf(const QString &uid, const QJsonObject &teacher, const QList<QJsonObject> &schools);

    // The school's grade names, trimmed, without blanks or duplicates, sorted; live.
    static LiveStream<QList<QJsonObject>> gradesStream(QString schoolId);
    static QStringList gradeNames(const QList<QJsonObject> &grades);

    // The teacher's subjects in a school and grade: {id, name} with id the assignment's subjectId, else "name:" and
    // the subject; sorted by name.
    static QCoro::Task<QList<LessonChoice>> teacherSubjects(QString uid, QString schoolId, QString gradeName);
    static QList<LessonChoice> subjectsOf(const QJsonObject &teacher, const QList<QJsonObject> &grades, const QString &schoolId,
                                          const QString &gradeName);

    // The teacher's sections of a school, grade and (when not empty) subject: {section key, section name} in the
    // order of the assignments, each once; assignments without a section id are skipped; an empty name shows the id.
    static QCoro::Task<QList<LessonChoice>> teacherSections(QString uid, QString schoolId, QString gradeName, QString subject);
    static QList<LessonChoice> sectionsOf(const QJsonObject &teacher, const QString &schoolId, const QString &gradeName,
                                          const QString &subject);

    // The teacher's subject names over all assignments (trimmed, distinct, sorted): the feed's subject filter.
    static QStringList subjectNames(const QJsonObject &teacher);
    // fullName, else name, else the fallback.
    static QString teacherName(const QJsonObject &teacher, const QString &fallback = QStringLiteral("مدرس"));
};
