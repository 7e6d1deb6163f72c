// What doors keep on disk through the kit: text lines, records, the I/O error rule, and
// what a file shared by many nodes needs (a region lock with a bounded wait, commit,
// one file put in another's place).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <langdoor/langdoor.h>

#include "kit_node.h"

namespace {

using kittest::Line;

std::string directory;  // the node's scratch directory, for the bodies
// The bodies are plain functions without captures, so they leave their results in these lists and
// the test compares them after the run.
std::vector<std::string> texts;
std::vector<int> numbers;

std::string at(const std::string& name) { return directory + "/" + name; }

kittest::Outcome runFiles(kittest::Node& node, void (*body)()) {
    directory = node.scratch.directory();
    texts.clear();
    numbers.clear();
    return kittest::runKitDoor(node, body);
}

TEST(KitFiles, TextLinesEndAtCrLfOrBothAndTheFileAtCtrlZ) {
    kittest::Node node(Line::local);
    // The literal is split because a hex escape takes in the hex digits that follow, and the a and
    // f of the next word would join 1A. The text behind 0x1A must not be read. Byte 0x82 is CP437
    // for é, which readLine gives back as UTF-8.
    node.scratch.write("wall.txt",
                       "one\r\ntwo\nthree\rfour \x82\r\n\x1A"
                       "after");
    const kittest::Outcome outcome = runFiles(node, [] {
        langdoor::TextFile wall = langdoor::openTextFile(at("wall.txt"));
        while (!langdoor::textFileEnded(wall)) texts.push_back(langdoor::readLine(wall));
        texts.push_back(langdoor::readLine(wall));  // past the end: "" and no error
        langdoor::close(wall);
        numbers.push_back(langdoor::ioResult());
    });
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(texts, (std::vector<std::string>{"one", "two", "three", "four é", ""}));
    EXPECT_EQ(numbers, std::vector<int>{0});
}

TEST(KitFiles, RecordsWrittenReadCountedAndCut) {
    kittest::Node node(Line::local);
    const kittest::Outcome outcome = runFiles(node, [] {
        langdoor::RecordFile wall = langdoor::openRecordFile(at("wall.dat"), 4, langdoor::Access::create);
        // Each record is four bytes, the size given at the open, so the terminator of the literal
        // stays out of the file.
        for (const char* record : {"aaaa", "bbbb", "cccc"}) langdoor::writeRecord(wall, record);
        langdoor::commit(wall);
        numbers.push_back(langdoor::recordCount(wall));
        // Records count from 0, so this is the second one. The read moves on to record 2, and
        // truncate cuts there: 2 records, 8 bytes.
        langdoor::seekRecord(wall, 1);
        char got[5] = {};
        langdoor::readRecord(wall, got);
        texts.emplace_back(got);
        langdoor::truncate(wall);  // after record 1
        numbers.push_back(langdoor::recordCount(wall));
        langdoor::close(wall);
        wall = langdoor::openRecordFile(at("wall.dat"), 4, langdoor::Access::read);
        langdoor::seekRecord(wall, 1);
        langdoor::readRecord(wall, got);
        texts.emplace_back(got);
        // From here an error is kept for ioResult instead of ending the door. The read past the
        // end gives 100, and the write to a file opened for reading gives 101.
        langdoor::setIoChecking(false);
        langdoor::readRecord(wall, got);  // past the end
        numbers.push_back(langdoor::ioResult());
        langdoor::writeRecord(wall, "dddd");  // opened for reading
        numbers.push_back(langdoor::ioResult());
        langdoor::close(wall);
    });
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(numbers, (std::vector<int>{3, 2, 100, 101}));
    EXPECT_EQ(texts, (std::vector<std::string>{"bbbb", "bbbb"}));
    EXPECT_EQ(node.scratch.read("wall.dat"), "aaaabbbb");
}

TEST(KitFiles, ErrorsAreFatalOrKeptForIoResult) {
    struct Case {
        const char* what;
        void (*call)();
        int error;
    };
    const Case cases[] = {
        {"a text file not there", [] { (void)langdoor::openTextFile(at("none.txt")); }, 2},
        {"a record file in no directory",
         [] { (void)langdoor::openRecordFile(at("no/x.dat"), 8, langdoor::Access::create); }, 3},
        {"a record size of 0", [] { (void)langdoor::openRecordFile(at("x.dat"), 0, langdoor::Access::create); }, 1},
        {"a file never opened", [] { langdoor::readRecord(langdoor::RecordFile{}, nullptr); }, 103},
        {"a text file never opened", [] { (void)langdoor::readLine(langdoor::TextFile{}); }, 104},
        {"replacing with a file not there", [] { langdoor::replaceFile(at("none"), at("wall.dat")); }, 2},
        {"deleting a file not there", [] { langdoor::deleteFile(at("none")); }, 2},
        {"a ninth record file",
         [] {
             // The first eight stay open, as nothing closes them, so the ninth finds no room and
             // gives error 4.
             for (int i = 0; i < 9; ++i) (void)langdoor::openRecordFile(at("wall.dat"), 1, langdoor::Access::read);
         },
         4},
    };
    static void (*call)();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kittest::Node node(Line::local);
        // The file has to exist for the ninth-open case, and in the replace case it makes the
        // missing source the cause of error 2.
        node.scratch.write("wall.dat", "x");
        call = c.call;
        const kittest::Outcome kept = runFiles(node, [] {
            langdoor::setIoChecking(false);
            call();
            numbers.push_back(langdoor::ioResult());
            numbers.push_back(langdoor::ioResult());  // cleared by the first ask
        });
        EXPECT_EQ(kept.exitCode, 0);
        EXPECT_EQ(numbers, (std::vector<int>{c.error, 0}));
        // The same node again, with no call to setIoChecking: checking is on when a run starts,
        // even though the last run switched it off. The error number becomes the exit code.
        const kittest::Outcome fatal = runFiles(node, [] { call(); });
        EXPECT_EQ(fatal.exitCode, c.error);
        EXPECT_NE(fatal.log.find("Run-time error " + std::to_string(c.error)), std::string::npos) << fatal.log;
    }
}

