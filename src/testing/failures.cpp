/*
 * Collects the test kit's failure reports in one place: fail() passes a message to the handler set
 * for the whole process, or prints it to stderr if there is none. quoted() makes raw bytes
 * readable for such messages.
 */
#include "langdoor/testing/failures.h"

#include <cstdio>

namespace langdoor::testing {

namespace {

FailureHandler handler = nullptr;

}  // namespace

// Returns the previous handler so that it can be put back later; a null one brings back printing
// to stderr.
FailureHandler onFailure(FailureHandler newHandler) {
    const FailureHandler old = handler;
    handler = newHandler;
    return old;
}

// Returns to its caller unless the handler itself leaves another way, so code that reports must
// still produce a result.
void fail(const std::string& message) {
    if (handler != nullptr) {
        handler(message);
        return;
    }
    std::fprintf(stderr, "test kit: %s\n", message.c_str());
}

// Quotes and backslashes get a backslash, and bytes outside printable ASCII become two hex digits:
// ESC turns into \x1B.
std::string quoted(const std::string& bytes) {
    std::string s = "\"";
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            s += '\\';
            s += c;
        } else if (b >= 0x20 && b < 0x7F) {
            s += c;
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", b);
            s += escape;
        }
    }
    return s + "\"";
}

}  // namespace langdoor::testing
