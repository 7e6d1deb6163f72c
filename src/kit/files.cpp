/*
 * Gives the door text files and record files through small handles that carry a slot number
 * instead of the file. Opening fills a free slot in one of two tables, later calls turn the number
 * back into the open file, and close frees the slot and sets the caller's handle to -1. Failures
 * go into the I/O error state that the door reads with ioResult, or that ends the program while
 * checking is on. Names and text lines are converted between UTF-8 and PC characters on the way;
 * records pass as raw bytes. Outside a run the calls do nothing and return an empty or false
 * answer, or true for an ended text file.
 */
#include "langdoor/files.h"

#include "startup/configuration.h"
#include "base/text_reading.h"
#include "kit/kit_core.h"
#include "langdoor/door.h"
#include "pc/door_log.h"
#include "dos/files.h"
#include "dos/program.h"

namespace langdoor {

namespace {

// Reported when a record size lies outside 1 to 65535.
constexpr int16_t ioInvalidFunction = 1;
using pc::ioFileNotOpen;
using pc::ioFileNotOpenForInput;
using pc::ioTooManyOpenFiles;
// Counts for each table by itself: eight text files and eight record files can be open together.
constexpr int mostFiles = 8;
constexpr int longestLockWait = 60000;
constexpr int lockRetry = 50;  // milliseconds between two tries of a held lock

// The open files of the door's run; a slot of an earlier run is free.
template <typename File>
struct Slot {
    // A slot is in use only if used is set and run is the present run's number; inUse tests both.
    uint32_t run = 0;
    bool used = false;
    File file;
};
Slot<pc::TextFile> textSlots[mostFiles];
Slot<pc::RecordFile> recordSlots[mostFiles];

template <typename File>
bool inUse(const Slot<File>& slot) {
    return slot.used && slot.run == pc::programRunNumber();
}

// Returns the lowest free slot, or -1 when all eight are in use, which the open calls report as
// too many open files.
template <typename File>
int freeSlot(Slot<File> (&slots)[mostFiles]) {
    for (int i = 0; i < mostFiles; ++i)
        if (!inUse(slots[i])) return i;
    return -1;
}

// The slot number comes back from the door, so its range is checked before it indexes the table. A
// closed handle holds -1 and gives null.
template <typename File>
File* fileOf(Slot<File> (&slots)[mostFiles], int slot) {
    if (slot < 0 || slot >= mostFiles || !inUse(slots[slot])) return nullptr;
    return &slots[slot].file;
}

// Reports the error itself when no file is open, so a caller only has to return on null. Calls
// that must not raise an error, such as textFileEnded, use fileOf instead.
pc::TextFile* textFileOf(TextFile file) {
    pc::TextFile* open = fileOf(textSlots, file.slot);
    if (open == nullptr) pc::reportIoError(ioFileNotOpenForInput);
    return open;
}

pc::RecordFile* recordFileOf(RecordFile file) {
    pc::RecordFile* open = fileOf(recordSlots, file.slot);
    if (open == nullptr) pc::reportIoError(ioFileNotOpen);
    return open;
}

}  // namespace

void setIoChecking(bool fatal) {
    if (kit::taken()) pc::setIoChecking(fatal);
}

bool ioChecking() { return kit::taken() && pc::ioChecking(); }

int ioResult() { return kit::taken() ? pc::ioResult() : 0; }

void describeUnnamedFile(std::string_view description) {
    if (kit::taken()) pc::describeUnnamedFile(kit::textOf(kit::cp437Of(description)));
}

// The name is converted to PC characters, placed by besideDropFile, and the result converted back
// to UTF-8 for the door.
std::string nodeFile(std::string_view name) {
    if (!kit::taken()) return "";
    return kit::utf8Of(kit::bytesOf(door::besideDropFile(kit::nameOf(name))));
}

bool fileExists(std::string_view name) { return kit::taken() && pc::fileReadable(kit::nameOf(name)); }

TextFile openTextFile(std::string_view name) {
    if (!kit::taken()) return TextFile{};
    const int slot = freeSlot(textSlots);
    if (slot < 0) {
        pc::reportIoError(ioTooManyOpenFiles);
        return TextFile{};
    }
    Slot<pc::TextFile>& s = textSlots[slot];
    // The slot may still hold the state of a file closed earlier, so it starts from a fresh one.
    s.file = pc::TextFile{};
    pc::openTextFile(s.file, kit::nameOf(name));
    // The slot is marked as used only once the handle proves good, so a failed open leaves it free
    // for the next try.
    if (s.file.handle < 0) return TextFile{};
    s.used = true;
    s.run = pc::programRunNumber();
    return TextFile{slot};
}

std::string readLine(TextFile file) {
    if (!kit::taken()) return "";
    pc::TextFile* open = textFileOf(file);
    if (open == nullptr) return "";
    Text line;
    door::readText(*open, line);
    // Moves past the rest of the line and its end, so the next call starts on a new line.
    door::skipLine(*open);
    return kit::utf8Of(kit::bytesOf(line));
}

bool textFileEnded(TextFile file) {
    if (!kit::taken()) return true;
    pc::TextFile* open = fileOf(textSlots, file.slot);
    // A handle with no open file counts as ended and raises no error, so a loop that reads until
    // the end stops at once after a failed open.
    return open == nullptr || door::textFileEnded(*open);
}

void close(TextFile& file) {
    if (!kit::taken()) return;
    if (pc::TextFile* open = fileOf(textSlots, file.slot)) {
        // Given back before the close, so the slot is free even if closing fails. The file object
        // stays in the slot, which keeps the pointer valid for the call below.
        textSlots[file.slot].used = false;
        pc::closeTextFile(*open);
    } else {
        pc::TextFile none;  // still the service's end point, and its collected failure
        pc::closeTextFile(none);
    }
    file.slot = -1;
}

RecordFile openRecordFile(std::string_view name, int recordSize, Access access) {
    if (!kit::taken()) return RecordFile{};
    // The size is narrowed to uint16_t further down, where 65536 would become 0.
    if (recordSize < 1 || recordSize > 65535) {
        pc::reportIoError(ioInvalidFunction);
        return RecordFile{};
    }
    const int slot = freeSlot(recordSlots);
    if (slot < 0) {
        pc::reportIoError(ioTooManyOpenFiles);
        return RecordFile{};
    }
    Slot<pc::RecordFile>& s = recordSlots[slot];
    s.file = pc::RecordFile{};
    const Text dosName = kit::nameOf(name);
    const auto size = static_cast<uint16_t>(recordSize);
    switch (access) {
        case Access::read: pc::openRecordFileForReading(s.file, dosName, size); break;
        case Access::readWrite: pc::openRecordFile(s.file, dosName, size); break;
        case Access::create: pc::createRecordFile(s.file, dosName, size); break;
    }
    // As with text files, a failed open leaves the slot unmarked and returns a handle without a
    // file.
    if (s.file.handle < 0) return RecordFile{};
    s.used = true;
    s.run = pc::programRunNumber();
    return RecordFile{slot};
}

// 0 stands for an empty file and also for a handle that is not open; only the second reports an
// error.
int32_t recordCount(RecordFile file) {
    if (!kit::taken()) return 0;
    pc::RecordFile* open = recordFileOf(file);
    return open != nullptr ? pc::recordFileSize(*open) : 0;
}

void seekRecord(RecordFile file, int32_t record) {
    if (!kit::taken()) return;
    if (pc::RecordFile* open = recordFileOf(file)) pc::seekRecord(*open, record);
}

// No size is passed along: the buffer must hold at least the recordSize bytes given when the file
// was opened.
void readRecord(RecordFile file, void* record) {
    if (!kit::taken()) return;
    if (pc::RecordFile* open = recordFileOf(file)) pc::readRecord(*open, record);
}

void writeRecord(RecordFile file, const void* record) {
    if (!kit::taken()) return;
    if (pc::RecordFile* open = recordFileOf(file)) pc::writeRecord(*open, record);
}

void truncate(RecordFile file) {
    if (!kit::taken()) return;
    if (pc::RecordFile* open = recordFileOf(file)) pc::truncateRecordFile(*open);
}

void commit(RecordFile file) {
    if (!kit::taken()) return;
    if (pc::RecordFile* open = recordFileOf(file)) pc::commitRecordFile(*open);
}

void close(RecordFile& file) {
    if (!kit::taken()) return;
    if (pc::RecordFile* open = fileOf(recordSlots, file.slot)) {
        // Same order as for text files: the slot is freed first, then the file closed.
        recordSlots[file.slot].used = false;
        pc::closeRecordFile(*open);
    } else {
        pc::RecordFile none;  // still the service's end point, and its collected failure
        pc::closeRecordFile(none);
    }
    file.slot = -1;
}

// Tries the lock, then again after each sleep of at most 50 ms. A wait of 120 sleeps 50, 50 and 20
// and makes four tries; a wait of 0 or less makes one. Longer waits than 60000 are cut to that.
bool lockRecords(RecordFile file, int32_t first, int32_t count, int waitMilliseconds) {
    if (!kit::taken()) return false;
    pc::RecordFile* open = recordFileOf(file);
    if (open == nullptr) return false;
    int left = waitMilliseconds < 0 ? 0 : waitMilliseconds > longestLockWait ? longestLockWait : waitMilliseconds;
    for (;;) {
        if (pc::lockRecords(*open, first, count)) return true;
        // A pending I/O error ends the wait at once, since only a lock held by someone else is
        // worth another try.
        if (pc::ioErrorPending() || left == 0) return false;
        const int step = left < lockRetry ? left : lockRetry;
        // The kit's own sleep, so the door is still served while it waits for the lock.
        sleep(step);
        left -= step;
    }
}

void unlockRecords(RecordFile file, int32_t first, int32_t count) {
    if (!kit::taken()) return;
    if (pc::RecordFile* open = recordFileOf(file)) pc::unlockRecords(*open, first, count);
}

void replaceFile(std::string_view from, std::string_view to) {
    if (kit::taken()) pc::replaceFile(kit::nameOf(from), kit::nameOf(to));
}

void deleteFile(std::string_view name) {
    if (kit::taken()) pc::eraseFile(kit::nameOf(name));
}

}  // namespace langdoor
