#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "dos/files.h"
#include "dos/files_machine.h"
#include "dos/program.h"
#include "support/machine.h"
#include "support/scratch.h"
#include "support/text.h"

namespace {

namespace fs = std::filesystem;

std::string base;  // the test's directory; the bodies below run as whole programs

Text text(const std::string& s) { return support::textFrom(s); }

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::set<std::string> entriesOf(const std::string& directory) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(directory)) names.insert(e.path().filename().string());
    return names;
}

int runAsProgram(void (*body)()) { return support::runProgram(body); }

struct FilesTest : ::testing::Test {
    support::Scratch scratch;
    std::string startDirectory;

    void SetUp() override {
        base = scratch.directory();
        startDirectory = fs::current_path().string();
        fs::create_directories(base + "/Data/Sub");
        writeFile(base + "/Data/Sub/File.TXT", "inner");
        writeFile(base + "/Menu.txt", "mixed");
        writeFile(base + "/MENU.TXT", "upper");
        writeFile(base + "/short.dat", std::string(100, 'x'));
        writeFile(base + "/readonly.dat", std::string(256, 'r'));
        chmod((base + "/readonly.dat").c_str(), 0444);
        unsetenv("LANGDOOR_DRIVE_D");
        // The drive a test selected outside a program stays selected for the next one.
        pc::machine::resetFiles();
    }

    void TearDown() override {
        fs::current_path(startDirectory);
        pc::setIoChecking(true);
        pc::ioResult();
        unsetenv("LANGDOOR_DRIVE_D");
    }
};

std::string hostPath(const std::string& dosName) {
    char host[1024];
    if (!pc::hostPathOf(text(dosName), host, sizeof host)) return "(none)";
    return host;
}

TEST_F(FilesTest, DosNamesMapToHostNames) {
    setenv("LANGDOOR_DRIVE_D", base.c_str(), 1);
    std::string dosBase = base;
    for (char& c : dosBase)
        if (c == '/') c = '\\';
    std::string longName = base + "/" + std::string(255 - base.size() - 1, 'a');
    std::string climbs = "D:\\";
    while (climbs.size() < 240) climbs += "Data\\Sub\\..\\..\\";
    struct Case {
        std::string name, host;
    } cases[] = {
        {base + "\\DATA\\sub\\file.txt", base + "/Data/Sub/File.TXT"},
        {base + "/Data/Sub/File.TXT", base + "/Data/Sub/File.TXT"},
        {base + "\\Menu.txt", base + "/Menu.txt"},  // an exact match wins
        {base + "\\MENU.TXT", base + "/MENU.TXT"},
        {base + "\\menu.TXT", base + "/MENU.TXT"},  // of two case-blind matches, the first in byte order
        {base + "\\Data\\NEW.DAT", base + "/Data/NEW.DAT"},
        {base + "\\nodir\\New.Dat", base + "/nodir/New.Dat"},
        {"D:\\data\\SUB", base + "/Data/Sub"},
        {"d:/menu.txt", base + "/MENU.TXT"},
        {"C:" + dosBase + "\\DATA", base + "/Data"},
        {longName, longName},                          // 255 characters, every one counts
        {climbs + "short.dat", base + "/short.dat"},   // as long, of ".." components
        {"D:\\..\\..\\Menu.txt", base + "/Menu.txt"},  // ".." stops at the drive's root
        {"D:\\Data\\.\\..\\Data\\Sub\\..\\..\\short.dat", base + "/short.dat"},
        {"D:data\\..\\..\\MENU.TXT", base + "/MENU.TXT"},
        // A name ends at a NUL byte, as DOS takes names: the host would see "<root>/.."
        // and leave the drive.
        {std::string("D:\\..\0\\x", 8), base},
        {std::string("D:\\Data\0\\..\\..\\..", 14), base + "/Data"},
        {std::string("\0D:\\", 4), "(none)"},
        {"Q:\\X", "(none)"},  // a drive that stands for nothing
        {"", "(none)"},
    };
    for (const Case& c : cases) EXPECT_EQ(hostPath(c.name), c.host) << c.name;

    fs::current_path(base);
    EXPECT_EQ(hostPath("data\\sub\\FILE.TXT"), "Data/Sub/File.TXT");
}

