/*
 * Builds, writes and reads the attendance document of one teacher for one school day. The status,
 * arrival and leaving calls each make a full JSON map and send it through one upsert helper under
 * the id from docId, so they meet in the same document; clearing sends a delete for that id. On
 * the way back, raw rows become typed entries, and rows with an unknown status are dropped. The
 * last class edits notes and times through its own procedures, sending either the whole set of
 * details or only what differs from the values read earlier.
 */
#include "services/staff_attendance/sefta_teacher_attendance_service.h"

#include "core/clock.h"
#include "core/iso_time.h"
#include "core/json_values.h"
#include "core/sefta_error.h"
#include "services/backend/backend_client.h"
#include "services/documents/sefta_document_store.h"

#include <QRegularExpression>

namespace {

const QString kPresent = QStringLiteral("present");
const QString kAbsent = QStringLiteral("absent");
const QString kLeave = QStringLiteral("leave");

// Matches the exact word, case and spaces included. statusRecord uses it to refuse a write and
// entriesOf to filter what is read, so a new status has to be added here to pass in both
// directions.
bool knownStatus(const QString &status)
{
    return status == kPresent || status == kAbsent || status == kLeave;
}

QJsonArray lessonArray(const QList<QJsonObject> &lessons)
{
    QJsonArray out;
    for (const QJsonObject &lesson : lessons)
        out.append(lesson);
    return out;
}

// checkIn and checkOut call this before anything else, so a wrong day throws before a read or a
// write is started.
void requireToday(const QDate &date)
{
    if (date != SeftaTeacherAttendanceService::today())
        throw SeftaError::state(SeftaTeacherAttendanceService::onlyToday);
}

} // namespace

std::optional<QDateTime> SeftaTeacherAttendanceEntry::timeOf(const QJsonValue &value)
{
    const QString text = json::text(value).trimmed();
    // The isString test also turns away values such as numbers, even when they have a text form.
    if (text.isEmpty() || !value.isString())
        return std::nullopt;
    const std::optional<qint64> micros = iso::parseMicros(text);
    if (!micros)
        return std::nullopt;
    return iso::dateTimeOfMicros(*micros);
}

QList<QJsonObject> SeftaTeacherAttendanceEntry::lessonsOf(const QJsonValue &value)
{
    QList<QJsonObject> out;
    if (!value.isArray())
        return out;
    for (const QJsonValue &item : value.toArray()) {
        if (item.isObject())
            out << item.toObject();
    }
    return out;
}

// Copies the status as stored without checking it; entriesOf does that check afterwards. Times
// that are blank or unreadable become empty optionals, so the rest of the record is still usable.
SeftaTeacherAttendanceEntry SeftaTeacherAttendanceEntry::fromMap(const QJsonObject &map)
{
    SeftaTeacherAttendanceEntry e;
    e.documentId = json::text(map.value(QLatin1String("_documentId")));
    e.schoolId = json::text(map.value(QLatin1String("schoolId")));
    e.teacherId = json::text(map.value(QLatin1String("teacherId")));
    e.teacherName = json::text(map.value(QLatin1String("teacherName")));
    e.dateKey = json::text(map.value(QLatin1String("dateKey")));
    e.status = json::text(map.value(QLatin1String("status")));
    e.checkIn = timeOf(map.value(QLatin1String("checkInAt")));
    e.checkOut = timeOf(map.value(QLatin1String("checkOutAt")));
    e.absentLessons = lessonsOf(map.value(QLatin1String("absentLessons")));
    return e;
}

