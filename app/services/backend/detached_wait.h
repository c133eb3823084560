#pragma once

#include "core/sefta_export.h"

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <functional>

// Waits a bounded time for work that must not hold up its caller (the push token's registration at sign-in, the
// lesson preparations read for a hand-off). The work is started without being awaited and keeps running after the
// wait gives up; it ends on its own.
namespace SeftaDetachedWait {

// Starts op and waits for its end at most `limit`. Answers true when it ended in time (whether it succeeded or
// threw). What op throws, however late, goes to onError; without onError it is dropped with a debug line.
SEFTA_APP_EXPORT QCoro::Task<bool> within(std::function<QCoro::Task<>()> op, std::chrono::milliseconds limit,
                                          std::function<void(std::exception_ptr)> onError = {});

} // namespace SeftaDetachedWait
