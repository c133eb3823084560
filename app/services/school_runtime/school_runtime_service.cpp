#include "services/school_runtime/school_runtime_service.h"

#include "core/sefta_error.h"
#include "services/backend/backend_client.h"
#include "services/backend/backend_errors.h"
#include "services/documents/sefta_document_store.h"

QCoro::Task<QJsonObject> SchoolRuntimeService::read(QString schoolId)
{
    const std::optional<QJsonObject> doc = co_await SeftaDocumentStore::get(collection, schoolId);
    co_return doc.value_or(QJsonObject());
}

QCoro::Task<> SchoolRuntimeService::save(QString schoolId, QJsonObject data)
{
    const QJsonObject params{{QStringLiteral("p_school_id"), schoolId}, {QStringLiteral("p_data"), data}};
    co_await SeftaBackend::client().rpc(QStringLiteral("sefta_runtime_settings_write_app_v1"), params);
}

QCoro::Task<QJsonObject> SchoolRuntimeService::saveChanges(QString schoolId, QJsonObject changed, QJsonObject read)
{
    const QJsonObject params{{QStringLiteral("p_school_id"), schoolId}, {QStringLiteral("p_data"), changed},
                             {QStringLiteral("p_read"), read}};
    QJsonValue answer;
    try {
        answer = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_runtime_settings_save_changes_v1"), params);
    } catch (const BackendError &e) {
        if (e.code() == QLatin1String("40001"))
            throw SeftaError::state(staleMessage);
        throw;
    }
    co_return answer.toObject();
}

QCoro::Task<> SchoolRuntimeService::ensureSendingOpen(QString schoolId)
{
    const QJsonObject params{{QStringLiteral("p_school"), schoolId}, {QStringLiteral("p_plan"), true}};
    const QJsonValue reply = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_runtime_sending_open_v1"), params);
    requirePlansOpen(reply);
}

QCoro::Task<> SchoolRuntimeService::setTeacherChat(QString schoolId, bool enabled)
{
    const QJsonObject params{{QStringLiteral("p_school_id"), schoolId}, {QStringLiteral("p_enabled"), enabled}};
    co_await SeftaBackend::client().rpc(QStringLiteral("sefta_teacher_chat_toggle_v1"), params);
}

QCoro::Task<> SchoolRuntimeService::setDirectSending(QString schoolId, bool enabled)
{
    const QString id = schoolId.trimmed();
    if (id.isEmpty())
        throw SeftaError::state(QStringLiteral("لم تُحدد المدرسة"));
    const QJsonObject data{{QStringLiteral("manualClosed"), !enabled}, {QStringLiteral("scheduleEnabled"), false}};
    co_await save(id, data);
}

bool SchoolRuntimeService::sendingOpenOnSchool(const QJsonObject &school)
{
    const QJsonValue v = school.value(QStringLiteral("teacherLessonSubmissionEnabled"));
    return !(v.isBool() && !v.toBool());
}

void SchoolRuntimeService::requirePlansOpen(const QJsonValue &reply)
{
    if (!(reply.isBool() && reply.toBool()))
        throw SeftaError::state(plansClosedMessage);
}

QString SchoolRuntimeService::teacherChatDocumentId(const QString &schoolId, const QString &teacherUid)
{
    return schoolId + QLatin1Char('_') + teacherUid;
}

bool SchoolRuntimeService::teacherChatEnabled(const std::optional<QJsonObject> &document)
{
    if (!document)
        return true;
    const QJsonValue v = document->value(QStringLiteral("enabled"));
    return !(v.isBool() && !v.toBool());
}
