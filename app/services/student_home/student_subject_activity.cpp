#include "services/student_home/student_subject_activity.h"

#include "core/sefta_error.h"
#include "services/backend/backend_client.h"

#include <QJsonArray>

#include <chrono>

namespace StudentSubjectActivity {

Call backend()
{
    return [](QString studentId) -> QCoro::Task<QJsonValue> {
        const QJsonObject params{{QStringLiteral("p_student_id"), studentId}};
        const QJsonValue answer = co_await SeftaBackend::client().rpc(procedure, params, std::chrono::milliseconds(timeoutMs));
        co_return answer;
    };
}

QCoro::Task<QList<QJsonObject>> load(QString studentId, Call call)
{
    if (studentId.trimmed().isEmpty())
        co_return QList<QJsonObject>{};
    const QJsonValue answer = co_await call(studentId);
    if (!answer.isArray())
        throw SeftaError::state(QStringLiteral("وصل رد غير متوقع من الخادم عند تحميل النشاط"));
    QList<QJsonObject> subjects;
    for (const QJsonValue &v : answer.toArray())
        if (v.isObject())
            subjects.append(v.toObject());
    co_return subjects;
}

QString preparedText(const QJsonValue &prepared)
{
    if (prepared.isBool())
        return prepared.toBool() ? QStringLiteral("محضّر ✓") : QStringLiteral("غير محضّر ✕");
    return QStringLiteral("التحضير لم يحدد");
}

} // namespace StudentSubjectActivity
