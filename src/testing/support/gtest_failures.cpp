// Compiled into each of the runtime's test programs: the test kit's failures are
// googletest failures of the test that runs.
#include <gtest/gtest.h>

#include "langdoor/testing/failures.h"

namespace {

void addFailure(const std::string& message) { ADD_FAILURE() << message; }

[[maybe_unused]] const bool reported = [] {
    langdoor::testing::onFailure(addFailure);
    return true;
}();

}  // namespace
