#pragma once
#include "pc/text.h"

void readConfiguration();

// What readConfiguration found, for start-up and the door log.
extern bool localLogon;  // "/L": no drop file was read
extern Text bbsType;     // configuration line 1 upper-cased as matched; empty for a local logon

// A file of the node: with a third command-line parameter naming the drop file or its
// directory, a relative name is taken in the drop file's directory, so each node keeps
// its own. An absolute name, or any name without that parameter, stays as written.
Text besideDropFile(const Text& name);
