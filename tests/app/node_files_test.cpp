// One configuration for every node: the third parameter names each node's drop file, and
// a relative selection file is each node's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "language/language_door.h"
#include "startup/startup.h"
#include "support/door.h"
#include "support/scratch.h"

using namespace door;

namespace {

void languageDoor() {
    startDoor();
    runLanguageDoor();
}

// The number sits in bytes 38 and 39, low byte first, so 03 00 reads as 3. The unsigned casts stop
// a byte of 0x80 or more from sign-extending into the result. A record under 40 bytes gives -1,
// which matches neither expected choice.
int16_t languageNumberIn(const std::string& record) {
    return record.size() < 40
               ? -1
               : static_cast<int16_t>(static_cast<uint8_t>(record[38]) | static_cast<uint8_t>(record[39]) << 8);
}

TEST(NodeFiles, EachNodeKeepsItsOwnSelectionFile) {
    support::Scratch scratch;
    scratch.write("languages.txt", "English\nDeutsch\nFrancais\n");
    const std::string config = scratch.write(
        "door.cfg", "RBBS\n/unused\nBBS\nSysop\n0\nselection.dat\n" + scratch.path("languages.txt") + "\n");
    for (const char* node : {"node1", "node2"}) {
        ASSERT_TRUE(std::filesystem::create_directory(scratch.path(node)));
        // All zeros reads back as 0, so a 3 or 2 found later must have been written by a run.
        scratch.write(std::string(node) + "/selection.dat", std::string(256, '\0'));
    }
    // As ENiGMA names them: DORINFO1.DEF on node 1, DORINFO2.DEF on node 2.
    const std::string dorinfo = "BBS\nSYSOP\n\nCOM0\n0\n0\nANN\nNODE\n\n2\n10\n30\n";
    // Both drop files hold the same text, so only their paths tell the nodes apart.
    scratch.write("node1/DORINFO1.DEF", dorinfo);
    scratch.write("node2/DORINFO2.DEF", dorinfo);

    // The nodes pick different numbers, so a file shared by both could not satisfy both checks
    // below.
    EXPECT_EQ(
        support::runDoor(languageDoor,
                         support::Run().withArgs({config, "0", scratch.path("node1/DORINFO1.DEF")}).withKeys("3\r")),
        0);
    EXPECT_EQ(
        support::runDoor(languageDoor,
                         support::Run().withArgs({config, "0", scratch.path("node2/DORINFO2.DEF")}).withKeys("2\r")),
        0);
    EXPECT_EQ(languageNumberIn(scratch.read("node1/selection.dat")), 3);
    EXPECT_EQ(languageNumberIn(scratch.read("node2/selection.dat")), 2);
    // The relative name must not have landed beside door.cfg either.
    EXPECT_FALSE(scratch.exists("selection.dat"));
}

}  // namespace
