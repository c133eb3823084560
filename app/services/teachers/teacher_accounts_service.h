#pragma once

#include "core/sefta_export.h"
#include "services/documents/live_stream.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcorotask.h>

#include <optional>

// What a new teacher account came to.
struct SEFTA_APP_EXPORT CreatedTeacher
{
    QString uid;
    QString email;
    QString fullName;
    bool reused = false;  // a retry took the account made by an earlier attempt
};

// What a link did: "linked" (a new entry), or "exists" (the teacher had it already); the entry as stored.
struct SEFTA_APP_EXPORT TeacherLinkResult
{
    bool existed = false;
    QJsonObject entry;
    QJsonObject record;
};

// The teachers of other schools that may be added to a school.
struct SEFTA_APP_EXPORT TeacherImportCandidates
{
    QString mode;  // "linked", "owner" or "none"
    int sourceSchools = 0;
    QList<QJsonObject> teachers;  // {id, fullName, name, schoolNames}
};

// The teacher accounts of a school and their assignments. Every change goes through one server procedure that checks
// the caller (the school's manager or the system administrator), reads the stored records and writes them in one
// transaction; the page never writes a teacher record itself.
class SEFTA_APP_EXPORT TeacherAccountsService
{
public:
    static inline const QString historyCollection = QStringLiteral("teacher_transfer_history");

    // The form's checks, in order: the name, the e-mail (an "@" and a "."), the password (at least 6 characters
    // without the white space around it, the form the server stores and the sign-in sends). The Arabic reason, or
    // none when the three may be sent.
    static std::optional<QString> formProblem(const QString &name, const QString &email, const QString &password);
    // The teacher's account and users record in one server step.
    static QCoro::Task<CreatedTeacher> createTeacher(QString schoolId, QString fullName, QString email, QString password);

    // Links a teacher to a subject row (grades) and a section, then fills the section's timetables.
    static QCoro::Task<TeacherLinkResult> link(QString teacherId, QString schoolId, QString gradeRowId, QString sectionId);
    // Removes the bindings equal to the entry; the stored record after the change.
    static QCoro::Task<QJsonObject> unlink(QString teacherId, QJsonObject entry);
    // Fills the teacher into the lessons of the entry's subject in the section's timetables and saves each through the
    // timetable save. Answers how many timetables were saved.
    static QCoro::Task<int> fillTimetables(QString teacherId, QString teacherName, QJsonObject entry);

    // Moves one entry of the old teacher at the school to the new teacher; the timetables it changed are saved again.
    static QCoro::Task<> transfer(QString schoolId, QString oldTeacherId, QString newTeacherId, QJsonObject entry);
    static QCoro::Task<> archive(QString schoolId, QString teacherId);
    static QCoro::Task<> restore(QString schoolId, QString recordId);
    static QCoro::Task<TeacherImportCandidates> importCandidates(QString schoolId);
    static QCoro::Task<> importTeacher(QString schoolId, QString teacherId);

    // The teacher's own record as stored now (none when absent).
    static QCoro::Task<std::optional<QJsonObject>> teacherRecord(QString teacherId);
    // The school's history records (transfers and archives).
    static QCoro::Task<QList<QJsonObject>> history(QString schoolId);
    // Every teacher record the signed-in user may read, live (the page keeps its school's).
    static LiveStream<QList<QJsonObject>> watchTeachers();
};