QString SeftaTeacherAttendanceService::dateKey(const QDate &date)
{
    // 7 March 2024 gives "2024-03-07". The zero padding gives keys a fixed width, so sorting them
    // as text also sorts them by day.
    return QStringLiteral("%1-%2-%3")
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

QString SeftaTeacherAttendanceService::idPart(const QString &text)
{
    static const QRegularExpression outside(QStringLiteral("[^A-Za-z0-9_-]"));
    QString out = text;
    out.replace(outside, QStringLiteral("_"));
    return out;
}

// School "sch 1", teacher "t.7" and 7 March 2024 give "sch_1_t_7_2024-03-07". Reads, writes and
// deletes must all build the id here, or they would address different documents for the same day.
QString SeftaTeacherAttendanceService::docId(const QDate &date, const QString &schoolId, const QString &teacherId)
{
    return idPart(schoolId) + QLatin1Char('_') + idPart(teacherId) + QLatin1Char('_') + dateKey(date);
}

QDate SeftaTeacherAttendanceService::today()
{
    // The day is the local one, not the UTC one: at 22:30 UTC on 7 March, a machine three hours
    // ahead of UTC is already on 8 March.
    return Clock::currentDateTimeUtc().toLocalTime().date();
}

QJsonObject SeftaTeacherAttendanceService::statusRecord(const QDate &date, const QString &schoolId, const QString &status,
                                                        const QString &teacherId, const QString &teacherName,
                                                        const QList<QJsonObject> &absentLessons)
{
    // Throws before the map is built, so setStatus never reaches its write with an unknown word.
    if (!knownStatus(status))
        throw SeftaError::argument(invalidStatus);
    // Lessons count only for an absence. For the other two statuses a passed list is ignored, and
    // the map carries an empty array with a count of 0, which keeps the two fields in step.
    const bool absent = status == kAbsent;
    QJsonObject map{{QStringLiteral("schoolId"), schoolId},
                    {QStringLiteral("teacherId"), teacherId},
                    {QStringLiteral("teacherName"), teacherName},
                    {QStringLiteral("dateKey"), dateKey(date)},
                    {QStringLiteral("status"), status},
                    {QStringLiteral("absentLessons"), absent ? lessonArray(absentLessons) : QJsonArray()},
                    {QStringLiteral("absentLessonCount"), absent ? int(absentLessons.size()) : 0}};
    // Absent and leave send both times as "", which timeOf reads as no time. A present status
    // leaves the two keys out instead, so this map says nothing about times recorded earlier.
    if (status != kPresent) {
        map.insert(QStringLiteral("checkInAt"), QString());
        map.insert(QStringLiteral("checkOutAt"), QString());
    }
    map.insert(QStringLiteral("updatedAt"), iso::nowUtc());
    map.insert(QStringLiteral("updatedBy"), SeftaDocumentStore::currentUserId());
    return map;
}

// Accepts any day, unlike checkIn and checkOut, because it writes no clock time as an arrival or a
// departure.
QCoro::Task<> SeftaTeacherAttendanceService::setStatus(QDate date, QString schoolId, QString status, QString teacherId,
                                                       QString teacherName, QList<QJsonObject> absentLessons)
{
    const QJsonObject map = statusRecord(date, schoolId, status, teacherId, teacherName, absentLessons);
    co_await rpcWrite(docId(date, schoolId, teacherId), map);
}

QCoro::Task<> SeftaTeacherAttendanceService::checkIn(QDate date, QString schoolId, QString teacherId, QString teacherName)
{
    requireToday(date);
    // Read once, so the arrival time and updatedAt in this record are identical.
    const QString now = iso::nowUtc();
    // An arrival restarts the day's record: it sets the status to present, blanks the leaving time
    // and empties the absent lessons, whatever status was set before.
    const QJsonObject map{{QStringLiteral("schoolId"), schoolId},       {QStringLiteral("teacherId"), teacherId},
                          {QStringLiteral("teacherName"), teacherName}, {QStringLiteral("dateKey"), dateKey(date)},
                          {QStringLiteral("status"), kPresent},         {QStringLiteral("checkInAt"), now},
                          {QStringLiteral("checkOutAt"), QString()},    {QStringLiteral("absentLessons"), QJsonArray()},
                          {QStringLiteral("absentLessonCount"), 0},     {QStringLiteral("updatedAt"), now},
                          {QStringLiteral("updatedBy"), SeftaDocumentStore::currentUserId()}};
    co_await rpcWrite(docId(date, schoolId, teacherId), map);
}

QCoro::Task<> SeftaTeacherAttendanceService::checkOut(QDate date, QString schoolId, QString teacherId, QString teacherName)
{
    requireToday(date);
    const QString id = docId(date, schoolId, teacherId);
    // The stored record is needed first because the map below always carries checkInAt; without
    // this read, leaving would overwrite the real arrival time.
    const std::optional<QJsonObject> stored = co_await SeftaDocumentStore::get(collection, id);
    const QString now = iso::nowUtc();
    // A missing record, a missing key and a blank time all end as "" here. The map then uses the
    // present moment for both times, so arrival and leaving come out equal.
    const QString storedIn = stored ? json::text(stored->value(QLatin1String("checkInAt"))).trimmed() : QString();
    const QJsonObject map{{QStringLiteral("schoolId"), schoolId},
                          {QStringLiteral("teacherId"), teacherId},
                          {QStringLiteral("teacherName"), teacherName},
                          {QStringLiteral("dateKey"), dateKey(date)},
                          {QStringLiteral("status"), kPresent},
                          {QStringLiteral("checkInAt"), storedIn.isEmpty() ? now : storedIn},
                          {QStringLiteral("checkOutAt"), now},
                          {QStringLiteral("absentLessons"), QJsonArray()},
                          {QStringLiteral("absentLessonCount"), 0},
                          {QStringLiteral("updatedAt"), now},
                          {QStringLiteral("updatedBy"), SeftaDocumentStore::currentUserId()}};
    co_await rpcWrite(id, map);
}

// Removes the whole record rather than blanking its status, and does so for any day.
QCoro::Task<> SeftaTeacherAttendanceService::clearStatus(QDate date, QString schoolId, QString teacherId)
{
    co_await rpcDelete(docId(date, schoolId, teacherId), schoolId);
}

// The shared write path of setStatus, checkIn and checkOut. The data goes out with p_merge true,
// so a key left out of the map is different from a key sent as "".
QCoro::Task<> SeftaTeacherAttendanceService::rpcWrite(QString documentId, QJsonObject data)
{
    const QJsonObject params{{QStringLiteral("p_document_id"), documentId},
                             {QStringLiteral("p_data"), data},
                             {QStringLiteral("p_merge"), true},
                             {QStringLiteral("p_action"), QStringLiteral("upsert")}};
    co_await SeftaBackend::client().rpc(writeProcedure, params);
}

// The school id travels in p_data as given, because the one inside the document id may have had
// characters replaced by docId.
QCoro::Task<> SeftaTeacherAttendanceService::rpcDelete(QString documentId, QString schoolId)
{
    const QJsonObject params{{QStringLiteral("p_document_id"), documentId},
                             {QStringLiteral("p_data"), QJsonObject{{QStringLiteral("schoolId"), schoolId}}},
                             {QStringLiteral("p_merge"), true},
                             {QStringLiteral("p_action"), QStringLiteral("delete")}};
    co_await SeftaBackend::client().rpc(writeProcedure, params);
}

// Keeps the order of the rows. The status is compared as stored, so " present" with a leading
// space is dropped.
QList<SeftaTeacherAttendanceEntry> SeftaTeacherAttendanceService::entriesOf(const QList<QJsonObject> &rows)
{
    QList<SeftaTeacherAttendanceEntry> out;
    for (const QJsonObject &row : rows) {
        SeftaTeacherAttendanceEntry e = SeftaTeacherAttendanceEntry::fromMap(row);
        if (knownStatus(e.status))
            out << e;
    }
    return out;
}

// Filters by school alone, and the conversion runs again on each list of rows the stream delivers.
// Narrowing to a period is left to the caller.
LiveStream<QList<SeftaTeacherAttendanceEntry>> SeftaTeacherAttendanceService::watchSchool(const QString &schoolId)
{
    SeftaStreamFilters filters;
    filters.equals = QJsonObject{{QStringLiteral("schoolId"), schoolId}};
    return SeftaDocumentStore::streamCollection(collection, filters)
        .map<QList<SeftaTeacherAttendanceEntry>>([](const QList<QJsonObject> &rows) { return entriesOf(rows); });
}

// Asks for one school at a time, each query awaited before the next, and appends the rows in the
// order of the ids. The rows stay raw maps, with no status filter applied here.
QCoro::Task<QList<QJsonObject>> SeftaTeacherAttendanceService::recordsOf(QStringList schoolIds)
{
    QList<QJsonObject> out;
    for (const QString &id : schoolIds) {
        if (id.trimmed().isEmpty())
            continue;
        const QJsonObject bySchool{{QStringLiteral("schoolId"), id}};
        const QList<QJsonObject> rows = co_await SeftaDocumentStore::where(collection, bySchool);
        out << rows;
    }
    co_return out;
}

QJsonObject OstrelTeacherAttendanceService::detailsParams(const std::optional<QDateTime> &checkIn,
                                                          const std::optional<QDateTime> &checkOut, const QDate &date,
                                                          const QString &notes, const QString &schoolId, const QString &teacherId)
{
    // Compared only when both times are given. Equal times pass: in 08:00 with out 08:00 is
    // accepted, while out 07:59 throws.
    if (checkIn && checkOut && *checkOut < *checkIn)
        throw SeftaError::state(outBeforeIn);
    // A time that is not given is sent as JSON null, so the key is still present in the
    // parameters.
    return QJsonObject{{QStringLiteral("p_school_id"), schoolId},
                       {QStringLiteral("p_teacher_id"), teacherId},
                       {QStringLiteral("p_date"), SeftaTeacherAttendanceService::dateKey(date)},
                       {QStringLiteral("p_notes"), notes},
                       {QStringLiteral("p_check_in"), checkIn ? QJsonValue(iso::fromDateTime(*checkIn)) : QJsonValue()},
                       {QStringLiteral("p_check_out"), checkOut ? QJsonValue(iso::fromDateTime(*checkOut)) : QJsonValue()}};
}

QCoro::Task<> OstrelTeacherAttendanceService::setDetails(std::optional<QDateTime> checkIn, std::optional<QDateTime> checkOut,
                                                         QDate date, QString notes, QString schoolId, QString teacherId)
{
    const QJsonObject params = detailsParams(checkIn, checkOut, date, notes, schoolId, teacherId);
    co_await SeftaBackend::client().rpc(procedure, params);
}

// Puts each edited key into two objects with matching keys: the new value in p_changes and the
// value first read in p_read. If the notes were "a" and are now "b" with the times untouched, the
// result is p_changes {notes: "b"} and p_read {notes: "a"}.
QJsonObject OstrelTeacherAttendanceService::changesParams(const QJsonObject &read, const Details &edited, const QDate &date,
                                                          const QString &schoolId, const QString &teacherId)
{
    if (edited.checkIn && edited.checkOut && *edited.checkOut < *edited.checkIn)
        throw SeftaError::state(outBeforeIn);
    QJsonObject changes, readValues;
    auto changed = [&](const QString &key, const QJsonValue &value) {
        changes.insert(key, value);
        // Reading a missing key from a QJsonObject gives an undefined value, and inserting that
        // would remove the key. The explicit null keeps the key in p_read.
        readValues.insert(key, read.contains(key) ? read.value(key) : QJsonValue());
    };
    if (json::text(read.value(QStringLiteral("notes"))) != edited.notes)
        changed(QStringLiteral("notes"), edited.notes);
    const QList<QPair<QString, std::optional<QDateTime>>> times{{QStringLiteral("checkInAt"), edited.checkIn},
                                                                {QStringLiteral("checkOutAt"), edited.checkOut}};
    // Compares date-times rather than text, so the same instant written in another form is not a
    // change. Two absent times are equal as well, and a time the user cleared is sent as null.
    for (const auto &[key, at] : times)
        if (iso::dateTimeOfValue(read.value(key)) != at)
            changed(key, at ? QJsonValue(iso::fromDateTime(*at)) : QJsonValue());
    return QJsonObject{{QStringLiteral("p_school_id"), schoolId},
                       {QStringLiteral("p_teacher_id"), teacherId},
                       {QStringLiteral("p_date"), SeftaTeacherAttendanceService::dateKey(date)},
                       {QStringLiteral("p_changes"), changes},
                       {QStringLiteral("p_read"), readValues}};
}

QCoro::Task<bool> OstrelTeacherAttendanceService::saveChanges(QJsonObject read, Details edited, QDate date, QString schoolId,
                                                              QString teacherId)
{
    const QJsonObject params = changesParams(read, edited, date, schoolId, teacherId);
    // The order of the times is checked in changesParams, so an invalid pair throws even before
    // this test for an empty change set.
    if (params.value(QStringLiteral("p_changes")).toObject().isEmpty())
        co_return false;
    co_await SeftaBackend::client().rpc(changesProcedure, params);
    co_return true;
}
