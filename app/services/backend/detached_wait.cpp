#include "services/backend/detached_wait.h"

#include <QCoroSignal>
#include <QDebug>
#include <QObject>

#include <memory>

namespace {

// What the running work and the waiter share. The waiter is woken by the object's objectNameChanged signal: it
// stays alive for as long as either side holds it. (Waiting on the object's destroyed signal does not work: the
// awaiter's connection is queued, and it is gone with the object before it is delivered.)
struct Shared {
    QObject signal;
    bool done = false;
};

QCoro::Task<> runDetached(std::function<QCoro::Task<>()> op, std::shared_ptr<Shared> shared,
                          std::function<void(std::exception_ptr)> onError)
{
    try {
        co_await op();
    } catch (...) {
        if (onError)
            onError(std::current_exception());
        else
            qDebug() << "detached work failed";
    }
    shared->done = true;
    shared->signal.setObjectName(QStringLiteral("done"));
}

} // namespace

QCoro::Task<bool> SeftaDetachedWait::within(std::function<QCoro::Task<>()> op, std::chrono::milliseconds limit,
                                            std::function<void(std::exception_ptr)> onError)
{
    if (!op)
        co_return true;
    auto shared = std::make_shared<Shared>();
    // Not awaited: the task runs to its end by itself, holding what it shares with this wait.
    runDetached(std::move(op), shared, std::move(onError));
    if (!shared->done)
        co_await qCoro(&shared->signal, &QObject::objectNameChanged, limit);
    co_return shared->done;
}
