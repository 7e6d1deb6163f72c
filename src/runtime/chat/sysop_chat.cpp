/*
 * Runs the chat in one of two loops: runSplitChat keeps a cursor for each pane, while runLineChat
 * follows the local screen's cursor. sysopChat first saves the cursor, colours and screen, and
 * when the sysop ends the chat the loop puts them back through restoreScreens. The scroll and both
 * wraps share chatRowBuffer, so what it holds lasts only until the next of them.
 */
#include "chat/sysop_chat.h"

#include "chat/sysop_chat_internal.h"
#include "detect/terminal_probe.h"
#include "base/door_state.h"
#include "base/time_of_day.h"
#include "host/key_codes.h"
#include "input/key_input.h"
#include "terminal/status_line.h"
#include "input/sysop_keys.h"
#include "pc/clock.h"
#include "pc/console.h"
#include "dos/program.h"
#include "serial/uart_driver.h"
#include "terminal/output.h"
#include "terminal/screen.h"

namespace door {

namespace {

uint8_t chatScreenCopy[4000];
// Four rows of 80 cells, two bytes a cell with the character first: as many rows as a pane scroll
// keeps.
uint8_t chatRowBuffer[640];

using namespace pc::keys;

constexpr int16_t sysopColour = 15;
constexpr int16_t callerColour = 11;
constexpr int16_t dividerColour = 14;
constexpr int16_t titleColour = 10;
constexpr int16_t announcementColour = 13;

// Where the screens stood when the chat began; both ends put them back.
struct ChatEntry {
    int16_t column, row, foreground, background;
};

// column and row say where the pane's next character goes. Past lastRow the pane scrolls and goes
// on at restartRow, just below the four rows kept.
struct ChatPane {
    int16_t colour, lastRow, restartRow;
    int16_t column, row;
};

// What the chat keeps: both panes, and the one the last key went to.
struct ChatRun {
    ChatPane sysopPane{};
    ChatPane callerPane{};
    ChatPane* activePane = nullptr;
};
ChatRun chat;

void restoreScreens(const ChatEntry& entry) {
    setColor(entry.foreground, entry.background);
    clearScreen();
    resendScreen(chatScreenCopy);
    setColor(entry.foreground, entry.background);
    sendText(" \b");
    moveCursor(entry.column, entry.row);
}

void startNewLine(ChatPane& pane) {
    pane.row = static_cast<int16_t>(pane.row + 1);
    pane.column = 1;
    if (pane.row > pane.lastRow) {
        scrollChatPane(pane.colour);
        pane.row = pane.restartRow;
    }
    moveCursor(pane.column, pane.row);
}

// Gives true when the sysop ended the chat.
bool handlePaneCharacter(ChatPane& pane, uint8_t k) {
    // Both panes share one cursor and one colour on the terminal, so these are set again only when
    // typing passes to the other pane.
    if (chat.activePane != &pane) {
        setColor(pane.colour, 0);
        moveCursor(pane.column, pane.row);
        chat.activePane = &pane;
    }
    // ESC from the caller does not end the chat.
    if (&pane == &chat.sysopPane && k == keyEscape) return true;

    if (k == keyEnter || (k == keyBlank && pane.column == 79)) {
        startNewLine(pane);
    } else if (k == keyBackspace) {
        if (pane.column != 1) {
            sendText("\b \b");
            pane.column = static_cast<int16_t>(pane.column - 1);
        }
    } else if (pane.column < 80) {
        sendCharacter(k);
        pane.column = static_cast<int16_t>(pane.column + 1);
    } else {
        // At column 80 the row holds 79 characters, read back from the screen because the pane
        // keeps no text. They are copied to rowText before startNewLine, whose scroll may
        // overwrite chatRowBuffer.
        saveScreenRegion(1, pane.row, 80, pane.row, chatRowBuffer);
        Text rowText;
        for (uint16_t cell = 0; cell < 79; ++cell) appendChar(rowText, chatRowBuffer[cell * 2]);
        Text carry;
        wrapChatWord(rowText, carry, k);
        startNewLine(pane);
        sendText(carry);
        pane.column = static_cast<int16_t>(carry.length + 1);
    }
    return false;
}

void runSplitChat(const ChatEntry& entry) {
    sendText(screenClearing());
    moveCursor(1, 11);
    setColor(dividerColour, 0);
    for (int i = 0; i < 80; ++i) sendText("\xCD");
    moveCursor(33, 11);
    sendText("[");
    setColor(titleColour, 0);
    sendText(" Chat Mode ");
    setColor(dividerColour, 0);
    sendText("]");
    moveCursor(1, 1);
    setColor(sysopColour, 0);

    chat.sysopPane = ChatPane{sysopColour, 10, 5, 1, 1};
    chat.callerPane = ChatPane{callerColour, 21, 16, 1, 12};
    // The cursor and colour sent just above are already the sysop's, so this pane can start as the
    // active one.
    chat.activePane = &chat.sysopPane;

    for (;;) {
        // Watched on every pass, as line mode does: a caller who hangs up while the
        // sysop does not type must not hold the node.
        if (doorState.baudRate != 0 && !carrierPresent()) pc::endProgram(0);
        if (localKeyWaiting()) {
            uint8_t k = getKey();
            if (k == keyFormFeed || k == 0) continue;
            if (handlePaneCharacter(chat.sysopPane, k)) break;
        } else if (doorState.baudRate != 0 && callerKeyWaiting()) {
            uint8_t k = getKey();
            if (k == keyFormFeed) continue;
            if (handlePaneCharacter(chat.callerPane, k)) break;
        }
    }

    doorState.inChat = false;
    restoreScreens(entry);
}

void echoLineModeKey(uint8_t k) {
    if (k == keyEnter) {
        sendLine("");
        sendLine("");
    } else if (k == keyBlank || k == keyBackspace) {
        // These two never extend a word, so they skip the word wrap.
        sendCharacter(k);
    } else {
        echoWithWordWrap(k);
    }
}

void runLineChat(const ChatEntry& entry, int32_t reference) {
    setColor(announcementColour, 0);
    sendLine("");
    sendLine("Chat mode entered..........");
    sendLine("");

    for (;;) {
        if (doorState.baudRate != 0 && !carrierPresent()) pc::endProgram(0);
        if (secondsSince(reference) > 60) {
            drawStatusLine(false);
            reference = secondOfDay();
        }
        if (localKeyWaiting()) {
            // Both sides type into one flow of text, so the colour is set again before each key.
            setColor(sysopColour, 0);
            uint8_t k = handleLocalKey();
            if (k == keyEscape) break;
            if (k != 0) echoLineModeKey(k);
        }
        if (doorState.baudRate != 0 && callerKeyWaiting()) {
            setColor(callerColour, 0);
            echoLineModeKey(readCallerKey());
        }
    }

    doorState.inChat = false;
    setColor(announcementColour, 0);
    sendLine("");
    sendLine("Chat mode ended..........");
    pc::delay(1000);
    restoreScreens(entry);
}

}  // namespace

void sysopChat() {
    doorState.inChat = true;
    int32_t reference = secondOfDay();
    // Taken before detectAnsi can send its query, so that the state put back is the one from
    // before the chat.
    ChatEntry entry{pc::whereX(), pc::whereY(), foregroundColor(), backgroundColor()};
    saveScreenRegion(1, 1, 80, 25, chatScreenCopy);
    if (doorState.ansiEnabled) {
        runSplitChat(entry);
    } else if (detectAnsi()) {
        // The panes need cursor positions and colours: a terminal that answers the
        // probe gets ANSI for the chat, and the door goes on as the drop file says.
        doorState.ansiEnabled = true;
        runSplitChat(entry);
        doorState.ansiEnabled = false;
    } else {
        runLineChat(entry, reference);
    }
}

// Moves the pane's last four rows to its top: 7 to 10 become 1 to 4 for the sysop, 18 to 21 become
// 12 to 15 for the caller. The colour tells which pane is meant. The rows must be saved before the
// clearing, as the screen holds their only copy.
void scrollChatPane(int16_t colour) {
    int16_t firstRow = colour == sysopColour ? 1 : 12;
    int16_t keptFrom = colour == sysopColour ? 7 : 18;
    saveScreenRegion(1, keptFrom, 80, static_cast<int16_t>(keptFrom + 3), chatRowBuffer);
    moveCursor(1, firstRow);
    // Ten line ends clear the pane's ten rows and leave the cursor on the row below it, so the
    // other pane is not touched.
    for (int i = 0; i < 10; ++i) sendLine("\x1B[K");
    setColor(colour, 0);
    // Each kept row placed by position: a terminal wider than 80 columns does not wrap.
    for (int16_t kept = 0; kept < 4; ++kept) {
        moveCursor(1, static_cast<int16_t>(firstRow + kept));
        for (uint16_t cell = 0; cell < 80; ++cell) sendCharacter(chatRowBuffer[(kept * 80 + cell) * 2]);
    }
}

void wrapChatWord(const Text& rowText, Text& carry, uint8_t ch) {
    carry.length = 0;
    // A blank at the edge serves as the line break itself, so nothing is carried over.
    if (ch == keyBlank) return;
    uint16_t lastBlank = 0;
    for (uint16_t position = 1; position <= rowText.length; ++position)
        if (textAt(rowText, position) == keyBlank) lastBlank = position;
    // Without a blank there is no word to move: the row stays whole and only ch goes to the next
    // one.
    if (lastBlank == 0) {
        sendLine("");
        appendChar(carry, ch);
        return;
    }
    // Erases the word and the blank before it, from a cursor just past the text. With 79
    // characters and the last blank at 75, five steps clear 79 down to 75, and carry gets the four
    // letters from 76 on plus ch.
    for (int i = 0; i < rowText.length - lastBlank + 1; ++i) sendText("\b \b");
    carry = copyText(rowText, static_cast<uint16_t>(lastBlank + 1), 255);
    appendChar(carry, ch);
}

void echoWithWordWrap(uint8_t ch) {
    if (pc::whereX() != 80) {
        sendCharacter(ch);
        return;
    }
    int16_t row = pc::whereY();
    saveScreenRegion(1, row, 79, row, chatRowBuffer);
    int16_t lastBlank = 0;
    // Stops at column 2, so a blank in column 1 does not count as a place to break.
    for (int16_t column = 79; column >= 2; --column) {
        if (chatRowBuffer[(column - 1) * 2] == keyBlank) {
            lastBlank = column;
            break;
        }
    }
    if (lastBlank == 0) {
        sendCharacter(ch);
        return;
    }
    // Unlike the pane's wrap, this leaves the blank standing. With it at 75, four steps go from
    // column 80 back to 76; the word then follows on the next line from chatRowBuffer, since it is
    // gone from the screen.
    for (int16_t i = 0; i < 79 - lastBlank; ++i) sendText("\b \b");
    // A row that ends in its blank is left as it is: a blank in column 80 would wrap on
    // one kind of terminal and not on another.
    sendLine(lastBlank < 79 ? " " : "");
    for (int16_t column = static_cast<int16_t>(lastBlank + 1); column <= 79; ++column)
        sendCharacter(chatRowBuffer[(column - 1) * 2]);
    sendCharacter(ch);
}

void resetChat() { chat = ChatRun{}; }

}  // namespace door
