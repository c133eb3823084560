/*
 * Converts between the editor's grid of one section's week and its stored JSON, and derives the
 * teachers' rows from the same grid. The grid lives in two maps: days holds the subject texts,
 * assignments the subject with its teacher under a slot key, and setSlot and clearSlot change both
 * together. applyDocument adds to what is already there, so a reused timetable needs clearLessons
 * first. documentData and managedTeacherLessons only read the grid; the first writes every slot,
 * the second only the lessons actually taught.
 */
#include "services/timetables/weekly_timetable.h"

#include "core/json_values.h"

// documentData writes these same keys. A new field that should count as part of the week has to be
// added in both places, or weekOf leaves it out of the comparison made on saving.
const QStringList &WeeklyTimetable::weekKeys()
{
    static const QStringList keys{QStringLiteral("days"), QStringLiteral("lessonAssignments"), QStringLiteral("lessonTimes"),
                                  QStringLiteral("activeLessonIndexes"), QStringLiteral("restDays")};
    return keys;
}

QJsonObject WeeklyTimetable::weekOf(const QJsonObject &document)
{
    QJsonObject week;
    for (const QString &key : weekKeys())
        if (document.contains(key))
            week.insert(key, document.value(key));
    return week;
}

// School, grade, section and lesson times stay as they are. With the id gone, the next save draws
// a new one unless applyDocument sets it again.
void WeeklyTimetable::clearLessons()
{
    days.clear();
    for (const QString &day : LessonTimes::schoolDays())
        days.insert(day, QStringList(6, QString()));
    assignments.clear();
    restDays.clear();
    documentId.reset();
    readWeek.reset();
}

QString WeeklyTimetable::dayText(const QString &day, int index) const
{
    // Both value calls fall back to an empty result, so an unknown day or an index outside the
    // list gives an empty text instead of failing.
    return days.value(day).value(index);
}

void WeeklyTimetable::setSlot(const QString &day, int index, const ScheduleAssignmentChoice &choice)
{
    QStringList texts = days.value(day, QStringList(6, QString()));
    // A day may be missing or hold a shorter list; padding to six makes indexes 0 to 5 valid for
    // the write below. The index itself is not checked, so callers must keep to that range.
    while (texts.size() < 6)
        texts << QString();
    texts[index] = choice.subject;
    days.insert(day, texts);
    assignments.insert(LessonTimes::slotKey(day, index), choice);
}

void WeeklyTimetable::clearSlot(const QString &day, int index)
{
    QStringList texts = days.value(day, QStringList(6, QString()));
    while (texts.size() < 6)
        texts << QString();
    texts[index] = QString();
    // The text and the assignment go together. If only the text were emptied,
    // managedTeacherLessons would still produce a row for the slot's teacher.
    days.insert(day, texts);
    assignments.remove(LessonTimes::slotKey(day, index));
}

std::optional<ScheduleAssignmentChoice> WeeklyTimetable::assignment(const QString &day, int index) const
{
    const auto it = assignments.constFind(LessonTimes::slotKey(day, index));
    if (it == assignments.constEnd())
        return std::nullopt;
    return *it;
}

// Changes only the list of rest days, without duplicates. The day's texts and assignments remain,
// so switching the rest day off brings its lessons back.
void WeeklyTimetable::setRestDay(const QString &day, bool rest)
{
    if (rest && !restDays.contains(day))
        restDays << day;
    if (!rest)
        restDays.removeAll(day);
}

std::optional<QJsonObject> WeeklyTimetable::find(const QList<QJsonObject> &documents, const QString &schoolId,
                                                 const QString &gradeName, const QString &sectionId)
{
    for (const QJsonObject &doc : documents) {
        // Only the school id is compared trimmed: a stored " 12" fits school "12", while a grade
        // or section with an extra space does not fit.
        if (json::text(doc.value(QStringLiteral("schoolId"))).trimmed() != schoolId.trimmed())
            continue;
        if (json::text(doc.value(QStringLiteral("gradeName"))) != gradeName)
            continue;
        if (json::text(doc.value(QStringLiteral("sectionId"))) != sectionId)
            continue;
        return doc;
    }
    return std::nullopt;
}

void WeeklyTimetable::applyDocument(const QJsonObject &document, const QList<ScheduleAssignmentChoice> &choices)
{
    const QString id = json::text(document.value(QStringLiteral("_documentId")));
    // A document without an id leaves the current documentId untouched.
    if (!id.isEmpty())
        documentId = id;
    // Taken from the raw document, before the texts are padded or cut below, because the server
    // compares it with the week as stored, not with the editor's form of it.
    readWeek = weekOf(document);
    for (const QJsonValue &v : document.value(QStringLiteral("restDays")).toArray())
        setRestDay(json::text(v), true);
    const QJsonObject storedDays = document.value(QStringLiteral("days")).toObject();
    for (const QString &day : LessonTimes::schoolDays()) {
        // A day that is missing or no list keeps the texts it already has.
        if (!storedDays.value(day).isArray())
            continue;
        const QJsonArray list = storedDays.value(day).toArray();
        QStringList texts;
        // Always makes six texts: a stored list of four gets two empty ones at the end, and one of
        // eight loses its last two.
        for (int i = 0; i < 6; ++i)
            texts << (i < list.size() ? json::text(list.at(i)) : QString());
        days.insert(day, texts);
    }
    const QJsonValue stored = document.value(QStringLiteral("lessonAssignments"));
    // Once the map exists it alone decides, even when empty; the matching by subject text further
    // down is then skipped.
    if (stored.isObject()) {
        const QJsonObject map = stored.toObject();
        for (const QString &day : LessonTimes::schoolDays()) {
            if (!map.value(day).isArray())
                continue;
            const QJsonArray list = map.value(day).toArray();
            for (int i = 0; i < list.size() && i <= 5; ++i) {
                if (!list.at(i).isObject())
                    continue;
                const ScheduleAssignmentChoice c = ScheduleAssignmentChoice::fromMap(list.at(i).toObject());
                // Empty cells are stored as empty objects to hold their place, and are passed over
                // here. An entry needs both teacher and subject, so a slot can show a text and
                // still have no teacher.
                if (!c.teacherId.isEmpty() && !c.subject.isEmpty())
                    assignments.insert(LessonTimes::slotKey(day, i), c);
            }
        }
        return;
    }
    // Works on the day texts, so it has to run after they have been read above.
    for (const QString &day : LessonTimes::schoolDays()) {
        for (int i = 0; i < 6; ++i) {
            const QString text = dayText(day, i).trimmed();
            if (text.isEmpty())
                continue;
            std::optional<ScheduleAssignmentChoice> only;
            int found = 0;
            for (const ScheduleAssignmentChoice &c : choices) {
                if (c.subject == text) {
                    only = c;
                    ++found;
                }
            }
            // Assigns only when the subject points to one choice. If two teachers give the same
            // subject, found is 2 and the slot keeps its text without a teacher, rather than
            // getting an arbitrary one.
            if (found == 1)
                assignments.insert(LessonTimes::slotKey(day, i), *only);
        }
    }
}

