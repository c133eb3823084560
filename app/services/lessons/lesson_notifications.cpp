#include "services/lessons/lesson_notifications.h"

#include "core/sefta_error.h"
#include "services/backend/backend_client.h"
#include "services/push/sefta_push_sender.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtDebug>

namespace {

QCoro::Task<bool> notify(QString procedure, QJsonObject params, QString logPrefix)
{
    QJsonObject answer;
    try {
        const QJsonValue result = co_await SeftaBackend::client().rpc(procedure, params);
        answer = SeftaBackendClient::asObject(result);
    } catch (const std::exception &e) {
        qDebug().noquote() << logPrefix + QString::fromUtf8(e.what());
        co_return false;
    }
    QStringList recipients;
    for (const QJsonValue &v : answer.value(QStringLiteral("recipients")).toArray())
        recipients.append(v.toString());
    if (!recipients.isEmpty())
        co_await SeftaPushSender::send(recipients, answer.value(QStringLiteral("title")).toString(),
                                       answer.value(QStringLiteral("message")).toString(),
                                       answer.value(QStringLiteral("data")).toObject(), logPrefix);
    co_return true;
}

} // namespace

QCoro::Task<bool> LessonNotifications::notifyEntry(QString planId, bool approved)
{
    QJsonObject params;
    params.insert(QStringLiteral("p_plan_id"), planId.trimmed());
    params.insert(QStringLiteral("p_approved"), approved);
    const bool done = co_await notify(QStringLiteral("sefta_lesson_plan_notify_v1"), params, planLogPrefix);
    co_return done;
}

QCoro::Task<bool> LessonNotifications::notifyMedia(QString mediaId)
{
    QJsonObject params;
    params.insert(QStringLiteral("p_media_id"), mediaId.trimmed());
    const bool done = co_await notify(QStringLiteral("sefta_lesson_media_notify_v1"), params, mediaLogPrefix);
    co_return done;
}
