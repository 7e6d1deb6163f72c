#pragma once
// Inside the virtual PC: DOS drive letters and DOS-style names on the host's file
// system. A drive letter stands for the directory in LANGDOOR_DRIVE_<letter> (C: is
// "/" unless set); the host's current directory is the current drive's.
#include <cstdint>
#include <string>

#include "pc/text.h"

namespace pc::dosnames {

// drive: 0 = A:. False when the letter stands for no directory.
bool driveRoot(uint8_t drive, std::string& root);

// The host path of a DOS-style name: backslashes, any letter case, a drive letter;
// every one of its up to 255 characters counts. Gives 0, or the DOS error the name
// already fails with: 2 for an empty name, 3 when a directory on the way is missing
// (host still names it) or the drive is not mapped (host empty). driveGiven is the
// name's drive letter (0 = A:), or -1 without one.
int16_t mapName(const Text& name, std::string& host, int16_t& driveGiven);

uint8_t currentDrive();
void selectDrive(uint8_t drive);  // an unmapped drive is ignored
// 0 = A:, as "C:\PATH". A directory no drive's name reaches (outside every drive, a
// name past 255 characters) is named so that changing to the name comes back to it.
Text currentDirectory(uint8_t drive);
void noteDirectoryChanged(int16_t driveGiven);  // after a chdir by a DOS name
void reset();

}  // namespace pc::dosnames
