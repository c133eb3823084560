// The question delivery operations of the committee service: the pure rules that turn teachers' assignments into
// question items, and the request's send, mark and delete calls. Every write goes through a procedure of the server
// (backend/sql/definitions/97_questions), which checks the committee, its school and its teachers and builds the
// items from the stored assignments; the checks made here first only spare the round trip.

#include "services/committee/exam_committee_service.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "services/backend/backend_client.h"
#include "services/documents/sefta_document_store.h"
#include "services/push/sefta_push_sender.h"

#include <QSet>

#include <algorithm>

namespace {

const QString kRequests = QStringLiteral("exam_question_requests");
const QString kPushLog = QStringLiteral("Committee question notification error: ");
const QString kRequestSentence = QStringLiteral("يرجى تسليم الأسئلة إلى اللجنة الامتحانية.");

QString field(const QJsonObject &o, const QString &key)
{
    return json::text(o.value(key)).trimmed();
}

// subject, else subjectName, else "" (a blank subject gives way to subjectName).
QString subjectNameOf(const QJsonObject &assignment)
{
    const QString subject = field(assignment, QStringLiteral("subject"));
    return subject.isEmpty() ? field(assignment, QStringLiteral("subjectName")) : subject;
}

QString teacherIdOf(const QJsonObject &teacher)
{
    const QString uid = field(teacher, QStringLiteral("uid"));
    return uid.isEmpty() ? field(teacher, QStringLiteral("_documentId")) : uid;
}

} // namespace

QString ExamCommitteeService::questionSubjectKey(const QString &teacherId, const QJsonObject &assignment)
{
    const QString subjectId = field(assignment, QStringLiteral("subjectId"));
    return teacherId + QLatin1Char('|') + field(assignment, QStringLiteral("schoolId")) + QLatin1Char('|')
         + (subjectId.isEmpty() ? subjectNameOf(assignment) : subjectId);
}

QList<QJsonObject> ExamCommitteeService::questionItemsForTeachers(const QList<QJsonObject> &teachers, const QStringList &allowedSchoolIds)
{
    QList<QJsonObject> items;
    QSet<QString> seen;
    for (const QJsonObject &teacher : teachers) {
        const QString id = teacherIdOf(teacher);
        if (id.isEmpty())
            continue;
        const QString name = teacherDisplayName(teacher).trimmed();
        for (const QJsonObject &assignment : assignmentsForTeacher(teacher, allowedSchoolIds)) {
            const QString key = questionSubjectKey(id, assignment);
            if (seen.contains(key))
                continue;
            seen.insert(key);
            const QString subject = subjectNameOf(assignment);
            items << QJsonObject{{QStringLiteral("deliveryKey"), key},
                                 {QStringLiteral("teacherUid"), id},
                                 {QStringLiteral("teacherName"), name},
                                 {QStringLiteral("schoolId"), json::text(assignment.value(QStringLiteral("schoolId")))},
                                 {QStringLiteral("schoolName"), json::text(assignment.value(QStringLiteral("schoolName")))},
                                 {QStringLiteral("subjectId"), json::text(assignment.value(QStringLiteral("subjectId")))},
                                 {QStringLiteral("subjectName"), subject.isEmpty() ? QStringLiteral("مادة") : subject}};
        }
    }
    auto sortText = [](const QJsonObject &item) {
        return json::text(item.value(QStringLiteral("teacherName"))) + QLatin1Char('|') + json::text(item.value(QStringLiteral("schoolName")))
             + QLatin1Char('|') + json::text(item.value(QStringLiteral("subjectName")));
    };
    std::stable_sort(items.begin(), items.end(), [&](const QJsonObject &a, const QJsonObject &b) { return sortText(a) < sortText(b); });
    return items;
}

QList<QJsonObject> ExamCommitteeService::questionItemsFromRequest(const QJsonObject &request)
{
    QList<QJsonObject> items;
    const QJsonValue stored = request.value(QStringLiteral("questionItems"));
    if (!stored.isArray())
        return items;
    for (const QJsonValue &v : stored.toArray()) {
        if (!v.isObject())
            continue;
        const QJsonObject item = v.toObject();
        if (field(item, QStringLiteral("teacherUid")).isEmpty() || field(item, QStringLiteral("deliveryKey")).isEmpty())
            continue;
        items << item;
    }
    return items;
}

