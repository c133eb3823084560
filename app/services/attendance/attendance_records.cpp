/*
 * Turns student and attendance documents into what the attendance pages show, save and announce.
 * The reads fetch students and daily records school by school; in-memory functions then build
 * section choices, alert rows and absent groups from those lists. A daily save packs the chosen
 * statuses with the words the page had read, sends them through a Store under a time limit, and
 * returns the ids the answer names as newly absent or excused. Push bodies are built from student
 * lists and sent one after another. Records are joined to students by comparing a record's
 * studentId with the student's _documentId.
 */
#include "services/attendance/attendance_records.h"

#include "core/clock.h"
#include "core/iso_time.h"
#include "core/json_values.h"
#include "core/sefta_error.h"
#include "services/backend/backend_client.h"
#include "services/backend/rest_query.h"
#include "services/documents/sefta_document_store.h"
#include "services/push/sefta_push_sender.h"
#include "services/students/academic_grade_order.h"

#include <QCoroTimer>
#include <QJsonArray>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {

// A student object carries its own id under this key; attendance records hold the same value in
// studentId.
const QString kDocumentId = QStringLiteral("_documentId");

QString trimmed(const QJsonObject &map, const QString &key)
{
    return attendanceText(map, key).trimmed();
}

QString quoted(const QString &v)
{
    return RestQuery::quoteValue(v);
}

} // namespace

