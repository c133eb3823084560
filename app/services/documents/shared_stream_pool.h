#pragma once

#include "core/sefta_export.h"

#include "services/documents/live_stream.h"

#include <QHash>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

// One shared upstream per stream key. acquire() hands out the same LiveStream for a key while its
// entry lives. The upstream is made (by the create operation) when the first listener arrives and
// is shared by every later one; a listener that arrives after the upstream delivered gets the
// last value (and the last error, if one followed it) at once, from the event loop. When the last
// listener leaves, the upstream is kept for the linger time (500 ms): a listener that arrives
// within it takes it over without a new upstream; otherwise the entry leaves the pool and its
// upstream subscription is cancelled, which ends the upstream.
template <typename T>
class SEFTA_APP_EXPORT SharedStreamPool
{
public:
    using Create = std::function<LiveStream<T>()>;

    explicit SharedStreamPool(int lingerMs = 500) : m_lingerMs(lingerMs) {}

    LiveStream<T> acquire(const QString &key, Create create)
    {
        auto found = m_entries.constFind(key);
        if (found != m_entries.constEnd())
            return LiveStream<T>(found.value()->core, found.value());
        auto entry = std::make_shared<Entry>();
        entry->create = std::move(create);
        entry->core = std::make_shared<LiveStreamCore<T>>();
        entry->linger.setSingleShot(true);
        entry->linger.setTimerType(Qt::PreciseTimer);
        entry->linger.setInterval(m_lingerMs);
        std::weak_ptr<Entry> weak = entry;
        // The dispose action removes the key only while it still maps to this entry.
        entry->dispose = [this, weak, key] {
            auto e = weak.lock();
            auto it = m_entries.find(key);
            if (e && it != m_entries.end() && it.value() == e)
                m_entries.erase(it);
        };
        QObject::connect(&entry->linger, &QTimer::timeout, [weak] {
            if (auto e = weak.lock()) {
                e->dispose();
                e->upstream.cancel();
                e->subscribed = false;
                e->last.reset();
                e->lastError = nullptr;
                // The entry may be gone with the last reference: release it after this signal.
                QTimer::singleShot(0, [e] {});
            }
        });
        std::weak_ptr<LiveStreamCore<T>> weakCore = entry->core;
        entry->core->onListen = [weak, weakCore](quint64 id) {
            auto e = weak.lock();
            if (!e)
                return;
            e->linger.stop();
            if (e->last || e->lastError) {
                QTimer::singleShot(0, [weak, weakCore, id] {
                    auto e2 = weak.lock();
                    auto c = weakCore.lock();
                    if (!e2 || !c || !c->hasListener(id) || c->deliveredTo(id) != 0)
                        return;
                    if (e2->last)
                        c->addTo(id, *e2->last);
                    if (e2->lastError)
                        c->addErrorTo(id, e2->lastError);
                });
            }
            if (!e->subscribed) {
                e->subscribed = true;
                LiveStream<T> upstream = e->create();
                e->upstream = upstream.listen(
                    nullptr,
                    [weak](const T &value) {
                        if (auto e2 = weak.lock()) {
                            e2->last = value;
                            e2->lastError = nullptr;
                            e2->core->add(value);
                        }
                    },
                    [weak](const std::exception_ptr &error) {
                        if (auto e2 = weak.lock()) {
                            e2->lastError = error;
                            e2->core->addError(error);
                        }
                    },
                    [weak] {
                        if (auto e2 = weak.lock()) {
                            e2->dispose();
                            e2->linger.stop();
                            e2->subscribed = false;
                            e2->core->close();
                            QTimer::singleShot(0, [e2] {});
                        }
                    });
            }
        };
        entry->core->onCancel = [weak](quint64) {
            auto e = weak.lock();
            if (e && !e->core->hasListeners())
                e->linger.start();
        };
        m_entries.insert(key, entry);
        return LiveStream<T>(entry->core, entry);
    }

    bool contains(const QString &key) const { return m_entries.contains(key); }
    int size() const { return int(m_entries.size()); }
    int lingerMs() const { return m_lingerMs; }

private:
    struct Entry {
        Create create;
        std::function<void()> dispose;
        std::shared_ptr<LiveStreamCore<T>> core;
        StreamSubscription upstream;
        bool subscribed = false;
        QTimer linger;
        std::optional<T> last;
        std::exception_ptr lastError;
    };

    QHash<QString, std::shared_ptr<Entry>> m_entries;
    int m_lingerMs;
};
