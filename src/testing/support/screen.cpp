/*
 * Reads the colour text page straight from video memory: the string helpers get their characters
 * through cellChar, while screenBytes copies the raw cells, attributes included.
 */
#include "support/screen.h"

#include "pc/console.h"

namespace support {

namespace {

const uint8_t* cell(int column, int row) {
    // Two bytes a cell, character then attribute: column 3 of row 2 starts at (80 + 2) * 2 = 164.
    return pc::videoMemory(pc::colorSegment) + ((row - 1) * 80 + (column - 1)) * 2;
}

}  // namespace

uint8_t cellChar(int column, int row) { return cell(column, row)[0]; }

uint8_t cellAttribute(int column, int row) { return cell(column, row)[1]; }

std::string screenText(int column, int row, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += static_cast<char>(cellChar(column + i, row));
    return s;
}

std::string screenRow(int row) {
    std::string s = screenText(1, row, 80);
    // On a blank row npos + 1 wraps to 0, so the whole string is erased.
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

int rowHolding(const std::string& text) {
    for (int row = 1; row <= 25; ++row)
        if (screenText(1, row, 80).find(text) != std::string::npos) return row;
    return 0;
}

std::string screenDump() {
    std::string dump;
    for (int row = 1; row <= 25; ++row) dump += screenRow(row) + "\n";
    return dump;
}

std::string screenBytes() {
    return std::string(reinterpret_cast<const char*>(pc::videoMemory(pc::colorSegment)), pc::videoBytes);
}

}  // namespace support
