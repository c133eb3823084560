#include "services/lessons/teacher_submission_control_service.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "services/backend/backend_client.h"
#include "services/documents/sefta_document_store.h"
#include "services/lessons/lesson_notifications.h"
#include "services/push/sefta_push_sender.h"
#include "services/school_runtime/school_runtime_service.h"

#include <QJsonArray>
#include <QTime>
#include <QTimeZone>

namespace {

QString trimmedText(const QJsonObject &o, const QString &key) { return json::text(o.value(key)).trimmed(); }

QJsonValue optionalPage(const std::optional<int> &page) { return page ? QJsonValue(*page) : QJsonValue(QJsonValue::Null); }

const QString logPrefix = QStringLiteral("Lesson plan notification error: ");

} // namespace

QCoro::Task<bool> TeacherSubmissionControlService::isGlobalEnabled(QString schoolId)
{
    schoolId = schoolId.trimmed();
    if (schoolId.isEmpty())
        throw SeftaError::state(noSchoolMessage);
    const QJsonObject params{{QStringLiteral("p_school"), schoolId}, {QStringLiteral("p_plan"), false}};
    const QJsonValue answer = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_runtime_sending_open_v1"), params);
    if (!answer.isBool())
        throw SeftaError::state(checkFailedMessage);
    co_return answer.toBool();
}

QCoro::Task<> TeacherSubmissionControlService::setGlobalEnabled(bool enabled, QString schoolId)
{
    // One rule for the lesson pages and the administration card: the runtime settings service keeps it.
    co_await SchoolRuntimeService::setDirectSending(schoolId, enabled);
}

LiveStream<QList<QJsonObject>> TeacherSubmissionControlService::schoolStream(QString schoolId)
{
    SeftaStreamFilters filters;
    filters.documentId = schoolId.trimmed();
    return SeftaDocumentStore::streamCollection(QStringLiteral("schools"), filters);
}

bool TeacherSubmissionControlService::submissionEnabledFromSchool(const QJsonObject &school)
{
    return SchoolRuntimeService::sendingOpenOnSchool(school);
}

LiveStream<int> TeacherSubmissionControlService::unreadCountStream(QString schoolId)
{
    SeftaStreamFilters filters;
    filters.equals = {{QStringLiteral("schoolId"), schoolId.trimmed()}, {QStringLiteral("type"), requestType},
                      {QStringLiteral("status"), QStringLiteral("pending")}, {QStringLiteral("isRead"), false}};
    return SeftaDocumentStore::streamCollection(QStringLiteral("notifications"), filters)
        .map<int>([](const QList<QJsonObject> &rows) { return int(rows.size()); });
}

LiveStream<QList<QJsonObject>> TeacherSubmissionControlService::requestsStream(QString schoolId)
{
    SeftaStreamFilters filters;
    filters.equals = {{QStringLiteral("schoolId"), schoolId.trimmed()}, {QStringLiteral("type"), requestType}};
    return SeftaDocumentStore::streamCollection(QStringLiteral("notifications"), filters);
}

QString TeacherSubmissionControlService::requestTitle(const QString &entryType)
{
    return QStringLiteral("طلب موافقة على ") + (entryType.trimmed() == QLatin1String("quiz") ? QStringLiteral("كوز") : QStringLiteral("تحضير"));
}

QCoro::Task<> TeacherSubmissionControlService::submitContentApprovalRequest(ContentApprovalRequest r)
{
    QJsonValue examDate(QJsonValue::Null);
    if (r.examDate && r.examDate->isValid())
        examDate = QDateTime(*r.examDate, QTime(0, 0)).toUTC().toString(Qt::ISODateWithMs);
    const QJsonObject params{
        {QStringLiteral("p_plan_id"), r.planId.trimmed()},         {QStringLiteral("p_school_id"), r.schoolId.trimmed()},
        {QStringLiteral("p_school_name"), r.schoolName.trimmed()}, {QStringLiteral("p_teacher_id"), r.teacherId.trimmed()},
        {QStringLiteral("p_teacher_name"), r.teacherName.trimmed()}, {QStringLiteral("p_grade_name"), r.gradeName.trimmed()},
        {QStringLiteral("p_section_id"), r.sectionId.trimmed()},   {QStringLiteral("p_section_name"), r.sectionName.trimmed()},
        {QStringLiteral("p_subject"), r.subject.trimmed()},        {QStringLiteral("p_entry_type"), r.entryType.trimmed()},
        {QStringLiteral("p_note"), r.note.trimmed()},              {QStringLiteral("p_reason"), r.reason.trimmed()},
        {QStringLiteral("p_from_page"), optionalPage(r.fromPage)}, {QStringLiteral("p_to_page"), optionalPage(r.toPage)},
        {QStringLiteral("p_exam_date"), examDate}};
    const QJsonValue result = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_teacher_submission_create_content_request_v5"), params);
    const QJsonObject answer = SeftaBackendClient::asObject(result);
    QStringList managers;
    const QJsonValue uids = answer.value(QStringLiteral("managerUids"));
    if (uids.isArray())
        for (const QJsonValue &v : uids.toArray())
            if (!json::text(v).trimmed().isEmpty())
                managers.append(json::text(v).trimmed());
    if (managers.isEmpty())
        co_return;
    const QString message = r.teacherName.trimmed() + QStringLiteral(" - ") + r.subject.trimmed() + QStringLiteral(" - ")
        + r.gradeName.trimmed() + QStringLiteral(" / ") + r.sectionName.trimmed();
    const QJsonObject data{{QStringLiteral("type"), requestType},
                           {QStringLiteral("requestId"), trimmedText(answer, QStringLiteral("requestId"))},
                           {QStringLiteral("planId"), r.planId.trimmed()},
                           {QStringLiteral("schoolId"), r.schoolId.trimmed()},
                           {QStringLiteral("schoolName"), r.schoolName.trimmed()},
                           {QStringLiteral("teacherId"), r.teacherId.trimmed()},
                           {QStringLiteral("teacherName"), r.teacherName.trimmed()},
                           {QStringLiteral("entryType"), r.entryType.trimmed()},
                           {QStringLiteral("senderRole"), QStringLiteral("teacher")}};
    co_await SeftaPushSender::send(managers, requestTitle(r.entryType), message, data, logPrefix);
}

