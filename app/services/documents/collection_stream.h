#pragma once

#include "core/sefta_export.h"

#include "services/backend/realtime_client.h"
#include "services/documents/live_stream.h"
#include "services/documents/narrowed_stream.h"
#include "services/documents/sefta_document_store.h"

#include <QHash>
#include <QSet>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <optional>

#include <qcorotask.h>

// The upstream of one live collection stream: a realtime channel on the document table filtered
// to the collection (or to one document's path), a cache of the matching documents filled by a
// load, and the changes of the feed applied to it. The first load starts when the channel reports
// Subscribed, or 750 ms after the upstream was made when it has not by then (or when the channel
// reports an error or a time-out first). Changes that arrive before a load completes are queued and
// applied on top of its result. The output ends when it loses its last listener: the channel is
// removed and the upstream deletes itself.
class SEFTA_APP_EXPORT CollectionStreamUpstream : public QObject
{
    Q_OBJECT
public:
    static LiveStream<QList<QJsonObject>> make(QString collectionPath, SeftaStreamFilters filters,
                                               std::optional<SeftaStreamNarrowing> narrowing = std::nullopt);

    static constexpr int kFallbackLoadMs = 750;

private:
    CollectionStreamUpstream(QString collectionPath, SeftaStreamFilters filters, std::optional<SeftaStreamNarrowing> narrowing);
    void start();
    void teardown();
    void onStatus(SeftaRealtimeChannel::Status status);
    void onChange(const RealtimeChange &change);
    bool applyChange(const RealtimeChange &change);
    bool applyRow(const QJsonObject &row, bool remove);
    bool passes(const QJsonObject &rowMap) const;
    void emitCache();
    static QCoro::Task<> initialize(QPointer<CollectionStreamUpstream> self);

    QString m_collectionPath;
    SeftaStreamFilters m_filters;
    std::optional<SeftaStreamNarrowing> m_narrowing;
    std::shared_ptr<LiveStreamCore<QList<QJsonObject>>> m_output;
    QPointer<SeftaRealtimeChannel> m_channel;
    QStringList m_order;
    QHash<QString, QJsonObject> m_cache;
    // The ids of the cached rows that fail the stream's own test (rows the server's read let through): each row is
    // tested once, when it is cached, not again on every emission.
    QSet<QString> m_failing;
    bool m_loaded = false;
    bool m_loading = false;
    QTimer m_fallback;
    QList<RealtimeChange> m_pending;
};
