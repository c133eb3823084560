#pragma once

#include "core/sefta_export.h"

// Live sequences of values for pages and services: a LiveStream<T> delivers values (and errors)
// to any number of listeners until it ends.
//
//   StreamSubscription sub = stream.listen(this,
//       [this](const QList<QJsonObject> &rows) { showRows(rows); },
//       [this](const std::exception_ptr &e) { showError(seftaErrorMessage(e)); });
//
// The context object bounds the listener's life: when it is destroyed the subscription is
// cancelled by itself, so a page that holds its streams' subscriptions needs no clean-up code of
// its own (it may still cancel earlier with sub.cancel()). Everything runs on the thread of the
// event loop; callbacks are called directly, in the order the listeners subscribed. A listener may
// cancel itself or others from inside a callback. A stream lives as long as it has listeners: the
// handle a caller got may be dropped once it listens.

#include <QCoreApplication>
#include <QHash>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>

template <typename T>
class SEFTA_APP_EXPORT LiveStreamCore : public std::enable_shared_from_this<LiveStreamCore<T>>
{
public:
    using ValueFn = std::function<void(const T &)>;
    using ErrorFn = std::function<void(const std::exception_ptr &)>;
    using DoneFn = std::function<void()>;

    struct Listener {
        ValueFn onValue;
        ErrorFn onError;
        DoneFn onDone;
        QMetaObject::Connection contextConnection;
        quint64 delivered = 0;  // events this listener has received
    };

    // Called after a listener was added (with its id) and after one was removed.
    std::function<void(quint64)> onListen;
    std::function<void(quint64)> onCancel;

    ~LiveStreamCore()
    {
        for (auto &l : m_listeners)
            QObject::disconnect(l.second.contextConnection);
    }

    quint64 listen(QObject *context, ValueFn onValue, ErrorFn onError, DoneFn onDone)
    {
        const quint64 id = ++m_nextId;
        if (m_closed) {
            // A stream that has ended tells a new listener so at once.
            if (onDone)
                QTimer::singleShot(0, context ? context : qApp, [onDone] { onDone(); });
            return id;
        }
        Listener l{std::move(onValue), std::move(onError), std::move(onDone), {}, 0};
        if (context) {
            std::weak_ptr<LiveStreamCore> weak = this->shared_from_this();
            l.contextConnection = QObject::connect(context, &QObject::destroyed, [weak, id] {
                if (auto self = weak.lock())
                    self->cancel(id);
            });
        }
        m_listeners.emplace(id, std::move(l));
        if (onListen)
            onListen(id);
        return id;
    }

    void cancel(quint64 id)
    {
        auto it = m_listeners.find(id);
        if (it == m_listeners.end())
            return;
        QObject::disconnect(it->second.contextConnection);
        m_listeners.erase(it);
        auto keep = this->shared_from_this();
        if (onCancel)
            onCancel(id);
    }

    void add(const T &value)
    {
        if (m_closed)
            return;
        auto keep = this->shared_from_this();
        for (quint64 id : ids())
            addTo(id, value);
    }

    void addError(const std::exception_ptr &error)
    {
        if (m_closed)
            return;
        auto keep = this->shared_from_this();
        for (quint64 id : ids())
            addErrorTo(id, error);
    }

    void addTo(quint64 id, const T &value)
    {
        auto it = m_listeners.find(id);
        if (it == m_listeners.end())
            return;
        ++it->second.delivered;
        ValueFn fn = it->second.onValue;  // the callback may cancel and erase the listener
        if (fn)
            fn(value);
    }

    void addErrorTo(quint64 id, const std::exception_ptr &error)
    {
        auto it = m_listeners.find(id);
        if (it == m_listeners.end())
            return;
        ++it->second.delivered;
        ErrorFn fn = it->second.onError;
        if (fn)
            fn(error);
    }

    // Ends the stream: every listener is told and forgotten.
    void close()
    {
        if (m_closed)
            return;
        m_closed = true;
        auto keep = this->shared_from_this();
        std::map<quint64, Listener> listeners;
        listeners.swap(m_listeners);
        for (auto &l : listeners) {
            QObject::disconnect(l.second.contextConnection);
            if (l.second.onDone)
                l.second.onDone();
        }
    }

