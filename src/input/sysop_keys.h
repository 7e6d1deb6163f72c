#pragma once
#include <cstdint>

// The whole local screen as it stood when the DOS shell began (chat keeps its own).
extern uint8_t shellScreenCopy[4000];

uint8_t handleLocalKey();
void shellToDos();
void resendScreen(const uint8_t* screenCopy);  // 4000 bytes
