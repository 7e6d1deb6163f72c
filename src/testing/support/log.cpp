/*
 * Hands the log to the test kit's function of the same name.
 */
#include "support/log.h"

#include "langdoor/testing/door_run.h"

namespace support {

std::vector<std::string> logLines(const std::string& log) { return langdoor::testing::logLines(log); }

}  // namespace support
