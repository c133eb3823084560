// A test file with a helper of its own and a type outside its anonymous namespace.
using namespace fixture;

namespace {

int helper(double value)
{
    return int(value);
}

} // namespace

struct Shared
{
    int value = 0;
};

static int ownCount = 0;
