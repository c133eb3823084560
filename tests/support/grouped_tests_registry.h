// The registry of a test group (grouped_tests.h, grouped_tests_main.cpp), without Qt so that the group's main() is
// compiled once, light.
#pragma once

namespace SeftaGroupedTests {
using Run = int (*)(int argc, char **argv);
// Keeps <run> under the base name of <file> (the test's source, from __FILE__). Always true (used as an initializer).
bool add(const char *file, Run run);
}
