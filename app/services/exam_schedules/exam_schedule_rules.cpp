/*
 * Turns the manager's exam rows into stored JSON items and back, and decides which timetables a
 * manager or a student sees and in which order. Saving runs from complete rows through the date
 * formatters to a sorted array, and loading reads the items back into rows without dropping
 * unfinished ones. Grade and section choices are gathered from student records, where repeats are
 * expected and folded. The functions work on the values passed in and keep no state between calls,
 * apart from a few constants built on first use. Dates are read in the system time zone, so the
 * same stored instant can fall on another day on another machine.
 */
#include "services/exam_schedules/exam_schedule_rules.h"

#include "core/iso_time.h"
#include "core/json_values.h"
#include "services/students/academic_grade_order.h"

#include <QDateTime>
#include <QSet>
#include <QTimeZone>

#include <algorithm>

namespace {

QString textOf(const QJsonObject &o, const char *key)
{
    return json::text(o.value(QLatin1String(key)));
}

QString trimmedOf(const QJsonObject &o, const char *key)
{
    return textOf(o, key).trimmed();
}

// The local date of a stored date-time text, none when it does not read.
std::optional<QDate> localDateOf(const QJsonValue &value)
{
    // The conversion to local time must come before the date is taken: 22:00 UTC on 4 March is
    // already 5 March in a zone three hours ahead.
    const std::optional<QDateTime> at = iso::dateTimeOfValue(value);
    if (!at)
        return std::nullopt;
    return at->toLocalTime().date();
}

qint64 updatedMicros(const QJsonObject &doc)
{
    // Computed once, so all comparisons within one sort use the same fallback; a fallback that
    // moved between calls could break the ordering std::stable_sort needs.
    static const qint64 epochLocal = iso::microsOf(QDateTime(QDate(1970, 1, 1), QTime(0, 0), QTimeZone::systemTimeZone()));
    const QJsonValue v = doc.value(QStringLiteral("updatedAt"));
    if (!v.isString())
        return epochLocal;
    return iso::parseMicros(v.toString()).value_or(epochLocal);
}

} // namespace

bool ExamRowDraft::isComplete() const
{
    // itemsForSave dereferences the date of each row that passes this test, so the check that a
    // date is present must stay.
    return date && date->isValid() && !lesson.trimmed().isEmpty() && !subject.trimmed().isEmpty();
}

