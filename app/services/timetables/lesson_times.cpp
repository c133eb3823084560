/*
 * Carries lesson times between typed text, settings JSON, stored clock texts and displayed labels,
 * with LessonTimeSet as the common form in the middle. Typed texts enter through
 * validateOrganizer, which parses them with parseClock and then checks the set as a whole;
 * settingsLessons writes such a set as JSON entries and readSettings takes that shape back in. The
 * start and end arrays share one index, 0 to 5, and a lesson counts only when both places are
 * filled. Nothing is kept between calls except constant lists and a compiled pattern.
 */
#include "services/timetables/lesson_times.h"

#include <QRegularExpression>

#include <algorithm>

const QStringList &LessonTimes::schoolDays()
{
    static const QStringList days{QStringLiteral("السبت"),    QStringLiteral("الأحد"),     QStringLiteral("الاثنين"),
                                  QStringLiteral("الثلاثاء"), QStringLiteral("الأربعاء"), QStringLiteral("الخميس")};
    return days;
}

int LessonTimes::dayOrder(const QString &day)
{
    // The comparison is exact, so a day text with spaces around it also gives -1.
    return int(schoolDays().indexOf(day));
}

const QStringList &LessonTimes::lessonNames()
{
    static const QStringList names{QStringLiteral("الدرس الأول"),  QStringLiteral("الدرس الثاني"),
                                   QStringLiteral("الدرس الثالث"), QStringLiteral("الدرس الرابع"),
                                   QStringLiteral("الدرس الخامس"), QStringLiteral("الدرس السادس")};
    return names;
}

QString LessonTimes::lessonName(int index)
{
    // value() answers an empty text for an index outside the list, where at() would assert.
    return lessonNames().value(index);
}

QString LessonTimes::slotKey(const QString &day, int index)
{
    return day + QLatin1Char(':') + QString::number(index);
}

LessonTimeSet LessonTimes::defaults()
{
    LessonTimeSet t;
    t.starts[0] = LessonClock{8, 0};
    t.ends[0] = LessonClock{9, 20};
    t.starts[1] = LessonClock{9, 30};
    t.ends[1] = LessonClock{10, 50};
    t.starts[2] = LessonClock{11, 0};
    t.ends[2] = LessonClock{12, 20};
    return t;
}

QList<int> LessonTimes::activeLessonIndexes(const LessonTimeSet &times)
{
    QList<int> out;
    for (int i = 0; i < 6; ++i)
        if (times.starts[size_t(i)] && times.ends[size_t(i)])
            out << i;
    return out;
}

namespace {

QString two(int n)
{
    // Padding never cuts: 5 becomes "05", and a number of three digits stays whole.
    return QString::number(n).rightJustified(2, QLatin1Char('0'));
}

} // namespace

QString LessonTimes::storageClock(const std::optional<LessonClock> &time)
{
    if (!time)
        return {};
    return two(time->hour) + QLatin1Char(':') + two(time->minute);
}

QString LessonTimes::clockLabel(const LessonClock &time)
{
    // Hours 0 and 12 both leave remainder 0 and are shown as 12: 00:30 gives "12:30 ص", 13:05
    // gives "01:05 م".
    const int h12 = time.hour % 12 == 0 ? 12 : time.hour % 12;
    return two(h12) + QLatin1Char(':') + two(time.minute) + QLatin1Char(' ') +
           (time.hour < 12 ? QStringLiteral("ص") : QStringLiteral("م"));
}

QString LessonTimes::timeLabel(const LessonTimeSet &times, int index)
{
    // The range test has to stand first, because a negative index cast to size_t would read far
    // outside the arrays.
    if (index < 0 || index > 5 || !times.starts[size_t(index)] || !times.ends[size_t(index)])
        return unsetLabel;
    return clockLabel(*times.starts[size_t(index)]) + QStringLiteral(" - ") + clockLabel(*times.ends[size_t(index)]);
}

std::optional<LessonClock> LessonTimes::parseClock(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^([0-9]{1,2}):([0-9]{2})(?:\\s*(ص|م))?$"));
    // Without a mark the third group captures nothing, and that empty text is what selects the
    // 24-hour branch below.
    const QRegularExpressionMatch m = pattern.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    int hour = m.captured(1).toInt();
    const int minute = m.captured(2).toInt();
    // The pattern limits only the number of digits, so "08:75" gets this far and is refused here.
    if (minute > 59)
        return std::nullopt;
    const QString mark = m.captured(3);
    if (!mark.isEmpty()) {
        if (hour < 1 || hour > 12)
            return std::nullopt;
        if (mark == QStringLiteral("ص"))
            hour = hour == 12 ? 0 : hour;
        else
            hour = hour == 12 ? 12 : hour + 12;
    } else if (hour > 23) {
        return std::nullopt;
    }
    return LessonClock{hour, minute};
}

