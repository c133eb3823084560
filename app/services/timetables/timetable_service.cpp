/*
 * Moves weekly timetables and lesson times between the app and the server. Document reads and live
 * lists go through SeftaDocumentStore, while both saves and the teacher list are server calls
 * through SeftaBackend. Each save carries what was read beforehand: the answer of readLessons goes
 * into saveSettings, and a timetable's readWeek travels with save. Nothing is kept between calls,
 * and the coroutines take their arguments by value, so these stay valid across every co_await. The
 * push is separate from the save: the caller starts notifyStudents itself.
 */
#include "services/timetables/timetable_service.h"

#include "core/clock.h"
#include "core/iso_time.h"
#include "core/json_values.h"
#include "services/backend/backend_client.h"
#include "services/documents/sefta_document_store.h"
#include "services/push/sefta_push_sender.h"

#include <QDebug>
#include <QJsonArray>
#include <QPointer>
#include <QTimer>

QCoro::Task<std::optional<QJsonObject>> TimetableService::loadSettings(QString schoolId)
{
    std::optional<QJsonObject> doc = co_await SeftaDocumentStore::get(LessonTimes::settingsCollection, schoolId);
    co_return doc;
}

QJsonValue TimetableService::readLessons(const std::optional<QJsonObject> &settings)
{
    if (!settings || !settings->contains(QStringLiteral("lessons")))
        return QJsonValue();
    return settings->value(QStringLiteral("lessons"));
}

QCoro::Task<bool> TimetableService::saveSettings(QString schoolId, LessonTimeSet times, QJsonValue readLessons)
{
    // QJsonObject holds no undefined values, so an undefined readLessons would drop p_read from
    // the call; it is turned into null to keep the key present.
    const QJsonObject params{{QStringLiteral("p_school_id"), schoolId},
                             {QStringLiteral("p_lessons"), LessonTimes::settingsLessons(times)},
                             {QStringLiteral("p_read"), readLessons.isUndefined() ? QJsonValue() : readLessons}};
    const QJsonValue answer = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_lesson_times_save_v1"), params);
    // An answer that is no object, or has no boolean `written`, reads as false, the same as when
    // nothing had to be written.
    co_return answer.toObject().value(QStringLiteral("written")).toBool();
}

QCoro::Task<QList<QJsonObject>> TimetableService::schoolTimetables(QString schoolId)
{
    const QJsonObject equals{{QStringLiteral("schoolId"), schoolId}};
    QList<QJsonObject> docs = co_await SeftaDocumentStore::where(WeeklyTimetable::collection, equals);
    co_return docs;
}

QCoro::Task<std::optional<QJsonObject>> TimetableService::findTimetable(QString schoolId, QString gradeName, QString sectionId)
{
    // Loads the timetables of the whole school and picks in memory, so when several fit the
    // section, the first in the store's order wins.
    const QList<QJsonObject> docs = co_await schoolTimetables(schoolId);
    co_return WeeklyTimetable::find(docs, schoolId, gradeName, sectionId);
}

QCoro::Task<QList<QJsonObject>> TimetableService::schoolTeachers(QString schoolId)
{
    const QJsonObject params{{QStringLiteral("p_school_id"), schoolId}};
    const QJsonValue answer = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_school_teachers_v1"), params);
    QList<QJsonObject> out;
    // An answer that is no array gives an empty list, and entries that are no objects are skipped,
    // so callers can read fields without checking the kind.
    for (const QJsonValue &v : answer.toArray())
        if (v.isObject())
            out << v.toObject();
    co_return out;
}

QString TimetableService::newTimetableId()
{
    return QString::number(Clock::currentMicros());
}

QCoro::Task<TimetableSaveResult> TimetableService::save(WeeklyTimetable timetable)
{
    // The id is settled before the rows are built, because p_schedule_id and the managerScheduleId
    // in every row must be the same. The timetable is a copy: an id drawn here reaches the caller
    // only through result.scheduleId, and saving again without taking it over would draw another
    // one.
    const QString id = timetable.documentId.value_or(newTimetableId());
    const QJsonArray rows = timetable.managedTeacherLessons(id);
    // Document, rows and the week read go in one call, so the server can store them together. A
    // timetable that was not read from a document has no readWeek and sends null.
    const QJsonObject params{{QStringLiteral("p_schedule_id"), id},
                             {QStringLiteral("p_data"), timetable.documentData()},
                             {QStringLiteral("p_rows"), rows},
                             {QStringLiteral("p_read"), timetable.readWeek ? QJsonValue(*timetable.readWeek) : QJsonValue()}};
    const QJsonValue answer = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_save_student_schedule_v2"), params);
    const QJsonObject o = answer.toObject();
    TimetableSaveResult result;
    // The id sent stands in when the answer names none; missing counts read as 0.
    result.scheduleId = o.value(QStringLiteral("scheduleId")).toString(id);
    result.rowsWritten = o.value(QStringLiteral("written")).toInt();
    result.rowsDeleted = o.value(QStringLiteral("deleted")).toInt();
    co_return result;
}

