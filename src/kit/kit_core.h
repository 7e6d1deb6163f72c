#pragma once
// What every part of the door kit shares: whether a call is taken (the door's program
// runs), the texts between the door's UTF-8 and the PC's characters, and the in-process
// run the tests use. Only the kit and its tests include this. Nothing here ends the
// program but runForTest's door.
#include <cstdint>
#include <string>
#include <string_view>

#include "langdoor/door.h"
#include "pc/text.h"

namespace langdoor::kit {

// A kit call is taken inside the program's run, its end path included; outside it is
// refused.
bool taken();

// PC bytes (at most the first 255) as a Text, and back.
Text textOf(std::string_view bytes);
std::string bytesOf(const Text& text);
// A name for the DOS services: the UTF-8 name in PC characters, at most 255.
Text nameOf(std::string_view utf8Name);

// UTF-8 to PC characters as the line takes them back ("?" for what CP437 lacks and for
// each malformed sequence), and PC characters to UTF-8 as the line sends them.
std::string cp437Of(std::string_view utf8Text);
std::string utf8Of(std::string_view bytes);

// PC bytes to the caller and the local screen in pieces of one text; asLine ends with
// the line end (sendLine's, on the last piece).
void sendBytes(std::string_view bytes, bool asLine);

// What run's program does once the machine is on: the door named, its start (which
// wires the line), body, for tests that run it as a program of their own.
void startAndRun(const DoorInfo& door, void (*body)());

}  // namespace langdoor::kit
