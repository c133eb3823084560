/*
 * Carries exam timetables between the panels and the server: saves and item updates go through
 * remote procedures, while single reads, deletes and live lists go through the document store. A
 * save builds its data with saveData, passes it to write, and hands the recipients that come back
 * to notifyStudents, which is a separate step the caller has to take. The functions share no
 * state. Errors raised by an awaited call are not caught here and reach whoever awaits the task.
 */
#include "services/exam_schedules/exam_schedule_service.h"

#include "core/clock.h"
#include "core/json_values.h"
#include "services/backend/backend_client.h"
#include "services/documents/sefta_document_store.h"
#include "services/exam_schedules/exam_schedule_rules.h"
#include "services/push/sefta_push_sender.h"

QString ExamScheduleService::newScheduleId()
{
    // The id is made on the client, so the caller already has one to pass to write for a new
    // timetable.
    return QString::number(Clock::currentMicros());
}

QJsonObject ExamScheduleService::saveData(const QString &type, const QString &schoolId, const QString &schoolName,
                                          const QString &gradeName, const QString &sectionId, const QString &sectionName,
                                          const QString &title, const QJsonArray &items)
{
    // The document id is absent because write sends it as its own parameter, and so is updatedAt,
    // which comes back in the write's answer. The items are expected in the form itemsForSave
    // produces.
    return {{QStringLiteral("scheduleType"), type},     {QStringLiteral("schoolId"), schoolId},
            {QStringLiteral("schoolName"), schoolName}, {QStringLiteral("gradeName"), gradeName},
            {QStringLiteral("sectionId"), sectionId},   {QStringLiteral("sectionName"), sectionName},
            {QStringLiteral("title"), title},           {QStringLiteral("items"), items}};
}

QJsonObject ExamScheduleService::pushData(const QString &documentId, const QString &schoolId, const QString &gradeName,
                                          const QString &sectionId, const QString &title)
{
    return {{QStringLiteral("type"), pushType},
            {QStringLiteral("eventId"), SeftaPushSender::eventId(QStringLiteral("examSchedule"), documentId)},
            {QStringLiteral("examScheduleId"), documentId},
            {QStringLiteral("schoolId"), schoolId},
            {QStringLiteral("gradeName"), gradeName},
            {QStringLiteral("sectionId"), sectionId},
            {QStringLiteral("title"), title},
            {QStringLiteral("senderRole"), QStringLiteral("manager")}};
}

// The parameters are taken by value, as in the other coroutines here: the coroutine keeps its own
// copies, which stay valid while it is suspended even if the caller's strings are gone.
QCoro::Task<bool> ExamScheduleService::ownsSchedule(QString documentId, QString schoolId)
{
    const QString id = documentId.trimmed();
    // A blank id is answered without a read, since it can name no document.
    if (id.isEmpty())
        co_return false;
    const std::optional<QJsonObject> doc = co_await SeftaDocumentStore::get(ExamScheduleRules::collection, id);
    if (!doc)
        co_return false;
    co_return json::text(doc->value(QStringLiteral("schoolId"))).trimmed() == schoolId.trimmed();
}

QCoro::Task<ExamScheduleWriteResult> ExamScheduleService::write(QString documentId, QJsonObject data)
{
    const QJsonObject params{{QStringLiteral("p_document_id"), documentId}, {QStringLiteral("p_data"), data}};
    const QJsonValue answer = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_exam_schedule_write_v1"), params);
    // An answer that is not an object becomes an empty one here, so the result then holds the id
    // that was sent and no recipients.
    const QJsonObject o = answer.toObject();
    ExamScheduleWriteResult result;
    result.documentId = json::text(o.value(QStringLiteral("documentId")));
    if (result.documentId.isEmpty())
        result.documentId = documentId;
    result.updatedAt = json::text(o.value(QStringLiteral("updatedAt")));
    QStringList ids;
    for (const QJsonValue &v : o.value(QStringLiteral("recipients")).toArray())
        ids << json::text(v);
    // Puts the server's ids through the push sender's own recipient rules, so the result holds the
    // list in the form a push uses.
    result.recipients = SeftaPushSender::recipients(ids);
    co_return result;
}

QCoro::Task<bool> ExamScheduleService::notifyStudents(QStringList recipients, QString documentId, QString schoolId,
                                                      QString gradeName, QString sectionId, QString title)
{
    const QStringList ids = SeftaPushSender::recipients(recipients);
    // Having nobody to notify counts as success, so a section without students does not look like
    // a failed push.
    if (ids.isEmpty())
        co_return true;
    const QJsonObject data = pushData(documentId, schoolId, gradeName, sectionId, title);
    const bool sent = co_await SeftaPushSender::send(ids, pushTitle, title, data, pushLogPrefix);
    co_return sent;
}

QCoro::Task<> ExamScheduleService::storeItems(QString documentId, QString schoolId, QJsonArray items)
{
    // Only the items travel, without title, grade or section, so a completion tick cannot
    // overwrite those with older values from the panel. The procedure's answer is not read;
    // finishing without an exception is the sign of success.
    const QJsonObject params{{QStringLiteral("p_document_id"), documentId},
                             {QStringLiteral("p_school_id"), schoolId},
                             {QStringLiteral("p_items"), items}};
    co_await SeftaBackend::client().rpc(QStringLiteral("sefta_exam_schedule_items_v1"), params);
}

QCoro::Task<> ExamScheduleService::remove(QString documentId)
{
    // The id is passed on untrimmed, unlike in ownsSchedule, so it has to be the exact stored id.
    co_await SeftaDocumentStore::delete_(ExamScheduleRules::collection, documentId);
}

QCoro::Task<QList<QJsonObject>> ExamScheduleService::schoolClasses(QString schoolId)
{
    const QJsonObject params{{QStringLiteral("p_school_id"), schoolId}};
    const QJsonValue answer = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_exam_schedule_classes_v1"), params);
    QList<QJsonObject> out;
    // There is one entry per student, so the same class repeats; gradeList and sectionsOf accept
    // this shape and fold the repeats. An answer that is not a list gives an empty result.
    for (const QJsonValue &v : answer.toArray())
        if (v.isObject())
            out << v.toObject();
    co_return out;
}

LiveStream<QList<QJsonObject>> ExamScheduleService::watchSchool(QString schoolId)
{
    // Filters by school alone, so exam and quiz timetables of all grades arrive together;
    // matchesManagerChoice then narrows them to one type, grade and section.
    return SeftaDocumentStore::streamCollection(ExamScheduleRules::collection,
                                                SeftaStreamFilters{{{QStringLiteral("schoolId"), schoolId}}, {}, {}, {}});
}

LiveStream<QList<QJsonObject>> ExamScheduleService::watchGrade(QString schoolId, QString gradeName)
{
    // The type and the section are not part of this filter; matchesStudent tests both on the
    // delivered documents.
    return SeftaDocumentStore::streamCollection(
        ExamScheduleRules::collection,
        SeftaStreamFilters{{{QStringLiteral("schoolId"), schoolId}, {QStringLiteral("gradeName"), gradeName}}, {}, {}, {}});
}

LiveStream<QList<QJsonObject>> ExamScheduleService::watchSchoolStudents(QString schoolId)
{
    // Delivers whole student records, which gradeList and sectionsOf can take directly, as they
    // can the entries from schoolClasses.
    return SeftaDocumentStore::streamCollection(QStringLiteral("students"),
                                                SeftaStreamFilters{{{QStringLiteral("schoolId"), schoolId}}, {}, {}, {}});
}
