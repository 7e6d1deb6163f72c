/*
 * Plays a caller from a table of rows, one script per slot in static storage. Bytes given to write
 * pass through hear, which matches them against the next waiting row. A match stamps the row with
 * its release time, and read or takeKeys hands out the reply once that time has come. Rows leave
 * strictly from the front, whichever of the two takes them. Time moves only through timers::now,
 * and a wait that ran out is noticed only inside read. Except for reset, the calls index the table
 * directly, so slot must be 0 to 3.
 */
#include "host/wire_script.h"

#include <cstring>

#include "host/timers.h"

namespace pc::script {

namespace {

struct Row {
    uint8_t waitFor[waitForCapacity];
    uint16_t waitForLength;
    uint16_t replyLength;
    uint32_t afterMilliseconds;
    uint32_t limitMilliseconds;
    bool hangUp;
    bool keyboard;
    uint64_t releaseAt;  // once matched
};

// Rows, replies and heard bytes are three rings. The first matched rows of count are waiting to be
// read and the rest still wait for their text, so matched never exceeds count.
struct Script {
    Row rows[rowCapacity];
    uint16_t first, count;  // rows whose reply is not read, oldest first
    uint16_t matched;       // of those, how many have seen their text
    uint32_t taken;         // rows read since the reset
    uint64_t waitFrom;      // when the next row to match began waiting
    int32_t timedOut;       // the row whose wait ran out, or -1
    // Reply bytes of the rows in order; the first row's start at replyHead.
    uint8_t replies[replyCapacity];
    uint16_t replyHead, replyCount, replyRead;
    // The door's latest bytes since the last match, for the next row's text.
    uint8_t window[waitForCapacity];
    uint16_t windowLength;
    uint8_t heard[heardCapacity];
    uint32_t heardHead, heardCount;
    bool holding, hungUp;
};

Script scripts[slotCount];

Row& rowAt(Script& s, uint16_t i) { return s.rows[(s.first + i) % rowCapacity]; }

// The next row's wait starts at this row's release, not at the match. With a match at 1000 ms and
// a delay of 500, a following limit of 2000 runs out at 3500 ms. Clearing the window keeps text
// that matched one row from matching the next as well.
void matchRow(Script& s, uint64_t at) {
    Row& r = rowAt(s, s.matched);
    r.releaseAt = at + r.afterMilliseconds * timers::millisecond;
    ++s.matched;
    s.waitFrom = r.releaseAt;
    s.windowLength = 0;
}

// When the next row to match gives up waiting: never without a limit.
uint64_t waitEnd(const Script& s) {
    if (s.matched >= s.count || s.timedOut >= 0) return timers::never;
    const Row& r = s.rows[(s.first + s.matched) % rowCapacity];
    return r.limitMilliseconds == 0 ? timers::never : s.waitFrom + r.limitMilliseconds * timers::millisecond;
}

void giveUpIfOver(Script& s, uint64_t at) {
    if (s.hungUp || waitEnd(s) > at) return;
    // Rows already read plus rows matched but unread give the number of the waiting row: 2 taken
    // and 1 matched make it row 3, counted from 0.
    s.timedOut = static_cast<int32_t>(s.taken + s.matched);
    s.hungUp = true;
}

// The front row is read: its reply is gone.
void takeRow(Script& s) {
    // The reference into the ring must be used up before first moves on. The hangup is only noted
    // here, so bytes already copied still reach the reader.
    const Row& r = rowAt(s, 0);
    s.replyHead = static_cast<uint16_t>((s.replyHead + r.replyLength) % replyCapacity);
    s.replyCount = static_cast<uint16_t>(s.replyCount - r.replyLength);
    s.replyRead = 0;
    s.hungUp = s.hungUp || r.hangUp;
    s.first = static_cast<uint16_t>((s.first + 1) % rowCapacity);
    --s.count;
    --s.matched;
    ++s.taken;
}

// Rows that wait for nothing match as soon as they are next.
void matchEmptyRows(Script& s, uint64_t at) {
    while (s.matched < s.count && rowAt(s, s.matched).waitForLength == 0) matchRow(s, at);
}

// The caller must have checked that heard has space. Once all rows have matched, bytes are kept
// for the test but no longer enter the window.
void hear(Script& s, uint8_t b, uint64_t at) {
    s.heard[(s.heardHead + s.heardCount) % heardCapacity] = b;
    ++s.heardCount;
    if (s.matched >= s.count) return;
    if (s.windowLength == waitForCapacity) {
        std::memmove(s.window, s.window + 1, waitForCapacity - 1);
        --s.windowLength;
    }
    s.window[s.windowLength++] = b;
    const Row& r = rowAt(s, s.matched);
    // Only the window's tail is compared, so the text matches on the very byte that completes it,
    // whatever came before.
    if (s.windowLength >= r.waitForLength &&
        std::memcmp(s.window + s.windowLength - r.waitForLength, r.waitFor, r.waitForLength) == 0) {
        matchRow(s, at);
        matchEmptyRows(s, at);
    }
}

}  // namespace

void reset(int slot) {
    if (slot < 0 || slot >= slotCount) return;
    Script& s = scripts[slot];
    s.first = s.count = s.matched = 0;
    s.taken = 0;
    s.waitFrom = timers::now();
    s.timedOut = -1;
    s.replyHead = s.replyCount = s.replyRead = 0;
    s.windowLength = 0;
    s.heardHead = s.heardCount = 0;
    s.holding = s.hungUp = false;
}

bool addRow(int slot, const uint8_t* waitFor, uint16_t waitForLength, const uint8_t* reply, uint16_t replyLength,
            uint32_t afterMilliseconds, bool hangUp, uint32_t limitMilliseconds, bool keyboard) {
    Script& s = scripts[slot];
    // All limits are checked before anything changes, so a refused row leaves the script as it
    // was.
    if (s.count == rowCapacity || waitForLength > waitForCapacity || replyLength > replyCapacity - s.replyCount)
        return false;
    Row& r = rowAt(s, s.count);
    std::memcpy(r.waitFor, waitFor, waitForLength);
    r.waitForLength = waitForLength;
    r.replyLength = replyLength;
    r.afterMilliseconds = afterMilliseconds;
    r.limitMilliseconds = limitMilliseconds;
    r.hangUp = hangUp;
    r.keyboard = keyboard;
    // A row added when every row before it has matched waits from now on.
    if (s.matched == s.count) {
        const uint64_t now = timers::now();
        // A later waitFrom stays: it is the release of a matched row whose reply is still to come.
        if (s.waitFrom < now) s.waitFrom = now;
    }
    r.releaseAt = timers::never;
    for (uint16_t i = 0; i < replyLength; ++i) s.replies[(s.replyHead + s.replyCount + i) % replyCapacity] = reply[i];
    s.replyCount = static_cast<uint16_t>(s.replyCount + replyLength);
    ++s.count;
    matchEmptyRows(s, timers::now());
    return true;
}

void hold(int slot, bool holding) { scripts[slot].holding = holding; }

void hangUpNow(int slot) { scripts[slot].hungUp = true; }

int32_t read(int slot, uint8_t* buffer, uint16_t room) {
    Script& s = scripts[slot];
    uint64_t at = timers::now();
    uint16_t given = 0;
    // A hangup stops the loop at once, so replies still unread after hangUpNow are never given.
    while (given < room && s.matched > 0 && !s.hungUp) {
        Row& r = rowAt(s, 0);
        // A keyboard row at the front holds back the caller's later rows until takeKeys has
        // removed it, which keeps the two sides in script order.
        if (r.releaseAt > at || r.keyboard) break;
        while (given < room && s.replyRead < r.replyLength) {
            buffer[given++] = s.replies[(s.replyHead + s.replyRead) % replyCapacity];
            ++s.replyRead;
        }
        if (s.replyRead < r.replyLength) break;
        takeRow(s);
    }
    // The limit is looked at only when no reply was due. After a row that hangs up, this call
    // returns its bytes and the next one returns -1.
    if (given == 0) giveUpIfOver(s, at);
    if (given == 0 && s.hungUp) return -1;
    return given;
}

int32_t write(int slot, const uint8_t* bytes, uint16_t count) {
    Script& s = scripts[slot];
    if (s.hungUp) return -1;
    if (s.holding) return 0;
    uint64_t at = timers::now();
    uint16_t taken = 0;
    while (taken < count && s.heardCount < heardCapacity) hear(s, bytes[taken++], at);
    return taken;
}

uint64_t nextEvent(int slot) {
    Script& s = scripts[slot];
    if (s.hungUp) return timers::lastNow;
    const uint64_t released = s.matched > 0 ? rowAt(s, 0).releaseAt : timers::never;
    const uint64_t givesUp = waitEnd(s);
    return released < givesUp ? released : givesUp;
}

uint16_t takeKeys(int slot, uint8_t* out, uint16_t room) {
    Script& s = scripts[slot];
    const uint64_t at = timers::now();
    uint16_t given = 0;
    // Keys are given in whole rows only. With room for 4 and due rows of 3 and 2 keys, the first
    // is copied and the second stays for the next call.
    while (s.matched > 0 && !s.hungUp && rowAt(s, 0).keyboard && rowAt(s, 0).releaseAt <= at &&
           rowAt(s, 0).replyLength <= room - given) {
        const Row& r = rowAt(s, 0);
        for (uint16_t i = 0; i < r.replyLength; ++i) out[given++] = s.replies[(s.replyHead + i) % replyCapacity];
        takeRow(s);
    }
    return given;
}

int32_t timedOutRow(int slot) { return scripts[slot].timedOut; }

uint32_t takeHeard(int slot, uint8_t* out, uint32_t capacity) {
    Script& s = scripts[slot];
    uint32_t n = 0;
    while (n < capacity && s.heardCount > 0) {
        out[n++] = s.heard[s.heardHead];
        s.heardHead = (s.heardHead + 1) % heardCapacity;
        --s.heardCount;
    }
    return n;
}

uint16_t rowsLeft(int slot) { return scripts[slot].count; }

}  // namespace pc::script
