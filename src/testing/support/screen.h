#pragma once
// The local screen as a test reads it: cells of the colour adapter's video memory
// (B800h), columns and rows from 1.
#include <cstdint>
#include <string>

namespace support {

uint8_t cellChar(int column, int row);
uint8_t cellAttribute(int column, int row);
// count cells of a row from column, as they stand.
std::string screenText(int column, int row, int count);
// A whole row without its trailing blanks.
std::string screenRow(int row);
// The first row holding text, 0 when none does.
int rowHolding(const std::string& text);
// The whole screen, row after row, for a failure message.
std::string screenDump();
// All 4000 bytes of the screen now, to compare with later.
std::string screenBytes();

}  // namespace support
