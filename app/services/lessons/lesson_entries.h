#pragma once

#include "core/sefta_export.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

// The lesson entry: one document of `lesson_plans` per target section (a preparation with its page range, a quiz
// notice with its date, an exam notice of earlier versions, or a daily plan of the plans area), and the rules every
// reader and writer of it shares. Also the shared text forms of the lesson pages (section keys, dates).
class SEFTA_APP_EXPORT LessonEntries
{
public:
    static inline const QString collection = QStringLiteral("lesson_plans");
    static inline const QString mediaCollection = QStringLiteral("lesson_media");

    // The entry type as stored, "preparation" when the key is missing.
    static QString entryType(const QJsonObject &entry);
    // "تحضير", "كوز" or "امتحان" for the composer's and the readers' types; "تحضير" for any other.
    static QString typeLabelFor(const QString &entryType);
    // The stored label, else the one of the type.
    static QString typeLabel(const QJsonObject &entry);

    // Shown to students: isPublished missing or not false, and approvalStatus missing or neither pending nor
    // rejected (entries without approval keys count as published). Daily plans are never shown to students.
    static bool visibleToStudents(const QJsonObject &entry);
    // May be marked done: an exam notice, an entry without approval state, or a published one.
    static bool mayComplete(const QJsonObject &entry);
    // The reason a "done" mark is refused, or nothing when it may be set.
    static std::optional<QString> completionRefusal(const QJsonObject &entry);

    // "section:" + id + ":" + name, and the id back out of such a key (the second ":"-part, trimmed; empty when
    // the key has fewer than two parts).
    static QString sectionKey(const QString &sectionId, const QString &sectionName);
    static QString sectionIdOfKey(const QString &key);

    // "من صفحة 5 إلى صفحة 9", "من صفحة 5", "إلى صفحة 9" or "" from the entry's page fields as texts.
    static QString pagesText(const QJsonObject &entry);

    // --- dates ---
    // A stored date-time value (text, or an ISO text the display form turned into a time value) as a UTC moment.
    static std::optional<QDateTime> moment(const QJsonValue &value);
    // dd/MM/yyyy of a date (as given, no time-zone change).
    static QString dayText(const QDate &day);
    // The quiz or exam date of a stored "yyyy-MM-ddT…" text as written (no time-zone change): dd/MM/yyyy, or "".
    static QString storedDayText(const QJsonValue &value);
    // The local day text of a moment: dd/MM/yyyy, or "" when it does not parse.
    static QString localDayText(const QJsonValue &value);
    // year/month/day - h:mm ص|م in local time (month, day and hour unpadded, 12-hour clock), "" when it does
    // not parse.
    static QString twelveHourText(const QJsonValue &value);
    // Baghdad time (UTC + 3 hours, no daylight saving): year/month/day - HH:mm, "" when it does not parse.
    static QString baghdadText(const QJsonValue &value);
    // "weekday day/month/year — HH:mm بتوقيت بغداد", or "وقت الإرسال غير مسجل".
    static QString baghdadSendTime(const QJsonValue &value);

    // The metadata of a preparation in the manager's history: the pages line, a line break, "وقت الإرسال: " and
    // the send time in Baghdad time (createdAt, else _createdAt).
    static QString historyMetadata(const QJsonObject &row);

    // --- the student's view ---
    // The three or-groups of the student's feed: published entries of the whole grade or the student's section.
    static QStringList studentOrFilters(const QJsonObject &profile);
    // The same test on the device, for every row the feed delivers.
    static bool matchesStudent(const QJsonObject &profile, const QJsonObject &row);

    // The JSON text of a value, double-quoted and escaped, with non-ASCII characters written as they are.
    static QString jsonText(const QString &value);
};
