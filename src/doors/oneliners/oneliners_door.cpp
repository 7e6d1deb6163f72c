/*
 * Takes one caller through a visit to the wall: checks the door's configuration lines, shows the
 * wall, then waits for a key to add a line or leave. The settings read first are kept in this
 * file's variables and in the wall's paths, so everything that touches the wall must come after
 * them. Each wall call answers with a WallResult, which is turned here into words for the caller
 * and a reason for the log. The sysop's delete key works on the same wall file through its own
 * handler.
 */
#include "oneliners/oneliners_door.h"

#include <langdoor/langdoor.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include "oneliners/wall_file.h"
#include "oneliners/wall_screen.h"

namespace oneliners {

namespace {

constexpr int32_t defaultKeep = 500;
constexpr int32_t mostKept = 1000000;
constexpr int sysopDeleteKey = langdoor::keyF8;

// Both settings are written by readOwnLines before the wall is shown: post hands keepLines to
// postLine, and runOneLiners compares postingLevel with the caller's level.
int32_t keepLines = defaultKeep;
int32_t postingLevel = 0;

// A whole decimal number of 1 to 9 digits, or -1.
int32_t wholeNumber(std::string_view text) {
    // Nine digits stay below 1,000,000,000, so the sum below cannot overflow int32_t. Without the
    // check for empty text the answer would be 0, a valid number.
    if (text.empty() || text.size() > 9) return -1;
    int32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return -1;
        // "42" gives 0 * 10 + 4 = 4, then 4 * 10 + 2 = 42.
        value = value * 10 + (c - '0');
    }
    return value;
}

// The result points into the characters passed in, so their owner must outlive it; readOwnLines
// keeps each line in a named string for that.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

bool isEveryone(std::string_view text) {
    constexpr std::string_view word = "everyone";
    if (text.size() != word.size()) return false;
    // Setting bit 20h turns an ASCII capital into its small letter ('E', 45h, becomes 'e', 65h),
    // so "Everyone" and "EVERYONE" match too.
    for (std::size_t i = 0; i < word.size(); ++i)
        if ((text[i] | 0x20) != word[i]) return false;
    return true;
}

// Told as every configuration error is, with the file and the line (6 and on).
[[noreturn]] void configurationFault(int ownLine, std::string_view what) {
    char message[400];
    const std::string path = langdoor::configPath();
    std::snprintf(message, sizeof message, "Error in configuration file '%s', line %d: %.*s", path.c_str(), 5 + ownLine,
                  static_cast<int>(what.size()), what.data());
    langdoor::endStartFailed(message);
}

// Configuration lines 6-8, checked before the caller sees the wall.
void readOwnLines() {
    const std::string wall = langdoor::configLine(1);
    if (trimmed(wall).empty()) configurationFault(1, "no wall file is named!");
    // useWallFile copies the path into its own buffers, so wall may go when this function returns.
    useWallFile(trimmed(wall));
    const std::string keep = langdoor::configLine(2);
    if (trimmed(keep).empty()) {
        keepLines = defaultKeep;
    } else {
        keepLines = wholeNumber(trimmed(keep));
        // wholeNumber's -1 falls below 1, so this one test refuses words, signs and numbers out of
        // range alike.
        if (keepLines < 1 || keepLines > mostKept)
            configurationFault(2, "the lines kept are no number from 1 to 1000000!");
    }
    const std::string who = langdoor::configLine(3);
    if (trimmed(who).empty() || isEveryone(trimmed(who))) {
        postingLevel = 0;
    } else {
        postingLevel = wholeNumber(trimmed(who));
        // Here 0 is a valid level; only -1, from text that is no number, is refused.
        if (postingLevel < 0) configurationFault(3, "who may post is neither \"everyone\" nor a security level!");
    }
}

// lastError keeps the failure of the latest wall call, and the next one clears it, so call this
// before touching the wall again.
void logWithReason(const char* what) {
    char line[120];
    std::snprintf(line, sizeof line, "%s: DOS error %d", what, lastError());
    langdoor::log(line);
}

void deleteNewestLine() {
    OneLiner removed;
    switch (deleteNewest(removed)) {
        case WallResult::done: {
            char line[sizeof removed.who + sizeof removed.text + 64];
            // deleteNewest gives an empty entry for a record that did not parse, while a parsed
            // one has a name, so an empty name tells the two apart.
            if (removed.who[0] == '\0')
                std::snprintf(line, sizeof line, "%s", "Sysop deleted the newest line, which was no one-liner");
            else
                std::snprintf(line, sizeof line, "Sysop deleted the newest one-liner, by %s: %s", removed.who,
                              removed.text);
            langdoor::log(line);
            break;
        }
        case WallResult::empty: langdoor::log("Sysop delete: the wall holds no line"); break;
        case WallResult::busy: langdoor::log("Sysop delete: the wall stayed locked"); break;
        default: logWithReason("Sysop delete failed"); break;
    }
}

// The host's local date and time: the kit gives no date.
void stamp(OneLiner& entry) {
    const std::time_t now = std::time(nullptr);
    const std::tm* local = std::localtime(&now);
    // The length must be exact because isWhen accepts no other. The fixed date has the same form,
    // so a record stamped with it still reads back.
    if (local == nullptr || std::strftime(entry.when, sizeof entry.when, "%Y-%m-%d %H:%M", local) != whenLength)
        std::snprintf(entry.when, sizeof entry.when, "%s", "2000-01-01 00:00");
}

// The caller's own line; empty text adds nothing. Gives the end's reason for the log.
const char* post() {
    langdoor::writeLine("");
    showPrompt("Your line (70 characters at most, Enter alone to leave it):");
    langdoor::writeLine("");
    const std::string typed = langdoor::getLine(maxTextCharacters);
    langdoor::writeLine("");
    OneLiner entry;
    // The length is 0 for more than a bare Enter: blanks, control characters or escape sequences
    // alone leave nothing either.
    if (cleanText(typed, maxTextCharacters, entry.text, sizeof entry.text) == 0) {
        showNotice("Nothing added.");
        return "nothing added";
    }
    const std::string alias = langdoor::userAlias();
    const std::string name = langdoor::userName();
    // A name must be there: formatRecord refuses an empty field, and the line would not be stored.
    if (cleanText(alias.empty() ? name : alias, maxWhoCharacters, entry.who, sizeof entry.who) == 0)
        std::snprintf(entry.who, sizeof entry.who, "%s", "Someone");
    stamp(entry);
    switch (postLine(entry, keepLines)) {
        case WallResult::done: showNotice("Your line is on the wall. Thank you!"); return "one-liner added";
        case WallResult::busy:
            showNotice("The wall is busy just now, so your line was not added. Please try again later.");
            return "one-liner not added: the wall stayed locked";
        default:
            showNotice("Your line could not be saved; the wall stays as it was.");
            logWithReason("One-liner not saved");
            return "one-liner not added: the wall cannot be written";
    }
}

}  // namespace