TEST(KitFiles, ALockIsHeldAgainstAnotherOpenUntilLetGoOrClosed) {
    kittest::Node node(Line::ansi);
    // Forty bytes are four records of ten, numbered 0 to 3.
    node.scratch.write("wall.dat", std::string(40, '.'));
    const kittest::Outcome outcome = runFiles(node, [] {
        langdoor::RecordFile mine = langdoor::openRecordFile(at("wall.dat"), 10, langdoor::Access::readWrite);
        langdoor::RecordFile other = langdoor::openRecordFile(at("wall.dat"), 10, langdoor::Access::readWrite);
        // Takes records 1 and 2. The other open then fails on record 2, while records 0 and 3 on
        // either side are free, so a lock covers its own records and not the file.
        numbers.push_back(langdoor::lockRecords(mine, 1, 2, 0));
        numbers.push_back(langdoor::lockRecords(other, 2, 1, 0));     // held: at once
        numbers.push_back(langdoor::lockRecords(other, 2, 1, 1500));  // held: after the wait
        numbers.push_back(langdoor::lockRecords(other, 0, 1, 1500));  // another region
        numbers.push_back(langdoor::lockRecords(other, 3, 1, 0));
        langdoor::unlockRecords(mine, 1, 2);
        numbers.push_back(langdoor::lockRecords(other, 1, 2, 0));
        // By now other holds records 0 to 3. The next lock asks for the same four, so its success
        // shows that closing released them.
        langdoor::close(other);  // its locks go with it
        numbers.push_back(langdoor::lockRecords(mine, 0, 4, 0));
        langdoor::setIoChecking(false);
        // A negative first record is refused with 0 and leaves error 1; with checking still on it
        // would end the door.
        numbers.push_back(langdoor::lockRecords(mine, -1, 1, 0));
        numbers.push_back(langdoor::ioResult());
        langdoor::close(mine);
    });
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(numbers, (std::vector<int>{1, 0, 0, 1, 1, 1, 1, 0, 1}));
}

TEST(KitFiles, AReplacedFileIsTheOldOrTheNewOneWhole) {
    kittest::Node node(Line::local);
    node.scratch.write("wall.dat", "old wall");
    const kittest::Outcome outcome = runFiles(node, [] {
        // Opened before the replacement, so this handle goes on reading the old bytes although the
        // name then belongs to the new file.
        langdoor::RecordFile reader = langdoor::openRecordFile(at("wall.dat"), 8, langdoor::Access::read);
        langdoor::RecordFile next = langdoor::openRecordFile(at("wall.new"), 8, langdoor::Access::create);
        langdoor::writeRecord(next, "new wall");
        // The new content is committed and closed before it takes over the name, so the name does
        // not pass to a half-written file.
        langdoor::commit(next);
        langdoor::close(next);
        langdoor::replaceFile(at("wall.new"), at("wall.dat"));
        char got[9] = {};
        langdoor::readRecord(reader, got);  // opened before: still the old file
        texts.emplace_back(got);
        langdoor::close(reader);
        numbers.push_back(langdoor::fileExists(at("wall.new")));
        langdoor::deleteFile(at("wall.dat"));
        numbers.push_back(langdoor::fileExists(at("wall.dat")));
    });
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(texts, std::vector<std::string>{"old wall"});
    EXPECT_EQ(numbers, (std::vector<int>{0, 0}));
    EXPECT_FALSE(node.scratch.exists("wall.dat"));
}

TEST(KitFiles, ANodesFilesStandBesideItsDropFile) {
    support::Scratch scratch;
    scratch.write("node7/DOOR.SYS", "COM0:\r\n0\r\n\r\n7\r\n");
    const std::string config = scratch.write("door.cfg", "GAP\r\n" + scratch.path("node7") + "\r\nB\r\nS\r\n0\r\n");
    for (const bool named : {false, true}) {
        kittest::Node node(Line::local);
        node.config = config;
        // The drop file named on the command line: the node's files go beside it.
        if (named) node.moreArgs = {"0", scratch.path("node7/DOOR.SYS")};
        // runFiles is not used here, so the list is emptied by hand; otherwise the second run
        // would add to the first.
        texts.clear();
        const kittest::Outcome outcome = kittest::runKitDoor(node, [] {
            texts.push_back(langdoor::nodeFile("scores.dat"));
            texts.push_back(langdoor::nodeFile("/var/wall.dat"));
        });
        EXPECT_EQ(outcome.exitCode, 0) << outcome.log;
        // The configuration names the node7 directory in both runs, yet without the command-line
        // argument the bare name comes back. A path that starts at the root is returned unchanged.
        const std::vector<std::string> expected{named ? scratch.path("node7/scores.dat") : "scores.dat",
                                                "/var/wall.dat"};
        EXPECT_EQ(texts, expected);
    }
}

}  // namespace
