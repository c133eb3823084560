/*
 * Feeds a live list of documents from two sources: a full load through the document store and the
 * row changes of a realtime channel. A load normally starts once the channel reports it is
 * subscribed, or from a timer or a channel failure when that does not happen. Changes that arrive
 * before a load has finished wait in a queue and are replayed over the loaded rows. After that,
 * each change that touches the cache sends the whole list again. The upstream lives until the last
 * listener leaves, then closes its output and deletes itself.
 */
#include "services/documents/collection_stream.h"

#include "services/documents/documents_channel.h"
#include "core/clock.h"

#include <QDebug>

namespace {

// Running totals for the whole process: teardown does not lower them, and g_loads also counts
// loads that fail.
quint64 g_upstreams = 0;
quint64 g_loads = 0;
qint64 g_lastChannelMicros = 0;

// Channel names carry the current microseconds; two upstreams made in one microsecond get
// consecutive values, so names stay distinct.
qint64 channelMicros()
{
    qint64 us = Clock::currentMicros();
    // Also covers a clock that steps back: with 1000 as the last value and 990 on the clock, the
    // result is 1001.
    if (us <= g_lastChannelMicros)
        us = g_lastChannelMicros + 1;
    g_lastChannelMicros = us;
    return us;
}

} // namespace

SeftaDocumentStore::StreamStats SeftaDocumentStore::streamStats()
{
    return {g_upstreams, g_loads};
}

CollectionStreamUpstream::CollectionStreamUpstream(QString collectionPath, SeftaStreamFilters filters,
                                                   std::optional<SeftaStreamNarrowing> narrowing)
    : m_collectionPath(std::move(collectionPath)), m_filters(std::move(filters)), m_narrowing(std::move(narrowing))
{
    // Loads the rows without the channel if no load has begun or finished by the time the timer
    // fires.
    m_fallback.setSingleShot(true);
    m_fallback.setTimerType(Qt::PreciseTimer);
    m_fallback.setInterval(kFallbackLoadMs);
    connect(&m_fallback, &QTimer::timeout, this, [this] {
        if (!m_loaded && !m_loading && m_output && !m_output->isClosed())
            initialize(this);
    });
}

LiveStream<QList<QJsonObject>> CollectionStreamUpstream::make(QString collectionPath, SeftaStreamFilters filters,
                                                              std::optional<SeftaStreamNarrowing> narrowing)
{
    auto *up = new CollectionStreamUpstream(std::move(collectionPath), std::move(filters), std::move(narrowing));
    up->m_output = std::make_shared<LiveStreamCore<QList<QJsonObject>>>();
    // The callback holds a QPointer, so a cancel that comes after the upstream was deleted does
    // nothing.
    QPointer<CollectionStreamUpstream> guard(up);
    up->m_output->onCancel = [guard](quint64) {
        if (guard && guard->m_output && !guard->m_output->hasListeners())
            guard->teardown();
    };
    ++g_upstreams;
    up->start();
    return LiveStream<QList<QJsonObject>>(up->m_output);
}

void CollectionStreamUpstream::start()
{
    // The channel filter only narrows to one document or one collection. The other stream filters
    // are tested on each arriving row in passes.
    const QString filter = m_filters.documentId ? QStringLiteral("path=eq.") + SeftaDocumentStore::pathOf(m_collectionPath, *m_filters.documentId)
                                                : QStringLiteral("collection_path=eq.") + m_collectionPath;
    const QString name = QStringLiteral("sefta:") + QString::number(channelMicros()) + QLatin1Char(':') + m_collectionPath;
    m_channel = seftaDocumentsChannel(name, filter, this, [this](SeftaRealtimeChannel::Status s) { onStatus(s); },
                                      [this](const RealtimeChange &change) { onChange(change); });
    m_fallback.start();
}

void CollectionStreamUpstream::teardown()
{
    m_fallback.stop();
    seftaRemoveDocumentsChannel(m_channel, this);
    m_channel = nullptr;
    // The local copy keeps the output alive while it closes. deleteLater is used because teardown
    // runs inside a callback of that output, and destroying this object at once would pull it from
    // under the running code.
    auto output = m_output;
    if (output)
        output->close();
    deleteLater();
}

void CollectionStreamUpstream::onStatus(SeftaRealtimeChannel::Status status)
{
    switch (status) {
    case SeftaRealtimeChannel::Status::Subscribed:
        // Each subscription loads again, even when rows are already there, because changes made
        // while the channel was down were not delivered.
        m_fallback.stop();
        initialize(this);
        break;
    case SeftaRealtimeChannel::Status::ChannelError:
    case SeftaRealtimeChannel::Status::TimedOut:
        // Without a working channel the listeners still get one load; rows already loaded are left
        // as they are.
        if (m_output && !m_output->isClosed() && !m_loaded)
            initialize(this);
        break;
    case SeftaRealtimeChannel::Status::Closed:
        break;
    }
}

