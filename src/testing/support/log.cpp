#include "support/log.h"

#include <regex>

namespace support {

std::vector<std::string> logLines(const std::string& log) {
    static const std::regex frame("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d langdoor\\[\\d+\\] (node [0-9?]+: .*)");
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = log.find('\n', start)) != std::string::npos; start = end + 1) {
        std::smatch match;
        const std::string line = log.substr(start, end - start);
        lines.push_back(std::regex_match(line, match, frame) ? match[1].str() : "unframed: " + line);
    }
    return lines;
}

}  // namespace support
