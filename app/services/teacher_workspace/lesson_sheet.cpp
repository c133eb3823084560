/*
 * Runs a teacher's sheet for one lesson on one day: it loads the stored records, holds each
 * student's status and preparation mark, and saves what changed. loadInitial reads the accepted
 * creators and the section, then loadDay fills the marks; save throws until a day has loaded.
 * Saving fetches the manager's excuses, applies them to the marks, builds a record for each
 * student whose entry differs from the last one read or written, and sends that earlier entry
 * beside it. The mark setters do nothing during a load or a save. The sheet's reads and writes go
 * through the functions in LessonSheetStore.
 */
#include "services/teacher_workspace/lesson_sheet.h"

#include "core/iso_time.h"
#include "core/json_values.h"
#include "core/sefta_error.h"
#include "services/attendance/attendance_records.h"
#include "services/backend/backend_client.h"

#include <QDebug>

#include <cmath>

#include <algorithm>

namespace {

QString textOf(const QJsonObject &map, const char *key)
{
    return json::text(map.value(QLatin1String(key)));
}

// The first non-empty text among the values of the keys, or "".
QString firstText(const QJsonObject &map, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const QString value = textOf(map, key);
        if (!value.isEmpty())
            return value;
    }
    return {};
}

} // namespace

LessonSheetStore LessonSheetStore::documents()
{
    LessonSheetStore store;
    store.get = [](QString collection, QString id) { return SeftaDocumentStore::get(std::move(collection), std::move(id)); };
    store.where = [](QString collection, QJsonObject equals) {
        return SeftaDocumentStore::where(std::move(collection), std::move(equals));
    };
    // This coroutine lambda captures nothing and takes its arguments by value, so it does not
    // depend on the closure object once it has suspended.
    store.saveEntries = [](QString sectionId, QString day, QJsonArray entries) -> QCoro::Task<QJsonObject> {
        const QJsonObject params{{QStringLiteral("p_section_id"), sectionId},
                                 {QStringLiteral("p_day"), day},
                                 {QStringLiteral("p_entries"), entries}};
        const std::chrono::milliseconds timeout(LessonSheet::saveTimeoutMs);
        const QJsonValue answer = co_await SeftaBackend::client().rpc(LessonSheet::procedure, params, timeout);
        // toObject gives an empty object when the answer is not a JSON object, so such an answer
        // is not reported as an error here.
        co_return answer.toObject();
    };
    store.currentUserId = [] { return SeftaDocumentStore::currentUserId(); };
    return store;
}

// Nothing is read here; the sheet starts on the local current day and loadInitial does the
// reading.
LessonSheet::LessonSheet(LessonSheetArgs args, LessonSheetStore store)
    : m_args(std::move(args)), m_store(std::move(store)), m_date(QDate::currentDate())
{
}

QString LessonSheet::studentRosterSectionId() const
{
    const QString roster = m_args.rosterSectionId.trimmed();
    return roster.isEmpty() ? m_args.sectionId : roster;
}

QString LessonSheet::currentSubjectName() const
{
    const QString given = m_args.subjectName.trimmed();
    if (!given.isEmpty())
        return given;
    // The last part of the title is the subject: "Class 5 - A - Math" gives "Math". A title
    // without " - " is taken whole, and "Class 5 - " has an empty last part and falls through to
    // the section. split returns at least one part, so constLast has an element to read.
    const QString fromTitle = m_args.lessonTitle.split(QStringLiteral(" - ")).constLast().trimmed();
    if (!fromTitle.isEmpty())
        return fromTitle;
    // This fallback needs m_section, so the section must be loaded before dayFilter or recordId
    // asks for the subject.
    return firstText(m_section, {"subject", "subjectName"}).trimmed();
}

QString LessonSheet::selectedDateText() const
{
    return QStringLiteral("%1-%2-%3")
        .arg(m_date.year(), 4, 10, QLatin1Char('0'))
        .arg(m_date.month(), 2, 10, QLatin1Char('0'))
        .arg(m_date.day(), 2, 10, QLatin1Char('0'));
}

