#pragma once
// Draws the 80 x 25 text screen onto a terminal as escape sequences: only the cells
// that changed since the last frame, the attribute as SGR colours, the cursor last.
#include <cstdint>

namespace pc::renderer {

// The text screen: 80 x 25 cells of a character and an attribute byte.
inline constexpr int screenColumns = 80;
inline constexpr int screenRows = 25;
inline constexpr int screenBytes = screenColumns * screenRows * 2;

// Room a frame may need: every cell moved to, recoloured and drawn, plus the extras.
inline constexpr uint32_t largestFrame = 64 * 1024;

// Forget what the terminal shows: the next frame clears it and draws every cell.
// columns and rows are the terminal's size; monochrome draws attributes as mode 7 does.
void forgetScreen(uint16_t columns, uint16_t rows, bool monochrome);

// The terminal's size as seen now; a change draws everything anew at the next frame.
void noteTerminalSize(uint16_t columns, uint16_t rows);

// What the terminal shows is unknown from here on, but it need not be cleared.
void forgetCursorAndColours();

// Renders the changes of cells (4000 bytes, video memory layout) into out, which has
// room for largestFrame bytes, and gives the byte count. cursorColumn and cursorRow
// are absolute, from 1. bells are rung after the cells.
uint32_t renderFrame(const uint8_t* cells, uint8_t cursorColumn, uint8_t cursorRow, bool cursorVisible, uint8_t bells,
                     char* out);

// The escape sequence for one attribute (for tests and the end of a run).
uint32_t renderAttribute(uint8_t attribute, char* out);

}  // namespace pc::renderer
