#pragma once

#include "core/sefta_export.h"

#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

// The teacher's road to a marks sheet: kind of marks, school, grade, subject and section, every list derived from
// the teacher's own assignments.
namespace TeacherMarksFlow {

enum class Mode { Exam, Quiz, Paper };

// The assignments of a profile: its `assignments` list, map entries only (copies), with a non-blank schoolId.
SEFTA_APP_EXPORT QList<QJsonObject> assignments(const QJsonObject &profile);
// The trimmed school ids of the assignments.
SEFTA_APP_EXPORT QSet<QString> schoolIds(const QList<QJsonObject> &assignments);
// The assignments of one school (schoolId as text equal to the id).
SEFTA_APP_EXPORT QList<QJsonObject> ofSchool(const QList<QJsonObject> &assignments, const QString &schoolId);

// One grade of a school: its current name and the working copies of its assignments (with _gradeName and
// _subjectName), ordered by the grade-name order. Assignments whose grade document is missing, or that give an
// empty grade name or subject, are left out.
struct GradeGroup
{
    QString gradeName;
    QList<QJsonObject> assignments;
};
SEFTA_APP_EXPORT QList<GradeGroup> grades(const QList<QJsonObject> &schoolAssignments, const QList<QJsonObject> &gradeDocuments);

// The subjects of a grade's working assignments, in code-unit order, with their assignments.
SEFTA_APP_EXPORT QList<QPair<QString, QList<QJsonObject>>> subjects(const QList<QJsonObject> &working);
// The sections of a subject: the first assignment of each (trimmed sectionName, sectionId) pair, in order.
SEFTA_APP_EXPORT QList<QJsonObject> sections(const QList<QJsonObject> &working);
// A section card's title: "الشعبة " and the name, "بدون شعبة" for a blank one.
SEFTA_APP_EXPORT QString sectionTitle(const QString &sectionName);

// The texts of a mode.
SEFTA_APP_EXPORT QString schoolsTitle(Mode mode);
SEFTA_APP_EXPORT QString schoolsLine(Mode mode);
SEFTA_APP_EXPORT QString gradesTitlePrefix(Mode mode);
SEFTA_APP_EXPORT QString sectionsLine(Mode mode);

// The class (roster section) of an assignment without looking at any student: the assignment's rosterSectionId,
// else the subject section document's rosterSectionId; empty when neither says.
SEFTA_APP_EXPORT QString rosterFromStructure(const QJsonObject &assignment, const QJsonObject &subjectSection);

} // namespace TeacherMarksFlow
