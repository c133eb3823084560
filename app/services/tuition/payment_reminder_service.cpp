#include "services/tuition/payment_reminder_service.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "services/backend/backend_client.h"
#include "services/push/sefta_push_sender.h"
#include "services/tuition/day_register_model.h"
#include "services/tuition/sefta_tuition_utils.h"

#include <QDebug>

bool SeftaPaymentReminderService::needsPayment(const QJsonObject &student)
{
    const double net = SeftaTuitionUtils::netFee(student);
    return net > 0 && SeftaTuitionUtils::paid(student) < net;
}

QCoro::Task<bool> SeftaPaymentReminderService::send(QDate dueDate, QString schoolId, QString schoolName, QJsonObject student,
                                                    QString studentId)
{
    Q_UNUSED(schoolId)
    Q_UNUSED(schoolName)
    const QString id = studentId.trimmed();
    if (!needsPayment(student) || id.isEmpty())
        co_return false;
    if (!dueDate.isValid())
        throw SeftaError::argument(QStringLiteral("اختر آخر موعد صالح للتسديد"));
    const QJsonObject params{{QStringLiteral("p_student_id"), id},
                             {QStringLiteral("p_due_day"), dueDate.toString(QStringLiteral("yyyy-MM-dd"))},
                             {QStringLiteral("p_time_zone"), SeftaDayRegister::timeZoneName()}};
    const QJsonValue answerValue = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_send_payment_reminder_v1"), params);
    const QJsonObject answer = answerValue.toObject();
    if (answer.value(QLatin1String("sent")) != QJsonValue(true))
        co_return false;
    const QString external = answer.value(QLatin1String("externalId")).toString().trimmed();
    if (!external.isEmpty()) {
        const QJsonObject data{{QStringLiteral("type"), QStringLiteral("seftaPaymentReminder")},
                               {QStringLiteral("eventId"), answer.value(QLatin1String("eventId")).toString()},
                               {QStringLiteral("studentId"), id},
                               {QStringLiteral("schoolId"), answer.value(QLatin1String("schoolId")).toString()}};
        const QStringList recipients{external};
        const QString message = answer.value(QLatin1String("message")).toString();
        const QString prefix = pushLogPrefix + id + QStringLiteral("]: ");
        const bool pushed = co_await SeftaPushSender::send(recipients, title, message, data, prefix);
        Q_UNUSED(pushed)
    }
    co_return true;
}

QCoro::Task<int> SeftaPaymentReminderService::sendAll(QDate dueDate, QString schoolId, QString schoolName, QList<QJsonObject> students)
{
    int sent = 0;
    for (const QJsonObject &s : std::as_const(students)) {
        if (!needsPayment(s))
            continue;
        const QString id = json::text(s.value(QLatin1String("_documentId"))).trimmed();
        try {
            const bool one = co_await send(dueDate, schoolId, schoolName, s, id);
            sent += one ? 1 : 0;
        } catch (const std::exception &e) {
            qDebug().noquote() << QStringLiteral("Payment reminder skipped [") + id + QStringLiteral("]: ") + QString::fromUtf8(e.what());
        }
    }
    co_return sent;
}
