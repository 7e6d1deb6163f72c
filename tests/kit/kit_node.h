#pragma once
// A node for the kit's tests: a DOOR.SYS of one caller (local, or remote on COM1 over a
// socket pair with or without ANSI, or on a UTF-8 line), a configuration with the door's
// own lines after the runtime's five, and a run of a kit door on it, with what the
// caller heard and what the log said.
#include <functional>
#include <string>
#include <vector>

#include <langdoor/door.h>

#include "support/scratch.h"

namespace kittest {

enum class Line { local, plain, ansi, utf8 };

struct Outcome {
    int exitCode = -1;
    std::string heard;  // every byte the door sent to the caller
    std::string log;    // standard error
};

struct Node {
    explicit Node(Line line, const std::string& ownLines = "", int minutes = 30);
    support::Scratch scratch;
    std::string config;
    std::vector<std::string> moreArgs;  // after the configuration: IRQ, drop file
    Line line;
};

// Runs body as the door's body (langdoor::run's start first) with the caller's bytes
// typed before the run; the caller hangs up once the door is done unless hangUpFirst,
// where the line is down from the start. Local keys go to the keyboard.
Outcome runKitDoor(const Node& node, const std::function<void()>& body, const std::string& callerTypes = "",
                   const std::string& localKeys = "", const langdoor::DoorInfo& door = {"kittest", 0},
                   bool hangUpFirst = false);

// What the door sent between the markers the body wrote around its call ("" when they
// are not both there).
inline constexpr const char* openMark = "<<";
inline constexpr const char* closeMark = ">>";
std::string between(const std::string& heard);

}  // namespace kittest