// Each body fails one way; the table says with which DOS error number.
void openMissingFile() {
    pc::RecordFile f;
    pc::openRecordFile(f, text(base + "/nothing.dat"), 256);
}
void openInMissingDirectory() {
    pc::RecordFile f;
    pc::openRecordFile(f, text(base + "\\NODIR\\x.dat"), 256);
}
void createInMissingDirectory() {
    pc::RecordFile f;
    pc::createRecordFile(f, text(base + "/nodir/x.dat"), 256);
}
void openUnmappedDrive() {
    pc::TextFile f;
    pc::openTextFile(f, text("Q:\\LANG.CFG"));
}
void openMissingTextFile() {
    pc::TextFile f;
    pc::openTextFile(f, text(base + "/nothing.cfg"));
}
void openDirectoryAsTextFile() {
    pc::TextFile f;
    pc::openTextFile(f, text(base + "\\data"));
}
void openDirectoryAsRecordFile() {
    pc::RecordFile f;
    pc::openRecordFile(f, text(base + "/Data"), 256);
}
void openReadOnlyForWriting() {
    pc::RecordFile f;
    pc::openRecordFile(f, text(base + "/readonly.dat"), 256);
}
void createOverReadOnly() {
    pc::RecordFile f;
    pc::createRecordFile(f, text(base + "/readonly.dat"), 256);
}
void readShortRecord() {
    pc::RecordFile f;
    pc::openRecordFile(f, text(base + "/short.dat"), 128);
    uint8_t record[128];
    pc::readRecord(f, record);
    pc::closeRecordFile(f);
}
void readMissingRecord() {
    pc::RecordFile f;
    pc::openRecordFile(f, text(base + "/short.dat"), 10);
    uint8_t record[10];
    pc::seekRecord(f, 10);
    pc::readRecord(f, record);
    pc::closeRecordFile(f);
}
void reportInvalidNumber() { pc::reportIoError(pc::ioInvalidNumber); }
void changeToMissingDirectory() { pc::changeDirectory(text(base + "\\nodir")); }

TEST_F(FilesTest, FailuresHaveTheirDosNumberFatalOrCollected) {
    struct Case {
        const char* what;
        void (*body)();
        int16_t error;
    } cases[] = {
        {"open a missing file", openMissingFile, 2},
        {"open a missing text file", openMissingTextFile, 2},
        {"open in a missing directory", openInMissingDirectory, 3},
        {"create in a missing directory", createInMissingDirectory, 3},
        {"open on an unmapped drive", openUnmappedDrive, 3},
        {"change to a missing directory", changeToMissingDirectory, 3},
        {"open a directory as text", openDirectoryAsTextFile, 5},
        {"open a directory as records", openDirectoryAsRecordFile, 5},
        {"open a read-only file mode 2", openReadOnlyForWriting, 5},
        {"create over a read-only file", createOverReadOnly, 5},
        {"read a short record", readShortRecord, 100},
        {"read a record past the end", readMissingRecord, 100},
        {"a number that does not convert", reportInvalidNumber, 106},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(runAsProgram(c.body), c.error);
        pc::setIoChecking(false);
        c.body();
        EXPECT_EQ(pc::ioResult(), c.error);
        EXPECT_EQ(pc::ioResult(), 0);
        pc::setIoChecking(true);
    }
}

TEST_F(FilesTest, AfterACollectedFailureFileOperationsDoNothingUntilAsked) {
    pc::setIoChecking(false);
    pc::TextFile missing, present;
    pc::openTextFile(missing, text(base + "/nothing.cfg"));
    EXPECT_TRUE(pc::ioErrorPending());
    pc::RecordFile created;
    pc::createRecordFile(created, text(base + "/new.dat"), 256);
    pc::openTextFile(present, text(base + "/Menu.txt"));
    EXPECT_EQ(pc::readTextByte(present), -1);
    pc::reportIoError(pc::ioInvalidNumber);  // the first failure is the one kept
    EXPECT_FALSE(fs::exists(base + "/new.dat"));
    EXPECT_EQ(pc::ioResult(), 2);

    pc::openTextFile(present, text(base + "/Menu.txt"));
    EXPECT_EQ(pc::readTextByte(present), 'm');
    pc::closeTextFile(present);
    EXPECT_EQ(pc::ioResult(), 0);
}

