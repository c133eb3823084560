/*
 * Keeps a server-computed answer current by asking again when the collection's feed reports
 * changes. follow makes the object and start joins the channel; status reports, changes and the
 * fallback timer lead to askSoon, which runs the ask, arms the settle timer or notes a repeat. run
 * awaits the ask and publishes its result. The flags m_asked, m_asking and m_again steer this
 * without locks, so everything must stay on the event loop's thread.
 */
#include "services/documents/live_answer.h"

#include "core/clock.h"
#include "services/documents/documents_channel.h"
#include "services/documents/sefta_document_store.h"

#include <QJsonArray>


namespace {

quint64 g_asks = 0;
quint64 g_channels = 0;

} // namespace

quint64 SeftaLiveAnswer::asks()
{
    return g_asks;
}

SeftaLiveAnswer::SeftaLiveAnswer(QString collectionPath, Ask ask)
    : m_collectionPath(std::move(collectionPath)), m_ask(std::move(ask))
{
    m_fallback.setSingleShot(true);
    m_fallback.setInterval(kFallbackAskMs);
    connect(&m_fallback, &QTimer::timeout, this, [this] {
        if (!m_asked)
            askSoon();
    });
    m_settle.setSingleShot(true);
    m_settle.setInterval(kSettleMs);
    connect(&m_settle, &QTimer::timeout, this, [this] { run(this); });
}

LiveStream<QJsonValue> SeftaLiveAnswer::follow(QString collectionPath, Ask ask)
{
    auto *live = new SeftaLiveAnswer(std::move(collectionPath), std::move(ask));
    live->m_output = std::make_shared<LiveStreamCore<QJsonValue>>();
    QPointer<SeftaLiveAnswer> guard(live);
    // Stream handles can keep the output alive after this object is deleted, so its callback
    // reaches back through a QPointer.
    live->m_output->onCancel = [guard](quint64) {
        if (guard && guard->m_output && !guard->m_output->hasListeners())
            guard->teardown();
    };
    live->start();
    return LiveStream<QJsonValue>(live->m_output);
}

LiveStream<QList<QJsonObject>> SeftaLiveAnswer::newest(QString collectionPath, QStringList schoolIds, int limit)
{
    Ask ask = [collectionPath, schoolIds, limit]() -> QCoro::Task<QJsonValue> {
        SeftaDocumentQuery query;
        query.anyIn = {{QStringLiteral("schoolId"), QJsonArray::fromStringList(schoolIds)}};
        query.descending = true;
        query.limit = limit;
        const QList<QJsonObject> rows = co_await SeftaDocumentStore::queryDocuments(collectionPath, query);
        QJsonArray out;
        for (const QJsonObject &row : rows)
            out.append(row);
        co_return out;
    };
    return follow(collectionPath, std::move(ask)).map<QList<QJsonObject>>([](const QJsonValue &answer) {
        QList<QJsonObject> rows;
        const QJsonArray list = answer.toArray();
        rows.reserve(list.size());
        for (const QJsonValue &row : list)
            rows << row.toObject();
        return rows;
    });
}

void SeftaLiveAnswer::start()
{
    // The time and the counter give each stream its own channel name, even for two on one
    // collection.
    const QString name = QStringLiteral("sefta-answer:") + QString::number(Clock::currentMicros()) + QLatin1Char('-') + QString::number(++g_channels)
        + QLatin1Char(':') + m_collectionPath;
    // Only changes of records the caller may read arrive: the feed applies the collection's read rules.
    m_channel = seftaDocumentsChannel(name, QStringLiteral("collection_path=eq.") + m_collectionPath, this,
                                      [this](SeftaRealtimeChannel::Status s) { onStatus(s); }, [this](const RealtimeChange &) {
                                          // Changes before the first ask need no action, as that
                                          // ask will read the state they left.
                                          if (m_asked)
                                              askSoon();
                                      });
    m_fallback.start();
}

void SeftaLiveAnswer::teardown()
{
    m_fallback.stop();
    m_settle.stop();
    seftaRemoveDocumentsChannel(m_channel, this);
    m_channel = nullptr;
    auto output = m_output;
    if (output)
        output->close();
    // A listener may cancel from inside run's own delivery, so deletion waits for the event loop;
    // until then the closed output stops further asks.
    deleteLater();
}

void SeftaLiveAnswer::onStatus(SeftaRealtimeChannel::Status status)
{
    switch (status) {
    case SeftaRealtimeChannel::Status::Subscribed:
        // Also after a reconnect: changes may have been missed while the channel was away.
        m_fallback.stop();
        askSoon();
        break;
    case SeftaRealtimeChannel::Status::ChannelError:
    case SeftaRealtimeChannel::Status::TimedOut:
        if (!m_asked)
            askSoon();
        break;
    case SeftaRealtimeChannel::Status::Closed:
        break;
    }
}

// A running settle timer is not restarted, so steady changes cannot postpone the ask: changes at
// 0, 100 and 140 ms give one ask at 150 ms.
void SeftaLiveAnswer::askSoon()
{
    if (!m_output || m_output->isClosed())
        return;
    if (m_asking) {
        m_again = true;
        return;
    }
    // The first ask goes at once; later ones wait for a burst of changes to settle.
    if (!m_asked)
        run(this);
    else if (!m_settle.isActive())
        m_settle.start();
}

QCoro::Task<> SeftaLiveAnswer::run(QPointer<SeftaLiveAnswer> self)
{
    if (!self || self->m_asking || !self->m_output || self->m_output->isClosed())
        co_return;
    self->m_asking = true;
    self->m_asked = true;
    self->m_again = false;
    ++g_asks;
    // The coroutine may read the function object's captures after suspending; this copy in the
    // frame keeps them alive if the object, and m_ask with it, is deleted meanwhile.
    const Ask ask = self->m_ask;
    std::exception_ptr error;
    QJsonValue answer;
    try {
        answer = co_await ask();
    } catch (...) {
        error = std::current_exception();
    }
    // The object may have gone during the await, so this check precedes any member access, for a
    // failed ask as well.
    if (!self)
        co_return;
    self->m_asking = false;
    if (!self->m_output || self->m_output->isClosed())
        co_return;
    if (error)
        self->m_output->addError(error);
    else
        self->m_output->add(answer);
    // Delivery ran listener code, hence the second check. m_asked is already true, so the repeat
    // goes through the settle timer.
    if (self && self->m_again)
        self->askSoon();
}

#include "moc_live_answer.cpp"
