#include <cstdio>
#include <cstring>

#include <langdoor/door.h>

#include "language/language_door.h"

namespace {

// Lines 6 and 7 of the configuration are the door's: the selection file and the list.
constexpr langdoor::DoorInfo languageDoor{"langdoor", 2};

// Exit code 0 once the text is out; 1 when standard output cannot take it.
int writeOut(const char* text) {
    std::fputs(text, stdout);
    return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : 1;
}

constexpr const char* usageText =
    "usage: langdoor CONFIG [/L | IRQ [DROPFILE]]\n"
    "       langdoor --watch PATH | DIR\n"
    "       langdoor --help | --version\n"
    "Runs the door for one caller, as a BBS starts it. CONFIG is the door's\n"
    "configuration file; /L starts a local logon; IRQ (0-15, 0 for the port's\n"
    "standard line) is the serial port's interrupt line; DROPFILE is the BBS's drop\n"
    "file or its directory. --watch makes this terminal the sysop's screen of the\n"
    "door whose LANGDOOR_CONSOLE is socket:PATH (Ctrl-] detaches), or lists the\n"
    "doors with a socket in DIR. See man langdoor.\n";

}  // namespace

int main(int argc, char** argv) {
    // A few exact words in parameter 1 ask the program itself and never switch the machine
    // on, so a wired line (a listening socket, say) never waits for a caller for them.
    // Every other parameter 1, one that begins with "-" too, is the configuration file.
    const char* first = argc > 1 && argv[1] != nullptr ? argv[1] : "";
    if (std::strcmp(first, "--help") == 0) return writeOut(usageText);
    if (std::strcmp(first, "--version") == 0) return writeOut("langdoor " LANGDOOR_VERSION "\n");
    if (std::strcmp(first, "--watch") == 0) return langdoor::watch(argc > 2 ? argv[2] : nullptr);
    // The door hands its configuration's settings to the machine before it is wired.
    langdoor::run(argc, argv, languageDoor, runLanguageDoor);
}
