/*
 * Keeps a fixed table of values handed over by the program, which setting() consults only when the
 * environment has no non-empty variable of that name. startSettings clears the handed marks, so
 * values must be handed after it. Two flags beside the table record whether the wiring is on.
 */
#include "pc/machine_settings.h"

#include <cstdlib>
#include <cstring>

#include "pc/machine.h"
#include "pc/machine_settings_machine.h"

namespace pc {

namespace {

constexpr int settingCount = 4 + 1 + 26;  // COM1-COM4, the console, drives A-Z

struct Setting {
    char name[20];
    char value[longestSettingValue + 1];
    // Tells an empty handed value from none; while false, value may still hold an earlier run's
    // text.
    bool handed;
};

Setting settings[settingCount];
bool named = false;
bool wiringLeftToProgram = false;
bool wiringOn = false;

void nameSettings() {
    if (named) return;
    for (int i = 0; i < 4; ++i) {
        std::strcpy(settings[i].name, "LANGDOOR_COM1");
        // Index 12 is the final digit, so i = 2 gives LANGDOOR_COM3.
        settings[i].name[12] = static_cast<char>('1' + i);
    }
    std::strcpy(settings[4].name, "LANGDOOR_CONSOLE");
    for (int i = 0; i < 26; ++i) {
        std::strcpy(settings[5 + i].name, "LANGDOOR_DRIVE_A");
        settings[5 + i].name[15] = static_cast<char>('A' + i);
    }
    named = true;
}

Setting* find(const uint8_t* name, size_t length) {
    nameSettings();
    for (Setting& s : settings)
        if (std::strlen(s.name) == length && std::memcmp(s.name, name, length) == 0) return &s;
    return nullptr;
}

}  // namespace

bool isMachineSetting(const Text& name) {
    machine::boundary();
    return find(name.bytes, name.length) != nullptr;
}

bool handSetting(const Text& name, const Text& value) {
    machine::boundary();
    Setting* s = find(name.bytes, name.length);
    if (s == nullptr) return false;
    std::memcpy(s->value, value.bytes, value.length);
    s->value[value.length] = '\0';
    s->handed = true;
    return true;
}

namespace machine {

// A handed value is returned as a pointer into the table, so a later handSetting of that name
// changes the text behind it.
const char* setting(const char* name) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != '\0') return value;
    const Setting* s = find(reinterpret_cast<const uint8_t*>(name), std::strlen(name));
    if (s != nullptr && s->handed) return s->value;
    return value;
}

void startSettings(bool leftToProgram) {
    nameSettings();
    for (Setting& s : settings) s.handed = false;
    wiringLeftToProgram = leftToProgram;
    wiringOn = false;
}

bool wiringSwitchedOn() { return !wiringLeftToProgram || wiringOn; }

bool noteWiringOn() {
    // Without leftToProgram the wiring counts as on from the start, so even the first call gives
    // false.
    if (wiringSwitchedOn()) return false;
    wiringOn = true;
    return true;
}

}  // namespace machine

}  // namespace pc