QCoro::Task<QStringList> TimetableService::sectionRecipients(QString schoolId, QString gradeName, QString sectionId)
{
    const QString section = sectionId.trimmed();
    const QJsonObject equals{{QStringLiteral("schoolId"), schoolId},
                             {QStringLiteral("gradeName"), gradeName},
                             {QStringLiteral("sectionId"), section}};
    const QList<QJsonObject> students = co_await SeftaDocumentStore::where(QStringLiteral("students"), equals);
    QStringList ids;
    for (const QJsonObject &s : students) {
        // Compares the stored id trimmed as well, so both sides have the same form before a
        // student is counted in.
        if (json::text(s.value(QStringLiteral("sectionId"))).trimmed() != section)
            continue;
        ids << json::text(s.value(QStringLiteral("userUid")));
    }
    co_return SeftaPushSender::recipients(ids);
}

QCoro::Task<bool> TimetableService::notifyStudents(QString schoolId, QString gradeName, QString sectionId)
{
    // The push never fails the save it follows: a slow one is only noted after 20 s, a failed one logged.
    auto *deferred = new QTimer;
    deferred->setSingleShot(true);
    // The timeout only logs. It does not cancel the push, which is still awaited below and can
    // succeed later. The timer covers both the recipient lookup and the send.
    QObject::connect(deferred, &QTimer::timeout, deferred, [] {
        qDebug().noquote() << QStringLiteral("Schedule push deferred: ") + QStringLiteral("no answer within 20 s");
    });
    deferred->start(20000);
    bool sent = false;
    try {
        const QStringList recipients = co_await sectionRecipients(schoolId, gradeName, sectionId);
        // A section without recipients sends nothing, and the answer stays false, as it does after
        // an exception.
        if (!recipients.isEmpty()) {
            const QJsonObject data{{QStringLiteral("type"), QStringLiteral("scheduleUpdate")},
                                   {QStringLiteral("eventId"), SeftaPushSender::eventId(QStringLiteral("scheduleUpdate"), sectionId)},
                                   {QStringLiteral("senderRole"), QStringLiteral("manager")},
                                   {QStringLiteral("schoolId"), schoolId},
                                   {QStringLiteral("gradeName"), gradeName},
                                   {QStringLiteral("sectionId"), sectionId}};
            sent = co_await SeftaPushSender::send(recipients, pushTitle, pushMessage, data, pushLogPrefix);
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << pushLogPrefix + QString::fromUtf8(e.what());
    } catch (...) {
        qDebug().noquote() << pushLogPrefix + QStringLiteral("unknown error");
    }
    // Reached after success and after either catch, so the timer cannot fire for a push that has
    // already ended. It has no parent, so it must be deleted here.
    deferred->stop();
    deferred->deleteLater();
    co_return sent;
}

LiveStream<QList<QJsonObject>> TimetableService::watchSchoolStudents(QString schoolId)
{
    return SeftaDocumentStore::streamCollection(QStringLiteral("students"), SeftaStreamFilters{{{QStringLiteral("schoolId"), schoolId}}, {}, {}, {}});
}

LiveStream<QList<QJsonObject>> TimetableService::watchSchoolTimetables(QString schoolId)
{
    return SeftaDocumentStore::streamCollection(WeeklyTimetable::collection,
                                                SeftaStreamFilters{{{QStringLiteral("schoolId"), schoolId}}, {}, {}, {}});
}

// Narrower than watchSchoolTimetables: the grade is part of the filter, so the list holds all
// sections of that one grade.
LiveStream<QList<QJsonObject>> TimetableService::watchClassTimetables(QString schoolId, QString gradeName)
{
    return SeftaDocumentStore::streamCollection(
        WeeklyTimetable::collection,
        SeftaStreamFilters{{{QStringLiteral("schoolId"), schoolId}, {QStringLiteral("gradeName"), gradeName}}, {}, {}, {}});
}

// Matches the ownerId that managedTeacherLessons writes into each row, which is the teacher's id.
LiveStream<QList<QJsonObject>> TimetableService::watchTeacherRows(QString ownerId)
{
    return SeftaDocumentStore::streamCollection(WeeklyTimetable::rowsCollection,
                                                SeftaStreamFilters{{{QStringLiteral("ownerId"), ownerId}}, {}, {}, {}});
}
