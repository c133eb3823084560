/*
 * Turns lesson entries held as JSON objects into labels, page and date texts, and decisions on who
 * may see or complete them. No state is kept between calls, and a value that cannot be read ends
 * in a fallback text, an empty string or nothing. The local-time and Baghdad texts start from
 * moment(), while storedDayText keeps the day as it was written. Student visibility is expressed
 * twice, as store filters in studentOrFilters and as a row test in matchesStudent, so a rule
 * changed in one has to be changed in the other.
 */
#include "services/lessons/lesson_entries.h"

#include "core/iso_time.h"
#include "core/json_values.h"

#include <QJsonArray>
#include <QTimeZone>

namespace {

QString trimmedText(const QJsonObject &o, const QString &key) { return json::text(o.value(key)).trimmed(); }

} // namespace

QString LessonEntries::entryType(const QJsonObject &entry)
{
    const QJsonValue v = entry.value(QStringLiteral("entryType"));
    // Only a missing key or null takes the default; any other value, an empty string included,
    // goes through json::text, so callers may still get a type that is none of the known ones.
    return v.isUndefined() || v.isNull() ? QStringLiteral("preparation") : json::text(v);
}

QString LessonEntries::typeLabelFor(const QString &type)
{
    if (type == QLatin1String("quiz"))
        return QStringLiteral("كوز");
    if (type == QLatin1String("exam"))
        return QStringLiteral("امتحان");
    return QStringLiteral("تحضير");
}

QString LessonEntries::typeLabel(const QJsonObject &entry)
{
    // A label made of spaces alone is trimmed to nothing and gives way to the label of the type.
    const QString stored = trimmedText(entry, QStringLiteral("typeLabel"));
    return stored.isEmpty() ? typeLabelFor(entryType(entry)) : stored;
}

bool LessonEntries::visibleToStudents(const QJsonObject &entry)
{
    if (entry.value(QStringLiteral("entryType")).toString() == QLatin1String("dailyPlan"))
        return false;
    // Only a real boolean false hides the entry here. A missing key, null or a value of another
    // type goes on to the status check.
    const QJsonValue published = entry.value(QStringLiteral("isPublished"));
    if (published.isBool() && !published.toBool())
        return false;
    const QString status = json::text(entry.value(QStringLiteral("approvalStatus")));
    return status != QLatin1String("pending") && status != QLatin1String("rejected");
}

bool LessonEntries::mayComplete(const QJsonObject &entry)
{
    const QString status = trimmedText(entry, QStringLiteral("approvalStatus"));
    // One true condition is enough. A preparation with status "pending" and no isPublished is
    // refused, but the same entry with isPublished true may be completed, and an exam passes
    // whatever its status.
    return entry.value(QStringLiteral("isPublished")).toBool(false) || entryType(entry) == QLatin1String("exam")
        || status.isEmpty() || status == QLatin1String("approved");
}

std::optional<QString> LessonEntries::completionRefusal(const QJsonObject &entry)
{
    if (mayComplete(entry))
        return std::nullopt;
    // Reached only for entries mayComplete refused, so the status here is neither empty nor
    // "approved"; whatever is not "rejected" gets the message about waiting for approval.
    if (trimmedText(entry, QStringLiteral("approvalStatus")) == QLatin1String("rejected"))
        return QStringLiteral("لا يمكن تحديده كمنجز لأن الطلب لم تتم الموافقة عليه.");
    return QStringLiteral("لا يمكن تحديده كمنجز قبل الموافقة على نفس الطلب.");
}

QString LessonEntries::sectionKey(const QString &sectionId, const QString &sectionName)
{
    return QStringLiteral("section:") + sectionId + QLatin1Char(':') + sectionName;
}

QString LessonEntries::sectionIdOfKey(const QString &key)
{
    // "section:12:A" splits into "section", "12" and "A", giving "12". A colon in the name only
    // adds parts after the id, but an id holding a colon would be cut at it, so ids must not
    // contain one.
    const QStringList parts = key.split(QLatin1Char(':'));
    return parts.size() < 2 ? QString() : parts.at(1).trimmed();
}

QString LessonEntries::pagesText(const QJsonObject &entry)
{
    const QString from = trimmedText(entry, QStringLiteral("fromPage"));
    const QString to = trimmedText(entry, QStringLiteral("toPage"));
    if (!from.isEmpty() && !to.isEmpty())
        return QStringLiteral("من صفحة ") + from + QStringLiteral(" إلى صفحة ") + to;
    if (!from.isEmpty())
        return QStringLiteral("من صفحة ") + from;
    if (!to.isEmpty())
        return QStringLiteral("إلى صفحة ") + to;
    return {};
}

