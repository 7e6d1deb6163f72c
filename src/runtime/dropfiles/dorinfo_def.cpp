/*
 * Fills doorState from a text drop file by line position and joins the caller's name from two
 * lines. No alias is read, so the full name serves for both.
 */
#include "base/door_state.h"
#include "base/text_reading.h"
#include "dropfiles/drop_file_internal.h"

namespace door {

void readDorinfoDef() {
    pc::TextFile file;
    openDropFile(file, dorinfoDefFile, "dorinfo1.def", "dorinfo1.def");
    skipLines(file, 3);                                  // 1-3
    doorState.commPort = portDigit(readTextLine(file));  // 4
    doorState.baudRate = readNumberLine(file);           // 5
    skipLines(file, 1);                                  // 6
    Text name = readTextLine(file);                      // 7
    Text lastName = readTextLine(file);                  // 8
    // "ANN" and "LEE" become "ANN LEE"; an empty last name leaves the blank at the end.
    appendChar(name, ' ');
    appendText(name, lastName);
    doorState.userName = name;
    doorState.userAlias = name;
    doorState.location = readTextLine(file);   // 9
    const Text graphics = readTextLine(file);  // 10: 1 is ANSI; some BBSes write 2 for it
    // Compared as text, so any other value, 3 for instance, turns ANSI off.
    doorState.ansiEnabled = textEquals(graphics, "1") || textEquals(graphics, "2");
    doorState.securityLevel = fit16(readNumberLine(file));  // 11
    doorState.timeLimit = fit16(readNumberLine(file));      // 12
    closeDropFile(file, dorinfoDefFile);
}

}  // namespace door