TEST_F(FilesTest, RecordsAreWrittenAndReadByNumber) {
    uint8_t records[4][256];
    for (int r = 0; r < 4; ++r) std::memset(records[r], 'A' + r, sizeof records[r]);
    pc::RecordFile f;
    pc::createRecordFile(f, text(base + "\\DATA\\Sel.Dat"), 256);
    for (int r = 0; r < 3; ++r) pc::writeRecord(f, records[r]);
    uint8_t back[256];
    pc::seekRecord(f, 1);
    pc::readRecord(f, back);
    EXPECT_EQ(std::memcmp(back, records[1], 256), 0);
    pc::closeRecordFile(f);

    pc::openRecordFile(f, text(base + "/data/SEL.DAT"), 256);
    pc::seekRecord(f, 2);
    pc::readRecord(f, back);
    EXPECT_EQ(std::memcmp(back, records[2], 256), 0);
    pc::writeRecord(f, records[3]);
    pc::seekRecord(f, 0);
    pc::writeRecord(f, records[3]);
    pc::closeRecordFile(f);
    std::string content = readFile(base + "/Data/Sel.Dat");
    EXPECT_EQ(content.size(), 4u * 256u);
    EXPECT_EQ(content[0], 'D');
    EXPECT_EQ(content[256], 'B');
    EXPECT_EQ(content[3 * 256], 'D');
}

TEST_F(FilesTest, TextFilesReadByteByByteAcrossTheBuffer) {
    std::string content;
    for (int i = 0; i < 3000; ++i) content += static_cast<char>(i % 251);
    writeFile(base + "/long.txt", content);
    writeFile(base + "/empty.txt", "");
    pc::TextFile f;
    pc::openTextFile(f, text(base + "/LONG.TXT"));
    std::string seen;
    while (pc::peekTextByte(f) >= 0) {
        int16_t peeked = pc::peekTextByte(f);
        ASSERT_EQ(pc::readTextByte(f), peeked);
        seen += static_cast<char>(peeked);
    }
    EXPECT_EQ(seen, content);
    EXPECT_EQ(pc::readTextByte(f), -1);
    pc::closeTextFile(f);

    pc::openTextFile(f, text(base + "/empty.txt"));
    EXPECT_EQ(pc::peekTextByte(f), -1);
    EXPECT_EQ(pc::readTextByte(f), -1);
    pc::closeTextFile(f);
}

// The way the selection file is stored: record 0 over the old bytes, committed, then
// the file cut after it.
void rewriteFirstRecord(const std::string& name, char fill) {
    uint8_t record[256];
    std::memset(record, fill, sizeof record);
    pc::RecordFile f;
    pc::openRecordFile(f, text(name), 256);
    pc::writeRecord(f, record);
    pc::commitRecordFile(f);
    pc::truncateRecordFile(f);
    pc::commitRecordFile(f);
    pc::closeRecordFile(f);
}