// Zero padding makes text order equal date order, which the gte and lte text filters of
// dailyBetween rely on: 7 March 2025 gives "2025-03-07", which sorts before "2025-10-01", while
// "2025-3-7" would sort after it. An invalid QDate reports 0 for each part and gives "0000-00-00".
QString attendanceDayKey(const QDate &date)
{
    return QStringLiteral("%1-%2-%3")
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

QString attendanceText(const QJsonObject &map, const QString &key)
{
    return json::text(map.value(key));
}

QString attendanceStudentName(const QJsonObject &student)
{
    const QString full = attendanceText(student, QStringLiteral("fullName"));
    if (!full.isEmpty())
        return full;
    return attendanceText(student, QStringLiteral("name"));
}

// ---------------------------------------------------------------------------------------------------------------
// Section choices

bool AttendanceSectionChoice::isNoSectionName(const QString &trimmedName)
{
    return trimmedName.isEmpty() || trimmedName == QStringLiteral("غير محدد");
}

// Id and name both go into the key, so two sections of one name but different ids stay separate
// choices. Id 7 with name "A" gives "section:7:A"; without an id the middle part is empty,
// "section::A", and the key still has the three parts matches() asks for.
QString AttendanceSectionChoice::keyOf(const QJsonObject &student)
{
    const QString name = trimmed(student, QStringLiteral("sectionName"));
    if (isNoSectionName(name))
        return noSection;
    return QStringLiteral("section:") + trimmed(student, QStringLiteral("sectionId")) + QLatin1Char(':') + name;
}

// Reads the label out of the key itself: everything from the third colon-separated part on, so
// "section:7:A:B" gives "A:B". A name may therefore hold colons, but an id may not, or part of it
// would land in the label.
static QString labelOfKey(const QString &key)
{
    if (key == AttendanceSectionChoice::all)
        return AttendanceSectionChoice::allLabel;
    if (key == AttendanceSectionChoice::noSection)
        return AttendanceSectionChoice::noSectionLabel;
    return key.section(QLatin1Char(':'), 2);
}

QList<QPair<QString, QString>> AttendanceSectionChoice::choices(const QList<QJsonObject> &students)
{
    QList<QPair<QString, QString>> out{{all, allLabel}};
    QSet<QString> seen{all};
    for (const QJsonObject &s : students) {
        const QString key = keyOf(s);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        out.append({key, labelOfKey(key)});
    }
    // The "__ALL__" entry takes part in this sort, so its place depends on its label;
    // reportChoices leaves the sort out and keeps it first. Sections with equal labels stay in the
    // order first met.
    std::stable_sort(out.begin(), out.end(), [](const auto &a, const auto &b) { return a.second < b.second; });
    return out;
}

QList<QPair<QString, QString>> AttendanceSectionChoice::reportChoices(const QList<QJsonObject> &students)
{
    QList<QPair<QString, QString>> out{{all, allLabel}};
    QSet<QString> seen{all};
    for (const QJsonObject &s : students) {
        const QString key = keyOf(s);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        out.append({key, labelOfKey(key)});
    }
    return out;
}

// An empty key accepts every student, like "__ALL__". A section key accepts a student by id or by
// name: with "section:7:A", a student of section 7 now named "B" matches by id, and one named "A"
// without an id matches by name.
bool AttendanceSectionChoice::matches(const QJsonObject &student, const QString &key)
{
    if (key.isEmpty() || key == all)
        return true;
    const QString name = trimmed(student, QStringLiteral("sectionName"));
    if (key == noSection)
        return isNoSectionName(name);
    const QStringList parts = key.split(QLatin1Char(':'));
    // A section key from keyOf has at least three parts, even when the id is empty; anything
    // shorter matches no student.
    if (parts.size() < 3)
        return false;
    const QString id = parts.at(1);
    // Rejoins a name that was split at its own colons: the parts "A" and "B" become "A:B" again.
    const QString keyName = parts.mid(2).join(QLatin1Char(':'));
    // Without the check for an empty id, a key that has none would match each student lacking a
    // section id, whatever the section name.
    if (!id.isEmpty() && id == trimmed(student, QStringLiteral("sectionId")))
        return true;
    return name == keyName;
}

// ---------------------------------------------------------------------------------------------------------------
// The daily writer

QString GeneralAttendanceWriter::dailyId(const QString &schoolId, const QString &studentId, const QString &date)
{
    // The id follows from school, student and day alone, for example "daily_s1_u7_2025-03-07".
    // storedStatuses looks records up under exactly this form, so it has to stay equal to the ids
    // of the stored records.
    return QStringLiteral("daily_") + schoolId + QLatin1Char('_') + studentId + QLatin1Char('_') + date;
}

GeneralAttendanceWriter::Store GeneralAttendanceWriter::Store::server()
{
    Store store;
    store.save = [](QString schoolId, QString date, QJsonArray entries) -> QCoro::Task<QJsonObject> {
        const QJsonObject params{{QStringLiteral("p_school_id"), schoolId},
                                 {QStringLiteral("p_day"), date},
                                 {QStringLiteral("p_entries"), entries}};
        const QJsonValue answer = co_await SeftaBackend::client().rpc(procedure, params);
        // An answer that is not a JSON object becomes an empty one, which save() reads as nothing
        // written and no new ids.
        co_return answer.toObject();
    };
    return store;
}

QJsonArray GeneralAttendanceWriter::entries(const Args &args)
{
    QJsonArray out;
    for (const QJsonObject &s : args.students) {
        const QString id = attendanceText(s, kDocumentId);
        // The three cases stay distinct for the server: no entry is sent as null, an empty word as
        // "", and any other word as it was read, untrimmed.
        const auto read = args.read.constFind(id);
        out.append(QJsonObject{{QStringLiteral("studentId"), id},
                               {QStringLiteral("status"), args.statuses.value(id, AttendanceWords::present).trimmed()},
                               {QStringLiteral("read"), read == args.read.constEnd() ? QJsonValue() : QJsonValue(*read)}});
    }
    return out;
}

QCoro::Task<GeneralAttendanceResult> GeneralAttendanceWriter::save(Args args, Store store)
{
    GeneralAttendanceResult result;
    // An empty student list makes no server call and returns a result of 0 and two empty sets.
    if (args.students.isEmpty())
        co_return result;
    // Shared between save() and the inner coroutine: after a time-out save() has already ended by
    // exception, yet the call may still finish and write its answer here.
    auto answer = std::make_shared<QJsonObject>();
    // The lambda captures nothing and takes what it needs as parameters. Parameters are copied
    // into the coroutine's own frame, while captures would live in the lambda object, which is
    // gone once this statement ends.
    QCoro::Task<> call = [](std::shared_ptr<QJsonObject> answer, Store store, QString school, QString date,
                            QJsonArray entries) -> QCoro::Task<> {
        *answer = co_await store.save(school, date, entries);
    }(answer, store, args.schoolId, args.date, entries(args));
    // Throws on time-out or on an error of the call, so the lines below run only once the answer
    // has been filled in.
    co_await attendanceWithin(std::move(call), writeTimeoutMs, QStringLiteral("انتهت مهلة حفظ الحضور قبل أن يجيب الخادم"));
    result.written = answer->value(QStringLiteral("written")).toInt();
    for (const QJsonValue &v : answer->value(QStringLiteral("absent")).toArray())
        result.newlyAbsentIds.insert(v.toString());
    for (const QJsonValue &v : answer->value(QStringLiteral("excused")).toArray())
        result.newlyExcusedIds.insert(v.toString());
    co_return result;
}

// ---------------------------------------------------------------------------------------------------------------
// The administrative excuse

QSet<QString> AdministrativeExcusePolicy::studentIds(const QList<QJsonObject> &records)
{
    QSet<QString> out;
    for (const QJsonObject &r : records) {
        // All four conditions must hold: a daily record, written by the manager, excused, not
        // marked deleted. The date is not looked at, so the caller has to pass records already
        // narrowed to the day it means.
        if (attendanceText(r, QStringLiteral("attendanceType")) != AttendanceWords::dailyType
            || attendanceText(r, QStringLiteral("source")) != AttendanceWords::managerSource
            || r.value(QStringLiteral("status")).toString() != AttendanceWords::excused
            || r.value(QStringLiteral("_deleted")).toBool())
            continue;
        const QString id = attendanceText(r, QStringLiteral("studentId"));
        if (!id.isEmpty())
            out.insert(id);
    }
    return out;
}

void AdministrativeExcusePolicy::apply(const QSet<QString> &excused, QHash<QString, QString> &statuses,
                                       QHash<QString, bool> &prepared)
{
    // The excuse replaces any word already set for the student and also drops the student's entry
    // in prepared; students outside the set keep both as they were.
    for (const QString &id : excused) {
        statuses.insert(id, AttendanceWords::excused);
        prepared.remove(id);
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Alerts and the absent list

int AttendanceAlerts::level(int n)
{
    // Tested from the highest limit down, so the first hit is the highest level reached: 20 gives
    // 19, 18 gives 14, 6 gives 0. In ascending order each count from 7 up would stop at 7.
    if (n >= 21)
        return 21;
    if (n >= 19)
        return 19;
    if (n >= 14)
        return 14;
    if (n >= 7)
        return 7;
    return 0;
}

QList<QJsonObject> AttendanceAlerts::rows(const QList<QJsonObject> &students, const QList<QJsonObject> &records,
                                          const std::function<bool(const QString &)> &schoolAllowed)
{
    QList<QJsonObject> rows;
    // Maps a student id to a position in rows. The positions hold only until the sort below, so
    // the counting has to finish first.
    QHash<QString, qsizetype> index;
    for (const QJsonObject &s : students) {
        if (!schoolAllowed(attendanceText(s, QStringLiteral("schoolId"))))
            continue;
        const QString id = attendanceText(s, kDocumentId);
        // A student listed twice keeps the first row; the index can point to one row only, and a
        // second would stay at 0 absences.
        if (index.contains(id))
            continue;
        QJsonObject row{{QStringLiteral("studentId"), id},
                        {QStringLiteral("absenceCount"), 0}};
        for (const char *key : {"studentNumber", "schoolId", "schoolName", "gradeName", "sectionName"})
            row.insert(QString::fromLatin1(key), attendanceText(s, QString::fromLatin1(key)));
        row.insert(QStringLiteral("studentName"), attendanceText(s, QStringLiteral("fullName")));
        index.insert(id, rows.size());
        rows.append(row);
    }
    for (const QJsonObject &r : records) {
        // The record's own schoolId has to be allowed too, so absences a student collected in a
        // school outside the allowed ones do not count.
        if (attendanceText(r, QStringLiteral("attendanceType")) != AttendanceWords::dailyType
            || !schoolAllowed(attendanceText(r, QStringLiteral("schoolId")))
            || attendanceText(r, QStringLiteral("status")) != AttendanceWords::absent)
            continue;
        const auto it = index.constFind(attendanceText(r, QStringLiteral("studentId")));
        if (it == index.constEnd())
            continue;
        // The reference stays valid because rows no longer grows in this loop. Each matching
        // record adds one, so a record passed in twice counts twice.
        QJsonObject &row = rows[*it];
        row.insert(QStringLiteral("absenceCount"), row.value(QStringLiteral("absenceCount")).toInt() + 1);
    }
    std::stable_sort(rows.begin(), rows.end(), [](const QJsonObject &a, const QJsonObject &b) {
        const int ca = a.value(QStringLiteral("absenceCount")).toInt();
        const int cb = b.value(QStringLiteral("absenceCount")).toInt();
        if (ca != cb)
            return ca > cb;
        return a.value(QStringLiteral("studentName")).toString() < b.value(QStringLiteral("studentName")).toString();
    });
    return rows;
}

QString AttendanceAlerts::subtitle(const QJsonObject &row)
{
    const int count = row.value(QStringLiteral("absenceCount")).toInt();
    const int lvl = level(count);
    QString text = attendanceText(row, QStringLiteral("schoolName")) + QStringLiteral(" • ")
        + attendanceText(row, QStringLiteral("gradeName"));
    const QString section = trimmed(row, QStringLiteral("sectionName"));
    if (!section.isEmpty())
        text += QStringLiteral(" • شعبة ") + section;
    text += QStringLiteral("\nعدد الغياب أصبح ") + QString::number(count) + QStringLiteral(" يوماً");
    // The extra phrase appears only strictly above a level: 16 absences say the limit of 14 was
    // passed, exactly 14 do not, and 5 have no level to pass.
    if (lvl > 0 && count > lvl)
        text += QStringLiteral("، وتجاوز حد ") + QString::number(lvl) + QStringLiteral(" يوماً");
    return text;
}

AttendanceAbsentGroups AttendanceAbsentGroups::of(const QList<QJsonObject> &students, const QList<QJsonObject> &records,
                                                  const QString &dateKey,
                                                  const std::function<bool(const QString &)> &schoolAllowed)
{
    // Being a set, it lists a student once even when several records of the day mark the same
    // absence.
    QSet<QString> absent;
    for (const QJsonObject &r : records) {
        if (attendanceText(r, QStringLiteral("attendanceType")) == AttendanceWords::dailyType
            && attendanceText(r, QStringLiteral("date")) == dateKey
            && attendanceText(r, QStringLiteral("status")) == AttendanceWords::absent) {
            const QString id = trimmed(r, QStringLiteral("studentId"));
            if (!id.isEmpty())
                absent.insert(id);
        }
    }
    AttendanceAbsentGroups g;
    for (const QJsonObject &s : students) {
        if (!absent.contains(attendanceText(s, kDocumentId)) || !schoolAllowed(attendanceText(s, QStringLiteral("schoolId"))))
            continue;
        QString grade = trimmed(s, QStringLiteral("gradeName"));
        if (grade.isEmpty())
            grade = QStringLiteral("بدون صف");
        // Has to run before byGrade[grade] below, which creates the key; the other way round no
        // grade would ever reach gradeOrder.
        if (!g.byGrade.contains(grade))
            g.gradeOrder.append(grade);
        g.byGrade[grade].append(s);
    }
    // byGrade is a hash without a usable order, so gradeOrder alone decides how grades are shown
    // and holds each key of byGrade once.
    std::stable_sort(g.gradeOrder.begin(), g.gradeOrder.end(),
                     [](const QString &a, const QString &b) { return compareAcademicGrades(a, b) < 0; });
    for (auto it = g.byGrade.begin(); it != g.byGrade.end(); ++it)
        std::stable_sort(it->begin(), it->end(), [](const QJsonObject &a, const QJsonObject &b) {
            return attendanceStudentName(a) < attendanceStudentName(b);
        });
    return g;
}

QStringList AttendanceAbsentGroups::linesOf(const QString &grade) const
{
    // An unknown grade gives an empty list. The number counts list positions, so a student without
    // a name still takes one.
    QStringList out;
    int n = 0;
    for (const QJsonObject &s : byGrade.value(grade)) {
        QString name = attendanceStudentName(s);
        if (name.isEmpty())
            name = QStringLiteral("طالب");
        out.append(QString::number(++n) + QStringLiteral("- ") + name);
    }
    return out;
}

// ---------------------------------------------------------------------------------------------------------------
// Reads

QCoro::Task<QList<QJsonObject>> AttendanceReads::students(QStringList schoolIds)
{
    QList<QJsonObject> out;
    // A school given twice would otherwise be read twice and its students returned twice. The
    // schools are queried one after another, so rows come grouped in the order of the ids.
    schoolIds.removeDuplicates();
    for (const QString &school : schoolIds) {
        if (school.isEmpty())
            continue;
        const QJsonObject bySchool{{QStringLiteral("schoolId"), school}};
        const QList<QJsonObject> rows = co_await SeftaDocumentStore::where(QStringLiteral("students"), bySchool);
        out.append(rows);
    }
    co_return out;
}

QCoro::Task<QList<QJsonObject>> AttendanceReads::dailyBetween(QStringList schoolIds, QString fromKey, QString toKey,
                                                              QJsonObject equals)
{
    QList<QJsonObject> out;
    schoolIds.removeDuplicates();
    for (const QString &school : schoolIds) {
        if (school.isEmpty())
            continue;
        SeftaDocumentQuery q;
        q.equals = equals;
        // Inserted after the caller's conditions are copied, so it replaces any attendanceType
        // among them and the read stays limited to daily records.
        q.equals.insert(QStringLiteral("attendanceType"), AttendanceWords::dailyType);
        // Text filters on data->>schoolId and data->>date: the (schoolId, date) index of the collection serves them.
        q.orFilters << QStringLiteral("data->>schoolId.eq.") + quoted(school);
        if (!fromKey.isEmpty())
            q.orFilters << QStringLiteral("data->>date.gte.") + quoted(fromKey);
        if (!toKey.isEmpty())
            q.orFilters << QStringLiteral("data->>date.lte.") + quoted(toKey);
        const QList<QJsonObject> rows = co_await SeftaDocumentStore::queryDocuments(AttendanceWords::collection, q);
        out.append(rows);
    }
    co_return out;
}

QCoro::Task<QList<QJsonObject>> AttendanceReads::dailyOfDay(QStringList schoolIds, QString dateKey)
{
    // Both bounds are the same key, and both include their day. An empty dateKey would drop both
    // bounds and read every day.
    co_return co_await dailyBetween(std::move(schoolIds), dateKey, dateKey);
}

QCoro::Task<QHash<QString, QString>> AttendanceReads::storedStatuses(QString schoolId, QString dateKey, QStringList studentIds)
{
    // Students without a record, or whose status is not a string, get no entry here; a missing key
    // in the result is how a caller sees that.
    QHash<QString, QString> out;
    QStringList ids;
    for (const QString &s : studentIds)
        ids.append(GeneralAttendanceWriter::dailyId(schoolId, s, dateKey));
    // Splits the ids into reads of at most chunkSize: 250 students take three queries, of 100, 100
    // and 50 ids. No students means no query.
    for (qsizetype from = 0; from < ids.size(); from += GeneralAttendanceWriter::chunkSize) {
        SeftaDocumentQuery q;
        q.documentIds = ids.mid(from, GeneralAttendanceWriter::chunkSize);
        const QList<QJsonObject> rows = co_await SeftaDocumentStore::queryDocuments(AttendanceWords::collection, q);
        for (const QJsonObject &r : rows)
            if (r.value(QStringLiteral("status")).isString())
                out.insert(attendanceText(r, QStringLiteral("studentId")), r.value(QStringLiteral("status")).toString());
    }
    co_return out;
}

// ---------------------------------------------------------------------------------------------------------------
// Pushes

QList<AttendancePushes::Body> AttendancePushes::bodies(const QList<QJsonObject> &absent, const QList<QJsonObject> &excused,
                                                       const QString &dateKey, const QString &schoolId)
{
    // Pushes go to accounts, so the list is built from userUid and not from the student's document
    // id.
    auto uids = [](const QList<QJsonObject> &students) {
        QStringList ids;
        for (const QJsonObject &s : students)
            ids.append(attendanceText(s, QStringLiteral("userUid")));
        return SeftaPushSender::recipients(ids);
    };
    QList<Body> out;
    auto add = [&](const QList<QJsonObject> &students, const QString &type, const QString &title, const QString &message) {
        // With no recipients left no body is made, so the result holds none, one or two bodies.
        const QStringList recipients = uids(students);
        if (recipients.isEmpty())
            return;
        // The microsecond clock sets two saves of the same day apart, giving ids such as
        // "managerAbsence_<micros>_2025-03-07".
        const QString eventId = type + QLatin1Char('_') + QString::number(Clock::currentMicros()) + QLatin1Char('_') + dateKey;
        out.append({recipients, title, message,
                    QJsonObject{{QStringLiteral("type"), type},
                                {QStringLiteral("eventId"), eventId},
                                {QStringLiteral("senderRole"), QStringLiteral("manager")},
                                {QStringLiteral("schoolId"), schoolId},
                                {QStringLiteral("date"), dateKey}}});
    };
    add(absent, QStringLiteral("managerAbsence"), QStringLiteral("تنبيه غياب"),
        QStringLiteral("تم تسجيل غيابك من إدارة المدرسة ليوم ") + dateKey + QStringLiteral("."));
    add(excused, QStringLiteral("managerLeave"), QStringLiteral("تم تسجيل إجازة"),
        QStringLiteral("تم تسجيل إجازة لك من إدارة المدرسة ليوم ") + dateKey + QStringLiteral("."));
    return out;
}

AttendancePushes::Sender AttendancePushes::defaultSender()
{
    return [](Body body) -> QCoro::Task<bool> {
        co_return co_await SeftaPushSender::send(body.recipients, body.title, body.message, body.data,
                                                 QStringLiteral("Attendance notification error: "));
    };
}

QCoro::Task<> AttendancePushes::send(QList<Body> bodies, Sender sender)
{
    for (const Body &body : bodies) {
        // Each push is awaited before the next one starts. A false answer becomes the state error
        // below, while an exception from the sender itself passes through unchanged.
        const bool ok = co_await sender(body);
        if (!ok)
            throw SeftaError::state(notConfirmedText);
    }
}

// ---------------------------------------------------------------------------------------------------------------

QCoro::Task<> attendanceWithin(QCoro::Task<> task, int ms, QString message)
{
    // State shared by the waiting caller and the running task. One timer serves as wake-up for
    // both outcomes, and done tells which of them happened.
    struct Race
    {
        QTimer timer;
        bool done = false;
        std::exception_ptr error;
    };
    // Held by shared_ptr because the task may finish after the time-out, when the caller's frame
    // is gone, and still writes error and done and restarts the timer.
    auto race = std::make_shared<Race>();
    race->timer.setSingleShot(true);
    race->timer.start(ms);
    // QCoro tasks start at once, so this coroutine runs up to its first suspension before the line
    // after it. It catches everything, because its own Task is discarded and nobody would see an
    // exception leave it.
    [](std::shared_ptr<Race> race, QCoro::Task<> task) -> QCoro::Task<> {
        try {
            co_await std::move(task);
        } catch (...) {
            race->error = std::current_exception();
        }
        race->done = true;
        // Restarts the timer with 0 ms, so the waiting caller wakes on the next pass of the event
        // loop instead of at the end of the limit. done has to be set before that, or the wake-up
        // would look like a time-out.
        race->timer.start(0);
    }(race, std::move(task));
    // A task that finished without suspending has already set done, and the wait is skipped.
    if (!race->done)
        co_await qCoro(&race->timer).waitForTimeout();
    if (!race->done)
        throw SeftaError::state(message);
    // The task's own error reaches the caller in its original type, just as if the task had been
    // awaited directly.
    if (race->error)
        std::rethrow_exception(race->error);
}