    bool isClosed() const { return m_closed; }
    bool hasListener(quint64 id) const { return m_listeners.count(id) > 0; }
    bool hasListeners() const { return !m_listeners.empty(); }
    int listenerCount() const { return int(m_listeners.size()); }
    quint64 deliveredTo(quint64 id) const
    {
        auto it = m_listeners.find(id);
        return it == m_listeners.end() ? 0 : it->second.delivered;
    }

private:
    QList<quint64> ids() const
    {
        QList<quint64> out;
        out.reserve(qsizetype(m_listeners.size()));
        for (const auto &l : m_listeners)
            out << l.first;
        return out;
    }

    std::map<quint64, Listener> m_listeners;  // ordered by id: the order of subscription
    quint64 m_nextId = 0;
    bool m_closed = false;
};

// A listener's handle. Copyable; cancel() ends the subscription (again: nothing).
class SEFTA_APP_EXPORT StreamSubscription
{
public:
    StreamSubscription() = default;
    StreamSubscription(std::function<void()> cancel, std::function<bool()> active)
        : m_cancel(std::move(cancel)), m_active(std::move(active))
    {
    }
    void cancel()
    {
        if (m_cancel) {
            auto fn = std::move(m_cancel);
            m_cancel = nullptr;
            fn();
        }
    }
    bool isActive() const { return m_cancel && m_active && m_active(); }

private:
    std::function<void()> m_cancel;
    std::function<bool()> m_active;
};

template <typename T>
class SEFTA_APP_EXPORT LiveStream
{
public:
    LiveStream() = default;
    // owner: kept alive as long as this handle (the pool entry behind a shared stream).
    explicit LiveStream(std::shared_ptr<LiveStreamCore<T>> core, std::shared_ptr<void> owner = {})
        : m_core(std::move(core)), m_owner(std::move(owner))
    {
    }

    // A stream that ends at once.
    static LiveStream empty()
    {
        auto core = std::make_shared<LiveStreamCore<T>>();
        core->close();
        return LiveStream(core);
    }

    StreamSubscription listen(QObject *context, typename LiveStreamCore<T>::ValueFn onValue,
                              typename LiveStreamCore<T>::ErrorFn onError = {}, typename LiveStreamCore<T>::DoneFn onDone = {}) const
    {
        if (!m_core)
            return {};
        const quint64 id = m_core->listen(context, std::move(onValue), std::move(onError), std::move(onDone));
        std::weak_ptr<LiveStreamCore<T>> weak = m_core;
        return StreamSubscription(
            [weak, id] {
                if (auto c = weak.lock())
                    c->cancel(id);
            },
            [weak, id] {
                auto c = weak.lock();
                return c && c->hasListener(id);
            });
    }

    // A stream of f(value) for every value of this one. It listens to this stream while it has
    // listeners of its own and hands its latest value to a listener that joins later.
    template <typename U>
    LiveStream<U> map(std::function<U(const T &)> f) const
    {
        auto out = std::make_shared<LiveStreamCore<U>>();
        struct State {
            StreamSubscription upstream;
            std::optional<U> last;
        };
        auto state = std::make_shared<State>();
        std::weak_ptr<LiveStreamCore<U>> weakOut = out;
        LiveStream<T> source = *this;
        out->onListen = [weakOut, state, source, f](quint64 id) {
            auto o = weakOut.lock();
            if (!o)
                return;
            if (o->listenerCount() == 1 && !state->upstream.isActive()) {
                state->last.reset();
                // While it listens to its source the mapped stream keeps itself alive (the caller
                // may drop its handle); the last cancel ends that.
                state->upstream = source.listen(
                    nullptr,
                    [o, state, f](const T &v) {
                        state->last = f(v);
                        o->add(*state->last);
                    },
                    [o](const std::exception_ptr &e) { o->addError(e); },
                    [o] { o->close(); });
            } else if (state->last) {
                QTimer::singleShot(0, [weakOut, state, id] {
                    auto o2 = weakOut.lock();
                    if (o2 && state->last && o2->hasListener(id) && o2->deliveredTo(id) == 0)
                        o2->addTo(id, *state->last);
                });
            }
        };
        out->onCancel = [weakOut, state](quint64) {
            auto o = weakOut.lock();
            if (o && !o->hasListeners()) {
                state->upstream.cancel();
                state->last.reset();
            }
        };
        return LiveStream<U>(out);
    }

    const std::shared_ptr<LiveStreamCore<T>> &core() const { return m_core; }
    bool isValid() const { return bool(m_core); }
    // The same underlying stream object (the pool hands out one per key).
    bool sameAs(const LiveStream &other) const { return m_core == other.m_core; }

private:
    std::shared_ptr<LiveStreamCore<T>> m_core;
    std::shared_ptr<void> m_owner;
};
