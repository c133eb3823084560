#pragma once

// Waiting for a coroutine from test code, with a time-out of its own: apptest::await(task) runs the event loop until
// the task ends and gives its result, or raises its error again; a task that has not ended after the time-out (a
// request that never answers, a signal that never comes) fails the test at once with the place of the call and the
// time waited, instead of holding the test until CTest's limit stops it without a word.
//
//     const QList<QJsonObject> rows = apptest::await(SchoolRecord::allSchools());
//     apptest::await(page->save(), 5000);                 // its own time-out, in milliseconds
//
// QCoro's waitFor never returns when the awaited task throws and has no time-out; test code waits through these.

#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <qcorotask.h>

#include <exception>
#include <memory>
#include <optional>
#include <source_location>
#include <stdexcept>
#include <string>

namespace apptest {

// How long a test waits for one task unless the call says otherwise: far longer than any call of the tests takes on
// a loaded machine, far shorter than CTest's limit.
inline constexpr int awaitTimeoutMs = 120000;

// Raises the error again after writing its text to the test log (QtTest itself only says "Caught unhandled
// exception", which leaves a failure on a busy machine without a clue).
[[noreturn]] inline void rethrowSaying(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        qWarning("awaited task failed: %s", e.what());
        throw;
    }
}

// The failure of a task that did not end in time.
class AwaitTimedOut : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

namespace taskwait {

// What the waiting coroutine leaves for the caller. It lives on the heap, shared with the coroutine, so a task that
// ends after its caller gave up writes into it safely.
template <typename T>
struct Outcome {
    bool done = false;
    std::exception_ptr error;
    std::optional<T> value;
    QPointer<QEventLoop> loop;
};
struct Nothing {};

template <typename T>
QCoro::Task<> runInto(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> outcome)
{
    try {
        outcome->value.emplace(co_await std::move(task));
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
    if (outcome->loop)
        outcome->loop->quit();
}

inline QCoro::Task<> runInto(QCoro::Task<> task, std::shared_ptr<Outcome<Nothing>> outcome)
{
    try {
        co_await std::move(task);
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
    if (outcome->loop)
        outcome->loop->quit();
}

// Runs the event loop until the task ended or the time is up; raises AwaitTimedOut, naming the call, when it is.
template <typename T>
void waitFor(const std::shared_ptr<Outcome<T>> &outcome, int timeoutMs, const std::source_location &where)
{
    if (!outcome->done) {
        QEventLoop loop;
        outcome->loop = &loop;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        timer.start(timeoutMs);
        loop.exec();
        outcome->loop = nullptr;
    }
    if (!outcome->done) {
        const std::string text = "awaited task did not end within " + std::to_string(timeoutMs) + " ms (" +
                                 where.file_name() + ":" + std::to_string(where.line()) +
                                 "): a request or signal it waits for never came";
        qWarning("%s", text.c_str());
        throw AwaitTimedOut(text);
    }
    if (outcome->error)
        rethrowSaying(outcome->error);
}

} // namespace taskwait

template <typename T>
T await(QCoro::Task<T> &&task, int timeoutMs = awaitTimeoutMs,
        const std::source_location &where = std::source_location::current())
{
    auto outcome = std::make_shared<taskwait::Outcome<T>>();
    // The coroutine starts at once and runs up to its first wait; destroying its handle early is safe (it finishes
    // on its own later).
    QCoro::Task<> runner = taskwait::runInto<T>(std::move(task), outcome);
    taskwait::waitFor(outcome, timeoutMs, where);
    return std::move(*outcome->value);
}

inline void await(QCoro::Task<> &&task, int timeoutMs = awaitTimeoutMs,
                  const std::source_location &where = std::source_location::current())
{
    auto outcome = std::make_shared<taskwait::Outcome<taskwait::Nothing>>();
    QCoro::Task<> runner = taskwait::runInto(std::move(task), outcome);
    taskwait::waitFor(outcome, timeoutMs, where);
}

} // namespace apptest