namespace ExamScheduleRules {

QString typeOf(const QJsonObject &doc)
{
    const QJsonValue v = doc.value(QStringLiteral("scheduleType"));
    // Only a missing or null type falls back to "exam"; a blank text is kept as it is and then
    // matches neither type.
    return v.isUndefined() || v.isNull() ? exam : json::text(v);
}

QString dayName(const QDate &date)
{
    static const QStringList names{QStringLiteral("الاثنين"), QStringLiteral("الثلاثاء"), QStringLiteral("الأربعاء"),
                                   QStringLiteral("الخميس"),  QStringLiteral("الجمعة"),   QStringLiteral("السبت"),
                                   QStringLiteral("الأحد")};
    // Qt numbers the days 1 (Monday) to 7 (Sunday), so the list must start on Monday: 5 March 2026
    // is a Thursday, day 4, and takes index 3.
    return date.isValid() ? names.value(date.dayOfWeek() - 1) : QString();
}

QString dateText(const QDate &date)
{
    return QStringLiteral("%1/%2/%3").arg(date.day()).arg(date.month()).arg(date.year(), 4, 10, QLatin1Char('0'));
}

QString localMidnight(const QDate &date)
{
    // Year, month and day are zero-padded, so comparing two of these texts also compares their
    // dates; the sort in itemsForSave rests on this. The date must be valid, or only the time part
    // remains.
    return date.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("T00:00:00.000");
}

QJsonArray itemsForSave(const QList<ExamRowDraft> &rows)
{
    QList<QJsonObject> items;
    for (const ExamRowDraft &row : rows) {
        if (!row.isComplete())
            continue;
        items << QJsonObject{{QStringLiteral("day"), dayName(*row.date)},
                             {QStringLiteral("date"), localMidnight(*row.date)},
                             {QStringLiteral("dateText"), dateText(*row.date)},
                             {QStringLiteral("lessonName"), row.lesson.trimmed()},
                             {QStringLiteral("subjectName"), row.subject.trimmed()},
                             {QStringLiteral("note"), row.note.trimmed()},
                             {QStringLiteral("isCompleted"), row.completed}};
    }
    // Sorts on the ISO text, because dateText would put "10/3/2026" before "5/3/2026". The stable
    // sort keeps exams of the same day in the order the editor had them.
    std::stable_sort(items.begin(), items.end(), [](const QJsonObject &a, const QJsonObject &b) {
        return textOf(a, "date") < textOf(b, "date");
    });
    QJsonArray out;
    for (const QJsonObject &item : items)
        out.append(item);
    return out;
}

QList<ExamRowDraft> rowsOf(const QJsonObject &doc)
{
    QList<ExamRowDraft> rows;
    for (const QJsonValue &v : doc.value(QStringLiteral("items")).toArray()) {
        if (!v.isObject())
            continue;
        const QJsonObject item = v.toObject();
        ExamRowDraft row;
        // An unreadable date still yields a row, so the manager can see and repair it;
        // itemsForSave leaves it out for as long as it has no day.
        row.date = localDateOf(item.value(QStringLiteral("date")));
        row.completed = item.value(QStringLiteral("isCompleted")) == QJsonValue(true);
        row.lesson = textOf(item, "lessonName");
        row.subject = textOf(item, "subjectName");
        row.note = textOf(item, "note");
        rows << row;
    }
    return rows;
}

bool matchesManagerChoice(const QJsonObject &doc, const QString &type, const QString &schoolId, const QString &gradeName,
                          const QString &sectionId)
{
    // The stored texts are compared exactly, while matchesStudent trims both sides first.
    return typeOf(doc) == type && textOf(doc, "schoolId") == schoolId && textOf(doc, "gradeName") == gradeName
        && textOf(doc, "sectionId") == sectionId;
}

QList<QJsonObject> newestFirst(QList<QJsonObject> docs)
{
    std::stable_sort(docs.begin(), docs.end(),
                     [](const QJsonObject &a, const QJsonObject &b) { return updatedMicros(a) > updatedMicros(b); });
    return docs;
}

QStringList gradeList(const QList<QJsonObject> &students)
{
    QStringList grades;
    QSet<QString> seen;
    for (const QJsonObject &s : students) {
        // Trimming comes before the repeat check, so "A" and " A " give one choice.
        const QString g = trimmedOf(s, "gradeName");
        if (g.isEmpty() || seen.contains(g))
            continue;
        seen.insert(g);
        grades << g;
    }
    std::stable_sort(grades.begin(), grades.end(),
                     [](const QString &a, const QString &b) { return compareAcademicGrades(a, b) < 0; });
    return grades;
}

QList<QPair<QString, QString>> sectionsOf(const QList<QJsonObject> &students, const QString &gradeName)
{
    QList<QPair<QString, QString>> sections;
    for (const QJsonObject &s : students) {
        // Only the student's side is trimmed, so the grade passed in must already be trimmed, as
        // the names from gradeList are.
        if (trimmedOf(s, "gradeName") != gradeName)
            continue;
        const QString id = trimmedOf(s, "sectionId");
        if (id.isEmpty())
            continue;
        const QJsonValue nameValue = s.value(QStringLiteral("sectionName"));
        const QString name = nameValue.isUndefined() || nameValue.isNull() ? noSectionName : json::text(nameValue).trimmed();
        // A linear search over the list keeps the sections in first-seen order. Students (s1, A),
        // (s2, B), (s1, C) give (s1, C), (s2, B): the later name replaces the earlier one in
        // place.
        auto it = std::find_if(sections.begin(), sections.end(), [&](const auto &p) { return p.first == id; });
        if (it == sections.end())
            sections.append({id, name});
        else
            it->second = name;
    }
    return sections;
}

bool matchesStudent(const QJsonObject &doc, const QJsonObject &profile, const QString &type)
{
    if (typeOf(doc) != type)
        return false;
    const QString school = trimmedOf(profile, "schoolId");
    // A profile without a school is turned away first, otherwise it would equal a timetable whose
    // school is blank too.
    if (school.isEmpty() || trimmedOf(doc, "schoolId") != school || trimmedOf(doc, "gradeName") != trimmedOf(profile, "gradeName"))
        return false;
    const QString sectionId = trimmedOf(profile, "sectionId");
    // Once the profile has a section id, the id alone decides; an equal section name does not
    // rescue a different id.
    if (!sectionId.isEmpty())
        return trimmedOf(doc, "sectionId") == sectionId;
    const QString sectionName = trimmedOf(profile, "sectionName");
    if (!sectionName.isEmpty())
        return trimmedOf(doc, "sectionName") == sectionName;
    return false;
}

QString shownDate(const QJsonObject &item)
{
    const QString text = trimmedOf(item, "dateText");
    if (!text.isEmpty())
        return text;
    const std::optional<QDate> day = localDateOf(item.value(QStringLiteral("date")));
    return day ? dateText(*day) : QString();
}

QList<QJsonObject> detailItems(const QJsonObject &doc)
{
    QList<QJsonObject> items;
    for (const QJsonValue &v : doc.value(QStringLiteral("items")).toArray())
        if (v.isObject())
            items << v.toObject();
    std::stable_sort(items.begin(), items.end(),
                     [](const QJsonObject &a, const QJsonObject &b) { return textOf(a, "date") < textOf(b, "date"); });
    return items;
}

int itemCount(const QJsonObject &doc)
{
    // Counts entries of every kind, so it can exceed the size of detailItems: a list of two maps
    // and a null counts 3 here and gives 2 items there.
    const QJsonValue v = doc.value(QStringLiteral("items"));
    return v.isArray() ? int(v.toArray().size()) : 0;
}

} // namespace ExamScheduleRules
