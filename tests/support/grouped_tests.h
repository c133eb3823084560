// Tests compiled together into one executable (tests/CMakeLists.txt, "Test groups").
//
// A test file ends with QTEST_MAIN(TestClass) (or QTEST_GUILESS_MAIN), which defines main(). In a group every file is
// compiled in one unit behind this header, which turns that macro into a registration instead: the test's body (its
// application object, its class, qExec) becomes a function kept under the file's name, and the group's own main()
// (grouped_tests_main.cpp) runs the one named on its command line. CTest starts the group once per test, so each test
// still runs alone in its own process, with its own application object and arguments, exactly as on its own.
#pragma once

#include <QtTest>

#include "grouped_tests_registry.h"

#define SEFTA_GROUPED_JOIN2(a, b) a##b
#define SEFTA_GROUPED_JOIN(a, b) SEFTA_GROUPED_JOIN2(a, b)

// Qt's QTEST_MAIN, QTEST_GUILESS_MAIN and QTEST_APPLESS_MAIN all expand through QTEST_MAIN_WRAPPER; its body here is
// Qt's own, in a function of the file instead of main().
#undef QTEST_MAIN_WRAPPER
#define QTEST_MAIN_WRAPPER(TestObject, ...)                                                                          \
    static int SEFTA_GROUPED_JOIN(seftaGroupedRun_, TestObject)(int argc, char *argv[])                              \
    {                                                                                                                \
        TESTLIB_SELFCOVERAGE_START(#TestObject)                                                                      \
        QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>();                                           \
        __VA_ARGS__                                                                                                  \
        TestObject tc;                                                                                               \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                   \
        return QTest::qExec(&tc, argc, argv);                                                                        \
    }                                                                                                                \
    [[maybe_unused]] static const bool SEFTA_GROUPED_JOIN(seftaGroupedAdded_, TestObject) =                          \
        SeftaGroupedTests::add(__FILE__, &SEFTA_GROUPED_JOIN(seftaGroupedRun_, TestObject));