// The id is built only from the user, section, subject, day and student, as in
// "lesson_u1_sec1_Math_2024-03-05_s1", so saving the same mark again reaches the same record. It
// is also the key of m_written, m_readEntries and m_storedStamps; changing its form would break
// the match with records already stored.
QString LessonSheet::recordId(const QString &userId, const QString &studentId) const
{
    const QString subjectId = m_args.subjectId.trimmed();
    QString subjectPart = subjectId.isEmpty() ? currentSubjectName() : subjectId;
    // Only a subject name used in place of an id is changed here: "Art/Music" becomes "Art_Music".
    if (subjectId.isEmpty())
        subjectPart.replace(QLatin1Char('/'), QLatin1Char('_'));
    return QStringLiteral("lesson_") + userId + QLatin1Char('_') + studentRosterSectionId() + QLatin1Char('_') + subjectPart +
           QLatin1Char('_') + selectedDateText() + QLatin1Char('_') + studentId;
}

// --- marks ----------------------------------------------------------------------------------------------------------

QString LessonSheet::statusOf(const QString &studentId) const
{
    return m_status.value(studentId, present);
}

// There are three states: true, false and no mark at all. No mark leaves the prepared key out of
// the saved record, while false writes it.
std::optional<bool> LessonSheet::preparedOf(const QString &studentId) const
{
    const auto it = m_prepared.constFind(studentId);
    if (it == m_prepared.constEnd())
        return std::nullopt;
    return *it;
}

void LessonSheet::setStatus(const QString &studentId, const QString &status)
{
    if (m_saving || m_loading)
        return;
    m_status.insert(studentId, status);
    // A student who is not present cannot be prepared. Going back to present does not bring the
    // earlier mark back; it stays false until set again.
    if (status != present)
        m_prepared.insert(studentId, false);
}

bool LessonSheet::canMarkPrepared(const QString &studentId) const
{
    return !m_saving && !m_loading && statusOf(studentId) == present;
}

bool LessonSheet::setPrepared(const QString &studentId, bool value)
{
    if (!canMarkPrepared(studentId))
        return false;
    m_prepared.insert(studentId, value);
    return true;
}

// Changes only the status and leaves the preparation marks as they are. Students in m_excused, the
// set that save fills, are passed over.
void LessonSheet::setAllPresent(const QList<SeftaDoc> &roster)
{
    if (m_saving || m_loading)
        return;
    for (const SeftaDoc &student : roster) {
        if (!m_excused.contains(student.id))
            m_status.insert(student.id, present);
    }
}

// Works as a switch. With s1 true and s2 false, a call with true sets both to true; a second call
// finds all of them true and removes both marks, which leaves no mark rather than false. Excused
// students lose their mark and do not count in the test.
void LessonSheet::setAllPrepared(const QList<SeftaDoc> &roster, bool value)
{
    if (m_saving || m_loading)
        return;
    QStringList candidates;
    for (const SeftaDoc &student : roster) {
        if (m_excused.contains(student.id))
            m_prepared.remove(student.id);
        else
            candidates << student.id;
    }
    // An optional without a value equals neither true nor false, so one unmarked student is enough
    // to make this a setting call. all_of is true for an empty list, hence the separate check.
    const bool allAlready = !candidates.isEmpty() && std::all_of(candidates.cbegin(), candidates.cend(), [&](const QString &id) {
        return preparedOf(id) == value;
    });
    for (const QString &id : candidates) {
        if (allAlready)
            m_prepared.remove(id);
        else
            m_prepared.insert(id, value);
    }
}

