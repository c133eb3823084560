#include "services/push/sefta_push_sender.h"

#include "core/sefta_error.h"
#include "services/backend/backend_errors.h"

#include <QDateTime>
#include <QJsonArray>
#include <QSet>
#include <QtDebug>

#include <exception>

QStringList SeftaPushSender::recipients(const QStringList &ids)
{
    QStringList out;
    QSet<QString> seen;
    for (const QString &id : ids) {
        const QString trimmed = id.trimmed();
        if (trimmed.isEmpty() || seen.contains(trimmed))
            continue;
        seen.insert(trimmed);
        out.append(trimmed);
    }
    return out;
}

QJsonObject SeftaPushSender::requestBody(const QStringList &recipients, const QString &title, const QString &message,
                                         const QJsonObject &data)
{
    QJsonObject body{{QStringLiteral("title"), title}, {QStringLiteral("message"), message}, {QStringLiteral("data"), data}};
    // One recipient is named by `external_id`, the form every single-recipient push uses; several by `external_ids`.
    if (recipients.size() == 1)
        body.insert(QStringLiteral("external_id"), recipients.first());
    else
        body.insert(QStringLiteral("external_ids"), QJsonArray::fromStringList(recipients));
    return body;
}

QString SeftaPushSender::eventId(const QString &type, const QString &subject)
{
    const qint64 micros = QDateTime::currentMSecsSinceEpoch() * 1000;
    QString id = type + QLatin1Char('_') + QString::number(micros);
    if (!subject.isEmpty())
        id += QLatin1Char('_') + subject;
    return id;
}

QCoro::Task<bool> SeftaPushSender::send(QStringList recipientIds, QString title, QString message, QJsonObject data,
                                        QString logPrefix, SeftaBackendClient *client)
{
    const QStringList ids = recipients(recipientIds);
    if (ids.isEmpty())
        co_return false;
    QString failure;
    try {
        SeftaBackendClient &backend = client ? *client : SeftaBackend::client();
        co_await backend.sendNotification(requestBody(ids, title, message, data));
        co_return true;
    } catch (const SeftaError &e) {
        failure = e.message();
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    qWarning().noquote() << logPrefix + failure;
    co_return false;
}

QCoro::Task<FunctionResponse> SeftaPushSender::broadcast(QString title, QString message, QJsonObject data,
                                                         SeftaBackendClient *client)
{
    SeftaBackendClient &backend = client ? *client : SeftaBackend::client();
    const QJsonObject body{{QStringLiteral("broadcast"), true},
                           {QStringLiteral("title"), title},
                           {QStringLiteral("message"), message},
                           {QStringLiteral("data"), data}};
    FunctionResponse response = co_await backend.sendNotification(body);
    co_return response;
}