// Static, with a guarded pointer, because the upstream may be deleted while a query is awaited; a
// member coroutine would come back to a dead object. Returns at once when a load is already
// running.
QCoro::Task<> CollectionStreamUpstream::initialize(QPointer<CollectionStreamUpstream> self)
{
    if (!self || self->m_loading || !self->m_output || self->m_output->isClosed())
        co_return;
    self->m_loading = true;
    // Clearing this during a reload makes onChange queue changes again instead of applying them to
    // a cache about to be replaced.
    self->m_loaded = false;
    ++g_loads;
    // Copies are taken since nothing in self may be read after the await until it has been
    // checked.
    const QString path = self->m_collectionPath;
    const SeftaStreamFilters filters = self->m_filters;
    const std::optional<SeftaStreamNarrowing> narrowing = self->m_narrowing;
    std::exception_ptr error;
    QList<QJsonObject> rows;
    try {
        if (filters.documentId) {
            const std::optional<QJsonObject> doc = co_await SeftaDocumentStore::get(path, *filters.documentId);
            if (doc)
                rows << *doc;
        } else {
            SeftaDocumentQuery q;
            q.equals = filters.equals;
            q.documentIds = filters.documentIds;
            q.anyIn = filters.anyIn;
            if (narrowing)
                q.orFilters = narrowing->serverFilters;
            rows = co_await SeftaDocumentStore::queryDocuments(path, q);
        }
    } catch (...) {
        error = std::current_exception();
    }
    // The pointer test must come first: the output can be looked at only if the upstream still
    // exists.
    if (!self)
        co_return;
    if (!self->m_output || self->m_output->isClosed()) {
        self->m_loading = false;
        co_return;
    }
    if (error) {
        self->m_loading = false;
        // The old cache is not touched and m_loaded stays false, so changes go on queueing until
        // another load succeeds.
        self->m_output->addError(error);
        co_return;
    }
    self->m_order.clear();
    self->m_cache.clear();
    self->m_failing.clear();
    for (const QJsonObject &row : rows) {
        const QString id = row.value(QStringLiteral("_documentId")).toString();
        if (id.isEmpty())
            continue;
        // What the server's approximation let through beyond the stream's own test is not kept.
        if (narrowing && narrowing->keep && !narrowing->keep(row))
            continue;
        // An id seen twice keeps its first place in the order and takes the later row.
        if (!self->m_cache.contains(id))
            self->m_order << id;
        self->m_cache.insert(id, row);
        if (self->passes(row))
            self->m_failing.remove(id);
        else
            self->m_failing.insert(id);
    }
    self->m_loaded = true;
    // The queue is replayed before the single emit. If a and b were loaded while a delete of b and
    // an insert of c waited, listeners get a, c at once and never see b.
    const QList<RealtimeChange> pending = std::move(self->m_pending);
    self->m_pending.clear();
    for (const RealtimeChange &c : pending)
        self->applyChange(c);
    self->m_loading = false;
    self->emitCache();
}

void CollectionStreamUpstream::onChange(const RealtimeChange &change)
{
    if (!m_output || m_output->isClosed())
        return;
    if (!m_loaded) {
        m_pending << change;
        return;
    }
    if (applyChange(change))
        emitCache();
}

// A change with a new row is an insert or update; one with only an old row is a delete. The result
// says whether the list must be sent again.
bool CollectionStreamUpstream::applyChange(const RealtimeChange &change)
{
    if (!change.newRow.isEmpty())
        return applyRow(change.newRow, false);
    if (!change.oldRow.isEmpty())
        return applyRow(change.oldRow, true);
    return false;
}

bool CollectionStreamUpstream::applyRow(const QJsonObject &row, bool remove)
{
    // The slash keeps a collection "plans" from matching paths of "plans2".
    const QString prefix = m_collectionPath + QLatin1Char('/');
    const QString rowPath = row.value(QStringLiteral("path")).toString();
    if (row.value(QStringLiteral("collection_path")).toString() != m_collectionPath) {
        // A deleted row may carry only its key.
        if (!remove || !rowPath.startsWith(prefix))
            return false;
    }
    QString id = row.value(QStringLiteral("document_id")).toString();
    // Takes the id from the path when the row lacks it: in collection "plans", the path "plans/7"
    // gives "7".
    if (id.isEmpty() && rowPath.startsWith(prefix))
        id = rowPath.mid(prefix.size());
    if (id.isEmpty())
        return false;
    if (!remove) {
        const QJsonObject map = SeftaDocumentStore::rowMap(row);
        // A known document keeps its place when updated, and a new one goes to the end.
        if (passes(map)) {
            if (!m_cache.contains(id))
                m_order << id;
            m_cache.insert(id, map);
            m_failing.remove(id);
            return true;
        }
    }
    // Reached by deletes and by updates that no longer pass the filters; both take the document
    // out. If it was not cached, nothing changed and no list is sent.
    if (m_cache.remove(id) > 0) {
        m_order.removeOne(id);
        m_failing.remove(id);
        return true;
    }
    return false;
}

bool CollectionStreamUpstream::passes(const QJsonObject &rowMap) const
{
    if (m_narrowing && m_narrowing->keep && !m_narrowing->keep(rowMap))
        return false;
    return SeftaDocumentStore::matches(rowMap, m_filters.documentId.value_or(QString()), m_filters.documentIds, m_filters.anyIn, m_filters.equals);
}

void CollectionStreamUpstream::emitCache()
{
    if (!m_output || m_output->isClosed())
        return;
    // Builds a fresh list each time in the order of m_order, so listeners receive the full state
    // and not a difference.
    QList<QJsonObject> out;
    out.reserve(m_order.size());
    for (const QString &id : std::as_const(m_order)) {
        if (!m_failing.isEmpty() && m_failing.contains(id))
            continue;
        out << m_cache.value(id);
    }
    m_output->add(out);
}

#include "moc_collection_stream.cpp"
