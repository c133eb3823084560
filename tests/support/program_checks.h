#pragma once

// Checks of tests that run the program itself rather than a QtTest class: a failed check is said on standard error
// and counted; the test ends with failedChecks() == 0.

#include <cstdio>

inline int &failedChecks()
{
    static int failed = 0;
    return failed;
}

inline void expect(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "FAIL: %s\n", what);
        ++failedChecks();
    }
}
