#pragma once
// How the test kit tells a failure: a script that never saw its text, a file it could
// not write, a run that could not start. The kit needs no test framework; a test
// program hands it the call that records a failure in its own (with googletest:
// [](const std::string& m) { ADD_FAILURE() << m; }). Nothing here ends the program.
#include <string>

namespace langdoor::testing {

using FailureHandler = void (*)(const std::string& message);

// The handler every later failure goes to; nullptr (the start): a line on standard error.
// Gives the handler it replaces.
FailureHandler onFailure(FailureHandler handler);
// Tells a failure to the handler. The test goes on: what failed is also in the result
// of the call that found it.
void fail(const std::string& message);
// The bytes as a C string literal would show them ("a\x1B[2J"), for a message.
std::string quoted(const std::string& bytes);

}  // namespace langdoor::testing
