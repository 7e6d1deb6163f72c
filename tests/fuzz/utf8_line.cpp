// The ,utf8 conversion of a line, on the data the telnet filter leaves: however the
// caller's bytes are split into reads, the PC bytes are the same and within their room;
// ASCII always stands for itself; well-formed UTF-8 gives one PC byte a character, the
// one that shows it, or "?"; every PC byte the door sends comes back as itself, never
// as IAC; and beneath it the telnet filter's data, wherever its reads end, converts as
// one piece would.
#include <map>
#include <string>
#include <vector>

#include "harness.h"
#include "host/telnet.h"
#include "host/utf8.h"

namespace {

struct Received {
    std::string pcBytes;
    std::string telnetData;
    std::string replies;
};

// The caller's bytes as a line reads them, in reads of the given sizes: telnet first
// (when the line has it), then the conversion into exactly the room it promises.
Received receiveInReads(const std::string& bytes, const std::vector<uint16_t>& sizes, bool telnet) {
    pc::telnet::Session session;
    uint8_t opening[pc::telnet::openingLength];
    pc::telnet::start(session, opening);
    pc::utf8::Decoder decoder{};
    Received out;
    for (const std::vector<uint8_t>& in : fuzz::inReads(bytes, sizes)) {
        uint16_t count = static_cast<uint16_t>(in.size());
        std::vector<uint8_t> data(in);
        if (telnet) {
            std::vector<uint8_t> reply(count * pc::telnet::maxReplyPerByte);
            uint16_t replyCount = 0;
            count = pc::telnet::receive(session, in.data(), count, data.data(), reply.data(), replyCount);
            out.replies.append(reply.begin(), reply.begin() + replyCount);
            out.telnetData.append(data.begin(), data.begin() + count);
        }
        const uint16_t room = static_cast<uint16_t>(count + (pc::utf8::pending(decoder) ? 1 : 0));
        std::vector<uint8_t> decoded(room);
        const uint16_t n = pc::utf8::decode(decoder, data.data(), count, decoded.data());
        fuzz::check(n <= room, "more PC bytes than their room");
        out.pcBytes.append(decoded.begin(), decoded.begin() + n);
    }
    std::vector<uint8_t> cut(1);
    const uint16_t n = pc::utf8::finish(decoder, cut.data());
    fuzz::check(n <= 1, "more than one byte from the end of input");
    fuzz::check(!pc::utf8::pending(decoder), "a sequence still pending after the end");
    out.pcBytes.append(cut.begin(), cut.begin() + n);
    return out;
}

std::string asciiBut(const std::string& bytes, char left) {
    std::string out;
    for (char c : bytes)
        if (static_cast<uint8_t>(c) < 0x80 && c != left) out += c;
    return out;
}

// The code points of well-formed UTF-8 (the byte ranges of the standard's table of
// well-formed sequences); false for anything else.
bool codePointsOf(const std::string& bytes, std::vector<uint32_t>& points) {
    struct Form {
        uint8_t first, last, secondLow, secondHigh, length;
    };
    static constexpr Form forms[] = {
        {0x00, 0x7F, 0, 0, 1},       {0xC2, 0xDF, 0x80, 0xBF, 2}, {0xE0, 0xE0, 0xA0, 0xBF, 3},
        {0xE1, 0xEC, 0x80, 0xBF, 3}, {0xED, 0xED, 0x80, 0x9F, 3}, {0xEE, 0xEF, 0x80, 0xBF, 3},
        {0xF0, 0xF0, 0x90, 0xBF, 4}, {0xF1, 0xF3, 0x80, 0xBF, 4}, {0xF4, 0xF4, 0x80, 0x8F, 4},
    };
    for (size_t i = 0; i < bytes.size();) {
        const uint8_t b = static_cast<uint8_t>(bytes[i]);
        const Form* form = nullptr;
        for (const Form& f : forms)
            if (b >= f.first && b <= f.last) form = &f;
        if (form == nullptr || i + form->length > bytes.size()) return false;
        uint32_t point = form->length == 1 ? b : b & (0x7Fu >> form->length);
        for (uint8_t k = 1; k < form->length; ++k) {
            const uint8_t c = static_cast<uint8_t>(bytes[i + k]);
            const uint8_t low = k == 1 ? form->secondLow : 0x80;
            const uint8_t high = k == 1 ? form->secondHigh : 0xBF;
            if (c < low || c > high) return false;
            point = point << 6 | (c & 0x3Fu);
        }
        points.push_back(point);
        i += form->length;
    }
    return true;
}

std::string encoded(const std::string& pcBytes) {
    std::string out;
    for (char c : pcBytes) {
        uint8_t bytes[pc::utf8::longestEncoding];
        const uint16_t n = pc::utf8::encode(static_cast<uint8_t>(c), bytes);
        fuzz::check(n >= 1 && n <= pc::utf8::longestEncoding, "a PC byte encoded past its room");
        fuzz::check(static_cast<uint8_t>(c) < 0x80 || (n >= 2 && bytes[0] != 0xFF),
                    "a PC character sent as one byte or as IAC");
        out.append(reinterpret_cast<const char*>(bytes), n);
    }
    return out;
}

// The PC byte (80h-FFh) that the door sends as each character.
const std::map<uint32_t, uint8_t>& shownBy() {
    static const std::map<uint32_t, uint8_t> map = [] {
        std::map<uint32_t, uint8_t> m;
        for (uint16_t b = 0x80; b <= 0xFF; ++b) {
            std::vector<uint32_t> points;
            if (codePointsOf(encoded(std::string(1, static_cast<char>(b))), points) && points.size() == 1)
                m.emplace(points[0], static_cast<uint8_t>(b));
        }
        return m;
    }();
    return map;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    // Whether telnet runs beneath (bit 0), how the bytes are split into reads (a count,
    // then each size), then the caller's bytes.
    fuzz::Input in(input, size);
    const bool telnet = (in.byte() & 1) != 0;
    const std::vector<uint16_t> reads = fuzz::readSizes(in, 64);
    const std::string bytes = in.rest();

    const Received whole = receiveInReads(bytes, {}, telnet);
    const Received split = receiveInReads(bytes, reads, telnet);
    fuzz::check(whole.pcBytes == split.pcBytes, "the PC bytes depend on how the input was split");
    fuzz::check(split.pcBytes.size() <= bytes.size(), "more PC bytes than the caller sent");

    // Telnet's data, converted in one piece, gives the same: the conversion takes only
    // what the filter leaves, wherever its reads ended.
    const std::string data = telnet ? whole.telnetData : bytes;
    if (telnet)
        fuzz::check(receiveInReads(data, {}, false).pcBytes == whole.pcBytes,
                    "telnet's data converted on its own gave other PC bytes");
    fuzz::check(asciiBut(whole.pcBytes, '?') == asciiBut(data, '?'), "an ASCII byte was lost, changed or made up");
    std::vector<uint32_t> points;
    if (codePointsOf(data, points)) {
        fuzz::check(whole.pcBytes.size() == points.size(), "well-formed UTF-8 gave other than one byte a character");
        for (size_t i = 0; i < points.size(); ++i) {
            const uint8_t pcByte = static_cast<uint8_t>(whole.pcBytes[i]);
            if (points[i] < 0x80) {
                fuzz::check(pcByte == points[i], "an ASCII character changed");
                continue;
            }
            const auto shown = shownBy().find(points[i]);
            if (shown != shownBy().end())
                fuzz::check(pcByte == shown->second, "a character became a PC byte that shows another");
            else
                fuzz::check(pcByte == '?', "a character the PC set lacks was not refused");
        }
    }
    // What the door sends (these bytes as PC characters) comes back as it went.
    const std::string sent = encoded(bytes);
    fuzz::check(receiveInReads(sent, reads, false).pcBytes == bytes, "a PC byte did not come back as itself");
    return 0;
}
