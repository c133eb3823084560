#pragma once

#include "core/sefta_export.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>

// The words and keys of the collection `attendance`: the manager's daily records ("dailyGeneral", one per student
// and day) and the teachers' lesson records ("lesson").
namespace AttendanceWords {
inline const QString present = QStringLiteral("حاضر");
inline const QString absent = QStringLiteral("غائب");
inline const QString excused = QStringLiteral("مجاز");
inline const QString withExcuse = QStringLiteral("بعذر");
inline const QString late = QStringLiteral("متأخر");
inline const QString collection = QStringLiteral("attendance");
inline const QString dailyType = QStringLiteral("dailyGeneral");
inline const QString managerSource = QStringLiteral("manager");
inline const QString policyStamp = QStringLiteral("ostrel_v1");
// The three words the manager chooses from, in the order the lists show them.
inline const QStringList managerChoices{present, absent, excused};
} // namespace AttendanceWords

// "yyyy-MM-dd" of a local calendar date, the year padded to four digits.
SEFTA_APP_EXPORT QString attendanceDayKey(const QDate &date);
// The text of a field, "" when missing (numbers in their plain form).
SEFTA_APP_EXPORT QString attendanceText(const QJsonObject &map, const QString &key);
// The student's name as lists show it: fullName, else name, else "".
SEFTA_APP_EXPORT QString attendanceStudentName(const QJsonObject &student);

// The manager's section choice over a grade's students: "__ALL__", "__NO_SECTION__" or
// "section:" + section id + ":" + section name.
class SEFTA_APP_EXPORT AttendanceSectionChoice
{
public:
    static inline const QString all = QStringLiteral("__ALL__");
    static inline const QString noSection = QStringLiteral("__NO_SECTION__");
    static inline const QString allLabel = QStringLiteral("كل الشعب");
    static inline const QString noSectionLabel = QStringLiteral("بدون شعبة");

    // True when a trimmed section name counts as none ("" or "غير محدد").
    static bool isNoSectionName(const QString &trimmedName);
    // The key of one student's section.
    static QString keyOf(const QJsonObject &student);
    // The choices of the daily page: "__ALL__" and one per distinct section of the students, sorted by label.
    static QList<QPair<QString, QString>> choices(const QList<QJsonObject> &students);
    // The choices of the PDF centre: "__ALL__" first, then each section in the order first met.
    static QList<QPair<QString, QString>> reportChoices(const QList<QJsonObject> &students);
    static bool matches(const QJsonObject &student, const QString &key);
};

// The result of one daily save.
struct SEFTA_APP_EXPORT GeneralAttendanceResult
{
    QSet<QString> newlyAbsentIds;
    QSet<QString> newlyExcusedIds;
    int written = 0;  // records written by the save (unchanged ones are skipped)
};

// Stores one day of the manager's daily register for a list of students in one call of the server procedure
// sefta_daily_attendance_save_v1, which checks the caller (the school's active manager), the school of every
// student and, under a lock of the school's day, that every status the page changed is still the one it read: a
// save made on an old copy is refused (40001, seftaStaleWrite) and stores nothing. Records already stored the same
// way are not written again. The server also decides which absences and leaves are new, each pushed once.
class SEFTA_APP_EXPORT GeneralAttendanceWriter
{
public:
    static constexpr int chunkSize = 100;  // ids per read of the day's stored records
    static constexpr int writeTimeoutMs = 25000;
    static inline const QString procedure = QStringLiteral("sefta_daily_attendance_save_v1");

    struct Args
    {
        QString date;        // "yyyy-MM-dd"
        QString schoolId;
        QHash<QString, QString> statuses;  // student id -> word; missing: present
        QHash<QString, QString> read;      // student id -> the stored word the page read; missing: no record
        QList<QJsonObject> students;       // each with its id under _documentId
    };

    // How the writer reaches the server: given the school, the day and the entries, the procedure's answer
    // ({written, absent, excused}); the default calls the procedure.
    struct Store
    {
        std::function<QCoro::Task<QJsonObject>(QString schoolId, QString date, QJsonArray entries)> save;
        static Store server();
    };

