#pragma once

#include "core/sefta_export.h"

#include "services/backend/realtime_client.h"
#include "services/documents/live_stream.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QStringList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

#include <qcorotask.h>

// A small answer the server works out from a collection (a count, a sum per school), followed live without
// reading the collection's records: asked once the realtime channel on the collection is joined (or 750 ms after
// it was asked for, as the collection streams do), and asked again after changes of the collection's records the
// caller may read. Asks never overlap: changes that arrive while one runs, or within `kSettleMs` of each other,
// make one more ask. A failed ask reaches the listeners as an error; the next change asks again. The stream ends
// when it loses its last listener (the channel is removed).
class SEFTA_APP_EXPORT SeftaLiveAnswer : public QObject
{
    Q_OBJECT
public:
    using Ask = std::function<QCoro::Task<QJsonValue>()>;
    static LiveStream<QJsonValue> follow(QString collectionPath, Ask ask);
    // The newest `limit` live records of the collection whose schoolId is one of the schools (by creation time,
    // newest first; the server keeps to those the caller may read), read again after the changes that reach the
    // caller. What a log shows of a school's history, whatever the history holds.
    static LiveStream<QList<QJsonObject>> newest(QString collectionPath, QStringList schoolIds, int limit);

    static constexpr int kFallbackAskMs = 750;
    static constexpr int kSettleMs = 150;
    // Diagnostics for tests and benchmarks: asks started since the program began.
    static quint64 asks();

private:
    SeftaLiveAnswer(QString collectionPath, Ask ask);
    void start();
    void teardown();
    void onStatus(SeftaRealtimeChannel::Status status);
    void askSoon();
    static QCoro::Task<> run(QPointer<SeftaLiveAnswer> self);

    QString m_collectionPath;
    Ask m_ask;
    std::shared_ptr<LiveStreamCore<QJsonValue>> m_output;
    QPointer<SeftaRealtimeChannel> m_channel;
    QTimer m_fallback;
    QTimer m_settle;
    bool m_asked = false;
    bool m_asking = false;
    bool m_again = false;
};
