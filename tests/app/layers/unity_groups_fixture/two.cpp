// A test file that includes the header declaring `helper` and defines `Shared` too.
#include "shared.h"

using namespace fixture;

struct Shared
{
    int other = 1;
};

static int ownCount = 0;
