#pragma once

#include "core/sefta_export.h"

// Gives the memory a closed page freed back to the system. A page of a large school reads and lays out many
// megabytes, most of it on worker threads whose allocator pools keep the freed pages for later use rather than
// returning them: a program that opened heavy pages once stayed that large for the rest of its run. Once the pages
// that closed are gone (their deferred deletes done, their streams' shared readers let go after their linger), the
// allocator is asked to return every free page of every pool.
namespace SeftaMemoryRelease {

// The quiet time after the last page closed before the memory is given back.
inline constexpr int kQuietMs = 1500;

// A page closed: the release runs kQuietMs after the last such call, on a worker thread (it walks the pools).
SEFTA_APP_EXPORT void afterPageClosed();
// Gives the free memory back now, on the calling thread; true where the allocator can do it.
SEFTA_APP_EXPORT bool releaseNow();
// How many releases have run since the start (the tests' view).
SEFTA_APP_EXPORT int releases();

} // namespace SeftaMemoryRelease
