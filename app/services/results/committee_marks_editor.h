#pragma once

#include "core/sefta_export.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcorotask.h>

#include <optional>

// The exam committee's correction of one kind of exam mark for the students of one section in one subject. The
// choices come from the teachers' assignments in the chosen school (school → teacher → grade → section → subject);
// every write goes through the committee's privileged mark write, which the server admits only for the school's
// active exam committee, recomputes the averages and the level from the stored marks and logs each change in the
// grade change log. Supervisors open the same choices read-only.
namespace CommitteeMarksEditor {

// One teaching assignment of the chosen school.
struct SEFTA_APP_EXPORT Assignment
{
    QString teacherId, teacherName, gradeName, sectionName, sectionId, subjectName, subjectId;
};

// A choice in a list: its value and its label.
struct SEFTA_APP_EXPORT Option
{
    QString id, name;
};

// What the choices have fixed so far.
struct SEFTA_APP_EXPORT Selection
{
    QString schoolId, teacherId, gradeName, sectionName, sectionId, subjectName, subjectId;
    QString markField = QStringLiteral("f1Month1");
    bool complete() const;
};

// The assignment rows of one school from teacher records ({id | _documentId | uid, fullName, name, username,
// isActive, assignments}): switched-off teachers and rows missing a teacher, grade, section name or subject are left
// out; sorted by teacher name, grade (academic order), section name and subject name.
SEFTA_APP_EXPORT QList<Assignment> assignmentRows(const QList<QJsonObject> &teachers, const QString &schoolId);

// The cascade of choices over those rows.
SEFTA_APP_EXPORT QList<Option> teachers(const QList<Assignment> &rows);
SEFTA_APP_EXPORT QStringList grades(const QList<Assignment> &rows, const QString &teacherId);
// One entry per section key (the section id, else its name), named by the section name, sorted by name.
SEFTA_APP_EXPORT QList<Option> sections(const QList<Assignment> &rows, const QString &teacherId, const QString &gradeName);
SEFTA_APP_EXPORT QList<Assignment> subjectRows(const QList<Assignment> &rows, const QString &teacherId, const QString &gradeName,
                                               const QString &sectionId, const QString &sectionName);
// The value of a subject choice: the subject name, "|" and the subject id.
SEFTA_APP_EXPORT QString subjectValue(const Assignment &row);

// The students of the section among the grade's students: live ones, matched by section id when both sides have one,
// else by section name; ordered by student number (missing last), then name.
SEFTA_APP_EXPORT QList<QJsonObject> sectionStudents(const QList<QJsonObject> &students, const QString &sectionId,
                                                    const QString &sectionName);
SEFTA_APP_EXPORT QString studentName(const QJsonObject &student);

// The id a student's marks document gets when none is found: section id, "_", subject key (the subject id, else the
// subject name), "_", student id.
SEFTA_APP_EXPORT QString primaryDocumentId(const Selection &selection, const QString &studentId);
// Whether a marks document found by the student's id belongs to the chosen subject and section: its subject must be
// the chosen one (by name, or by id when both carry one; a record without any subject is never taken, so a legacy
// record cannot receive another subject's mark) and its section must agree when both have one.
SEFTA_APP_EXPORT bool recordMatches(const QJsonObject &record, const Selection &selection);

// A typed mark: empty means cleared (no value); a whole number is clamped to 0..100; anything else is not a mark.
struct SEFTA_APP_EXPORT Input
{
    bool valid = true;
    std::optional<int> value;
};
SEFTA_APP_EXPORT Input readInput(const QString &text);

// The patch of one corrected mark on the stored marks map: the mark field (null when cleared) and every derived key
// recomputed from the result (null where it can no longer be computed, so no stale average or level stays).
SEFTA_APP_EXPORT QJsonObject patchFor(QJsonObject storedMarks, const QString &field, std::optional<int> value);

// Reads.
SEFTA_APP_EXPORT QCoro::Task<QList<QJsonObject>> loadSchools(QStringList schoolIds);
SEFTA_APP_EXPORT QCoro::Task<QList<QJsonObject>> loadTeachers(QString schoolId);
SEFTA_APP_EXPORT QCoro::Task<QList<QJsonObject>> loadGradeStudents(QString schoolId, QString gradeName);
// The student's marks document of the selection: the one under the primary id, else the first of the student's
// records that matches; none when there is neither.
SEFTA_APP_EXPORT QCoro::Task<std::optional<QJsonObject>> markRecord(Selection selection, QString studentId);

// Writes one student's corrected mark, computed on the marks as stored at this moment.
SEFTA_APP_EXPORT QCoro::Task<> writeMark(Selection selection, QJsonObject student, std::optional<int> value);

} // namespace CommitteeMarksEditor
