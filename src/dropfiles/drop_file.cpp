#include "dropfiles/drop_file.h"

bool fileExists(const Text& name) { return name.length != 0 && false; }

void readDoorSys() {}
void readDorinfoDef() {}
void readCallinfoBbs() {}
void readSfdoorsDat() {}
void readChainTxt() {}
void readTribbsSys() {}
void readPcboardSys() {}
void trimSpaces(Text&) {}
