// The telnet filter of a socket line: whatever a caller's client sends, and however the
// host splits it into reads, the data and the answers come out the same and within
// their bounds; bytes without commands pass as they are, CR NUL and CR LF as CR.
#include <string>
#include <vector>

#include "harness.h"
#include "host/telnet.h"

namespace {

struct Filtered {
    std::string data;
    std::string replies;
};

// The bytes fed in reads of the given sizes (the last read takes the rest).
Filtered filterInReads(const std::string& bytes, const std::vector<uint16_t>& sizes) {
    pc::telnet::Session session;
    uint8_t opening[pc::telnet::openingLength];
    pc::telnet::start(session, opening);
    Filtered out;
    for (const std::vector<uint8_t>& in : fuzz::inReads(bytes, sizes)) {
        const uint16_t count = static_cast<uint16_t>(in.size());
        // Exactly as much room as promised, on the heap, so a byte past it is caught.
        std::vector<uint8_t> data(count);
        std::vector<uint8_t> reply(count * pc::telnet::maxReplyPerByte);
        uint16_t replyCount = 0;
        const uint16_t dataCount =
            pc::telnet::receive(session, in.data(), count, data.data(), reply.data(), replyCount);
        fuzz::check(dataCount <= count, "more data than input");
        fuzz::check(replyCount <= count * pc::telnet::maxReplyPerByte, "more answers than their room");
        out.data.append(data.begin(), data.begin() + dataCount);
        out.replies.append(reply.begin(), reply.begin() + replyCount);
    }
    return out;
}

// Without IAC the filter only folds the NVT line ends CR NUL and CR LF into CR.
std::string foldedLineEnds(const std::string& bytes) {
    std::string out;
    bool afterCr = false;
    for (char c : bytes) {
        if (afterCr && (c == '\0' || c == '\n')) {
            afterCr = false;
            continue;
        }
        afterCr = c == '\r';
        out += c;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    // How the host splits the bytes into reads (a count, then each read's size), then the bytes.
    fuzz::Input in(input, size);
    const std::vector<uint16_t> reads = fuzz::readSizes(in, 64);
    const std::string bytes = in.rest();

    const Filtered whole = filterInReads(bytes, {});
    const Filtered split = filterInReads(bytes, reads);
    fuzz::check(whole.data == split.data, "the data depends on how the input was split");
    fuzz::check(whole.replies == split.replies, "the answers depend on how the input was split");
    if (bytes.find('\xFF') == std::string::npos) {
        fuzz::check(whole.data == foldedLineEnds(bytes), "bytes without IAC did not pass as they are");
        fuzz::check(whole.replies.empty(), "an answer without a command");
    }
    return 0;
}
