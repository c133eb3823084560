// A test file that opens another namespace than the first file of its unit.
using namespace other;
