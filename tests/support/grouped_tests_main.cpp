// The main() of a test group (grouped_tests.h): `<group> <test>[:<process name>] [Qt Test arguments…]` runs one test
// of the group. The process name (argv[0], which Qt takes the application's name from) is the test's own target name,
// so settings and data folders named after the application stay apart between tests, as when each was its own program.
#include "grouped_tests_registry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

std::map<std::string, SeftaGroupedTests::Run> &registry()
{
    static std::map<std::string, SeftaGroupedTests::Run> tests;
    return tests;
}

std::string baseName(const char *file)
{
    std::string name(file);
    const auto slash = name.find_last_of('/');
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    const auto dot = name.rfind('.');
    if (dot != std::string::npos)
        name.erase(dot);
    return name;
}

int listTests(const char *program, const char *problem)
{
    std::fprintf(stderr, "%s\nusage: %s <test>[:<process name>] [Qt Test arguments...]\ntests in this group:\n", problem,
                 program);
    for (const auto &entry : registry())
        std::fprintf(stderr, "  %s\n", entry.first.c_str());
    return 2;
}

} // namespace

bool SeftaGroupedTests::add(const char *file, Run run)
{
    const auto [where, added] = registry().emplace(baseName(file), run);
    if (!added) {
        // Two files of one name in a group: the build puts them apart, so this is a fault of the build itself.
        std::fprintf(stderr, "test group: two tests named %s\n", where->first.c_str());
        std::abort();
    }
    return true;
}

int main(int argc, char **argv)
{
    if (argc < 2)
        return listTests(argv[0], "no test named");
    std::string test = argv[1];
    std::string process = test;
    if (const auto colon = test.find(':'); colon != std::string::npos) {
        process = test.substr(colon + 1);
        test.erase(colon);
    }
    const auto found = registry().find(test);
    if (found == registry().end())
        return listTests(argv[0], ("no test " + test + " in this group").c_str());

    // argv[0] names the test's own program in the folder of the group; the rest are the test's own arguments.
    std::string self = argv[0];
    const auto slash = self.find_last_of('/');
    self = (slash == std::string::npos ? std::string() : self.substr(0, slash + 1)) + process;
    std::vector<char *> args;
    args.push_back(self.data());
    for (int i = 2; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    return found->second(static_cast<int>(args.size() - 1), args.data());
}