std::optional<QDateTime> LessonEntries::moment(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    // Parsed to microseconds first, so that text which is no date-time ends here as nothing
    // instead of as an invalid QDateTime.
    const auto micros = iso::parseMicros(value.toString().trimmed());
    if (!micros)
        return std::nullopt;
    return iso::dateTimeOfMicros(*micros);
}

QString LessonEntries::dayText(const QDate &day)
{
    return day.isValid() ? day.toString(QStringLiteral("dd/MM/yyyy")) : QString();
}

QString LessonEntries::storedDayText(const QJsonValue &value)
{
    // The date part as written: a quiz date is local midnight without a zone, shown as the day it names.
    const QString text = value.toString().trimmed();
    // "2024-05-09T00:00:00" gives 09/05/2024 in every time zone, because only the first ten
    // characters are read. The whole text must parse as well, so a good date followed by garbage
    // yields "".
    const QDate day = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
    if (!day.isValid() || !iso::parseMicros(text))
        return {};
    return dayText(day);
}

QString LessonEntries::localDayText(const QJsonValue &value)
{
    // Unlike storedDayText, this converts to the device's zone first, so a moment late in the UTC
    // evening can show the next day east of Greenwich.
    const auto at = moment(value);
    return at ? dayText(at->toLocalTime().date()) : QString();
}

QString LessonEntries::twelveHourText(const QJsonValue &value)
{
    const auto at = moment(value);
    if (!at)
        return {};
    const QDateTime local = at->toLocalTime();
    const int hour = local.time().hour();
    // Hour 0 shows as 12 with "ص", 12 as 12 with "م", and 13 as 1 with "م". Without the zero case,
    // midnight and noon would show as 0.
    const int shown = hour % 12 == 0 ? 12 : hour % 12;
    return QStringLiteral("%1/%2/%3 - %4:%5 %6")
        .arg(local.date().year())
        .arg(local.date().month())
        .arg(local.date().day())
        .arg(shown)
        .arg(local.time().minute(), 2, 10, QLatin1Char('0'))
        .arg(hour < 12 ? QStringLiteral("ص") : QStringLiteral("م"));
}

namespace {

// The result still calls itself UTC, but its date and time fields read as Baghdad wall time: 22:30
// UTC on the 9th becomes 01:30 on the 10th. Use it only to read those fields; converting it to
// another zone would apply a second shift.
std::optional<QDateTime> baghdad(const QJsonValue &value)
{
    const auto at = LessonEntries::moment(value);
    if (!at)
        return std::nullopt;
    // A fixed offset: Baghdad keeps no daylight saving.
    return at->toUTC().addSecs(3 * 3600);
}

} // namespace

QString LessonEntries::baghdadText(const QJsonValue &value)
{
    const auto at = baghdad(value);
    if (!at)
        return {};
    return QStringLiteral("%1/%2/%3 - %4:%5")
        .arg(at->date().year())
        .arg(at->date().month())
        .arg(at->date().day())
        .arg(at->time().hour(), 2, 10, QLatin1Char('0'))
        .arg(at->time().minute(), 2, 10, QLatin1Char('0'));
}

QString LessonEntries::baghdadSendTime(const QJsonValue &value)
{
    const auto at = baghdad(value);
    if (!at)
        return QStringLiteral("وقت الإرسال غير مسجل");
    // The order is bound to QDate::dayOfWeek, which runs from 1 for Monday to 7 for Sunday; less
    // one, it is the index into this list.
    static const QStringList weekdays{QStringLiteral("الاثنين"), QStringLiteral("الثلاثاء"), QStringLiteral("الأربعاء"),
                                      QStringLiteral("الخميس"),  QStringLiteral("الجمعة"),   QStringLiteral("السبت"),
                                      QStringLiteral("الأحد")};
    return QStringLiteral("%1 %2/%3/%4 — %5:%6 بتوقيت بغداد")
        .arg(weekdays.at(at->date().dayOfWeek() - 1))
        .arg(at->date().day())
        .arg(at->date().month())
        .arg(at->date().year())
        .arg(at->time().hour(), 2, 10, QLatin1Char('0'))
        .arg(at->time().minute(), 2, 10, QLatin1Char('0'));
}

