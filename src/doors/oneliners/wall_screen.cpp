/*
 * Draws the one-liner wall and the door's short messages through the kit's output calls. The title
 * bar comes first, then each entry as fixed columns for who and when, with its text wrapped in the
 * space to their right; one helper picks the bytes that fit and another fills up to the next
 * column. Nothing is stored between calls, but each routine that switches colour leaves textColour
 * set for whatever prints next.
 */
#include "oneliners/wall_screen.h"

#include <langdoor/langdoor.h>

namespace oneliners {

namespace {

constexpr int titleColour = 15, titleBackground = 1;
constexpr int whoColour = 11, whenColour = 3, textColour = 7, noticeColour = 10, promptColour = 14;

// Blanks up to width columns after text of used columns (at least one).
void pad(int used, int width) {
    char blanks[128];
    // A text that already fills its column still gets one blank, so neighbouring columns never
    // touch.
    int count = width - used < 1 ? 1 : width - used;
    if (count > static_cast<int>(sizeof blanks)) count = sizeof blanks;
    for (int i = 0; i < count; ++i) blanks[i] = ' ';
    langdoor::write(std::string_view(blanks, static_cast<std::size_t>(count)));
}

// The start of text that fits in width characters, broken after a blank when one is
// near enough; whole when it fits.
std::string_view fitting(std::string_view text, int width) {
    int characters = 0;
    std::size_t cut = text.size();
    std::size_t lastBlank = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // UTF-8 continuation bytes are neither counted nor cut at, so a character is never split.
        if ((static_cast<unsigned char>(text[i]) & 0xC0u) == 0x80u) continue;
        if (characters == width) {
            cut = i;
            break;
        }
        if (text[i] == ' ') lastBlank = i;
        ++characters;
    }
    // With width 10, "Hello, all of you" has cut 10 and lastBlank 6; 6 > 5, so the piece is
    // "Hello, ". A blank in the first half is ignored, as it would leave the row mostly empty.
    if (cut < text.size() && lastBlank > cut / 2) cut = lastBlank + 1;
    return text.substr(0, cut);
}

void showEntry(const OneLiner& entry, int columns) {
    const std::string_view who = entry.who;
    const std::string_view whoShown = fitting(who, whoWidth - 1);
    langdoor::setColour(whoColour, 0);
    langdoor::write(whoShown);
    pad(characterCount(whoShown), whoWidth);
    langdoor::setColour(whenColour, 0);
    // The entry must hold a full date, since substr throws when fewer than 5 characters are there.
    const std::string_view when = std::string_view(entry.when).substr(5);  // month to minute
    langdoor::write(when);
    pad(characterCount(when), whenWidth);
    langdoor::setColour(textColour, 0);
    // The last column stays free, so no terminal wraps by itself.
    const int room = columns - 1 - whoWidth - whenWidth;
    std::string_view rest = entry.text;
    bool first = true;
    while (!rest.empty()) {
        if (!first) pad(0, whoWidth + whenWidth);
        const std::string_view part = fitting(rest, room);
        langdoor::writeLine(part);
        rest.remove_prefix(part.size());
        first = false;
    }
}

}  // namespace

void showWall(const WallView& view, std::string_view bbsName) {
    // The floor of 60 leaves 60 - 1 - 16 - 12 = 31 characters for text; with a room of 0,
    // showEntry's loop would never end.
    const int columns = langdoor::screenColumns() < 60 ? 60 : langdoor::screenColumns();
    langdoor::clearScreen();
    langdoor::setColour(titleColour, titleBackground);
    char title[160];
    int length = 0;
    for (const char c : std::string_view(" One-liners on ")) title[length++] = c;
    for (const char c : bbsName) {
        if (length == static_cast<int>(sizeof title)) break;
        title[length++] = c;
    }
    const std::string_view titleText(title, static_cast<std::size_t>(length));
    langdoor::write(titleText);
    pad(characterCount(titleText), columns - 1);
    langdoor::setColour(textColour, 0);
    langdoor::writeLine("");
    langdoor::writeLine("");
    if (view.count == 0) {
        showNotice("The wall is empty: be the first to write on it.");
    } else {
        for (int i = 0; i < view.count; ++i) showEntry(view.entries[i], columns);
    }
    langdoor::writeLine("");
}

void showNotice(std::string_view text) {
    langdoor::setColour(noticeColour, 0);
    langdoor::writeLine(text);
    langdoor::setColour(textColour, 0);
}

void showPrompt(std::string_view text) {
    langdoor::setColour(promptColour, 0);
    langdoor::write(text);
    langdoor::setColour(textColour, 0);
}

}  // namespace oneliners
