#pragma once

#include "core/sefta_export.h"

#include "services/backend/realtime_client.h"

#include <QObject>
#include <QString>

#include <functional>

// A realtime channel on the document table under one filter ("collection_path=eq.<path>" or "path=eq.<path>"),
// made by the backend's realtime client and joined at once; its status and changes go to the callbacks while
// `owner` lives. Null when live updates are unavailable (said on the debug log).
SEFTA_APP_EXPORT SeftaRealtimeChannel *seftaDocumentsChannel(const QString &name, const QString &filter, QObject *owner,
                                                             std::function<void(SeftaRealtimeChannel::Status)> onStatus,
                                                             std::function<void(const RealtimeChange &)> onChange);
// Disconnects the owner from the channel and removes the channel from the realtime client (null: nothing).
SEFTA_APP_EXPORT void seftaRemoveDocumentsChannel(SeftaRealtimeChannel *channel, QObject *owner);
