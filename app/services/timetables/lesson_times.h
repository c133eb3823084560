#pragma once

#include "core/sefta_export.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <variant>

// A wall-clock time of a school day in whole minutes, without a date.
struct SEFTA_APP_EXPORT LessonClock
{
    int hour = 0;    // 0–23
    int minute = 0;  // 0–59
    int minutes() const { return hour * 60 + minute; }
    static LessonClock fromMinutes(int minutes) { return {minutes / 60, minutes % 60}; }
    bool operator==(const LessonClock &) const = default;
};

// The lesson times of a school: for each of the six lessons of a day an optional start and end. A lesson is active
// when it has both.
struct SEFTA_APP_EXPORT LessonTimeSet
{
    std::array<std::optional<LessonClock>, 6> starts;
    std::array<std::optional<LessonClock>, 6> ends;
    bool operator==(const LessonTimeSet &) const = default;
};

// The weekly grid (six school days of six lessons), the time texts stored in timetables and shown in them, and the
// school's lesson-time settings (collection student_schedule_settings, one document per school under its id).
class SEFTA_APP_EXPORT LessonTimes
{
public:
    static inline const QString settingsCollection = QStringLiteral("student_schedule_settings");
    static inline const QString unsetLabel = QStringLiteral("غير محدد");

    // "السبت" … "الخميس"; a day's order is its place in this list.
    static const QStringList &schoolDays();
    static int dayOrder(const QString &day);  // -1 outside the week
    // "الدرس الأول" … "الدرس السادس".
    static const QStringList &lessonNames();
    static QString lessonName(int index);
    // day + ":" + index, the key of one slot in memory.
    static QString slotKey(const QString &day, int index);

    // 08:00–09:20, 09:30–10:50, 11:00–12:20, three inactive lessons.
    static LessonTimeSet defaults();
    static QList<int> activeLessonIndexes(const LessonTimeSet &times);

    // "13:05"; "" for none.
    static QString storageClock(const std::optional<LessonClock> &time);
    // "01:05 م": the 12-hour hour (0 shown as 12) and minute padded to two digits, "ص" before noon, "م" from noon.
    static QString clockLabel(const LessonClock &time);
    // "08:00 ص - 09:20 ص", or "غير محدد" when the lesson lacks a time.
    static QString timeLabel(const LessonTimeSet &times, int index);

    // One or two ASCII digits, ":", two digits 00–59, optionally whitespace and "ص" or "م" (hours 1–12 then; "ص"
    // makes 12 into 0, "م" adds 12 to 1–11); without a mark hours 0–23. Anything else: none.
    static std::optional<LessonClock> parseClock(const QString &text);

    // The times a settings document gives: when `lessons` is a list, lesson i has times only when entry i is a map
    // with `enabled` exactly true and both minutes numbers (fractions truncated); otherwise `current` stays.
    static LessonTimeSet readSettings(const std::optional<QJsonObject> &document, const LessonTimeSet &current);
    // The six `lessons` entries of a settings write.
    static QJsonArray settingsLessons(const LessonTimeSet &times);

    // The organizer's check of what the manager chose: the count (1–6) and the start and end texts of the six
    // lessons. Lessons beyond the count are emptied. Answers the times, or the Arabic reason nothing may be saved.
    static std::variant<LessonTimeSet, QString> validateOrganizer(int count, const QStringList &startTexts,
                                                                  const QStringList &endTexts);
};