// Fills only the gaps, so marks already loaded or set by hand survive. It turns a missing
// preparation mark into false, which also changes what buildWrites compares and stores.
void LessonSheet::applyDefaults(const QList<SeftaDoc> &roster)
{
    for (const SeftaDoc &student : roster) {
        if (!m_status.contains(student.id))
            m_status.insert(student.id, present);
        if (!m_prepared.contains(student.id))
            m_prepared.insert(student.id, false);
    }
}

LessonSheetCounts LessonSheet::counts(const QList<SeftaDoc> &roster) const
{
    LessonSheetCounts c;
    for (const SeftaDoc &student : roster) {
        const QString status = statusOf(student.id);
        if (status == present)
            ++c.present;
        else if (status == absent)
            ++c.absent;
        else if (status == excused)
            ++c.excused;
        // A student without a mark is in neither count, so prepared plus notPrepared can be less
        // than the size of the roster.
        const std::optional<bool> mark = preparedOf(student.id);
        if (mark == true)
            ++c.prepared;
        else if (mark == false)
            ++c.notPrepared;
    }
    return c;
}

QList<SeftaDoc> LessonSheet::sortedRoster(QList<SeftaDoc> students)
{
    // Accepts a number or its text: 12 and " 12 " both give 12. A missing value, "abc" or 2.5
    // gives 0, which puts the student ahead of number 1. Equal numbers are then ordered by
    // fullName.
    auto number = [](const SeftaDoc &doc) {
        const QJsonValue value = doc.data.value(QLatin1String("studentNumber"));
        bool ok = false;
        qint64 n = 0;
        if (value.isDouble()) {
            const double d = value.toDouble();
            ok = d == std::floor(d);
            n = qint64(d);
        } else {
            n = value.toString().trimmed().toLongLong(&ok);
        }
        return ok ? n : 0;
    };
    std::stable_sort(students.begin(), students.end(), [&](const SeftaDoc &a, const SeftaDoc &b) {
        const qint64 na = number(a), nb = number(b);
        if (na != nb)
            return na < nb;
        return textOf(a.data, "fullName") < textOf(b.data, "fullName");
    });
    return students;
}

// --- excuses --------------------------------------------------------------------------------------------------------

QJsonObject LessonSheet::excuseFilter() const
{
    // Selects the manager's general records for the day, not lesson records. Without a grade name
    // in the section the grade condition is left out, and the filter covers the whole school.
    QJsonObject filter{{QStringLiteral("schoolId"), textOf(m_section, "schoolId")}};
    const QJsonValue grade = m_section.value(QLatin1String("gradeName"));
    if (grade.isString() && !grade.toString().isEmpty())
        filter.insert(QStringLiteral("gradeName"), grade.toString());
    filter.insert(QStringLiteral("date"), selectedDateText());
    filter.insert(QStringLiteral("attendanceType"), QStringLiteral("dailyGeneral"));
    filter.insert(QStringLiteral("source"), QStringLiteral("manager"));
    filter.insert(QStringLiteral("status"), excused);
    return filter;
}

// --- loading --------------------------------------------------------------------------------------------------------

QString LessonSheet::creatorOf(const QJsonObject &record)
{
    return firstText(record, {"createdBy", "teacherId"});
}

// Decides whether a stored record may fill this sheet. With m_allowed holding u1 and u0, a record
// by u2 is skipped. A record without a creator is accepted, and an empty set sets no limit.
bool LessonSheet::takenOver(const QJsonObject &record, const QSet<QString> &allowed)
{
    const QString creator = creatorOf(record);
    return creator.isEmpty() || allowed.isEmpty() || allowed.contains(creator);
}

QJsonObject LessonSheet::dayFilter() const
{
    QJsonObject filter{{QStringLiteral("subjectSectionId"), m_args.sectionId},
                       {QStringLiteral("subjectName"), currentSubjectName()},
                       {QStringLiteral("date"), selectedDateText()}};
    const QString subjectId = m_args.subjectId.trimmed();
    if (!subjectId.isEmpty())
        filter.insert(QStringLiteral("subjectId"), subjectId);
    return filter;
}

