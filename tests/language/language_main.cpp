// The language door's main, as the program has it, under a name a test can call.
#define main languageDoorMain
#include "language/main.cpp"  // NOLINT(bugprone-suspicious-include)
