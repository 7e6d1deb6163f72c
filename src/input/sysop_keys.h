#pragma once
#include <cstdint>

uint8_t handleLocalKey();
void shellToDos();
void resendScreen(const uint8_t* screenCopy);  // 4000 bytes
