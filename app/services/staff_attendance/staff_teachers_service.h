#pragma once

#include "core/sefta_export.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcorotask.h>

// One teacher account of a school as the server lists it (sefta_staff_attendance_teachers_v1): active teacher accounts that
// name the school in schoolId or schoolIds, oldest first.
struct SEFTA_APP_EXPORT StaffSchoolTeacher
{
    QString id;
    QString fullName;
    QString name;
    bool inSchoolIds = false;   // the school is among the account's schoolIds
    bool inSchoolId = false;    // the school is the account's single schoolId
    bool archived = false;      // the school is among the account's archivedSchoolIds
    QString personKey;          // the same for two accounts of one person

    static StaffSchoolTeacher fromJson(const QJsonObject &o);
    // fullName, else name, else the fallback.
    QString displayName(const QString &fallback) const;
};

// A teacher as the attendance pages list one.
struct SEFTA_APP_EXPORT StaffTeacher
{
    QString id;
    QString name;
    bool operator==(const StaffTeacher &o) const { return id == o.id && name == o.name; }
};

// The teachers of a school and their timetable lessons, both from server procedures that answer only the school's
// own staff: nobody reads the accounts or the timetables of the whole system.
class SEFTA_APP_EXPORT StaffTeachersService
{
public:
    static inline const QString teachersProcedure = QStringLiteral("sefta_staff_attendance_teachers_v1");
    static inline const QString lessonsProcedure = QStringLiteral("sefta_teacher_day_lessons_v1");
    static inline const QString noName = QStringLiteral("مدرس");
    static inline const QString noNameSummary = QStringLiteral("مدرس بدون اسم");

    static QCoro::Task<QList<StaffSchoolTeacher>> schoolTeachers(QString schoolId);
    static QList<StaffSchoolTeacher> parseTeachers(const QJsonValue &answer);

    // The register's list: the school in schoolId or schoolIds, not archived there; one per id (the later account
    // wins); named fullName, else name, else "مدرس"; sorted by name.
    static QList<StaffTeacher> registerTeachers(const QList<StaffSchoolTeacher> &accounts);
    // The manager's log: the school in schoolIds (schoolId alone does not count), not archived; one per person
    // (the oldest account's id and name); named fullName, else name, else "مدرس بدون اسم"; sorted by name.
    static QList<StaffTeacher> summaryTeachers(const QList<StaffSchoolTeacher> &accounts);
    // The monitor's list: every listed account (archived ones too), named fullName, else name, else "مدرس".
    static QList<StaffTeacher> monitorTeachers(const QList<StaffSchoolTeacher> &accounts);

    // The weekday's name of a date as the timetable writes it ("السبت" … "الجمعة").
    static QString dayName(const QDate &date);
    // A clock text in 24-hour form "HH:mm": "8:05", "08:05 ص", "1:30 م", "1:30 PM" become "08:05", "08:05", "13:30",
    // "13:30"; a text that is not a clock time is kept, trimmed.
    static QString clock24(const QString &text);
    // Lesson maps from timetable rows: subject, gradeName, sectionName (texts), lessonIndex (as stored),
    // startTimeText (else timeText) and endTimeText in 24-hour form; each lesson once (the same position, subject,
    // grade and section); sorted by lesson index (a non-number counts as 0).
    static QList<QJsonObject> lessonsFromRows(const QJsonArray &rows);
    // The teacher's lessons on the weekday of the date in the school.
    static QCoro::Task<QList<QJsonObject>> teacherLessons(QString schoolId, QString teacherId, QDate day);
    // "subject | grade - section | start - end", empty parts left out.
    static QString lessonText(const QJsonObject &lesson);
};
