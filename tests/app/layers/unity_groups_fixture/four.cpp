// A test file that defines a macro at file scope: it would change every file after it in a unit.
#define FIXTURE_MACRO 1