// The saved and read entries go together with the marks, because buildWrites compares the two;
// entries left from an earlier load could make a changed student look unchanged.
void LessonSheet::clearDay()
{
    m_status.clear();
    m_prepared.clear();
    m_excused.clear();
    m_written.clear();
    m_storedStamps.clear();
    m_readEntries.clear();
}

namespace {

// The entry of a lesson record as the checked save judges it: its status and mark as stored, a key it lacks left out.
QJsonObject lessonEntryOf(const QJsonObject &record)
{
    QJsonObject entry;
    for (const char *key : {"status", "prepared"}) {
        const QJsonValue value = record.value(QLatin1String(key));
        // Null is treated like a missing key, so a record with a null mark compares equal to one
        // with no mark.
        if (!value.isUndefined() && !value.isNull())
            entry.insert(QLatin1String(key), value);
    }
    return entry;
}

} // namespace

// When two accepted records name the same student, the later one in the list sets the marks shown,
// while the entries and stamps are kept for each document id.
void LessonSheet::applyDayRecords(const QList<QJsonObject> &records)
{
    for (const QJsonObject &r : records) {
        if (r.value(QLatin1String("attendanceType")).toString() == QLatin1String("dailyGeneral"))
            continue;
        if (!takenOver(r, m_allowed))
            continue;
        const QString studentId = textOf(r, "studentId");
        if (studentId.isEmpty())
            continue;
        const QString status = textOf(r, "status");
        // Only a missing status key becomes present; an empty status is kept as it is.
        m_status.insert(studentId, r.contains(QLatin1String("status")) ? status : present);
        // Only the boolean true counts as prepared; 1, the text "true" or a missing key give
        // false.
        m_prepared.insert(studentId, r.value(QLatin1String("prepared")) == QJsonValue(true));
        const QString id = textOf(r, "_documentId");
        // Keeps the entry as stored, not as shown. A record without a prepared key is shown as
        // false but remembered without the key, so the next save sees a difference and writes it.
        if (!id.isEmpty())
            m_readEntries.insert(id, lessonEntryOf(r));
        if (!id.isEmpty())
            m_storedStamps.insert(id, QJsonObject{{QStringLiteral("createdAt"), r.value(QLatin1String("createdAt"))},
                                                  {QStringLiteral("createdBy"), r.value(QLatin1String("createdBy"))}});
    }
}

QCoro::Task<> LessonSheet::loadInitial()
{
    m_allowed.clear();
    // A store without this function counts as having no signed-in user; m_allowed then stays
    // empty.
    const QString uid = m_store.currentUserId ? m_store.currentUserId() : QString();
    if (!uid.isEmpty()) {
        // The user's own id goes in before the lookup, so a failed read still lets their own
        // records through.
        m_allowed.insert(uid);
        try {
            const std::optional<QJsonObject> user = co_await m_store.get(QStringLiteral("users"), uid);
            if (user && user->value(QLatin1String("teacherLineageIds")).isArray()) {
                for (const QJsonValue &v : user->value(QLatin1String("teacherLineageIds")).toArray()) {
                    const QString id = json::text(v);
                    if (!id.isEmpty())
                        m_allowed.insert(id);
                }
            }
        } catch (...) {
            qDebug().noquote() << "Lesson sheet lineage error: " + seftaErrorMessage(std::current_exception());
        }
    }
    // A section that cannot be read is not fatal: it becomes an empty object and the day is loaded
    // anyway.
    try {
        const std::optional<QJsonObject> section = co_await m_store.get(QStringLiteral("sections"), m_args.sectionId);
        m_section = section.value_or(QJsonObject());
    } catch (...) {
        m_section = {};
        qDebug().noquote() << "Lesson sheet section error: " + seftaErrorMessage(std::current_exception());
    }
    // Must come last, since the day's filter may take the subject from m_section and the records
    // are checked against m_allowed.
    co_await loadDay();
}

