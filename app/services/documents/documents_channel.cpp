/*
 * Opens and closes realtime feeds on the sefta_documents table for callers that hold the returned
 * pointer. The owner is the context of both signal connections, so the same object must be passed
 * when the channel is removed.
 */
#include "services/documents/documents_channel.h"

#include "services/backend/backend_client.h"

#include <QDebug>

SeftaRealtimeChannel *seftaDocumentsChannel(const QString &name, const QString &filter, QObject *owner,
                                            std::function<void(SeftaRealtimeChannel::Status)> onStatus,
                                            std::function<void(const RealtimeChange &)> onChange)
{
    SeftaRealtimeChannel::ChangeFilter change;
    change.event = QStringLiteral("*");
    change.schema = QStringLiteral("public");
    change.table = QStringLiteral("sefta_documents");
    change.filter = filter;
    try {
        SeftaRealtimeChannel *channel = SeftaBackend::client().realtime().channel(name, change);
        // Both signals are connected before subscribe(), so a status reported while joining still
        // reaches the owner.
        QObject::connect(channel, &SeftaRealtimeChannel::statusChanged, owner,
                         [onStatus = std::move(onStatus)](SeftaRealtimeChannel::Status s, const QString &) { onStatus(s); });
        QObject::connect(channel, &SeftaRealtimeChannel::changeReceived, owner, std::move(onChange));
        channel->subscribe();
        return channel;
    } catch (const std::exception &e) {
        qDebug() << "Live updates unavailable: " << e.what();
        return nullptr;
    }
}

void seftaRemoveDocumentsChannel(SeftaRealtimeChannel *channel, QObject *owner)
{
    if (!channel)
        return;
    // Disconnecting first keeps a status change caused by the removal itself from calling back
    // into an owner that is shutting down.
    channel->disconnect(owner);
    try {
        SeftaBackend::client().realtime().removeChannel(channel);
    } catch (const std::exception &) {
    }
}
