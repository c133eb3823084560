#include "services/transport/transport_push_service.h"

#include "core/clock.h"
#include "core/iso_time.h"
#include "core/sefta_error.h"
#include "services/backend/backend_client.h"
#include "services/documents/sefta_document_store.h"
#include "services/push/sefta_push_sender.h"
#include "services/transport/transport_profile.h"

#include <QDebug>

QJsonObject TransportPushService::data(const QString &event, const QString &studentId, const QString &schoolId)
{
    return {{"type", "transport"},
            {"transportEvent", event},
            {"studentId", studentId},
            {"schoolId", schoolId},
            {"eventId", QStringLiteral("transport_") + event + QLatin1Char('_') + studentId + QLatin1Char('_') +
                            QString::number(Clock::currentMicros())}};
}

QCoro::Task<> TransportPushService::sendToStudent(QString driverId, QString event, QString message, QString schoolId, QString studentId)
{
    const QString id = studentId.trimmed();
    if (id.isEmpty()) {
        qInfo() << "TRANSPORT_PUSH_SKIP: empty studentId";
        co_return;
    }
    try {
        const QJsonObject params1{{"p_driver_id", driverId}, {"p_student_id", id}};
        const QJsonObject who = SeftaBackendClient::asObject(co_await SeftaBackend::client().rpc(
            QStringLiteral("sefta_transport_push_recipient_v1"), params1));
        if (who.value(QStringLiteral("found")) != QJsonValue(true)) {
            qInfo().noquote() << QStringLiteral("TRANSPORT_PUSH_SKIP [") + id + QStringLiteral("]: linked student user account missing");
            co_return;
        }
        if (who.value(QStringLiteral("enabled")) == QJsonValue(false)) {
            qInfo().noquote() << QStringLiteral("TRANSPORT_PUSH_SKIP [") + id + QStringLiteral("]: transport notifications OFF");
            co_return;
        }
        const QString external = TransportProfile::text(who, QStringLiteral("externalId")).trimmed();
        if (external.isEmpty()) {
            qInfo().noquote() << QStringLiteral("TRANSPORT_PUSH_SKIP [") + id + QStringLiteral("]: user account found but auth uid missing");
            co_return;
        }
        qInfo().noquote() << QStringLiteral("TRANSPORT_PUSH_SEND student=") + id + QStringLiteral(" event=") + event;
        const QString prefix = QStringLiteral("TRANSPORT_PUSH_ERROR [") + id + QStringLiteral("]: ");
        const QJsonObject body = data(event, id, schoolId);
        const QStringList recipients{external};
        co_await SeftaPushSender::send(recipients, title, message, body, prefix);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("TRANSPORT_PUSH_ERROR [") + id + QStringLiteral("]: ") + QString::fromUtf8(e.what());
    }
}

QCoro::Task<> TransportPushService::sendToStudents(QString driverId, QString event, QString message, QString schoolId, TransportRows rows,
                                                   std::function<bool(const QJsonObject &)> filter)
{
    for (const QJsonObject &row : rows) {
        if (filter && !filter(row))
            continue;
        const QString id = TransportProfile::text(row, QStringLiteral("studentId")).trimmed();
        if (id.isEmpty())
            continue;
        const QString own = TransportProfile::text(row, QStringLiteral("schoolId")).trimmed();
        co_await sendToStudent(driverId, event, message, own.isEmpty() ? schoolId : own, id);
    }
}

QCoro::Task<bool> TransportPushService::notificationsEnabled(QString studentId)
{
    const QString id = studentId.trimmed();
    if (id.isEmpty())
        co_return true;
    SeftaDocumentQuery q;
    q.equals = QJsonObject{{"studentId", id}};
    q.limit = 1;
    const QList<QJsonObject> users = co_await SeftaDocumentStore::queryDocuments(QStringLiteral("users"), q);
    if (!users.isEmpty() && users.first().value(QStringLiteral("transportNotificationsEnabled")) == QJsonValue(false))
        co_return false;
    try {
        const std::optional<QJsonObject> student = co_await SeftaDocumentStore::get(QStringLiteral("students"), id);
        if (student && student->value(QStringLiteral("transportNotificationsEnabled")) == QJsonValue(false))
            co_return false;
    } catch (const std::exception &) {
        // A failing read of the student record leaves the switch on.
    }
    co_return true;
}

QCoro::Task<> TransportPushService::setNotificationsEnabled(bool enabled, QString studentId)
{
    const QString id = studentId.trimmed();
    if (id.isEmpty())
        co_return;
    SeftaDocumentQuery q;
    q.equals = QJsonObject{{"studentId", id}};
    q.limit = 1;
    const QList<QJsonObject> users = co_await SeftaDocumentStore::queryDocuments(QStringLiteral("users"), q);
    if (users.isEmpty())
        throw SeftaError::state(noAccount);
    const QJsonObject params2{{"transportNotificationsEnabled", enabled}, {"transportNotificationsUpdatedAt", iso::nowUtc()}};
    co_await SeftaDocumentStore::set(QStringLiteral("users"), TransportProfile::text(users.first(), QStringLiteral("_documentId")),
                                     params2, true);
}
