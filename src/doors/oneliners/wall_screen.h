#pragma once
// The wall as the caller sees it: a title, the newest one-liners with who wrote each and
// when, on an ANSI screen in colour or as plain lines; and the door's short messages.
// Output only: it may end the program as the kit's output calls do (carrier loss).
#include <string_view>

#include "oneliners/wall_file.h"

namespace oneliners {

// Columns of a row before the text: who (cut to whoWidth - 1) and when ("01-02 19:45").
inline constexpr int whoWidth = 16;
inline constexpr int whenWidth = 12;

void showWall(const WallView& view, std::string_view bbsName);
// A line of the door's own, in the colour of its kind.
void showNotice(std::string_view text);
void showPrompt(std::string_view text);

}  // namespace oneliners
