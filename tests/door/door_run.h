#pragma once
// Runs door code as the whole program on a headless virtual PC with a virtual clock
// and scripted local keys, in a scratch directory of files, and reads back the local
// screen it left.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "door/door_state.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/program.h"
#include "platform/text.h"

namespace doorrun {

inline std::string textOf(const Text& t) { return std::string(reinterpret_cast<const char*>(t.bytes), t.length); }

// A temporary directory, removed with everything in it.
class Scratch {
public:
    Scratch() {
        char pattern[] = "/tmp/ldrXXXXXX";
        if (mkdtemp(pattern) == nullptr) std::abort();
        directory = pattern;
    }
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    std::string path(const std::string& name) const { return directory + "/" + name; }
    std::string write(const std::string& name, const std::string& content) const {
        std::ofstream(path(name), std::ios::binary) << content;
        return path(name);
    }
    std::string read(const std::string& name) const {
        std::ifstream in(path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool exists(const std::string& name) const { return access(path(name).c_str(), F_OK) == 0; }

    std::string directory;
};

inline std::string scriptedKeys;
inline void (*scriptedBody)() = nullptr;

inline bool virtualClock = true;  // false: the host's clock, for a caller on a real socket

inline void scriptedRun() {
    if (virtualClock)
        pc::useVirtualClock({10, 0, 0, 0});
    else
        pc::useHostClock();
    // Each run starts on a blank full screen, as after power-on.
    pc::setWindow(1, 1, 80, 25);
    pc::currentAttr = 0x07;
    pc::clearWindow();
    while (pc::keyPressed()) (void)pc::readKey();  // keys a run before left unread
    pc::pushKeys(reinterpret_cast<const uint8_t*>(scriptedKeys.data()), static_cast<uint16_t>(scriptedKeys.size()));
    scriptedBody();
}

// body runs as the program with parameters args and the local keys queued; the
// result is the exit code. Door state starts from its power-on values. COM1 is wired
// as com1 says (a LANGDOOR_COM1 value), or to nothing.
inline int run(const std::vector<std::string>& args, const std::string& keys, void (*body)(),
               const std::string& com1 = "") {
    setenv("LANGDOOR_CONSOLE", "none", 1);
    for (const char* line : {"LANGDOOR_COM1", "LANGDOOR_COM2", "LANGDOOR_COM3", "LANGDOOR_COM4"}) unsetenv(line);
    if (!com1.empty()) setenv("LANGDOOR_COM1", com1.c_str(), 1);
    doorState = DoorState{};
    scriptedKeys = keys;
    scriptedBody = body;
    std::vector<std::string> words{"langdoor"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const int exitCode = pc::runProgram(static_cast<int>(words.size()), argv.data(), scriptedRun);
    unsetenv("LANGDOOR_COM1");
    return exitCode;
}

// Screen row (1-25) as it stands, without its trailing blanks.
inline std::string screenRow(int row) {
    const uint8_t* screen = pc::videoMemory(pc::colorSegment);
    std::string s;
    for (int x = 0; x < 80; ++x) s += static_cast<char>(screen[((row - 1) * 80 + x) * 2]);
    return s.substr(0, s.find_last_not_of(' ') + 1);
}

inline uint8_t screenAttribute(int column, int row) {
    return pc::videoMemory(pc::colorSegment)[((row - 1) * 80 + column - 1) * 2 + 1];
}

// The first row holding text, 0 when none does.
inline int rowHolding(const std::string& text) {
    for (int row = 1; row <= 25; ++row)
        if (screenRow(row).find(text) != std::string::npos) return row;
    return 0;
}

}  // namespace doorrun