QString LessonEntries::historyMetadata(const QJsonObject &row)
{
    const QJsonValue from = row.value(QStringLiteral("fromPage"));
    const QJsonValue to = row.value(QStringLiteral("toPage"));
    // Both ends must be present here. A row with only one page number is shown as unspecified,
    // whereas pagesText would still print that one.
    const bool hasPages = !from.isUndefined() && !from.isNull() && !to.isUndefined() && !to.isNull();
    const QString pages = hasPages ? QStringLiteral("الصفحات: ") + json::text(from) + QStringLiteral(" إلى ") + json::text(to)
                                   : QStringLiteral("الصفحات غير محددة");
    // The presence of the key decides, not its content: a createdAt that is there but null is
    // still chosen, and the send time then reads as not recorded.
    const QJsonValue created = row.contains(QStringLiteral("createdAt")) ? row.value(QStringLiteral("createdAt"))
                                                                          : row.value(QStringLiteral("_createdAt"));
    return pages + QLatin1Char('\n') + QStringLiteral("وقت الإرسال: ") + baghdadSendTime(created);
}

QString LessonEntries::jsonText(const QString &value)
{
    return QString::fromUtf8(json::encode(QJsonValue(value)));
}

QStringList LessonEntries::studentOrFilters(const QJsonObject &profile)
{
    const QString sectionId = trimmedText(profile, QStringLiteral("sectionId"));
    const QString sectionName = trimmedText(profile, QStringLiteral("sectionName"));
    // Each returned string is a list of alternatives. This one starts with the entries open to the
    // whole grade: sent directly, or with both section id and section name empty. The student's
    // own id and name are added as further alternatives only when set, so a student without a
    // section gets just the grade-wide entries.
    QString section = QStringLiteral(
        "data->>destinationType.eq.direct,and(or(data->>sectionId.is.null,data->>sectionId.eq.\"\"),"
        "or(data->>sectionName.is.null,data->>sectionName.eq.\"\"))");
    // The value is quoted through jsonText so that commas, dots or brackets inside it are not read
    // as filter syntax.
    if (!sectionId.isEmpty())
        section += QStringLiteral(",data->>sectionId.eq.") + jsonText(sectionId);
    if (!sectionName.isEmpty())
        section += QStringLiteral(",data->>sectionName.eq.") + jsonText(sectionName);
    // Null needs its own alternative in each group, because an SQL comparison with null is never
    // true and entries lacking the key would drop out. School and grade are not covered here;
    // matchesStudent tests them.
    return {QStringLiteral("data->>approvalStatus.is.null,data->>approvalStatus.not.in.(pending,rejected)"),
            QStringLiteral("data->>isPublished.is.null,data->>isPublished.neq.false"),
            // Daily plans of the plans area share the collection and are never the students' to read.
            QStringLiteral("data->>entryType.is.null,data->>entryType.neq.dailyPlan"), section};
}

bool LessonEntries::matchesStudent(const QJsonObject &profile, const QJsonObject &row)
{
    if (!visibleToStudents(row))
        return false;
    const QString school = trimmedText(profile, QStringLiteral("schoolId"));
    const QString rowSchool = trimmedText(row, QStringLiteral("schoolId"));
    // Two missing schools do not count as a match, so a profile without a school matches no row.
    if (school.isEmpty() || rowSchool.isEmpty() || school != rowSchool)
        return false;
    if (trimmedText(row, QStringLiteral("gradeName")) != trimmedText(profile, QStringLiteral("gradeName")))
        return false;
    if (trimmedText(row, QStringLiteral("destinationType")) == QLatin1String("direct"))
        return true;
    const QString rowSectionId = trimmedText(row, QStringLiteral("sectionId"));
    const QString rowSectionName = trimmedText(row, QStringLiteral("sectionName"));
    // An entry that names no section is meant for the whole grade.
    if (rowSectionId.isEmpty() && rowSectionName.isEmpty())
        return true;
    const QString sectionId = trimmedText(profile, QStringLiteral("sectionId"));
    if (!sectionId.isEmpty() && !rowSectionId.isEmpty() && sectionId == rowSectionId)
        return true;
    const QString sectionName = trimmedText(profile, QStringLiteral("sectionName"));
    // The name alone is enough, even when the ids differ: a row with id "7" and name "A" reaches a
    // student with id "9" and name "A", as the alternatives in studentOrFilters also allow.
    return !sectionName.isEmpty() && sectionName == rowSectionName;
}
