#pragma once

#include "core/sefta_error.h"
#include "task_wait.h"

#include <QCoroTask>

#include <optional>

// Runs a task to its end on a nested event loop and gives its value or the message of the SeftaError it
// raised. (QCoro::waitFor alone never returns when the task throws, and has no time-out: a task that never ends
// fails the test through apptest::await instead of holding it until CTest's limit.)
template<typename T>
struct TaskOutcome
{
    std::optional<T> value;
    std::optional<QString> error;
};

template<typename T>
QCoro::Task<TaskOutcome<T>> captureOutcome(QCoro::Task<T> task)
{
    // The awaited value is taken into a variable first: g++ 12 destroys the temporaries of a co_await written
    // inside a braced initializer twice.
    std::optional<T> value;
    try {
        value = co_await task;
    } catch (const SeftaError &error) {
        co_return TaskOutcome<T>{std::nullopt, error.message()};
    }
    co_return TaskOutcome<T>{std::move(value), std::nullopt};
}

template<typename T>
TaskOutcome<T> runToEnd(QCoro::Task<T> &&task)
{
    return apptest::await(captureOutcome(std::move(task)));
}
