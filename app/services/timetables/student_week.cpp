/*
 * Works out what a section's weekly timetable shows: the document that applies, its time labels,
 * lesson texts, active slots and rest days. For a student, latestMatching chooses the document by
 * way of matches, and the times from timesFor are what activeLessonIndexes falls back on. The
 * manager's preview takes the parallel path through previewDocument, previewTimes and
 * previewActive, whose fallbacks differ in places, so the two sets are not interchangeable. Times
 * and lessons come in lists of six, and one index means the same lesson in both.
 */
#include "services/timetables/student_week.h"

#include "core/json_values.h"
#include "core/iso_time.h"
#include "services/timetables/lesson_times.h"
#include "services/timetables/schedule_assignment_choice.h"

#include <QJsonArray>

#include <algorithm>

namespace {

QString trimmed(const QJsonObject &o, const char *key)
{
    return json::text(o.value(QLatin1String(key))).trimmed();
}

// Microseconds since 1970, so that documents can be compared as numbers; a value that is no string
// or cannot be parsed gives 0.
qint64 updatedMicros(const QJsonObject &doc)
{
    const QJsonValue v = doc.value(QStringLiteral("updatedAt"));
    if (!v.isString())
        return 0;
    return iso::parseMicros(v.toString()).value_or(0);
}

QList<int> indexesOf(const QJsonValue &value)
{
    QList<int> out;
    // A value that is no array yields nothing to loop over and so an empty result. [4, 1, 1, 7,
    // "2"] gives [1, 4].
    for (const QJsonValue &v : value.toArray()) {
        if (!v.isDouble())
            continue;
        const int n = int(v.toDouble());
        if (n >= 0 && n <= 5 && !out.contains(n))
            out << n;
    }
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

const QStringList &StudentWeek::defaultTimes()
{
    // These repeat LessonTimes::defaults() as finished labels, so a change to the default times
    // has to be made in both places.
    static const QStringList times{QStringLiteral("08:00 ص - 09:20 ص"), QStringLiteral("09:30 ص - 10:50 ص"),
                                   QStringLiteral("11:00 ص - 12:20 م"), QString(), QString(), QString()};
    return times;
}

int StudentWeek::todayIndex(const QDate &date)
{
    // Qt: Monday 1 … Sunday 7.
    switch (date.dayOfWeek()) {
    // The results are places in a week that begins on Saturday, the same order as
    // LessonTimes::schoolDays(): Wednesday, Qt's 3, gives 4.
    case 6: return 0;
    case 7: return 1;
    case 1: return 2;
    case 2: return 3;
    case 3: return 4;
    case 4: return 5;
    // Reached on Friday, which has no lessons column, and for an invalid date, whose dayOfWeek()
    // is 0.
    default: return 0;
    }
}

bool StudentWeek::matches(const QJsonObject &profile, const QJsonObject &document)
{
    const QString school = trimmed(profile, "schoolId");
    // A missing school never matches, not even another missing school.
    if (school.isEmpty() || trimmed(document, "schoolId").isEmpty() || school != trimmed(document, "schoolId"))
        return false;
    if (trimmed(profile, "gradeName") != trimmed(document, "gradeName"))
        return false;
    const QString sectionId = trimmed(profile, "sectionId");
    // Once the profile has a section id, that alone decides; an equal section name does not rescue
    // a document with another id or none.
    if (!sectionId.isEmpty())
        return trimmed(document, "sectionId") == sectionId;
    const QString sectionName = trimmed(profile, "sectionName");
    if (!sectionName.isEmpty())
        return trimmed(document, "sectionName") == sectionName;
    // A profile with neither id nor name belongs only to a document without a section: no id, and
    // a name that is empty or "بدون شعبة".
    const QString docName = trimmed(document, "sectionName");
    return trimmed(document, "sectionId").isEmpty() && (docName.isEmpty() || docName == QStringLiteral("بدون شعبة"));
}

std::optional<QJsonObject> StudentWeek::latestMatching(const QJsonObject &profile, const QList<QJsonObject> &documents)
{
    std::optional<QJsonObject> best;
    qint64 bestAt = 0;
    for (const QJsonObject &doc : documents) {
        if (!matches(profile, doc))
            continue;
        const qint64 at = updatedMicros(doc);
        // Without the `!best` test a match dated 0 could never be chosen, because 0 is not greater
        // than the initial bestAt.
        if (!best || at > bestAt) {
            best = doc;
            bestAt = at;
        }
    }
    return best;
}

QStringList StudentWeek::timesFor(const QJsonObject &document)
{
    const QJsonValue v = document.value(QStringLiteral("lessonTimes"));
    // The defaults apply only when there is no list at all: an empty list gives six empty times,
    // unlike in previewTimes.
    if (!v.isArray())
        return defaultTimes();
    const QJsonArray list = v.toArray();
    QStringList out;
    for (int i = 0; i < 6; ++i)
        out << (i < list.size() ? json::text(list.at(i)).trimmed() : QString());
    return out;
}

QStringList StudentWeek::lessonsFor(const QJsonObject &document, const QString &day)
{
    const QJsonValue days = document.value(QStringLiteral("days"));
    if (!days.isObject() || !days.toObject().value(day).isArray())
        return QStringList(6, QString());
    const QJsonArray list = days.toObject().value(day).toArray();
    const QJsonValue assignments = document.value(QStringLiteral("lessonAssignments"));
    const QJsonArray cells = assignments.isObject() && assignments.toObject().value(day).isArray()
                                 ? assignments.toObject().value(day).toArray()
                                 : QJsonArray();
    QStringList out;
    for (int i = 0; i < 6; ++i) {
        const QString base = i < list.size() ? json::text(list.at(i)).trimmed() : QString();
        if (i < cells.size() && cells.at(i).isObject()) {
            const QJsonObject a = cells.at(i).toObject();
            // The assignment's subject wins even when it is empty; the plain lesson text serves
            // only when the key is absent.
            const QString subject = a.contains(QStringLiteral("subject")) ? trimmed(a, "subject") : base;
            // A title stored with the name is removed first, because "أ. " is put in front below
            // and would otherwise appear twice.
            const QString teacher = ScheduleChoices::cleanTeacherName(trimmed(a, "teacherName"));
            out << (teacher.isEmpty() ? subject : subject + QStringLiteral("\nأ. ") + teacher);
        } else {
            out << base;
        }
    }
    return out;
}

QList<int> StudentWeek::activeLessonIndexes(const QJsonObject &document, const QStringList &times)
{
    const QJsonValue v = document.value(QStringLiteral("activeLessonIndexes"));
    if (v.isArray()) {
        const QList<int> listed = indexesOf(v);
        // A list with no usable index is treated as missing, so the times get their turn.
        if (!listed.isEmpty())
            return listed;
    }
    QList<int> out;
    for (int i = 0; i < 6; ++i)
        if (!times.value(i).trimmed().isEmpty())
            out << i;
    return out.isEmpty() ? QList<int>{0, 1, 2} : out;
}

bool StudentWeek::isRest(const QJsonObject &document, const QString &day)
{
    // Rest days must equal the day exactly, without trimming.
    for (const QJsonValue &v : document.value(QStringLiteral("restDays")).toArray())
        if (json::text(v) == day)
            return true;
    return false;
}

std::optional<QJsonObject> StudentWeek::previewDocument(const QList<QJsonObject> &documents, const QString &gradeName,
                                                        const QString &sectionId)
{
    // The school and updatedAt play no part here, so the caller's selection and order of documents
    // decide which one is shown.
    for (const QJsonObject &doc : documents)
        if (json::text(doc.value(QStringLiteral("gradeName"))) == gradeName &&
            json::text(doc.value(QStringLiteral("sectionId"))) == sectionId)
            return doc;
    return std::nullopt;
}

QStringList StudentWeek::previewTimes(const QJsonObject &document)
{
    const QJsonValue v = document.value(QStringLiteral("lessonTimes"));
    const QJsonArray list = v.isArray() ? v.toArray() : QJsonArray();
    QStringList out;
    // A one-entry list keeps its entry and takes the defaults from the second lesson on. An empty
    // text inside the list stays empty.
    for (int i = 0; i < 6; ++i)
        out << (i < list.size() ? json::text(list.at(i)).trimmed() : defaultTimes().at(i));
    return out;
}

QList<int> StudentWeek::previewActive(const QJsonObject &document, const QStringList &times)
{
    QList<int> out;
    const QJsonValue v = document.value(QStringLiteral("activeLessonIndexes"));
    if (v.isArray()) {
        // Here a list without usable indexes goes straight to 0, 1, 2 and the times are not
        // consulted, unlike in activeLessonIndexes.
        out = indexesOf(v);
    } else {
        for (int i = 0; i < 6; ++i)
            if (!times.value(i).isEmpty())
                out << i;
    }
    return out.isEmpty() ? QList<int>{0, 1, 2} : out;
}

QString StudentWeek::previewLesson(const QJsonObject &document, const QString &day, int index)
{
    // Each missing level converts to an empty object or array, so an unknown day ends in the
    // placeholder text. lessonAssignments is not read: the preview shows no teacher.
    const QJsonArray list = document.value(QStringLiteral("days")).toObject().value(day).toArray();
    const QString text = index < list.size() ? json::text(list.at(index)).trimmed() : QString();
    return text.isEmpty() ? QStringLiteral("لا توجد مادة محددة") : text;
}
