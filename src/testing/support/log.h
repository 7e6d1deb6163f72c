#pragma once
// The door log on standard error as a test reads it.
#include <string>
#include <vector>

namespace support {

// The log's lines without their time and process: "node N: text"; a line out of frame
// stays visible as "unframed: line".
std::vector<std::string> logLines(const std::string& log);

}  // namespace support