LessonTimeSet LessonTimes::readSettings(const std::optional<QJsonObject> &document, const LessonTimeSet &current)
{
    // Only a missing document or a `lessons` that is no list keeps the current times. An empty
    // list is a valid answer and makes all six lessons inactive.
    if (!document || !document->value(QStringLiteral("lessons")).isArray())
        return current;
    const QJsonArray lessons = document->value(QStringLiteral("lessons")).toArray();
    LessonTimeSet out;
    for (int i = 0; i < 6 && i < lessons.size(); ++i) {
        // A skipped entry still uses up its place: the position in the list decides the lesson,
        // and the stored `number` is not read.
        if (!lessons.at(i).isObject())
            continue;
        const QJsonObject entry = lessons.at(i).toObject();
        const QJsonValue start = entry.value(QStringLiteral("startMinutes"));
        const QJsonValue end = entry.value(QStringLiteral("endMinutes"));
        if (entry.value(QStringLiteral("enabled")) != QJsonValue(true) || !start.isDouble() || !end.isDouble())
            continue;
        // The range is tested after truncation, so 480.9 counts as 480 and becomes 08:00.
        const int s = int(start.toDouble());
        const int e = int(end.toDouble());
        if (s < 0 || s > 1439 || e < 0 || e > 1439)
            continue;  // outside a day: no time can be built from it
        out.starts[size_t(i)] = LessonClock::fromMinutes(s);
        out.ends[size_t(i)] = LessonClock::fromMinutes(e);
    }
    return out;
}

QJsonArray LessonTimes::settingsLessons(const LessonTimeSet &times)
{
    QJsonArray out;
    for (int i = 0; i < 6; ++i) {
        const auto &s = times.starts[size_t(i)];
        const auto &e = times.ends[size_t(i)];
        // Six entries are written whatever is active. A lesson with only one of its times is
        // stored as disabled but keeps that minute value, and readSettings then leaves it without
        // times.
        out.append(QJsonObject{{QStringLiteral("number"), i + 1},
                               {QStringLiteral("enabled"), bool(s && e)},
                               {QStringLiteral("startMinutes"), s ? QJsonValue(s->minutes()) : QJsonValue(QJsonValue::Null)},
                               {QStringLiteral("endMinutes"), e ? QJsonValue(e->minutes()) : QJsonValue(QJsonValue::Null)}});
    }
    return out;
}

std::variant<LessonTimeSet, QString> LessonTimes::validateOrganizer(int count, const QStringList &startTexts,
                                                                    const QStringList &endTexts)
{
    // A count of 0 is treated as 1 and a count of 9 as 6.
    count = std::clamp(count, 1, 6);
    LessonTimeSet times;
    QString badLesson;
    for (int i = 0; i < 6; ++i) {
        // Texts beyond the count are dropped before parsing, so an unreadable one there raises no
        // error; value() also tolerates lists shorter than six.
        const QString s = i < count ? startTexts.value(i).trimmed() : QString();
        const QString e = i < count ? endTexts.value(i).trimmed() : QString();
        if (!s.isEmpty()) {
            times.starts[size_t(i)] = parseClock(s);
            if (!times.starts[size_t(i)])
                badLesson = lessonName(i);
        }
        if (!e.isEmpty()) {
            times.ends[size_t(i)] = parseClock(e);
            if (!times.ends[size_t(i)])
                badLesson = lessonName(i);
        }
    }
    // A text that failed to parse left its place empty, just like a blank one. This return must
    // come before the pairing check, which would otherwise report a mistyped time as a missing
    // one. With several bad lessons the last is named.
    if (!badLesson.isEmpty())
        return QStringLiteral("اكتب وقت ") + badLesson + QStringLiteral(" بصيغة صحيحة مثل 08:00");
    bool anyStart = false;
    for (int i = 0; i < 6; ++i) {
        const auto &s = times.starts[size_t(i)];
        const auto &e = times.ends[size_t(i)];
        if (bool(s) != bool(e))
            return QStringLiteral("حدد وقت البداية والنهاية لـ") + lessonName(i);
        // Equal times are refused, and so is a lesson across midnight: 23:30 to 00:30 compares 30
        // with 1410.
        if (s && e && e->minutes() <= s->minutes())
            return QStringLiteral("وقت نهاية ") + lessonName(i) + QStringLiteral(" يجب أن يكون بعد البداية");
        // The previous lesson has already passed the pairing check, so looking at its start is
        // enough. Together these tests make the active lessons an unbroken run from the first one.
        if (s && i > 0 && !times.starts[size_t(i - 1)])
            return QStringLiteral("لا تترك درساً فارغاً بين الدروس");
        anyStart = anyStart || bool(s);
    }
    if (!anyStart)
        return QStringLiteral("حدد درساً واحداً على الأقل");
    return times;
}
