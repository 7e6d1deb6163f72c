// The whole door for a caller on COM1: any language list, any BBS name, any keys from
// the caller. It ends with 0; the selection file is as it was or holds one record with
// a number of the list (and the RIP flag only when the RIP line went out); with ANSI
// the caller's screen, drawn from the bytes the caller got, is the door's window.
#include <cstring>
#include <string>

#include "language/language_door.h"
#include "startup/startup.h"
#include "harness.h"
#include "pc/console.h"
#include "pc/serial_wiring.h"
#include "host/wire_script.h"
#include "stated_text.h"
#include "terminal/ansi_emulator.h"
#include "terminal/ansi_emulator_internal.h"

namespace {

constexpr int mostLanguages = 600;  // what the caller's script keeps of the door's output bounds the list

// The most the door can send for an input, counted high: the screen's frame and the
// BBS name, each language with its cursor move, number and colours, each Enter the
// prompt and its blanking again (180 bytes), each key its echo. More than the scripted
// caller keeps makes it a caller who stops reading, and the door then spends its send
// budget of about two minutes on every byte for hours of the virtual clock: such an
// input burns seconds of the fuzzer's time on what the stuck-caller unit test covers.
size_t mostSent(const std::string& bbsName, const std::string& keys, const std::string& list, int languages) {
    size_t enters = 0;
    for (char c : keys) enters += c == '\r' ? 1 : 0;
    return 1024 + 2 * bbsName.size() + 40 * static_cast<size_t>(languages) + list.size() + 200 * enters +
           4 * keys.size();
}
const std::string ripQuery = "\x1B[!";
const std::string ripQueryAsSent = "\x1B[!\b \b\b \b\b \b";
const std::string ripLine = "!|1k|*|#|#|#";

// The RIP line went out after the door's RIP query. (A language's name may hold
// either; the query the door sends last comes after the whole menu.)
bool ripLineSent(const std::string& heard) {
    const size_t query = heard.rfind(ripQueryAsSent);
    return query != std::string::npos && heard.find(ripLine, query) != std::string::npos;
}

std::string keys;
bool answersRip = false;
bool hangsUp = false;
bool leavesSoon = false;

void scriptCaller() {
    pc::scriptCaller(1, "", 0, keys.data(), static_cast<uint16_t>(keys.size()), 0, hangsUp);
    if (hangsUp) return;
    // Five seconds of the door's time later: the idle limit's three minutes cost the
    // target more than everything else, and unit tests have them.
    if (leavesSoon)
        pc::scriptCaller(1, "", 0, "", 0, 5000, true);
    else if (answersRip)
        pc::scriptCaller(1, ripQuery.data(), 3, "RIPSCRIP015400", 14, 0, false);
}

void wholeDoor() {
    door::startDoor();
    runLanguageDoor();
}

std::string oldSelection() {
    std::string bytes(300, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 3);
    return bytes;
}

int16_t wordAt(const std::string& bytes, size_t at) {
    return static_cast<int16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
}

int statedLanguageCount(const std::string& list) {
    fuzz::StatedFile file{list};
    int count = 0;
    while (count < 32767 && !file.ended()) {
        ++count;
        (void)file.readText();
        file.skipLine();
    }
    return count;
}

void checkSelection(const std::string& before, const std::string& after, int languages, bool ripSent) {
    if (after == before) return;
    fuzz::check(after.size() == 256, "the selection file is neither as it was nor one record");
    fuzz::check(after.compare(0, 38, before, 0, 38) == 0 && after.compare(42, 214, before, 42, 214) == 0,
                "the selection record changed outside the number and the RIP flag");
    const int16_t chosen = wordAt(after, 38);
    fuzz::check(chosen >= 1 && chosen <= languages, "a number stored that is not on the list");
    const int16_t flag = ripSent ? (chosen == 1 ? 1 : 0) : wordAt(before, 40);
    fuzz::check(wordAt(after, 40) == flag, "the RIP flag is not what the RIP answer gives");
}

// The caller's screen: the window of rows 1-23 drawn from what the caller received.
void checkCallersScreen(const std::string& heard) {
    uint8_t* screen = pc::videoMemory(pc::colorSegment);
    std::string doors(reinterpret_cast<const char*>(screen), 23 * 160);
    pc::setWindow(1, 1, 80, 25);
    pc::currentAttr = 0x07;
    pc::clearWindow();
    pc::setWindow(1, 1, 80, 23);
    door::resetEmulator();
    for (char c : heard) door::emulateChar(static_cast<uint8_t>(c));
    fuzz::check(std::memcmp(doors.data(), screen, doors.size()) == 0, "the caller's screen is not the door's window");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Switches (bit 0 ANSI, bit 1 the caller answers RIP, bit 2 it hangs up after its
    // keys, bit 3 it hangs up five seconds after them), the BBS name and the caller's
    // keys (pieces), then the language list.
    fuzz::Input in(data, size);
    const uint8_t switches = in.byte();
    std::string bbsName = in.piece();
    keys = in.piece();
    const std::string list = in.rest();
    answersRip = (switches & 2) != 0;
    hangsUp = (switches & 4) != 0;
    leavesSoon = (switches & 8) != 0;
    if (bbsName.find_first_of(std::string("\r\n\x1A", 3)) != std::string::npos) return -1;  // one line of the file
    // XOFF as the caller's last word holds the door's output until the idle limit ends
    // the door, three minutes of its time that the held-output tests of tests/app cover.
    if (!keys.empty() && keys.back() == '\x13' && !hangsUp && !leavesSoon) return -1;
    const int languages = statedLanguageCount(list);
    if (languages > mostLanguages) return -1;
    if (mostSent(bbsName, keys, list, languages) >= pc::script::heardCapacity) return -1;

    std::string doorSys;
    const char* lines[] = {"COM1:", "38400", "", "1", "",    "", "", "", "",   "JOHN DOE",
                           "",      "",      "", "",  "110", "", "", "", "45", (switches & 1) != 0 ? "GR" : "NG"};
    for (const char* line : lines) doorSys += std::string(line) + "\r\n";
    fuzz::writeFile("DOOR.SYS", doorSys);
    fuzz::writeFile("LANGDOOR.CFG", "GAP\r\n" + fuzz::scratch() + "/\r\n" + bbsName +
                                        "\r\nThe Sysop\r\n0\r\nSELECT.DAT\r\nLANGS.TXT\r\n");
    fuzz::writeFile("LANGS.TXT", list);
    const std::string before = oldSelection();
    fuzz::writeFile("SELECT.DAT", before);

    fuzz::freshDoor();
    const int exitCode = fuzz::runProgram(wholeDoor, {"LANGDOOR.CFG"}, scriptCaller);
    const std::string heard = fuzz::heardByCaller();
    // Every byte reached the caller: what it heard is all the door sent.
    fuzz::check(heard.size() < pc::script::heardCapacity, "the door sent more than the bound the input was let in by");
    fuzz::check(exitCode == 0, "the door ended with an exit code other than 0");
    checkSelection(before, fuzz::readFile("SELECT.DAT"), languages, ripLineSent(heard));
    // (A caller who hung up misses the door's last words.)
    if ((switches & 1) != 0 && !hangsUp && !leavesSoon) checkCallersScreen(heard);
    return 0;
}