void runOneLiners() {
    readOwnLines();
    langdoor::setTitle("One-liners  F8: delete newest");
    // Hooked only now because deleteNewestLine needs the paths that readOwnLines has set.
    langdoor::onSysopKey(sysopDeleteKey, deleteNewestLine);
    WallView view;
    // A wall file that does not exist yet counts as done with no entries, so the first caller gets
    // past this point.
    if (readWall(view) != WallResult::done) {
        logWithReason("The wall cannot be read");
        showNotice("Sorry, the wall cannot be read just now.");
        langdoor::end(0, "the wall cannot be read");
    }
    showWall(view, langdoor::bbsName());
    if (langdoor::securityLevel() < postingLevel) {
        char text[100];
        std::snprintf(text, sizeof text, "Writing on the wall takes security level %d.",
                      static_cast<int>(postingLevel));
        showNotice(text);
        langdoor::end(0, "wall shown; the caller may not post");
    }
    showPrompt("[A]dd a line, or [Q]uit: ");
    for (;;) {
        const int key = langdoor::getKey();
        if (key == 'a' || key == 'A') {
            langdoor::writeLine("A");
            // post runs to its end before end is called, and the reason it returns is a string
            // literal, so it outlives the call.
            langdoor::end(0, post());
        }
        // Enter and Escape (27) leave as Q does; other keys are passed over without an echo, and
        // the loop waits for the next.
        if (key == 'q' || key == 'Q' || key == '\r' || key == 27) {
            langdoor::writeLine("Q");
            langdoor::end(0, "wall shown");
        }
    }
}

void oneLinersMain(int argc, char** argv) {
    const langdoor::DoorInfo door{"oneliners", ownConfigLines};
    langdoor::run(argc, argv, door, runOneLiners);
}

}  // namespace oneliners
