/*
 * Takes the NAME=VALUE lines that end the configuration file and hands their values to the machine
 * in two steps. readSettingLines opens the file anew, skips the lines read elsewhere and passes
 * the rest to takeLine, which checks each one, keeps it in the settings record and hands it over
 * at once. When the drop file has been read, nodeForSettings chooses a node number and
 * fillNodeSettings walks that record to hand the {node} values again, filled in. So
 * setDoorConfigLines must come before the reading, and the filling after it.
 */
#include "startup/setting_lines.h"

#include "startup/setting_lines_internal.h"

#include "base/startup_message.h"
#include "base/text_reading.h"
#include "dos/files.h"
#include "pc/machine_settings.h"

namespace door {

namespace {

constexpr uint16_t runtimeLines = 5;  // BBS type, drop path, BBS, sysop, locked speed
// The runtime's lines and the door's own: the language door's two unless a door says.
uint16_t linesBeforeSettings = runtimeLines + 2;
constexpr uint8_t ctrlZ = 0x1A;
constexpr int mostSettings = 31;  // COM1-COM4, the console, 26 drives: each at most once
// The largest int16_t, so the cast that returns a node keeps its value.
constexpr int32_t highestNode = 32767;

struct SettingLine {
    Text name;
    Text value;
    uint16_t line;
    bool perNode;  // the value holds "{node}"
};

// The lines read, kept until the node is known.
struct SettingLinesRun {
    SettingLine settingLines[mostSettings]{};
    int settingLineCount = 0;
    Text fileName;  // the configuration file as typed, for the messages
};
SettingLinesRun settings;

// "\xFE Error in configuration file 'NAME', line N: WHAT!" and the end.
[[noreturn]] void failLine(uint16_t line, const Text& what) {
    Text message = makeText("\xFE Error in configuration file '");
    appendText(message, settings.fileName);
    appendCString(message, "', line ");
    appendText(message, numberText(line));
    appendCString(message, ": ");
    appendText(message, what);
    appendChar(message, '!');
    endWithStartupError(message);
}

// The reason is joined straight to the name, so it must start with a space.
[[noreturn]] void failLine(uint16_t line, const Text& name, const char* what) {
    Text text = name;
    appendCString(text, what);
    failLine(line, text);
}

// To be asked between readText and skipLine: a line end, Ctrl-Z or the end of the file next means
// readText took the whole line, while any other byte means the line was longer than a Text holds.
bool lineEndsHere(pc::TextFile& file) {
    const int16_t next = pc::peekTextByte(file);
    return next < 0 || next == '\r' || next == '\n' || next == ctrlZ;
}

// Positions count from 1, which leaves 0 to mean that no placeholder starts at from or later. A
// value shorter than the placeholder never enters the loop.
uint16_t placeholderAt(const Text& value, uint16_t from) {
    static const Text placeholder = makeText("{node}");
    for (uint16_t i = from; i + placeholder.length - 1 <= value.length; ++i)
        if (textEquals(copyText(value, i, placeholder.length), placeholder)) return i;
    return 0;
}

// Fifteen characters of prefix and one for the drive; that last one is not looked at, as takeLine
// has already had the name accepted by isMachineSetting.
bool isDrive(const Text& name) { return name.length == 16 && textEquals(copyText(name, 1, 15), "LANGDOOR_DRIVE_"); }

void takeLine(const Text& line, uint16_t number, bool tooLong) {
    if (tooLong) failLine(number, makeText("longer than 255 characters"));
    if (line.length == 0) {
        Text what = makeText("a blank line, where only NAME=VALUE settings may follow line ");
        appendText(what, numberText(linesBeforeSettings));
        failLine(number, what);
    }
    // The first '=' splits the line, so a value may hold more of them. LANGDOOR_COM1=stdio has it
    // at 14: a name of 13 characters and a value of 19 - 14 = 5. No '=' leaves 0 and an empty name
    // gives 1, so one test refuses both.
    uint16_t equals = 0;
    for (uint16_t i = 1; i <= line.length && equals == 0; ++i)
        if (textAt(line, i) == '=') equals = i;
    if (equals <= 1) failLine(number, makeText("text that is no NAME=VALUE setting"));
    SettingLine setting;
    setting.name = copyText(line, 1, static_cast<uint16_t>(equals - 1));
    setting.value = copyText(line, static_cast<uint16_t>(equals + 1), static_cast<uint16_t>(line.length - equals));
    setting.line = number;
    setting.perNode = placeholderAt(setting.value, 1) != 0;
    if (!pc::isMachineSetting(setting.name)) failLine(number, setting.name, " is no setting");
    for (int i = 0; i < settings.settingLineCount; ++i) {
        if (!textEquals(settings.settingLines[i].name, setting.name)) continue;
        Text what = setting.name;
        appendCString(what, " is set on line ");
        appendText(what, numberText(settings.settingLines[i].line));
        appendCString(what, " already");
        failLine(number, what);
    }
    if (setting.value.length == 0) failLine(number, setting.name, " has no value");
    if (setting.perNode && isDrive(setting.name))
        failLine(number, setting.name, " cannot use {node}: drives are needed before the drop file is read");
    // No bound is tested here: the checks above admit a known name only once, so mostSettings must
    // grow with the names isMachineSetting accepts.
    settings.settingLines[settings.settingLineCount++] = setting;
    (void)pc::handSetting(setting.name, setting.value);
}

}  // namespace

void setDoorConfigLines(uint16_t count) { linesBeforeSettings = static_cast<uint16_t>(runtimeLines + count); }

uint16_t doorConfigLines() { return static_cast<uint16_t>(linesBeforeSettings - runtimeLines); }

void readSettingLines(const Text& configName) {
    settings.fileName = configName;
    settings.settingLineCount = 0;
    pc::TextFile config;
    pc::setIoChecking(false);
    pc::openTextFile(config, configName);
    uint16_t number = 1;
    // Leaves number at the first setting line, 8 by default; from there it follows the file's
    // lines for the messages.
    for (; number <= linesBeforeSettings; ++number) skipLine(config);
    while (!pc::ioErrorPending() && !textFileEnded(config)) {
        Text line;
        readText(config, line);
        const bool tooLong = !lineEndsHere(config);
        skipLine(config);
        if (pc::ioErrorPending()) break;
        // takeLine may end the program, so checking is back on before it, as at the other error
        // exits.
        pc::setIoChecking(true);
        takeLine(line, number, tooLong);
        pc::setIoChecking(false);
        ++number;
    }
    // A failed open, skip or read ends up here, with no single line to name.
    const bool readFailed = pc::ioResult() != 0;
    pc::setIoChecking(true);
    if (readFailed) {
        Text message = makeText("\xFE Error in configuration file '");
        appendText(message, configName);
        appendCString(message, "'!");
        endWithStartupError(message);
    }
    pc::closeTextFile(config);
}

void fillNodeSettings(int16_t node, bool localLogon) {
    for (int i = 0; i < settings.settingLineCount; ++i) {
        const SettingLine& setting = settings.settingLines[i];
        if (!setting.perNode) continue;
        // Tested only once a setting needs the node, so a run without one starts normally when no
        // value holds {node}.
        if (node < 1)
            failLine(setting.line, setting.name,
                     localLogon ? " uses {node}, and a local logon has no node number"
                                : " uses {node}, and neither the drop file nor its name gives a node number");
        // A node has at most five digits: the filled value is never longer than written.
        const Text number = numberText(node);
        Text filled;
        uint16_t from = 1;
        // With node 12, n{node}/{node} is found at 2 and then at 9, giving n12/12; from ends at
        // 15, one past the value, and the tail copied below is empty. The 6 added to at is the
        // placeholder's length.
        for (uint16_t at = placeholderAt(setting.value, from); at != 0; at = placeholderAt(setting.value, from)) {
            appendText(filled, copyText(setting.value, from, static_cast<uint16_t>(at - from)));
            appendText(filled, number);
            from = static_cast<uint16_t>(at + 6);
        }
        appendText(filled, copyText(setting.value, from, static_cast<uint16_t>(setting.value.length + 1 - from)));
        (void)pc::handSetting(setting.name, filled);
    }
}

int16_t nodeForSettings(int16_t dropFileNode, const Text& dropFileName) {
    if (dropFileNode >= 1) return dropFileNode;
    // From the end: the file's name, its directory, the one above; the first of them
    // that holds a number gives its last number.
    uint16_t end = dropFileName.length;
    for (int part = 0; part < 3 && end > 0; ++part) {
        while (end > 0 && (textAt(dropFileName, end) == '/' || textAt(dropFileName, end) == '\\')) --end;
        uint16_t start = end;
        while (start > 0 && textAt(dropFileName, start) != '/' && textAt(dropFileName, start) != '\\') --start;
        // -1 stands for no digit seen, since 0 is a number a name can hold.
        int32_t number = -1;
        for (uint16_t i = static_cast<uint16_t>(start + 1); i <= end; ++i) {
            const uint8_t ch = textAt(dropFileName, i);
            if (ch < '0' || ch > '9') continue;
            const bool continues =
                i > start + 1 && textAt(dropFileName, i - 1) >= '0' && textAt(dropFileName, i - 1) <= '9';
            // A digit after a non-digit starts afresh, so node12a3 gives 3. The cap keeps the next
            // step small: at most 32767 * 10 + 9, well inside int32_t.
            number = continues && number >= 0 ? number * 10 + (ch - '0') : ch - '0';
            if (number > highestNode) number = highestNode;
        }
        if (number >= 0) return static_cast<int16_t>(number);
        // Moves on to the directory above; 0 means no separator was left, and ends the search.
        end = start;
    }
    return 0;
}

// linesBeforeSettings lies outside the record, which is how the door's line count outlasts a
// reset.
void resetSettingLines() { settings = SettingLinesRun{}; }

}  // namespace door