QCoro::Task<bool> LessonSheet::loadDay()
{
    // m_loading keeps setters and save out while the read is suspended. m_dayLoaded turns true
    // only after the records are applied, so a failed load leaves save blocked.
    m_loading = true;
    m_dayLoaded = false;
    m_loadError.clear();
    clearDay();
    try {
        const QList<QJsonObject> records = co_await m_store.where(QStringLiteral("attendance"), dayFilter());
        applyDayRecords(records);
        m_dayLoaded = true;
    } catch (...) {
        // The error is kept as text and reported by a false result, not thrown, so the line that
        // ends the loading state is reached on this path too.
        m_loadError = seftaErrorMessage(std::current_exception());
    }
    m_loading = false;
    co_return m_dayLoaded;
}

// --- saving ---------------------------------------------------------------------------------------------------------

QList<SeftaBulkWrite> LessonSheet::buildWrites(const QList<SeftaDoc> &roster, const QString &userId, const QString &now) const
{
    QList<SeftaBulkWrite> writes;
    const QString gradeOfSection = textOf(m_section, "gradeName").trimmed();
    const QString subject = currentSubjectName();
    for (const SeftaDoc &student : roster) {
        const QString id = recordId(userId, student.id);
        // What this sheet last wrote under the id is the base of the new record, so an old field
        // stays unless it is set or removed below.
        const QJsonObject previous = m_written.value(id);
        const QString status = statusOf(student.id);
        const std::optional<bool> mark = preparedOf(student.id);
        QJsonObject entry{{QStringLiteral("status"), status}};
        if (mark)
            entry.insert(QStringLiteral("prepared"), *mark);
        // Skips a student whose status and mark equal the last known entry. A student read as
        // present and not prepared is left out until one of the two changes. With no known entry
        // the comparison is with null, so a new student is written even with default marks.
        if (readEntryOf(id) == QJsonValue(entry))
            continue;
        QJsonObject data = previous;
        // The student's own value wins, and the section fills in only when it is empty.
        auto fromStudentOrSection = [&](const char *key) {
            const QString own = textOf(student.data, key);
            return own.isEmpty() ? textOf(m_section, key) : own;
        };
        data.insert(QStringLiteral("studentId"), student.id);
        data.insert(QStringLiteral("studentName"), textOf(student.data, "fullName"));
        data.insert(QStringLiteral("teacherId"), userId);
        for (const char *key : {"schoolId", "schoolName", "gradeId", "gradeName"})
            data.insert(QLatin1String(key), fromStudentOrSection(key));
        data.insert(QStringLiteral("sectionId"), studentRosterSectionId());
        data.insert(QStringLiteral("subjectSectionId"), m_args.sectionId);
        data.insert(QStringLiteral("subjectId"), m_args.subjectId.trimmed());
        data.insert(QStringLiteral("subjectName"), subject);
        data.insert(QStringLiteral("subjectKey"), gradeOfSection + QLatin1Char('|') + subject);
        const QString ownSection = textOf(student.data, "sectionName");
        data.insert(QStringLiteral("sectionName"), ownSection.isEmpty() ? textOf(m_section, "name") : ownSection);
        data.insert(QStringLiteral("date"), selectedDateText());
        data.insert(QStringLiteral("status"), status);
        // The removal matters because the record starts from the earlier write: after a save with
        // true and a mark then cleared, the old true would otherwise be stored again.
        if (mark)
            data.insert(QStringLiteral("prepared"), *mark);
        else
            data.remove(QStringLiteral("prepared"));
        data.insert(QStringLiteral("attendanceType"), QStringLiteral("lesson"));
        data.insert(QStringLiteral("source"), QStringLiteral("teacher"));
        data.insert(QStringLiteral("administrativeExcusePolicy"), QStringLiteral("ostrel_v1"));
        data.insert(QStringLiteral("lessonTitle"), m_args.lessonTitle);
        // Creation stamps: this sheet's own earlier write, else the stored record the day's load read.
        const QJsonObject stored = m_storedStamps.value(id);
        // Keeps the first creation through later saves: a record created at 08:00 and saved again
        // at 09:00 keeps createdAt 08:00 and gets updatedAt 09:00. `now` and the current user are
        // used only when neither source has a value.
        auto stamp = [&](const char *key, const QString &fallback) {
            const QString own = textOf(previous, key);
            if (!own.isEmpty())
                return own;
            const QString kept = textOf(stored, key);
            return kept.isEmpty() ? fallback : kept;
        };
        data.insert(QStringLiteral("createdAt"), stamp("createdAt", now));
        data.insert(QStringLiteral("createdBy"), stamp("createdBy", userId));
        data.insert(QStringLiteral("updatedAt"), now);
        data.insert(QStringLiteral("updatedBy"), userId);
        for (const QString &meta : SeftaDocumentStore::metaKeys())
            data.remove(meta);
        writes.append(SeftaBulkWrite{id, data});
    }
    return writes;
}

