#pragma once
// DOS file attributes (int 21h function 4300h) of a file or directory by its DOS name.
#include <cstdint>

#include "pc/text.h"

namespace pc {

inline constexpr uint8_t attributeReadOnly = 0x01;
inline constexpr uint8_t attributeDirectory = 0x10;
inline constexpr uint8_t attributeArchive = 0x20;

// False when nothing of that name exists (or the name maps to nothing); never fatal.
bool getFileAttributes(const Text& name, uint8_t& attributes);

}  // namespace pc