    static QString dailyId(const QString &schoolId, const QString &studentId, const QString &date);
    // One entry per student, in the students' order: {studentId, status (trimmed; missing: present), read (the
    // word read, null when none)}.
    static QJsonArray entries(const Args &args);

    // Errors of the server and the time-out reach the caller; then nothing was stored.
    static QCoro::Task<GeneralAttendanceResult> save(Args args, Store store = Store::server());
};

// The manager's daily "مجاز" that overrides a teacher's lesson sheet of the same day.
class SEFTA_APP_EXPORT AdministrativeExcusePolicy
{
public:
    static QSet<QString> studentIds(const QList<QJsonObject> &records);
    static void apply(const QSet<QString> &excused, QHash<QString, QString> &statuses, QHash<QString, bool> &prepared);
};

// Absence alerts: the level a count of daily absences has reached (0, 7, 14, 19 or 21).
class SEFTA_APP_EXPORT AttendanceAlerts
{
public:
    static int level(int absences);
    // One row per student of the allowed schools, with `absenceCount`, sorted by count (highest first), then name.
    static QList<QJsonObject> rows(const QList<QJsonObject> &students, const QList<QJsonObject> &records,
                                   const std::function<bool(const QString &)> &schoolAllowed);
    // The red second line of an alert row.
    static QString subtitle(const QJsonObject &row);
};

// The day's absent students, grouped by grade label ("بدون صف" for none), grades in the academic order and each
// grade's students by name.
struct SEFTA_APP_EXPORT AttendanceAbsentGroups
{
    QStringList gradeOrder;
    QHash<QString, QList<QJsonObject>> byGrade;
    bool isEmpty() const { return gradeOrder.isEmpty(); }

    static AttendanceAbsentGroups of(const QList<QJsonObject> &students, const QList<QJsonObject> &records,
                                     const QString &dateKey, const std::function<bool(const QString &)> &schoolAllowed);
    // "n- name" (name: fullName, else name, else "طالب"), numbered from 1 within the grade.
    QStringList linesOf(const QString &grade) const;
};

// The reads of the attendance pages, each narrowed on the server to the given schools (one query per school; no
// page reads the whole collection) and, where a day or a range is given, to those days.
class SEFTA_APP_EXPORT AttendanceReads
{
public:
    static QCoro::Task<QList<QJsonObject>> students(QStringList schoolIds);
    // The daily records of the schools on one day.
    static QCoro::Task<QList<QJsonObject>> dailyOfDay(QStringList schoolIds, QString dateKey);
    // The daily records of the schools between two day keys (both included; empty: open end).
    static QCoro::Task<QList<QJsonObject>> dailyBetween(QStringList schoolIds, QString fromKey, QString toKey,
                                                        QJsonObject equals = {});
    // The stored statuses of the day's daily records of these students, by student id.
    static QCoro::Task<QHash<QString, QString>> storedStatuses(QString schoolId, QString dateKey, QStringList studentIds);
};

// The pushes of a daily save: absences, then leaves, each one call of send-notification to the students' own
// accounts. Raises when a push was not confirmed (the first failure skips the second push).
class SEFTA_APP_EXPORT AttendancePushes
{
public:
    static constexpr int timeoutMs = 20000;
    static inline const QString notConfirmedText = QStringLiteral("تم حفظ الغياب؛ تعذر تأكيد إرسال إشعار البوش.");

    struct Body
    {
        QStringList recipients;
        QString title;
        QString message;
        QJsonObject data;
    };
    // The two bodies (absence first), each only when it has recipients.
    static QList<Body> bodies(const QList<QJsonObject> &absent, const QList<QJsonObject> &excused, const QString &dateKey,
                              const QString &schoolId);
    using Sender = std::function<QCoro::Task<bool>(Body)>;
    static Sender defaultSender();
    static QCoro::Task<> send(QList<Body> bodies, Sender sender = defaultSender());
};

// Runs a task with a time limit: past it the caller gets a state error with the message (the task itself keeps
// running to its end, its outcome dropped).
SEFTA_APP_EXPORT QCoro::Task<> attendanceWithin(QCoro::Task<> task, int ms, QString message);
