// The sysop's keys as the terminal sends them: however the bytes are split into reads,
// the keystrokes are the same, none past the room the decoder promises, and after the
// pause every sequence is done with.
#include <string>
#include <vector>

#include "harness.h"
#include "host/key_decoder.h"

namespace {

std::vector<uint16_t> decodeInReads(const std::string& bytes, const std::vector<uint16_t>& reads, bool pauseAtEnd) {
    pc::keys::resetKeyDecoder();
    std::vector<uint16_t> keys;
    for (const std::vector<uint8_t>& in : fuzz::inReads(bytes, reads)) {
        const uint16_t count = static_cast<uint16_t>(in.size());
        std::vector<uint16_t> out(count + 1u);  // the promised room, exactly
        const uint16_t n = pc::keys::decodeKeyBytes(in.data(), count, out.data());
        fuzz::check(n <= count + 1, "more keystrokes than their room");
        keys.insert(keys.end(), out.begin(), out.begin() + n);
    }
    if (pauseAtEnd) {
        std::vector<uint16_t> out(1);
        const uint16_t n = pc::keys::endKeyPause(out.data());
        fuzz::check(n <= 1, "more than one keystroke from a pause");
        keys.insert(keys.end(), out.begin(), out.begin() + n);
        fuzz::check(!pc::keys::keyDecoderWaiting(), "a sequence still waits after the pause");
    }
    for (uint16_t key : keys) fuzz::check(key != 0, "an empty keystroke");
    return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    // How the terminal's bytes are split into reads (a count, then each size), then the bytes.
    fuzz::Input in(input, size);
    const std::vector<uint16_t> reads = fuzz::readSizes(in, 32);
    const std::string bytes = in.rest();

    const std::vector<uint16_t> whole = decodeInReads(bytes, {}, true);
    fuzz::check(decodeInReads(bytes, reads, true) == whole, "the keystrokes depend on how the bytes were split");
    // Plain ASCII text with no ESC, DEL or control byte is the same characters.
    bool plain = !bytes.empty();
    for (char c : bytes) plain = plain && c >= 0x20 && c < 0x7F;
    if (plain) {
        std::vector<uint16_t> typed;
        for (char c : bytes) typed.push_back(static_cast<uint8_t>(c));
        fuzz::check(whole == typed, "plain text did not come through as typed");
    }
    return 0;
}
