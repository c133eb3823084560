#pragma once

#include "core/sefta_export.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcorotask.h>

#include <optional>

// A school manager's sending of preparations and quiz notices in a teacher's name: the choice of school, teacher,
// grade, section and subject from that teacher's own assignments, and the history of what the teacher has sent for
// the chosen assignment. The entries themselves are written by the lesson composer; the server admits a manager's
// entry only for a teacher who teaches that grade and subject in the manager's own school.
namespace ManagerTeacherSend {

struct SEFTA_APP_EXPORT Option
{
    QString id, key, name;
};

// What the fields have fixed so far.
struct SEFTA_APP_EXPORT Choice
{
    QString schoolId, teacherUid, gradeName, sectionId, sectionName, subjectKey;
};

// The school ids of the scope: trimmed, blanks and repeats dropped.
SEFTA_APP_EXPORT QStringList scope(const QStringList &schoolIds);
// A school's shown name: `name`, else `schoolName`, else the id.
SEFTA_APP_EXPORT QString schoolName(const QJsonObject &school, const QString &id);

SEFTA_APP_EXPORT QString teacherUid(const QJsonObject &teacher);
SEFTA_APP_EXPORT QString teacherName(const QJsonObject &teacher);
// The teachers with an assignment in the school, in the list's order.
SEFTA_APP_EXPORT QList<QJsonObject> teachersOfSchool(const QList<QJsonObject> &teachers, const QString &schoolId);
// The teacher's assignments in the school.
SEFTA_APP_EXPORT QList<QJsonObject> assignments(const QJsonObject &teacher, const QString &schoolId);
SEFTA_APP_EXPORT QStringList gradeNames(const QList<QJsonObject> &assignments);
// One option per section key (the id, else "name:" + name), a later assignment replacing the earlier; by name.
SEFTA_APP_EXPORT QList<Option> sections(const QList<QJsonObject> &assignments, const QString &gradeName);
// The subjects of the chosen section, one per key (the subject id, else "name:" + name); by name.
SEFTA_APP_EXPORT QList<Option> subjects(const QList<QJsonObject> &assignments, const Choice &choice);
SEFTA_APP_EXPORT std::optional<Option> selectedSubject(const QList<QJsonObject> &assignments, const Choice &choice);
// School, teacher, grade, a section and a subject are chosen.
SEFTA_APP_EXPORT bool canOpen(const QList<QJsonObject> &assignments, const Choice &choice);

// Whether a lesson entry belongs to the chosen teacher, school, grade, section and subject.
SEFTA_APP_EXPORT bool matchesScope(const QJsonObject &entry, const Choice &choice, const std::optional<Option> &subject);
// The entries of the scope, newest first (entries without a date last).
SEFTA_APP_EXPORT QList<QJsonObject> history(const QList<QJsonObject> &entries, const Choice &choice,
                                            const std::optional<Option> &subject);
SEFTA_APP_EXPORT std::optional<QDateTime> createdAt(const QJsonObject &entry);
SEFTA_APP_EXPORT QString entryTypeLabel(const QJsonObject &entry);
SEFTA_APP_EXPORT QString pagesText(const QJsonObject &entry);

// The schools of the scope as {id, name} (sorted by name) and the teachers of the scope's schools as the server
// answers them to the school's manager (each teacher's assignments of those schools only).
SEFTA_APP_EXPORT QCoro::Task<QList<Option>> loadSchools(QStringList scope);
SEFTA_APP_EXPORT QCoro::Task<QList<QJsonObject>> loadTeachers(QStringList scope);

} // namespace ManagerTeacherSend
