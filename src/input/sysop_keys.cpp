/*
 * Serves no local keys: handleLocalKey answers 0, the other calls return at once.
 */
#include "input/sysop_keys.h"

uint8_t handleLocalKey() { return 0; }
void shellToDos() {}
void resendScreen(const uint8_t*) {}
