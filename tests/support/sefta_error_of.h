#pragma once

// The message of the program's own error a piece of work raises, for tests of what is refused and why.

#include "core/sefta_error.h"

#include <QString>

#include <functional>

namespace sefta::test {

// Runs the work; the message of the SeftaError it raised, or empty when it finished.
inline QString seftaErrorOf(const std::function<void()> &work)
{
    try {
        work();
    } catch (const SeftaError &e) {
        return e.message();
    }
    return {};
}

} // namespace sefta::test
