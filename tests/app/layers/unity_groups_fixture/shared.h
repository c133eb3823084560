// A header one test file includes: its names are visible to every later file of a unit once included.
#pragma once

namespace fixture {

int helper(int value);
struct Shared;

} // namespace fixture