QJsonObject WeeklyTimetable::documentData() const
{
    const QList<int> active = LessonTimes::activeLessonIndexes(times);
    QJsonObject dayMap, assignmentMap;
    for (const QString &day : LessonTimes::schoolDays()) {
        QJsonArray texts, cells;
        for (int i = 0; i < 6; ++i) {
            texts.append(dayText(day, i).trimmed());
            const auto a = assignment(day, i);
            // An unassigned slot gets an empty object, so that each cell's position in the list
            // remains its lesson index.
            cells.append(a ? a->toMap() : QJsonObject());
        }
        dayMap.insert(day, texts);
        assignmentMap.insert(day, cells);
    }
    QJsonArray lessonTimes, activeList, rest;
    // Keeps six places too. With lessons 0, 1 and 3 active, places 2, 4 and 5 are empty texts and
    // activeLessonIndexes is [0, 1, 3]. Subjects of inactive lessons are still written above.
    for (int i = 0; i < 6; ++i)
        lessonTimes.append(active.contains(i) ? LessonTimes::timeLabel(times, i) : QString());
    for (int i : active)
        activeList.append(i);
    for (const QString &d : restDays)
        rest.append(d);
    return {{QStringLiteral("schoolId"), schoolId},
            {QStringLiteral("schoolName"), schoolName},
            {QStringLiteral("gradeName"), gradeName},
            {QStringLiteral("sectionId"), sectionId},
            {QStringLiteral("sectionName"), sectionLabel},
            {QStringLiteral("days"), dayMap},
            {QStringLiteral("lessonAssignments"), assignmentMap},
            {QStringLiteral("lessonTimes"), lessonTimes},
            {QStringLiteral("activeLessonIndexes"), activeList},
            {QStringLiteral("restDays"), rest}};
}

QJsonArray WeeklyTimetable::managedTeacherLessons(const QString &managerScheduleId) const
{
    QJsonArray rows;
    const QList<int> active = LessonTimes::activeLessonIndexes(times);
    const QStringList &week = LessonTimes::schoolDays();
    // The position in schoolDays becomes the row's dayOrder, so reordering that list would change
    // the order stored with new rows.
    for (int d = 0; d < week.size(); ++d) {
        const QString &day = week.at(d);
        if (isRestDay(day))
            continue;
        for (int i : active) {
            const auto a = assignment(day, i);
            if (!a)
                continue;
            // The start goes into both startTimeText and timeText; TeacherWeek reads the first and
            // falls back to the second.
            const QString start = LessonTimes::storageClock(times.starts[size_t(i)]);
            rows.append(QJsonObject{{QStringLiteral("ownerId"), a->teacherId},
                                    {QStringLiteral("teacherId"), a->teacherId},
                                    {QStringLiteral("teacherName"), a->teacherName},
                                    {QStringLiteral("subjectId"), a->subjectId},
                                    {QStringLiteral("subject"), a->subject},
                                    {QStringLiteral("managerScheduleId"), managerScheduleId},
                                    {QStringLiteral("source"), QStringLiteral("manager")},
                                    {QStringLiteral("schoolId"), schoolId},
                                    {QStringLiteral("schoolName"), schoolName},
                                    {QStringLiteral("gradeName"), gradeName},
                                    {QStringLiteral("sectionId"), sectionId},
                                    {QStringLiteral("sectionName"), sectionLabel},
                                    {QStringLiteral("dayName"), day},
                                    {QStringLiteral("dayOrder"), d},
                                    {QStringLiteral("lessonIndex"), i},
                                    {QStringLiteral("startTimeText"), start},
                                    {QStringLiteral("endTimeText"), LessonTimes::storageClock(times.ends[size_t(i)])},
                                    {QStringLiteral("timeText"), start}});
        }
    }
    return rows;
}

// The same slot and teacher give the same id on every save, and another teacher in that slot gives
// a different one: schedule "500", day 2, lesson 0 and owner "t7" make "managed_500_2_0_t7".
QString WeeklyTimetable::rowId(const QString &managerScheduleId, int dayOrder, int lessonIndex, const QString &ownerId)
{
    return QStringLiteral("managed_") + managerScheduleId + QLatin1Char('_') + QString::number(dayOrder) +
           QLatin1Char('_') + QString::number(lessonIndex) + QLatin1Char('_') + ownerId;
}
