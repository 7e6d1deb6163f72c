#pragma once
// The language door's own main, run by the test kit in the test's process.
int languageDoorMain(int argc, char** argv);
