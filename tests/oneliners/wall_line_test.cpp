// What a caller types and what a wall file holds, cleaned before it is stored or shown:
// each case also runs with its text split at every byte, since a cut may land inside a
// sequence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "oneliners/wall_line.h"

namespace {

using oneliners::cleanText;
using oneliners::OneLiner;

// A UTF-8 character takes at most four bytes, so the buffer holds the longest text allowed plus
// its NUL; maxCharacters must not exceed maxTextCharacters.
std::string cleaned(const std::string& text, int maxCharacters = oneliners::maxTextCharacters) {
    char out[oneliners::maxTextCharacters * 4 + 1];
    const std::size_t length = cleanText(text, maxCharacters, out, sizeof out);
    EXPECT_EQ(out[length], '\0');
    return std::string(out, length);
}

// The texts are std::string and not C strings because one case holds a NUL byte in its middle.
struct CleanCase {
    const char* name;
    std::string typed;
    std::string stored;
};

TEST(WallLine, CleaningKeepsTextAndDropsWhatIsNoText) {
    const std::string seventy(70, 'x');
    // Escape sequences and controls vanish, but each byte that is not valid UTF-8 leaves one
    // question mark: F4 90 80 80 gives four. The C1 control C2 9B goes alone, so the 2J after it
    // stays as text. Some literals are split because a hex escape would otherwise swallow a
    // following letter such as b or c.
    const CleanCase cases[] = {
        {"plain", "Hello, all!", "Hello, all!"},
        {"blanks at the ends", "  two  words  ", "two  words"},
        {"UTF-8 kept", "gr\xC3\xBC\xC3\x9F dich \xE2\x82\xAC \xF0\x9F\x98\x80",
         "gr\xC3\xBC\xC3\x9F dich \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"colour sequence", "\x1B[1;31mred\x1B[0m", "red"},
        {"cursor and erase", "a\x1B[2Jb\x1B[10;1Hc", "abc"},
        {"two-byte escape",
         "a\x1B"
         "cb\x1B",
         "ab"},
        {"C0 controls and DEL",
         std::string("a\0b\tc\rd\ne\x07"
                     "f\x7F"
                     "g",
                     14),
         "abcdefg"},
        {"C1 controls, CSI among them",
         "a\xC2\x9B"
         "2Jb\xC2\x85"
         "c",
         "a2Jbc"},
        {"stray continuation byte",
         "a\x80"
         "b",
         "a?b"},
        {"lone lead byte at the end", "ab\xC3", "ab?"},
        {"overlong slash",
         "a\xC0\xAF"
         "b",
         "a??b"},
        {"surrogate",
         "a\xED\xA0\x80"
         "b",
         "a???b"},
        {"past U+10FFFF", "a\xF4\x90\x80\x80", "a????"},
        {"Latin-1, not UTF-8", "caf\xE9", "caf?"},
        {"seventy characters kept", seventy + "yz", seventy},
        {"only controls", "\x1B[0m\r\n", ""},
    };
    for (const CleanCase& c : cases) {
        EXPECT_EQ(cleaned(c.typed), c.stored) << c.name;
    }
    std::string euros;
    // The limit counts characters, not bytes: 75 euro signs of three bytes each are cut to 70,
    // which is 210 bytes.
    for (int i = 0; i < 75; ++i) euros += "\xE2\x82\xAC";
    const std::string kept = cleaned(euros);
    EXPECT_EQ(kept.size(), 70u * 3u);
    EXPECT_EQ(oneliners::characterCount(kept), 70);
}

TEST(WallLine, ACleanedTextNeverHoldsAControlByteHoweverItIsCut) {
    const std::string nasty = "\x1B[31mA\xC2\x9B\x07\xE2\x82\xAC\xF0\x9F\x98\x80\x1B]0;x\x07\xFF\r\n";
    for (std::size_t cut = 0; cut <= nasty.size(); ++cut) {
        // A limit of 0 must give an empty text, and small limits make the cut fall between
        // characters of different byte lengths.
        for (int keep = 0; keep <= 8; ++keep) {
            const std::string out = cleaned(nasty.substr(0, cut), keep);
            EXPECT_LE(oneliners::characterCount(out), keep);
            for (const char c : out) {
                // Where char is signed, the bytes of a euro sign are negative and would fail the
                // comparison with 0x20 without this cast.
                const auto byte = static_cast<unsigned char>(c);
                // This looks at single bytes, so a C1 control left in as C2 9B would pass; the
                // second cleaning below would drop it and so reveal it.
                EXPECT_TRUE(byte >= 0x20 && byte != 0x7F) << "cut " << cut << " keep " << keep;
            }
            // Cleaning what is clean changes nothing.
            EXPECT_EQ(cleaned(out, keep), out);
        }
    }
}

// A record as it would lie in the file: text, blanks up to the last byte, LF.
void fill(char (&record)[oneliners::recordSize], const std::string& text) {
    std::memset(record, ' ', sizeof record);
    // The copy stops at the record's size, so an overlong text is cut; the LF is set afterwards
    // because such a text has overwritten the last byte.
    std::memcpy(record, text.data(), std::min(text.size(), sizeof record));
    record[sizeof record - 1] = '\n';
}

TEST(WallLine, RecordsRoundTripAndOthersAreRefused) {
    OneLiner entry;
    std::snprintf(entry.when, sizeof entry.when, "%s", "2027-01-02 19:45");
    std::snprintf(entry.who, sizeof entry.who, "%s", "J\xC3\xB6 Caller");
    std::snprintf(entry.text, sizeof entry.text, "%s", "Hello, all!");
    char record[oneliners::recordSize];
    ASSERT_TRUE(oneliners::formatRecord(entry, record));
    const std::string line = "2027-01-02 19:45\tJ\xC3\xB6 Caller\tHello, all!";
    // The padding is counted in bytes, so the two-byte letter in the name takes one blank more
    // from it than a plain letter would.
    EXPECT_EQ(std::string(record, sizeof record),
              line + std::string(oneliners::recordSize - 1 - line.size(), ' ') + "\n");
    OneLiner back;
    ASSERT_TRUE(oneliners::parseRecord(record, back));
    EXPECT_STREQ(back.when, entry.when);
    EXPECT_STREQ(back.who, entry.who);
    EXPECT_STREQ(back.text, entry.text);
    // An entry without text must not become a record, even with its time and name in order.
    entry.text[0] = '\0';
    EXPECT_FALSE(oneliners::formatRecord(entry, record));

    // In turn: too few fields, one too many, a month and an hour out of range, a wrong separator
    // in the time, a name and then a text of which cleaning leaves nothing, and a line feed inside
    // the record.
    const char* refused[] = {
        "",
        "just some text",
        "2027-01-02 19:45\tJo",
        "2027-01-02 19:45\tJo\ttext\textra",
        "2027-13-02 19:45\tJo\ttext",
        "2027-01-02 24:00\tJo\ttext",
        "2027-01-02T19:45\tJo\ttext",
        "2027-01-02 19:45\t\x1B[0m\ttext",
        "2027-01-02 19:45\tJo\t \x07 ",
        "2027-01-02 19:45\tJo\tone line\n2027-01-02 19:46\tJo\tanother",
    };
    for (const char* text : refused) {
        fill(record, text);
        EXPECT_FALSE(oneliners::parseRecord(record, back)) << text;
    }
    fill(record, "2027-01-02 19:45\tJo\ttext");
    // The line is otherwise well formed, so only the missing line feed can be the reason for
    // refusal.
    record[sizeof record - 1] = ' ';
    EXPECT_FALSE(oneliners::parseRecord(record, back)) << "no LF at the end";

    // A record the door never wrote is shown cleaned and cut.
    fill(record, "2027-01-02 19:45\tJo\x1B[5m\t" + std::string(400, 'w') + "\xFF");
    // Only 70 of the 400 letters are kept, and the FF byte lies beyond them, so no question mark
    // shows; the blink sequence goes from the name without costing the record.
    ASSERT_TRUE(oneliners::parseRecord(record, back));
    EXPECT_STREQ(back.who, "Jo");
    EXPECT_EQ(std::string(back.text), std::string(70, 'w'));
}

}  // namespace
