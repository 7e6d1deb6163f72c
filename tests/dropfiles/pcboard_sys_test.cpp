/*
 * Checks readPcboardSys, which puts a caller together from two binary files: the 128-byte record
 * of PCBOARD.SYS and the 400-byte USERS record whose number it holds. pcboardRecord and userRecord
 * build valid records, and put and putWord overwrite fields at fixed offsets, so a test can spoil
 * one field and leave the rest intact. setSentinels fills doorState with values the records do not
 * hold, which shows whether a field was stored or left alone. The last test covers trimSpaces by
 * itself.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "base/door_state.h"
#include "dropfiles/drop_file.h"
#include "dropfiles/drop_file_internal.h"
#include "dropfiles/reader_outcome.h"
#include "support/scratch.h"
#include "support/text.h"

using namespace door;

using namespace readers;
using support::stringFrom;
using support::textFrom;

namespace {

// Byte by byte: GCC 12's -Wrestrict misfires on string::replace here at -O3.
void put(std::string& record, size_t offset, const std::string& bytes) {
    // Overwrites in place and does not grow the record, so offset plus length must stay within it.
    for (size_t i = 0; i < bytes.size(); ++i) record[offset + i] = bytes[i];
}

// Low byte first: 45 is stored as 2D 00 and -1 as FF FF. Going through uint16_t keeps the shift
// free of sign bits, so the high byte of a negative number comes out right.
void putWord(std::string& record, size_t offset, int16_t value) {
    auto bits = static_cast<uint16_t>(value);
    record[offset] = static_cast<char>(bits & 0xFF);
    record[offset + 1] = static_cast<char>(bits >> 8);
}

// text must not be longer than size: the difference is unsigned and would wrap round to a huge
// count.
std::string padded(const std::string& text, size_t size) { return text + std::string(size - text.size(), ' '); }

// A valid drop record, blank wherever no field is put. The fields adjoin in places: the speed's
// five bytes at 18 end where the record number starts at 23, and the name's 25 bytes at 84 end
// where the time starts at 109. A value that is too long would therefore spill into its neighbour.
std::string pcboardRecord(int16_t userRecordNumber = 2) {
    std::string record(128, ' ');
    put(record, 10, "1");
    put(record, 11, "Y");
    put(record, 18, "2400 ");
    putWord(record, 23, userRecordNumber);
    put(record, 84, padded("JOHN DOE", 25));
    putWord(record, 109, 45);
    // The largest node a byte can hold: a reader that took it as a signed char would get -1
    // instead of 255.
    record[111] = static_cast<char>(255);
    put(record, 125, "2");
    return record;
}

// The filler is 'u' and not a blank, so a field read from the wrong offset brings in letters that
// trimming cannot remove. A security level read one byte off would be 117, the code of 'u'.
std::string userRecord(const std::string& city, const std::string& phone, uint8_t security) {
    std::string record(400, 'u');
    put(record, 25, padded(city, 24));
    put(record, 61, padded(phone, 13));
    record[107] = static_cast<char>(security);
    return record;
}

// Three callers; the reader must take the one the drop file names.
std::string threeUsers() {
    return userRecord("FIRST CITY", "111", 10) + userRecord("  SPRINGFIELD", " 217-555-0100", 200) +
           userRecord("THIRD CITY", "333", 30);
}

// Call it after resetDoorState, which would wipe these values. Both flags start false because the
// sample record turns them on.
void setSentinels() {
    doorState.commPort = 9;
    doorState.nodeNumber = 77;
    doorState.baudRate = 1234;
    assignText(doorState.userName, "OLD NAME");
    assignText(doorState.userAlias, "OLD ALIAS");
    assignText(doorState.location, "OLD CITY");
    assignText(doorState.phoneNumber, "OLD PHONE");
    doorState.securityLevel = 5;
    doorState.timeLimit = 7;
    doorState.errorCorrecting = false;
    doorState.ansiEnabled = false;
}

Outcome readPcboard(const support::Scratch& d, const std::string& dropRecord, const std::string& users) {
    resetDoorState(d);
    setSentinels();
    d.write("PCBOARD.SYS", dropRecord);
    d.write("USERS", users);
    return runReader(readPcboardSys);
}

TEST(PcboardSys, RecordLayoutAndTheCallersUsersRecord) {
    support::Scratch d;
    // Bytes after the first 128 are ignored. Record 2 starts at byte 400 of USERS, its city and
    // phone lose their leading blanks too, and level 200 needs an unsigned byte.
    ASSERT_TRUE(readCompletely(readPcboard(d, pcboardRecord() + std::string(200, 'x'), threeUsers())));
    EXPECT_TRUE(doorState.errorCorrecting);
    EXPECT_TRUE(doorState.ansiEnabled);
    EXPECT_EQ(doorState.baudRate, 2400);
    EXPECT_EQ(stringFrom(doorState.userName), "JOHN DOE");
    EXPECT_EQ(stringFrom(doorState.userAlias), "JOHN DOE");
    EXPECT_EQ(doorState.timeLimit, 45);
    EXPECT_EQ(doorState.nodeNumber, 255);
    EXPECT_EQ(doorState.commPort, 2);
    EXPECT_EQ(stringFrom(doorState.location), "SPRINGFIELD");
    EXPECT_EQ(stringFrom(doorState.phoneNumber), "217-555-0100");
    EXPECT_EQ(doorState.securityLevel, 200);
}

// The two tables share one index, so a row added to one needs its partner in the other. A speed
// that is no number gives 0. A blank port gives ' ' minus '0', that is 32 - 48 = -16. The time
// bytes FF FF give -1, and the name loses its padding but keeps the tab and the zero byte.
TEST(PcboardSys, FieldsAreTakenAsTheyStand) {
    const struct {
        const char* label;
        size_t offset;
        std::string bytes;
    } changes[] = {
        {"speed", 18, " 300 "}, {"speed", 18, "Local"},    {"port", 125, " "},
        {"flags", 10, "0y"},    {"time", 109, "\xFF\xFF"}, {"name", 84, padded(std::string("\tJO\0HN", 6), 25)},
    };
    const struct {
        int32_t speed;
        int16_t port;
        bool errorCorrecting;
        bool ansi;
        int16_t time;
        std::string name;
    } expected[] = {
        {300, 2, true, true, 45, "JOHN DOE"},    {0, 2, true, true, 45, "JOHN DOE"},
        {2400, -16, true, true, 45, "JOHN DOE"}, {2400, 2, false, false, 45, "JOHN DOE"},
        {2400, 2, true, true, -1, "JOHN DOE"},   {2400, 2, true, true, 45, std::string("\tJO\0HN", 6)},
    };
    for (size_t i = 0; i < std::size(changes); ++i) {
        SCOPED_TRACE(changes[i].label + std::string(" ") + std::to_string(i));
        support::Scratch d;
        std::string record = pcboardRecord();
        put(record, changes[i].offset, changes[i].bytes);
        ASSERT_TRUE(readCompletely(readPcboard(d, record, threeUsers())));
        EXPECT_EQ(doorState.baudRate, expected[i].speed);
        EXPECT_EQ(doorState.commPort, expected[i].port);
        EXPECT_EQ(doorState.errorCorrecting, expected[i].errorCorrecting);
        EXPECT_EQ(doorState.ansiEnabled, expected[i].ansi);
        EXPECT_EQ(doorState.timeLimit, expected[i].time);
        EXPECT_EQ(stringFrom(doorState.userName), expected[i].name);
    }
}

TEST(PcboardSys, UsersFieldsKeepTabsAndZeroBytesAndABlankCityIsEmpty) {
    support::Scratch d;
    std::string users = threeUsers();
    // 400 skips the first caller, so both changes fall in record 2, the one the drop file names.
    put(users, 400 + 25, std::string(24, ' '));
    put(users, 400 + 61, padded(std::string("\t555\0", 5), 13));
    ASSERT_TRUE(readCompletely(readPcboard(d, pcboardRecord(), users)));
    EXPECT_EQ(stringFrom(doorState.location), "");
    EXPECT_EQ(stringFrom(doorState.phoneNumber), std::string("\t555\0", 5));
}

// Nothing may be stored until both records have been read. Records count from 1: of three, number
// 4 would start at byte 1200, just where the file ends, and number 0 would lie before its start.
TEST(PcboardSys, FailuresLeaveEveryFieldAsItWas) {
    const char* const notFound = "\xFE ERROR: ";
    const char* const reading = "\xFE ERROR reading from file: ";
    const struct {
        const char* label;
        std::string dropRecord;  // empty: no PCBOARD.SYS
        bool usersPresent;
        // Only the sign is used: below 0, USERS loses its last byte.
        int usersRecords;
        const char* prefix;
        const char* suffix;
    } cases[] = {
        {"PCBOARD.SYS missing", "", true, 3, notFound, "PCBOARD.SYS not found!"},
        {"USERS missing", pcboardRecord(), false, 0, notFound, "USERS not found!"},
        // Both tests come before the short drop file is read.
        {"USERS missing, short PCBOARD.SYS", pcboardRecord().substr(0, 100), false, 0, notFound, "USERS not found!"},
        {"PCBOARD.SYS of 100 bytes", pcboardRecord().substr(0, 100), true, 3, reading, "PCBOARD.SYS!"},
        {"record 0", pcboardRecord(0), true, 3, reading, "USERS!"},
        {"record -1", pcboardRecord(-1), true, 3, reading, "USERS!"},
        {"record one past the end", pcboardRecord(4), true, 3, reading, "USERS!"},
        {"last record cut short", pcboardRecord(3), true, -1, reading, "USERS!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        support::Scratch d;
        resetDoorState(d);
        setSentinels();
        if (!c.dropRecord.empty()) d.write("pcboard.sys", c.dropRecord);
        if (c.usersPresent) {
            std::string users = threeUsers();
            // Record 3 needs bytes 800 to 1199, and the last of them is now gone.
            if (c.usersRecords < 0) users.resize(users.size() - 1);
            d.write("users", users);
        }
        EXPECT_TRUE(endedWithMessage(runReader(readPcboardSys), failureLine(c.prefix, d.dosPath(), c.suffix)));
        EXPECT_EQ(doorState.commPort, 9);
        EXPECT_EQ(doorState.nodeNumber, 77);
        EXPECT_EQ(doorState.baudRate, 1234);
        EXPECT_EQ(stringFrom(doorState.userName), "OLD NAME");
        EXPECT_EQ(stringFrom(doorState.userAlias), "OLD ALIAS");
        EXPECT_EQ(stringFrom(doorState.location), "OLD CITY");
        EXPECT_EQ(stringFrom(doorState.phoneNumber), "OLD PHONE");
        EXPECT_EQ(doorState.securityLevel, 5);
        EXPECT_EQ(doorState.timeLimit, 7);
        EXPECT_FALSE(doorState.errorCorrecting);
        EXPECT_FALSE(doorState.ansiEnabled);
    }
}

TEST(PcboardSys, UsersSysStandsInForAMissingUsers) {
    // As some BBSes write it: the user file named USERS.SYS.
    support::Scratch d;
    resetDoorState(d);
    d.write("PCBOARD.SYS", pcboardRecord());
    d.write("USERS.SYS", threeUsers());
    ASSERT_TRUE(readCompletely(runReader(readPcboardSys)));
    EXPECT_EQ(stringFrom(doorState.location), "SPRINGFIELD");
    EXPECT_EQ(doorState.securityLevel, 200);

    // USERS, when there, is the one read.
    d.write("USERS", userRecord("FIRST", "1", 1) + userRecord("USERS CITY", "2", 2));
    // Both files are there now, and their second records differ in the city, which tells which one
    // was read.
    resetDoorState(d);
    ASSERT_TRUE(readCompletely(runReader(readPcboardSys)));
    EXPECT_EQ(stringFrom(doorState.location), "USERS CITY");

    // A failure names the file that was read.
    std::filesystem::remove(d.path("USERS"));
    // One record is 400 bytes, so record 2 would start right at the end of the file.
    d.write("USERS.SYS", userRecord("ONLY ONE", "1", 1));
    resetDoorState(d);
    EXPECT_TRUE(endedWithMessage(runReader(readPcboardSys),
                                 failureLine("\xFE ERROR reading from file: ", d.dosPath(), "USERS.SYS!")));
}

// Both files are only read: read-only ones serve, and a USERS that stands there but
// cannot be read is said to be so, not passed over for USERS.SYS.
TEST(PcboardSys, ReadOnlyFilesAreReadAndAnUnreadableUsersIsNamed) {
    support::Scratch d;
    d.write("PCBOARD.SYS", pcboardRecord());
    d.write("USERS", threeUsers());
    d.makeReadOnly("PCBOARD.SYS");
    d.makeReadOnly("USERS");
    resetDoorState(d);
    ASSERT_TRUE(readCompletely(runReader(readPcboardSys)));
    EXPECT_EQ(stringFrom(doorState.location), "SPRINGFIELD");

    std::filesystem::remove(d.path("USERS"));
    ASSERT_TRUE(std::filesystem::create_directory(d.path("USERS")));
    // A usable USERS.SYS lies ready, so a reader that fell back to it would succeed and fail this
    // test.
    d.write("USERS.SYS", threeUsers());
    resetDoorState(d);
    EXPECT_TRUE(endedWithMessage(runReader(readPcboardSys),
                                 failureLine("\xFE ERROR: ", d.dosPath(), "USERS cannot be read: Is a directory!")));
}

// Only the blank, code 32, is cut; tabs and blanks inside the text stay. A zero byte is ordinary
// text, so the three bytes blank, zero, blank shrink to the zero alone.
TEST(TrimSpaces, RemovesOnlyBlanksAndOnlyAtTheEnds) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"", ""}, {"   ", ""}, {"  A B  ", "A B"}, {"\tA\t", "\tA\t"}, {std::string(" \0 ", 3), std::string("\0", 1)},
    };
    for (const auto& c : cases) {
        Text t = textFrom(c.in);
        trimSpaces(t);
        EXPECT_EQ(stringFrom(t), c.out) << '"' << c.in << '"';
    }
}

}  // namespace
