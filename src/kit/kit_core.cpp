/*
 * Converts text between the door's UTF-8, plain byte strings and the Text type, and tells whether
 * a program is running. Text on its way out is turned into CP437 bytes and then packed into Texts;
 * text coming in goes the opposite way. No state is kept between calls.
 */
#include "kit/kit_core.h"

#include "host/utf8.h"
#include "dos/program.h"
#include "terminal/output.h"

namespace langdoor::kit {

bool taken() { return pc::programRunning(); }

Text textOf(std::string_view bytes) {
    const uint16_t count = static_cast<uint16_t>(bytes.size() < textCapacity ? bytes.size() : textCapacity);
    return makeText(reinterpret_cast<const uint8_t*>(bytes.data()), count);
}

std::string bytesOf(const Text& text) { return std::string(reinterpret_cast<const char*>(text.bytes), text.length); }

Text nameOf(std::string_view utf8Name) { return textOf(cp437Of(utf8Name)); }

std::string cp437Of(std::string_view utf8Text) {
    std::string out;
    out.reserve(utf8Text.size() + 1);
    // One decoder serves the whole text, so a sequence split by the 256-byte cut is carried over
    // into the next piece.
    pc::utf8::Decoder decoder;
    // One place more than the bytes fed at a time, since a sequence left over from the piece
    // before can yield a character as well.
    uint8_t piece[257];
    for (size_t at = 0; at < utf8Text.size();) {
        const uint16_t count = static_cast<uint16_t>(utf8Text.size() - at < 256 ? utf8Text.size() - at : 256);
        const uint16_t made =
            pc::utf8::decode(decoder, reinterpret_cast<const uint8_t*>(utf8Text.data() + at), count, piece);
        out.append(reinterpret_cast<const char*>(piece), made);
        at += count;
    }
    // A sequence broken off by the end of the text is still in the decoder and comes out here.
    const uint16_t last = pc::utf8::finish(decoder, piece);
    out.append(reinterpret_cast<const char*>(piece), last);
    return out;
}

std::string utf8Of(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    uint8_t encoded[pc::utf8::longestEncoding];
    for (char ch : bytes) {
        const uint16_t count = pc::utf8::encode(static_cast<uint8_t>(ch), encoded);
        out.append(reinterpret_cast<const char*>(encoded), count);
    }
    return out;
}

void sendBytes(std::string_view bytes, bool asLine) {
    // The body runs once even for empty bytes, so an empty line still sends its line end. As a
    // line, 300 bytes go out as sendText with 255 and sendLine with 45.
    do {
        const std::string_view piece = bytes.substr(0, textCapacity);
        bytes.remove_prefix(piece.size());
        if (asLine && bytes.empty())
            door::sendLine(textOf(piece));
        else
            door::sendText(textOf(piece));
    } while (!bytes.empty());
}

}  // namespace langdoor::kit
