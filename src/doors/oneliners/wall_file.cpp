#include "oneliners/wall_file.h"

#include <langdoor/langdoor.h>

#include <cstdio>

namespace oneliners {

namespace {

constexpr std::size_t pathCapacity = 300;
constexpr int dosFileNotFound = 2;

char wallPath[pathCapacity];
char lockPath[pathCapacity];
char newPath[pathCapacity];
int failure = 0;
char record[recordSize];

void joinPath(char* out, std::string_view path, const char* suffix) {
    std::snprintf(out, pathCapacity, "%.*s%s", static_cast<int>(path.size()), path.data(), suffix);
}

// The kept I/O error, now cleared; remembered for lastError when there is one.
bool failed() {
    const int error = langdoor::ioResult();
    if (error != 0) failure = error;
    return error != 0;
}

// An existing file for reading and writing, or a new one when there is none; never one
// cut to nothing. False (the error kept for lastError) when neither opens.
bool openOrCreate(const char* path, langdoor::RecordFile& file) {
    file = langdoor::openRecordFile(path, static_cast<int>(recordSize), langdoor::Access::readWrite);
    int error = langdoor::ioResult();
    if (error == dosFileNotFound) {
        file = langdoor::openRecordFile(path, static_cast<int>(recordSize), langdoor::Access::create);
        error = langdoor::ioResult();
    }
    if (error != 0) failure = error;
    return error == 0;
}

// The lock file's record 0, held from construction to destruction when result is done.
// The file is never replaced, so every node locks the same one.
struct WallLock {
    langdoor::RecordFile file;
    WallResult result = WallResult::done;
    WallLock() {
        if (!openOrCreate(lockPath, file)) {
            result = WallResult::cannotWrite;
        } else if (!langdoor::lockRecords(file, 0, 1, lockWaitMilliseconds)) {
            result = failed() ? WallResult::cannotWrite : WallResult::busy;
        }
    }
    ~WallLock() {
        if (result == WallResult::done) langdoor::unlockRecords(file, 0, 1);
        langdoor::close(file);
        langdoor::ioResult();
    }
    WallLock(const WallLock&) = delete;
    WallLock& operator=(const WallLock&) = delete;
};

// Turns I/O checking off for the wall's calls and puts it back after.
struct QuietErrors {
    bool was = langdoor::ioChecking();
    QuietErrors() { langdoor::setIoChecking(false); }
    ~QuietErrors() {
        langdoor::ioResult();
        langdoor::setIoChecking(was);
    }
    QuietErrors(const QuietErrors&) = delete;
    QuietErrors& operator=(const QuietErrors&) = delete;
};

void logTrimFailure(int error) {
    char line[80];
    std::snprintf(line, sizeof line, "Wall not trimmed: DOS error %d", error);
    langdoor::log(line);
}

// The newest keep records into a new file beside the wall, committed, then put in the
// wall's place in one step: a reader has the old file or the new one. A failure leaves
// the wall with every record.
void trim(langdoor::RecordFile wall, int32_t records, int32_t keep) {
    langdoor::RecordFile fresh =
        langdoor::openRecordFile(newPath, static_cast<int>(recordSize), langdoor::Access::create);
    langdoor::seekRecord(wall, records - keep);
    for (int32_t i = 0; i < keep; ++i) {
        langdoor::readRecord(wall, record);
        langdoor::writeRecord(fresh, record);
    }
    langdoor::commit(fresh);
    langdoor::close(fresh);
    int error = langdoor::ioResult();
    if (error == 0) {
        langdoor::replaceFile(newPath, wallPath);
        error = langdoor::ioResult();
        if (error == 0) return;
    }
    logTrimFailure(error);
    langdoor::deleteFile(newPath);
    langdoor::ioResult();
}

}  // namespace

void useWallFile(std::string_view path) {
    joinPath(wallPath, path, "");
    joinPath(lockPath, path, ".lck");
    joinPath(newPath, path, ".new");
}

WallResult readWall(WallView& view) {
    QuietErrors quiet;
    failure = 0;
    view = WallView{};
    langdoor::RecordFile file =
        langdoor::openRecordFile(wallPath, static_cast<int>(recordSize), langdoor::Access::read);
    const int error = langdoor::ioResult();
    if (error == dosFileNotFound) return WallResult::done;
    if (error != 0) {
        failure = error;
        return WallResult::cannotRead;
    }
    const int32_t records = langdoor::recordCount(file);
    view.lines = records;
    // From the newest back, until the screen's worth is found.
    OneLiner found[wallLinesShown];
    int count = 0;
    for (int32_t i = records - 1; i >= 0 && count < wallLinesShown; --i) {
        langdoor::seekRecord(file, i);
        langdoor::readRecord(file, record);
        if (failed()) break;
        if (parseRecord(record, found[count])) ++count;
    }
    langdoor::close(file);
    const bool read = !failed() && failure == 0;
    for (int i = 0; i < count; ++i) view.entries[i] = found[count - 1 - i];
    view.count = count;
    return read ? WallResult::done : WallResult::cannotRead;
}

WallResult postLine(const OneLiner& entry, int32_t keep) {
    QuietErrors quiet;
    failure = 0;
    char line[recordSize];
    if (!formatRecord(entry, line)) return WallResult::cannotWrite;
    WallLock lock;
    if (lock.result != WallResult::done) return lock.result;
    // Opened under the lock: a trim may have put a new file in the wall's place.
    langdoor::RecordFile wall;
    if (!openOrCreate(wallPath, wall)) return WallResult::cannotWrite;
    const int32_t records = langdoor::recordCount(wall);
    // One write of the whole record, which the kit writes whole or not at all.
    langdoor::seekRecord(wall, records);
    langdoor::writeRecord(wall, line);
    langdoor::commit(wall);
    if (failed()) {
        langdoor::close(wall);
        langdoor::ioResult();
        return WallResult::cannotWrite;
    }
    if (records + 1 > keep) trim(wall, records + 1, keep);
    langdoor::close(wall);
    langdoor::ioResult();
    return WallResult::done;
}

WallResult deleteNewest(OneLiner& removed) {
    QuietErrors quiet;
    failure = 0;
    WallLock lock;
    if (lock.result != WallResult::done) return lock.result;
    langdoor::RecordFile wall =
        langdoor::openRecordFile(wallPath, static_cast<int>(recordSize), langdoor::Access::readWrite);
    const int error = langdoor::ioResult();
    if (error == dosFileNotFound) return WallResult::empty;
    if (error != 0) {
        failure = error;
        return WallResult::cannotWrite;
    }
    const int32_t records = langdoor::recordCount(wall);
    WallResult result = WallResult::empty;
    if (records > 0) {
        langdoor::seekRecord(wall, records - 1);
        langdoor::readRecord(wall, record);
        if (!parseRecord(record, removed)) removed = OneLiner{};
        langdoor::seekRecord(wall, records - 1);
        langdoor::truncate(wall);
        langdoor::commit(wall);
        result = failed() ? WallResult::cannotWrite : WallResult::done;
    }
    langdoor::close(wall);
    langdoor::ioResult();
    return result;
}

int lastError() { return failure; }

}  // namespace oneliners
