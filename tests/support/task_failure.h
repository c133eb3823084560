#pragma once

// The message a task of the program fails with, for tests of what is refused and why.

#include "app_test_support.h"

#include "core/sefta_error.h"

#include <QString>

#include <exception>

namespace sefta::test {

// Awaits the task; the message of the error it raised, or empty when it finished.
template <typename T>
QString failureOf(QCoro::Task<T> &&task)
{
    try {
        apptest::await(std::move(task));
    } catch (const SeftaError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

} // namespace sefta::test
