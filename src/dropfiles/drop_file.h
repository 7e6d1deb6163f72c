#pragma once
// What every drop-file reader shares: the existence test, the failure report and
// the readers themselves.
#include "platform/text.h"

bool fileExists(const Text& name);

void readDoorSys();
void readDorinfoDef();
void readCallinfoBbs();
void readSfdoorsDat();
void readChainTxt();
void readTribbsSys();
void readPcboardSys();
void trimSpaces(Text& text);
