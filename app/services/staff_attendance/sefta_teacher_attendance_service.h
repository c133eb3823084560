#pragma once

#include "core/sefta_export.h"
#include "services/documents/live_stream.h"

#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <qcorotask.h>

#include <optional>

// One staff attendance record as the pages use it (collection ostrel_teacher_attendance: one record per school,
// teacher and day).
struct SEFTA_APP_EXPORT SeftaTeacherAttendanceEntry
{
    QString documentId;
    QString schoolId;
    QString teacherId;
    QString teacherName;
    QString dateKey;
    QString status;                         // "present", "absent", "leave"
    std::optional<QDateTime> checkIn;       // as stored (UTC for the stored "Z" form)
    std::optional<QDateTime> checkOut;
    QList<QJsonObject> absentLessons;       // the lesson maps, in stored order

    bool isLeave() const { return status == QLatin1String("leave"); }
    bool isPresent() const { return status == QLatin1String("present"); }
    bool isAbsent() const { return status == QLatin1String("absent"); }

    static SeftaTeacherAttendanceEntry fromMap(const QJsonObject &map);
    // A stored time: "" or missing gives none, other text is read as ISO-8601 (none when it does not parse).
    static std::optional<QDateTime> timeOf(const QJsonValue &value);
    // Only the maps of a list, each copied, in stored order; anything but a list gives none.
    static QList<QJsonObject> lessonsOf(const QJsonValue &value);
};

// The staff attendance records. Every write goes through the server procedure sefta_inquiry_attendance_write,
// which checks the caller (the school's reception or manager), the teacher and the record id; reads go through the
// document layer, where the rules give each reader the records of their own schools.
class SEFTA_APP_EXPORT SeftaTeacherAttendanceService
{
public:
    static inline const QString collection = QStringLiteral("ostrel_teacher_attendance");
    static inline const QString writeProcedure = QStringLiteral("sefta_inquiry_attendance_write");
    static inline const QString invalidStatus = QStringLiteral("Invalid attendance status");
    // Arrival and leaving are taken only for the current day: the time written is the clock's, and it would not
    // belong to another day.
    static inline const QString onlyToday = QStringLiteral("يُسجَّل الدخول والخروج لليوم الحالي فقط");

    // "yyyy-MM-dd" of the date, the year padded to four digits.
    static QString dateKey(const QDate &date);
    static QString dateKey(const QDateTime &dateTime) { return dateKey(dateTime.date()); }
    // The record id: the school id and the teacher id with every character outside [A-Za-z0-9_-] replaced by "_",
    // and the day key, joined by "_".
    static QString docId(const QDate &date, const QString &schoolId, const QString &teacherId);
    static QString idPart(const QString &text);

    // The record map a status write sends (without calling anything); throws SeftaError (argument)
    // "Invalid attendance status" for any status word but the three.
    static QJsonObject statusRecord(const QDate &date, const QString &schoolId, const QString &status, const QString &teacherId,
                                    const QString &teacherName, const QList<QJsonObject> &absentLessons = {});

    static QCoro::Task<> setStatus(QDate date, QString schoolId, QString status, QString teacherId, QString teacherName,
                                   QList<QJsonObject> absentLessons = {});
    // Arrival now; refused (SeftaError state, onlyToday) for any day but today.
    static QCoro::Task<> checkIn(QDate date, QString schoolId, QString teacherId, QString teacherName);
    // Leaving now, keeping a stored arrival time (else arrival now too); refused for any day but today.
    static QCoro::Task<> checkOut(QDate date, QString schoolId, QString teacherId, QString teacherName);
    static QCoro::Task<> clearStatus(QDate date, QString schoolId, QString teacherId);

    // Every live record of the school (every day) with one of the three statuses, as the document layer gives them.
    static LiveStream<QList<SeftaTeacherAttendanceEntry>> watchSchool(const QString &schoolId);
    static QList<SeftaTeacherAttendanceEntry> entriesOf(const QList<QJsonObject> &rows);
    // The records of the given schools, read once (the monitor's summary).
    static QCoro::Task<QList<QJsonObject>> recordsOf(QStringList schoolIds);

    static QDate today();

private:
    static QCoro::Task<> rpcWrite(QString documentId, QJsonObject data);
    static QCoro::Task<> rpcDelete(QString documentId, QString schoolId);
};

// Notes and corrected times of a day, through sefta_attendance_details_v1.
class SEFTA_APP_EXPORT OstrelTeacherAttendanceService
{
public:
    static inline const QString procedure = QStringLiteral("sefta_attendance_details_v1");
    static inline const QString outBeforeIn = QStringLiteral("وقت الخروج لا يسبق وقت الدخول");

    static QJsonObject detailsParams(const std::optional<QDateTime> &checkIn, const std::optional<QDateTime> &checkOut,
                                     const QDate &date, const QString &notes, const QString &schoolId, const QString &teacherId);
    static QCoro::Task<> setDetails(std::optional<QDateTime> checkIn, std::optional<QDateTime> checkOut, QDate date,
                                    QString notes, QString schoolId, QString teacherId);

    // The save of a page that read the day's details earlier (read: the record's notes, checkInAt and checkOutAt
    // as it read them), through sefta_attendance_details_v2: only the keys whose value differs from the one read,
    // with the values read for them; the server refuses the save (staleMessage) when one of those keys was changed
    // by someone else meanwhile, so another person's change is never undone. Nothing changed: nothing is sent.
    static inline const QString changesProcedure = QStringLiteral("sefta_attendance_details_v2");
    static inline const QString staleMessage = QStringLiteral("تغيّر سجل حضور المدرس منذ فتحه، أعد التحميل");
    struct Details
    {
        QString notes;
        std::optional<QDateTime> checkIn;
        std::optional<QDateTime> checkOut;
    };
    // The procedure's parameters, p_changes empty when nothing differs from what was read.
    static QJsonObject changesParams(const QJsonObject &read, const Details &edited, const QDate &date, const QString &schoolId,
                                     const QString &teacherId);
    // True when something was sent.
    static QCoro::Task<bool> saveChanges(QJsonObject read, Details edited, QDate date, QString schoolId, QString teacherId);
};