QString ExamCommitteeService::questionPushText(const QString &note)
{
    const QString n = note.trimmed();
    return n.isEmpty() ? kRequestSentence : kRequestSentence + QLatin1Char(' ') + n;
}

QCoro::Task<QString> ExamCommitteeService::sendQuestionDeliveryRequest(QString academicYear, QJsonObject committee, QString note,
                                                                       QString schoolId, QString schoolName,
                                                                       QList<QJsonObject> teachers)
{
    if (teachers.isEmpty())
        throw SeftaError::state(QStringLiteral("اختر مدرساً واحداً على الأقل"));
    const QString school = schoolId.trimmed();
    const QStringList allowed = school.isEmpty() ? schoolIdsFromProfile(committee) : QStringList{school};
    if (questionItemsForTeachers(teachers, allowed).isEmpty())
        throw SeftaError::state(QStringLiteral("المدرسون المحددون لا يملكون مواد ضمن نطاق اللجنة"));
    QJsonArray chosen;
    for (const QJsonObject &t : teachers)
        chosen.append(QJsonObject{{QStringLiteral("id"), teacherIdOf(t)}, {QStringLiteral("name"), teacherDisplayName(t)}});
    const QString year = academicYear.trimmed();
    const QJsonObject params{{QStringLiteral("p_school_id"), school},
                             {QStringLiteral("p_school_name"), schoolName.trimmed()},
                             {QStringLiteral("p_academic_year"), year},
                             {QStringLiteral("p_note"), note.trimmed()},
                             {QStringLiteral("p_teachers"), chosen}};
    const QJsonObject answer = (co_await SeftaBackend::client().rpc(QStringLiteral("sefta_question_request_send_v1"), params)).toObject();
    const QString requestId = json::text(answer.value(QStringLiteral("requestId")));
    QStringList recipients;
    for (const QJsonValue &v : answer.value(QStringLiteral("teacherIds")).toArray())
        recipients << json::text(v);
    const QStringList ids = SeftaPushSender::recipients(recipients);
    if (!ids.isEmpty()) {
        // A failed push never undoes the request: the teachers also find it among their committee messages.
        const QJsonObject data{{QStringLiteral("type"), QStringLiteral("questionDeliveryRequest")},
                               {QStringLiteral("requestId"), requestId},
                               {QStringLiteral("academicYear"), year}};
        co_await SeftaPushSender::send(ids, questionRequestTitle, questionPushText(note), data, kPushLog);
    }
    co_return requestId;
}

QCoro::Task<> ExamCommitteeService::markQuestionSubjectDelivered(QString requestId, QString deliveryKey, bool delivered)
{
    const QJsonObject params{{QStringLiteral("p_request_id"), requestId.trimmed()},
                             {QStringLiteral("p_delivery_key"), deliveryKey},
                             {QStringLiteral("p_delivered"), delivered}};
    co_await SeftaBackend::client().rpc(QStringLiteral("sefta_question_request_mark_v1"), params);
}

QCoro::Task<> ExamCommitteeService::deleteQuestionDeliveryRequest(QString requestId)
{
    const QString id = requestId.trimmed();
    if (id.isEmpty())
        throw SeftaError::state(QStringLiteral("تعذر تحديد طلب الأسئلة"));
    const QJsonObject params{{QStringLiteral("p_request_type"), QStringLiteral("questions")}, {QStringLiteral("p_request_id"), id}};
    co_await SeftaBackend::client().rpc(QStringLiteral("sefta_exam_committee_delete_request"), params);
}

LiveStream<QList<QJsonObject>> ExamCommitteeService::committeeQuestionRequests(QString committeeUid)
{
    if (committeeUid.trimmed().isEmpty())
        return LiveStream<QList<QJsonObject>>::empty();
    return SeftaDocumentStore::streamCollection(kRequests, SeftaStreamFilters{{{QStringLiteral("committeeUid"), committeeUid}}, {}, {}, {}});
}

LiveStream<QList<QJsonObject>> ExamCommitteeService::questionRequest(QString requestId)
{
    if (requestId.trimmed().isEmpty())
        return LiveStream<QList<QJsonObject>>::empty();
    SeftaStreamFilters filters;
    filters.documentId = requestId.trimmed();
    return SeftaDocumentStore::streamCollection(kRequests, filters);
}
