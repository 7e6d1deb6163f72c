// One configuration for every node: the third parameter names each node's drop file, and
// a relative selection file is each node's own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "app/language_door.h"
#include "door/door_run.h"
#include "door/startup.h"

namespace {

void languageDoor() {
    startDoor();
    runLanguageDoor();
}

int16_t languageNumberIn(const std::string& record) {
    return record.size() < 40 ? -1
                              : static_cast<int16_t>(static_cast<uint8_t>(record[38]) | static_cast<uint8_t>(record[39]) << 8);
}

TEST(NodeFiles, EachNodeKeepsItsOwnSelectionFile) {
    doorrun::Scratch scratch;
    scratch.write("languages.txt", "English\nDeutsch\nFrancais\n");
    const std::string config = scratch.write(
        "door.cfg", "RBBS\n/unused\nBBS\nSysop\n0\nselection.dat\n" + scratch.path("languages.txt") + "\n");
    for (const char* node : {"node1", "node2"}) {
        ASSERT_EQ(mkdir(scratch.path(node).c_str(), 0755), 0);
        scratch.write(std::string(node) + "/selection.dat", std::string(256, '\0'));
    }
    // As ENiGMA names them: DORINFO1.DEF on node 1, DORINFO2.DEF on node 2.
    const std::string dorinfo = "BBS\nSYSOP\n\nCOM0\n0\n0\nANN\nNODE\n\n2\n10\n30\n";
    scratch.write("node1/DORINFO1.DEF", dorinfo);
    scratch.write("node2/DORINFO2.DEF", dorinfo);

    EXPECT_EQ(doorrun::run({config, "0", scratch.path("node1/DORINFO1.DEF")}, "3\r", languageDoor), 0);
    EXPECT_EQ(doorrun::run({config, "0", scratch.path("node2/DORINFO2.DEF")}, "2\r", languageDoor), 0);
    EXPECT_EQ(languageNumberIn(scratch.read("node1/selection.dat")), 3);
    EXPECT_EQ(languageNumberIn(scratch.read("node2/selection.dat")), 2);
    EXPECT_FALSE(scratch.exists("selection.dat"));
}

}  // namespace
