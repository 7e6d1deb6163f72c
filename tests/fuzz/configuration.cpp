// The configuration file and the command line, through the whole start-up: whatever
// they say, the door starts (then ends with 0) or ends with a start-up message and 1;
// only a local logon without a keyboard ends with 161. The status rows are blank at
// the end, and the file reads the same with its line ends written as LF.
#include <string>
#include <vector>

#include "base/door_state.h"
#include "startup/startup.h"
#include "harness.h"
#include "pc/console.h"
#include "reader_run.h"
#include "stated_text.h"

using namespace door;

namespace {

// A drop file of each kind in the scratch directory, for a local caller, and a node
// directory with a copy of the DOOR.SYS.
void writeDropFiles() {
    auto lines = [](int count, std::vector<std::pair<int, std::string>> given) {
        std::string bytes;
        for (int line = 1; line <= count; ++line) {
            std::string text;
            for (const auto& [number, value] : given)
                if (number == line) text = value;
            bytes += text + "\r\n";
        }
        return bytes;
    };
    const std::string doorSys =
        lines(38, {{1, "COM0:"}, {2, "0"}, {4, "1"}, {10, "JOHN DOE"}, {15, "110"}, {19, "45"}, {20, "GR"}});
    fuzz::writeFile("DOOR.SYS", doorSys);
    fuzz::writeFile("node2/DOOR.SYS", doorSys);
    fuzz::writeFile(
        "DORINFO1.DEF",
        lines(13, {{4, "COM0"}, {5, "0 BAUD,N,8,1"}, {7, "JOHN"}, {8, "DOE"}, {10, "1"}, {11, "110"}, {12, "45"}}));
    fuzz::writeFile("CALLINFO.BBS", lines(35, {{1, "JOHN DOE"},
                                               {2, "5"},
                                               {4, "110"},
                                               {5, "45"},
                                               {6, "COLOR"},
                                               {29, "LOCAL"},
                                               {33, "Normal Connection"},
                                               {35, "1"}}));
    fuzz::writeFile("SFDOORS.DAT",
                    lines(30, {{2, "JOHN DOE"}, {5, "0"}, {6, "0"}, {7, "45"}, {10, "TRUE"}, {11, "110"}}));
    fuzz::writeFile(
        "CHAIN.TXT",
        lines(21, {{2, "JD"}, {3, "JOHN DOE"}, {11, "110"}, {14, "1"}, {16, "2700"}, {20, "KB"}, {21, "0"}}));
    fuzz::writeFile(
        "TRIBBS.SYS",
        lines(19, {{2, "JOHN DOE"}, {4, "110"}, {6, "Y"}, {7, "45"}, {11, "1"}, {12, "0"}, {13, "0"}, {19, "JD"}}));
    fuzz::writeFile(
        "DOOR32.SYS",
        lines(11,
              {{1, "0"}, {2, "0"}, {3, "0"}, {6, "JOHN DOE"}, {7, "JD"}, {8, "110"}, {9, "45"}, {10, "1"}, {11, "1"}}));
    std::string pcboard(128, ' ');
    pcboard.replace(84, 8, "JOHN DOE");
    pcboard[23] = 1;
    pcboard[23 + 1] = 0;
    pcboard[109] = 45;
    pcboard[110] = 0;
    pcboard[125] = '0';
    fuzz::writeFile("PCBOARD.SYS", pcboard);
    fuzz::writeFile("USERS", std::string(400, ' '));
}

// Names the door opens from the configuration stay in the scratch directory: relative
// without "..", or on drive D:, which stands for it (and no name on a drive climbs out
// of it). Other names would make the target read the host's files.
bool staysInScratch(const std::string& name) {
    if (name.size() >= 2 && name[1] == ':') return name[0] == 'D' || name[0] == 'd';
    if (!name.empty() && (name[0] == '/' || name[0] == '\\')) return false;
    for (size_t at = 0; at <= name.size();) {
        size_t end = name.find_first_of("/\\", at);
        if (end == std::string::npos) end = name.size();
        if (end - at == 2 && name.compare(at, 2, "..") == 0) return false;
        at = end + 1;
    }
    return true;
}

struct Outcome {
    int exitCode;
    std::string screen;
    DoorState state;
};

Outcome start(const std::vector<std::string>& args) {
    fuzz::freshDoor();
    Outcome outcome{};
    outcome.exitCode = fuzz::runProgram(startDoor, args);
    const uint8_t* screen = pc::videoMemory(pc::colorSegment);
    outcome.screen.assign(reinterpret_cast<const char*>(screen), pc::videoBytes);
    outcome.state = doorState;
    return outcome;
}

bool statusRowsBlank(const std::string& screen) {
    for (size_t at = 23 * 160; at < 25 * 160; at += 2)
        if (screen[at] != ' ') return false;
    return true;
}

}  // namespace

void fuzz::prepareTarget() {
    setenv("LANGDOOR_DRIVE_D", fuzz::scratch().c_str(), 1);
    writeDropFiles();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // How many parameters follow the configuration file's name (0-3), parameters 2 and
    // 3 and a fourth (pieces), then the file.
    fuzz::Input in(data, size);
    const uint8_t count = in.byte() % 4;
    std::vector<std::string> args{"LANGDOOR.CFG", in.piece(), in.piece(), in.piece()};
    args.resize(1 + count);
    const std::string config = in.rest();
    for (const std::string& arg : args)
        if (arg.find('\0') != std::string::npos) return -1;  // a command line holds no NUL
    if (!staysInScratch(fuzz::statedLine(config, 2)) || (count >= 2 && !staysInScratch(args[2]))) return -1;
    // A drive setting after line 7 would put a drive's names outside the scratch directory.
    if (config.find("LANGDOOR_DRIVE_") != std::string::npos) return -1;

    fuzz::writeFile("LANGDOOR.CFG", config);
    const Outcome asWritten = start(args);
    const bool localLogon = count >= 1 && (args[1] == "/L" || args[1] == "/l");
    // 0: the door is up; 1: a start-up failure, with its message.
    fuzz::check(asWritten.exitCode == 0 || asWritten.exitCode == 1 || (localLogon && asWritten.exitCode == 161),
                "start-up ended with an exit code other than 0 or 1");
    // (The run-time error report stands where the end left the cursor: row 24.)
    if (asWritten.exitCode != 161)
        fuzz::check(statusRowsBlank(asWritten.screen), "the status rows were left on the screen");

    const std::string lfConfig = fuzz::withLfLineEnds(config);
    if (lfConfig == config) return 0;
    fuzz::writeFile("LANGDOOR.CFG", lfConfig);
    const Outcome lf = start(args);
    fuzz::check(lf.exitCode == asWritten.exitCode && lf.screen == asWritten.screen &&
                    support::stringFrom(lf.state.dropPath) == support::stringFrom(asWritten.state.dropPath) &&
                    support::stringFrom(lf.state.bbsName) == support::stringFrom(asWritten.state.bbsName) &&
                    support::stringFrom(lf.state.sysopName) == support::stringFrom(asWritten.state.sysopName) &&
                    lf.state.lockedBaud == asWritten.state.lockedBaud &&
                    lf.state.irqNumber == asWritten.state.irqNumber,
                "the configuration reads otherwise with LF line ends");
    return 0;
}