TEST_F(FilesTest, ARecordRewrittenInPlaceKeepsTheFileAndItsLinks) {
    std::string target = base + "/sel.dat";
    writeFile(target, std::string(512, 'o'));
    chmod(target.c_str(), 0640);
    fs::create_hard_link(target, base + "/hard.dat");
    fs::create_symlink("sel.dat", base + "/link.dat");
    struct stat before = {};
    ASSERT_EQ(stat(target.c_str(), &before), 0);
    std::set<std::string> entries = entriesOf(base);

    rewriteFirstRecord(base + "\\SEL.DAT", 'n');
    EXPECT_EQ(readFile(target), std::string(256, 'n'));
    EXPECT_EQ(readFile(base + "/hard.dat"), std::string(256, 'n'));
    rewriteFirstRecord(base + "/link.dat", 'l');  // through the link: the file behind it
    EXPECT_TRUE(fs::is_symlink(base + "/link.dat"));
    EXPECT_EQ(readFile(base + "/hard.dat"), std::string(256, 'l'));

    struct stat after = {};
    ASSERT_EQ(stat(target.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(entries, entriesOf(base));  // nothing beside it

    // The cut is at the position: after two records of a three-record file, the third goes.
    writeFile(target, std::string(768, 'o'));
    uint8_t record[256];
    pc::RecordFile f;
    pc::openRecordFile(f, text(target), 256);
    pc::seekRecord(f, 1);
    pc::readRecord(f, record);
    pc::truncateRecordFile(f);
    pc::closeRecordFile(f);
    EXPECT_EQ(readFile(target), std::string(512, 'o'));
}

// An end request (SIGTERM, SIGHUP, SIGINT) that comes once the record is written waits
// until the file is closed, so the rewrite is never left halfway (the new record with
// the old bytes after it); it ends the program at the next call after the close. One
// that comes before the write ends it there, with the file as it was.
bool rewriteClosed = false;
bool ranPastTheEnd = false;

void rewriteWithEndRequest(bool beforeWrite) {
    uint8_t record[256];
    std::memset(record, 'n', sizeof record);
    pc::RecordFile f;
    pc::openRecordFile(f, text(base + "/sel.dat"), 256);
    if (beforeWrite) ::raise(SIGTERM);
    pc::writeRecord(f, record);
    if (!beforeWrite) ::raise(SIGTERM);
    pc::commitRecordFile(f);
    pc::truncateRecordFile(f);
    pc::commitRecordFile(f);
    pc::closeRecordFile(f);
    rewriteClosed = true;
    (void)pc::ioResult();
    ranPastTheEnd = true;
}

TEST_F(FilesTest, AnEndRequestWaitsForTheRewrittenFileToBeClosed) {
    for (bool beforeWrite : {false, true}) {
        SCOPED_TRACE(beforeWrite ? "before the write" : "after the write");
        writeFile(base + "/sel.dat", std::string(512, 'o'));
        rewriteClosed = ranPastTheEnd = false;
        static bool before;
        before = beforeWrite;
        EXPECT_EQ(runAsProgram([] { rewriteWithEndRequest(before); }), 0);
        EXPECT_EQ(readFile(base + "/sel.dat"), beforeWrite ? std::string(512, 'o') : std::string(256, 'n'));
        EXPECT_EQ(rewriteClosed, !beforeWrite);
        EXPECT_FALSE(ranPastTheEnd);
    }
}

// The host refuses writes past a size: a full disk the test can make. A running program
// ignores SIGXFSZ itself; outside one the test does, so the write fails rather than the
// process ending.
struct SmallDisk {
    rlimit saved{};
    void (*savedDisposition)(int) = SIG_DFL;
    explicit SmallDisk(rlim_t bytes) {
        savedDisposition = signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit small = saved;
        small.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~SmallDisk() {
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, savedDisposition);
    }
};

rlim_t diskLimit = 0;

void writeOnASmallDisk() {
    uint8_t record[256];
    std::memset(record, 'n', sizeof record);
    pc::RecordFile f;
    pc::openRecordFile(f, text(base + "/sel.dat"), 256);
    pc::seekRecord(f, 1);  // the second half of the record would lengthen the file
    {
        SmallDisk disk(diskLimit);
        pc::writeRecord(f, record);
    }
    pc::closeRecordFile(f);
}

TEST_F(FilesTest, AFailedWriteLeavesTheOldBytesAndLength) {
    const std::string old(384, 'o');
    // 0: nothing can be written; 300: the write stops after 44 bytes over old ones;
    // 420: it stops past the old end, having lengthened the file.
    for (rlim_t limit : {rlim_t{0}, rlim_t{300}, rlim_t{420}}) {
        SCOPED_TRACE(limit);
        diskLimit = limit;
        writeFile(base + "/sel.dat", old);
        std::set<std::string> before = entriesOf(base);
        EXPECT_EQ(runAsProgram(writeOnASmallDisk), 101);
        EXPECT_EQ(readFile(base + "/sel.dat"), old);

        pc::setIoChecking(false);
        writeOnASmallDisk();
        EXPECT_EQ(pc::ioResult(), 101);
        pc::setIoChecking(true);
        EXPECT_EQ(readFile(base + "/sel.dat"), old);
        EXPECT_EQ(entriesOf(base), before);
    }
}

TEST_F(FilesTest, CurrentDriveAndDirectoryFollowTheHost) {
    std::string deep = base + "/Data/" + std::string(90, 'd');  // longer than a file name may be
    fs::create_directories(deep);
    std::string dosBase = base;
    for (char& c : dosBase)
        if (c == '/') c = '\\';

    fs::current_path(base + "/Data");
    EXPECT_EQ(pc::currentDrive(), 2);
    EXPECT_TRUE(textEquals(pc::currentDirectory(0), ("C:" + dosBase + "\\Data").c_str()));

    setenv("LANGDOOR_DRIVE_D", base.c_str(), 1);
    EXPECT_EQ(pc::currentDrive(), 3);
    EXPECT_TRUE(textEquals(pc::currentDirectory(0), "D:\\Data"));
    pc::changeDirectory(text("d:\\data\\SUB"));
    EXPECT_EQ(fs::current_path().string(), base + "/Data/Sub");
    EXPECT_TRUE(textEquals(pc::currentDirectory(4), "D:\\Data\\Sub"));

    pc::selectDrive(2);  // C: as it was left: its root
    EXPECT_EQ(pc::currentDrive(), 2);
    EXPECT_EQ(fs::current_path().string(), "/");
    pc::selectDrive(3);  // D: as it was left
    EXPECT_EQ(fs::current_path().string(), base + "/Data/Sub");
    pc::selectDrive(16);  // Q: stands for nothing
    EXPECT_EQ(pc::currentDrive(), 3);
    pc::changeDirectory(text("D:\\..\\..\\.."));  // no higher than the drive's root
    EXPECT_EQ(fs::current_path().string(), base);
    EXPECT_TRUE(textEquals(pc::currentDirectory(0), "D:\\"));
    pc::changeDirectory(text("D:\\Data\\Sub"));

    // What the DOS shell does around the child program: read, then change back.
    fs::current_path(deep);
    Text saved = pc::currentDirectory(0);
    fs::current_path("/");
    pc::selectDrive(3);
    pc::changeDirectory(saved);
    EXPECT_EQ(fs::current_path().string(), deep);
}

// Only regular files open as files: a FIFO (no writer will come), a device that never
// ends and a directory are refused at once with 5; a missing name gives 2 (3 where a
// directory on the way is missing).
TEST_F(FilesTest, OnlyRegularFilesOpenAsFiles) {
    ASSERT_EQ(mkfifo((base + "/fifo").c_str(), 0666), 0);
    fs::create_directory(base + "/folder");
    const struct {
        std::string name;
        int16_t open, create;
    } cases[] = {
        {base + "/fifo", 5, 5},   {"/dev/zero", 5, 5},       {"/dev/null", 5, 5},
        {base + "/folder", 5, 5}, {base + "/missing", 2, 0}, {base + "/nodir/missing", 3, 3},
    };
    pc::setIoChecking(false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pc::TextFile text;
        pc::openTextFile(text, support::textFrom(c.name));
        EXPECT_EQ(pc::ioResult(), c.open);
        pc::closeTextFile(text);
        pc::RecordFile record;
        pc::openRecordFile(record, support::textFrom(c.name), 256);
        EXPECT_EQ(pc::ioResult(), c.open);
        pc::closeRecordFile(record);
        pc::createRecordFile(record, support::textFrom(c.name), 256);
        EXPECT_EQ(pc::ioResult(), c.create);
        pc::closeRecordFile(record);
    }
    pc::setIoChecking(true);
    struct stat info = {};
    ASSERT_EQ(stat((base + "/fifo").c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "left as it was";
}

// The round trip of a program that reads its directory and later changes back to it
// (the DOS shell does), from wherever the host put it.
TEST_F(FilesTest, ADirectoryReadIsReachedAgainWhateverItsDepthOrDrive) {
    const std::string deep =
        base + "/" + std::string(120, 'x') + "/" + std::string(120, 'y') + "/" + std::string(60, 'z');
    const struct {
        const char* what;
        std::string directory;
        const char* driveC;  // LANGDOOR_DRIVE_C; nullptr: "/"
    } cases[] = {
        {"a plain name", base + "/Data/Sub", nullptr},
        {"deeper than a DOS name reaches", deep, nullptr},
        {"outside every drive", base + "/Data/Sub", "/usr"},
        {"a backslash in a directory's name", base + "/back\\slash", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::create_directories(c.directory);
        if (c.driveC != nullptr) setenv("LANGDOOR_DRIVE_C", c.driveC, 1);
        fs::current_path(c.directory);
        uint8_t drive = pc::currentDrive();
        Text saved = pc::currentDirectory(0);
        fs::current_path("/tmp");
        pc::selectDrive(drive);
        pc::changeDirectory(saved);
        EXPECT_EQ(fs::current_path().string(), c.directory) << support::stringFrom(saved);
        unsetenv("LANGDOOR_DRIVE_C");
    }
}

}  // namespace