QPair<QString, QString> TeacherSubmissionControlService::decisionTexts(const QJsonObject &request, bool approved)
{
    const QJsonValue storedLabel = request.value(QStringLiteral("typeLabel"));
    const QString label = storedLabel.isUndefined() || storedLabel.isNull() ? QStringLiteral("التحضير") : json::text(storedLabel);
    const QString subject = trimmedText(request, QStringLiteral("subject"));
    const QString subjectPart = subject.isEmpty() ? QString() : QStringLiteral(" - ") + subject;
    if (approved)
        return {QStringLiteral("تمت الموافقة"), QStringLiteral("تمت الموافقة على ") + label + subjectPart + QStringLiteral(" ونشره للطلاب.")};
    return {QStringLiteral("لم تتم الموافقة"), QStringLiteral("لم تتم الموافقة على ") + label + subjectPart + QLatin1Char('.')};
}

QCoro::Task<QJsonObject> TeacherSubmissionControlService::review(QString requestId, QString action, QString schoolId, QString teacherId)
{
    const QJsonObject params{{QStringLiteral("p_request_id"), requestId.trimmed()}, {QStringLiteral("p_action"), action},
                             {QStringLiteral("p_expected_school_id"), schoolId.trimmed()},
                             {QStringLiteral("p_expected_teacher_id"), teacherId.trimmed()}};
    const QJsonValue result = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_teacher_submission_review_content_v4"), params);
    const QJsonObject reviewed = SeftaBackendClient::asObject(result);
    const bool approved = action == QLatin1String("approve");
    const QString teacher = trimmedText(reviewed, QStringLiteral("teacherId"));
    if (!teacher.isEmpty()) {
        const QPair<QString, QString> texts = decisionTexts(reviewed, approved);
        const QStringList recipients{teacher};
        const QJsonObject data{{QStringLiteral("type"), QStringLiteral("teacherSubmissionDecision")},
                               {QStringLiteral("planId"), json::text(reviewed.value(QStringLiteral("planId")))},
                               {QStringLiteral("status"), approved ? QStringLiteral("approved") : QStringLiteral("rejected")}};
        co_await SeftaPushSender::send(recipients, texts.first, texts.second, data, logPrefix);
    }
    if (approved) {
        const QString plan = trimmedText(reviewed, QStringLiteral("planId"));
        if (!plan.isEmpty() && !trimmedText(reviewed, QStringLiteral("schoolId")).isEmpty()
            && !trimmedText(reviewed, QStringLiteral("gradeName")).isEmpty() && !trimmedText(reviewed, QStringLiteral("sectionId")).isEmpty())
            co_await LessonNotifications::notifyEntry(plan, true);
    }
    co_return reviewed;
}

QCoro::Task<QJsonObject> TeacherSubmissionControlService::approveRequest(QString requestId, QString schoolId, QString teacherId)
{
    co_return co_await review(std::move(requestId), QStringLiteral("approve"), std::move(schoolId), std::move(teacherId));
}

QCoro::Task<QJsonObject> TeacherSubmissionControlService::rejectRequest(QString requestId, QString schoolId, QString teacherId)
{
    co_return co_await review(std::move(requestId), QStringLiteral("reject"), std::move(schoolId), std::move(teacherId));
}

QCoro::Task<> TeacherSubmissionControlService::markSchoolRequestsRead(QString schoolId)
{
    const QJsonObject params{{QStringLiteral("p_school_id"), schoolId.trimmed()}};
    co_await SeftaBackend::client().rpc(QStringLiteral("sefta_teacher_submission_mark_content_read_v4"), params);
}
