// A door's own sysop key: which keys a door may take, the action on the sysop's key in
// a wait, the key kept from the door, and the caller's same key still the caller's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <langdoor/langdoor.h>

#include "kit_node.h"

namespace {

using kittest::Line;

int actions = 0;
std::vector<int> keys;
std::vector<bool> taken;

void countAction() { ++actions; }

TEST(KitSysopKey, OnlyTheFreeFunctionKeysAreTaken) {
    kittest::Node node(Line::ansi);
    taken.clear();
    const kittest::Outcome outcome = kittest::runKitDoor(node, [] {
        const int candidates[] = {langdoor::keyF1, langdoor::keyF5, langdoor::keyF8,  langdoor::keyF6,
                                  langdoor::keyF7, langdoor::keyF9, langdoor::keyF10, langdoor::keyHome,
                                  langdoor::keyUp, int{'a'}};
        for (const int key : candidates) taken.push_back(langdoor::onSysopKey(key, countAction));
    });
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(taken, (std::vector<bool>{true, true, true, false, false, false, false, false, false, false}));
    EXPECT_FALSE(langdoor::onSysopKey(langdoor::keyF8, countAction)) << "outside the run";
}

TEST(KitSysopKey, TheSysopsKeyActsInAWaitAndTheCallersStaysAKey) {
    struct Case {
        const char* what;
        std::string callerTypes;
        std::string localKeys;
        int taking;  // 0: the door never took F8; 1: it took it; 2: it took it, then gave it back
        int actions;
        std::vector<int> keys;
    };
    const std::string f8("\0\x42", 2);
    const Case cases[] = {
        {"the sysop's F8 acts, and is no key", "", f8 + "z", 1, 1, {'z', -1}},
        {"twice", "", f8 + f8 + "z", 1, 2, {'z', -1}},
        {"the caller's F8 is a key", "\x1B[19~", "", 1, 0, {langdoor::keyF8, -1}},
        {"not taken: the sysop's F8 is a key", "", f8, 0, 0, {langdoor::keyF8, -1}},
        {"taken back", "", f8 + "y", 2, 0, {langdoor::keyF8, 'y'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kittest::Node node(Line::ansi);
        actions = 0;
        keys.clear();
        static int taking = 0;
        taking = c.taking;
        const kittest::Outcome outcome = kittest::runKitDoor(
            node,
            [] {
                if (taking > 0) langdoor::onSysopKey(langdoor::keyF8, countAction);
                if (taking > 1) langdoor::onSysopKey(langdoor::keyF8, nullptr);
                keys.push_back(langdoor::getKey(2000));
                keys.push_back(langdoor::getKey(2000));
            },
            c.callerTypes, c.localKeys);
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_EQ(actions, c.actions);
        EXPECT_EQ(keys, c.keys);
    }
}

}  // namespace