// This sheet's own write is looked up first because it is newer: save updates m_written but leaves
// m_readEntries as the load filled it. Null means that no record is known under the id.
QJsonValue LessonSheet::readEntryOf(const QString &id) const
{
    const auto written = m_written.constFind(id);
    if (written != m_written.constEnd())
        return lessonEntryOf(*written);
    const auto read = m_readEntries.constFind(id);
    if (read != m_readEntries.constEnd())
        return *read;
    return QJsonValue::Null;
}

QJsonArray LessonSheet::saveEntries(const QList<SeftaBulkWrite> &writes) const
{
    QJsonArray entries;
    for (const SeftaBulkWrite &w : writes)
        entries.append(QJsonObject{{QStringLiteral("id"), w.documentId},
                                   {QStringLiteral("data"), w.data},
                                   {QStringLiteral("read"), readEntryOf(w.documentId)}});
    return entries;
}

QCoro::Task<std::optional<QString>> LessonSheet::save(QList<SeftaDoc> roster)
{
    const QString uid = m_store.currentUserId ? m_store.currentUserId() : QString();
    // An empty result means that nothing was attempted, unlike an exception, which means that the
    // save failed.
    if (m_saving || m_loading || roster.isEmpty() || uid.isEmpty())
        co_return std::nullopt;
    // Without the stored records, the default marks could be written over ones that were not read.
    if (!m_dayLoaded)
        throw SeftaError::state(saveBlocked);
    m_saving = true;
    // The destructor resets m_saving on each way out, including an exception from an awaited call;
    // otherwise one failed save would lock the sheet.
    struct Clear
    {
        bool &flag;
        ~Clear() { flag = false; }
    } clear{m_saving};
    const QString day = selectedDateText();
    const QString now = iso::nowUtc();

    // Excuses are read anew at each save. If this read throws, the marks are still unchanged and
    // nothing has been sent.
    const QList<QJsonObject> excuseRows = co_await m_store.where(QStringLiteral("attendance"), excuseFilter());
    m_excused = AdministrativeExcusePolicy::studentIds(excuseRows);
    // Must come before buildWrites, which takes the status and mark from these two maps.
    AdministrativeExcusePolicy::apply(m_excused, m_status, m_prepared);

    const QList<SeftaBulkWrite> writes = buildWrites(roster, uid, now);
    if (!writes.isEmpty()) {
        // Must be built before m_written is updated, or the "read" part would hold the new entry
        // instead of the earlier one.
        const QJsonArray entries = saveEntries(writes);
        co_await m_store.saveEntries(m_args.sectionId, day, entries);
        // Runs only after the call has returned. If it throws, m_written keeps its old content and
        // the next save builds these changes again.
        for (const SeftaBulkWrite &w : writes)
            m_written.insert(w.documentId, w.data);
    }
    // Also returned when nothing had changed and nothing was sent.
    co_return savedPrefix + day;
}
