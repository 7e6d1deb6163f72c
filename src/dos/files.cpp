#include "dos/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "pc/door_log_machine.h"
#include "dos/dos_names.h"
#include "dos/files_machine.h"
#include "pc/interrupts.h"
#include "pc/machine.h"

namespace pc {

namespace {

bool checking = true;
int16_t pendingError = 0;
// The host's words for why the last open failed; empty while none has.
char openReason[64] = "";

void noteOpenReason(const char* reason) { std::snprintf(openReason, sizeof openReason, "%s", reason); }

// What stands at a name instead of a regular file.
const char* notRegularReason(const struct stat& info) {
    if (S_ISDIR(info.st_mode)) return std::strerror(EISDIR);
    if (S_ISFIFO(info.st_mode)) return "Is a FIFO";
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return "Is a device";
    if (S_ISSOCK(info.st_mode)) return "Is a socket";
    return "Is not a regular file";
}

// The host descriptors this program has open, like the DOS handle table. A handle
// that is not in it is not open, so a stale structure never touches another file.
struct OpenFile {
    int fd = -1;
    bool written = false;  // a record went into it: ending waits for its close
};
constexpr int mostOpenFiles = 16;
OpenFile openFiles[mostOpenFiles];

OpenFile* openFileOf(int32_t handle) {
    if (handle < 0) return nullptr;
    for (OpenFile& f : openFiles)
        if (f.fd == handle) return &f;
    return nullptr;
}

OpenFile* freeSlot() {
    for (OpenFile& f : openFiles)
        if (f.fd < 0) return &f;
    return nullptr;
}

void release(OpenFile& f) {
    ::close(f.fd);
    f = OpenFile{};
}

void fail(int16_t errorNumber) {
    if (checking) machine::failRun(errorNumber);
    if (pendingError == 0) pendingError = errorNumber;
}

// A collected failure waits: the operation does nothing. (Checking switched back on
// while one waits makes it fatal now.)
bool skipped() {
    if (pendingError == 0) return false;
    if (checking) machine::failRun(pendingError);
    return true;
}

int16_t openErrorOf(int error) {
    switch (error) {
        case ENOENT: return ioFileNotFound;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP: return ioPathNotFound;
        case EMFILE:
        case ENFILE: return ioTooManyOpenFiles;
        default: return ioAccessDenied;
    }
}

bool readOnly(const struct stat& info) { return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

// Only regular files open as files: a FIFO would hold the open or a read for ever, a
// device such as /dev/zero never ends, a directory has no bytes. What stands there is
// looked at before it is opened (a device is never opened), and the open itself never
// waits; its descriptor blocks again once it is known to be a regular file. -1 with the
// DOS error otherwise.
// Whether a file to be written may be reached through what stands at host: anything
// but a symlink, or a symlink of the door's own user, of root, or of the owner of the
// directory it stands in. That is the kernel's rule for sticky directories, applied in
// every directory: another user's link cannot make the door write a file of its
// choosing. (A link of root's or the directory owner's is no one's trick: they could
// put the file itself there.)
// The link is given in link (all zero when no link stands there).
bool writableThroughLink(const std::string& host, struct stat& link) {
    link = {};
    if (::lstat(host.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) {
        link = {};
        return true;
    }
    if (link.st_uid == ::geteuid() || link.st_uid == 0) return true;
    size_t slash = host.find_last_of('/');
    std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : host.substr(0, slash);
    struct stat holder = {};
    return ::stat(directory.c_str(), &holder) == 0 && holder.st_uid == link.st_uid;
}

bool sameLink(const struct stat& a, const struct stat& b) {
    return a.st_ino == b.st_ino && a.st_dev == b.st_dev && a.st_uid == b.st_uid;
}

int openRegular(const std::string& host, int flags, int16_t& error) {
    struct stat info = {};
    if (::stat(host.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        noteOpenReason(notRegularReason(info));
        error = ioAccessDenied;
        return -1;
    }
    bool writing = (flags & O_ACCMODE) != O_RDONLY;
    struct stat linkBefore = {};
    if (writing && !writableThroughLink(host, linkBefore)) {
        error = ioAccessDenied;
        return -1;
    }
    int fd = ::open(host.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int openError = errno;
        noteOpenReason(std::strerror(openError));
        error = openErrorOf(openError);
        return -1;
    }
    // A link put there between the look and the open is refused all the same, before a
    // byte is written.
    struct stat linkAfter = {};
    if (writing && (!writableThroughLink(host, linkAfter) || !sameLink(linkBefore, linkAfter))) {
        ::close(fd);
        error = ioAccessDenied;
        return -1;
    }
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        noteOpenReason(notRegularReason(info));
        ::close(fd);
        error = ioAccessDenied;
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// The host name of a file name, or the failure it already has.
bool mapFileName(const Text& name, std::string& host) {
    int16_t drive = -1;
    int16_t error = dosnames::mapName(name, host, drive);
    if (error != 0) noteOpenReason(std::strerror(error == ioFileNotFound ? ENOENT : ENOTDIR));
    if (error != 0) fail(error);
    return error == 0;
}

bool copyName(char* to, size_t size, const std::string& from) {
    if (from.size() >= size) return false;
    std::memcpy(to, from.c_str(), from.size() + 1);
    return true;
}

// Every record-file service is a boundary. Once the file has been written, an end
// request waits until it is closed: the rewrite (record, commit, cut, commit, close)
// then never stops halfway, with the new record before the old bytes.
void recordBoundary(const RecordFile& file) {
    const OpenFile* open = openFileOf(file.handle);
    if (open != nullptr && open->written)
        machine::boundaryKeepingEndRequests();
    else
        machine::boundary();
}

// The open record file of a handle, or the failure of one that is not open.
OpenFile* openRecordOf(const RecordFile& file) {
    OpenFile* open = openFileOf(file.handle);
    if (open == nullptr) fail(ioFileNotOpen);
    return open;
}

// Registers an open descriptor; false (and closed) when the table is full.
OpenFile* enter(int fd) {
    OpenFile* slot = freeSlot();
    if (slot == nullptr) {
        ::close(fd);
        fail(ioTooManyOpenFiles);
        return nullptr;
    }
    slot->fd = fd;
    return slot;
}

void startRecordFile(RecordFile& file, uint16_t recordSize) {
    if (OpenFile* open = openFileOf(file.handle)) release(*open);
    file.handle = -1;
    file.recordSize = recordSize;
}

// An existing file the program may write: anything but a regular file, or a file
// without write permission, is the DOS access-denied case (also for root, like a
// read-only attribute).
bool writableOrMissing(const std::string& host, bool& exists) {
    struct stat info = {};
    exists = ::stat(host.c_str(), &info) == 0;
    if (exists && (!S_ISREG(info.st_mode) || readOnly(info))) {
        fail(ioAccessDenied);
        return false;
    }
    return true;
}

bool readFully(int fd, uint8_t* into, size_t count, size_t& got) {
    got = 0;
    while (got < count) {
        ssize_t n = ::read(fd, into + got, count - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return true;
}

// Reads and writes at a file offset, whole or as far as the host lets them go.
bool readFullyAt(int fd, uint8_t* into, size_t count, off_t at, size_t& got) {
    got = 0;
    while (got < count) {
        ssize_t n = ::pread(fd, into + got, count - got, at + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return true;
}

bool writeFullyAt(int fd, const uint8_t* from, size_t count, off_t at, size_t& done) {
    done = 0;
    while (done < count) {
        ssize_t n = ::pwrite(fd, from + done, count - done, at + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

void setIoChecking(bool fatal) {
    machine::boundary();
    checking = fatal;
}

bool ioChecking() {
    machine::boundary();
    return checking;
}

int16_t ioResult() {
    machine::boundary();
    int16_t result = pendingError;
    pendingError = 0;
    return result;
}

void reportIoError(int16_t errorNumber) {
    machine::boundary();
    if (skipped()) return;
    fail(errorNumber);
}

bool ioErrorPending() {
    machine::boundary();
    return pendingError != 0;
}

void openTextFile(TextFile& file, const Text& name) {
    machine::boundary();
    if (skipped()) return;
    machine::noteFileInUse(name);  // door log
    openReason[0] = '\0';
    if (OpenFile* open = openFileOf(file.handle)) release(*open);
    file.handle = -1;
    file.position = 0;
    file.filled = 0;
    file.physicalEnd = false;
    std::string host;
    if (!mapFileName(name, host)) return;
    int16_t error = 0;
    int fd = openRegular(host, O_RDONLY, error);
    if (fd < 0) {
        fail(error);
        return;
    }
    if (enter(fd) != nullptr) file.handle = fd;
}

int16_t peekTextByte(TextFile& file) {
    machine::boundary();
    if (skipped()) return -1;
    if (openFileOf(file.handle) == nullptr) {
        fail(ioFileNotOpenForInput);
        return -1;
    }
    if (file.position < file.filled) return file.buffer[file.position];
    if (file.physicalEnd) return -1;
    file.position = 0;
    file.filled = 0;
    ssize_t n;
    do {
        n = ::read(file.handle, file.buffer, sizeof file.buffer);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        fail(ioReadPastEnd);
        return -1;
    }
    if (n == 0) {
        file.physicalEnd = true;
        return -1;
    }
    file.filled = static_cast<uint16_t>(n);
    return file.buffer[0];
}

int16_t readTextByte(TextFile& file) {
    int16_t byte = peekTextByte(file);
    if (byte >= 0) ++file.position;
    return byte;
}

void closeTextFile(TextFile& file) {
    machine::boundary();
    // The descriptor goes back to the host even while a failure waits.
    if (OpenFile* open = openFileOf(file.handle)) release(*open);
    file.handle = -1;
    skipped();
}

namespace {

// Both opens of a record file; one for writing refuses a file the door may not write.
void openRecordFileAs(RecordFile& file, const Text& name, uint16_t recordSize, int flags) {
    machine::boundary();
    if (skipped()) return;
    machine::noteFileInUse(name);  // door log
    openReason[0] = '\0';
    startRecordFile(file, recordSize);
    std::string host;
    if (!mapFileName(name, host)) return;
    int16_t error = 0;
    int fd = openRegular(host, flags, error);
    if (fd < 0) {
        fail(error);
        return;
    }
    struct stat info = {};
    if (flags == O_RDWR && (::fstat(fd, &info) != 0 || readOnly(info))) {
        noteOpenReason(std::strerror(EACCES));
        ::close(fd);
        fail(ioAccessDenied);
        return;
    }
    if (enter(fd) != nullptr) file.handle = fd;
}

}  // namespace

void openRecordFile(RecordFile& file, const Text& name, uint16_t recordSize) {
    openRecordFileAs(file, name, recordSize, O_RDWR);
}

void openRecordFileForReading(RecordFile& file, const Text& name, uint16_t recordSize) {
    openRecordFileAs(file, name, recordSize, O_RDONLY);
}

Text openFailureReason() {
    machine::boundary();
    return makeText(openReason);
}

void createRecordFile(RecordFile& file, const Text& name, uint16_t recordSize) {
    machine::boundary();
    if (skipped()) return;
    machine::noteFileInUse(name);  // door log
    startRecordFile(file, recordSize);
    std::string host;
    if (!mapFileName(name, host)) return;
    bool exists = false;
    if (!writableOrMissing(host, exists)) return;
    int16_t error = 0;
    int fd = openRegular(host, O_RDWR | O_CREAT | O_TRUNC, error);
    if (fd < 0) {
        fail(error == ioFileNotFound ? ioPathNotFound : error);
        return;
    }
    if (enter(fd) != nullptr) file.handle = fd;
}

void seekRecord(RecordFile& file, int32_t recordNumber) {
    recordBoundary(file);
    if (skipped()) return;
    if (openFileOf(file.handle) == nullptr) {
        fail(ioFileNotOpen);
        return;
    }
    off_t offset = static_cast<off_t>(recordNumber) * file.recordSize;
    if (recordNumber < 0 || ::lseek(file.handle, offset, SEEK_SET) < 0) fail(ioSeekError);
}

void readRecord(RecordFile& file, void* record) {
    recordBoundary(file);
    if (skipped()) return;
    if (openFileOf(file.handle) == nullptr) {
        fail(ioFileNotOpen);
        return;
    }
    size_t got = 0;
    if (!readFully(file.handle, static_cast<uint8_t*>(record), file.recordSize, got) || got < file.recordSize)
        fail(ioReadPastEnd);
}

void writeRecord(RecordFile& file, const void* record) {
    recordBoundary(file);
    if (skipped() || openRecordOf(file) == nullptr) return;
    int fd = file.handle;
    off_t at = ::lseek(fd, 0, SEEK_CUR);
    struct stat info = {};
    if (at < 0 || ::fstat(fd, &info) != 0) {
        fail(ioDiskWriteError);
        return;
    }
    // What the record goes over is kept until it stands whole.
    std::string old(file.recordSize, '\0');
    uint8_t* oldBytes = reinterpret_cast<uint8_t*>(old.data());
    size_t had = 0;
    if (!readFullyAt(fd, oldBytes, file.recordSize, at, had)) {
        fail(ioDiskWriteError);
        return;
    }
    size_t written = 0;
    if (writeFullyAt(fd, static_cast<const uint8_t*>(record), file.recordSize, at, written)) {
        ::lseek(fd, at + static_cast<off_t>(file.recordSize), SEEK_SET);
        if (OpenFile* open = openFileOf(fd)) open->written = true;
        return;
    }
    size_t undone = 0;
    (void)writeFullyAt(fd, oldBytes, written < had ? written : had, at, undone);
    if (at + static_cast<off_t>(written) > info.st_size) (void)::ftruncate(fd, info.st_size);
    ::lseek(fd, at, SEEK_SET);
    fail(ioDiskWriteError);
}

void truncateRecordFile(RecordFile& file) {
    recordBoundary(file);
    if (skipped() || openRecordOf(file) == nullptr) return;
    off_t at = ::lseek(file.handle, 0, SEEK_CUR);
    if (at < 0 || ::ftruncate(file.handle, at) != 0)
        fail(errno == EPERM || errno == EACCES ? ioAccessDenied : ioDiskWriteError);
}

void commitRecordFile(RecordFile& file) {
    recordBoundary(file);
    if (skipped() || openRecordOf(file) == nullptr) return;
    if (::fsync(file.handle) != 0) fail(ioDiskWriteError);
}

void closeRecordFile(RecordFile& file) {
    recordBoundary(file);
    // The descriptor goes back to the host even while a failure waits.
    if (OpenFile* open = openFileOf(file.handle)) release(*open);
    file.handle = -1;
    skipped();
}

int32_t recordFileSize(RecordFile& file) {
    recordBoundary(file);
    if (skipped() || openRecordOf(file) == nullptr) return 0;
    struct stat info = {};
    if (::fstat(file.handle, &info) != 0) {
        fail(ioReadPastEnd);
        return 0;
    }
    const off_t records = info.st_size / file.recordSize;
    return records > INT32_MAX ? INT32_MAX : static_cast<int32_t>(records);
}

namespace {

constexpr int16_t ioInvalidFunction = 1;
constexpr int16_t ioNotSameDevice = 17;

// Open file description locks: held by one open of the file, so two handles of one
// process keep each other out as two doors do, and closing the handle lets go.
bool setRegionLock(RecordFile& file, int32_t first, int32_t count, short type) {
    recordBoundary(file);
    if (skipped() || openRecordOf(file) == nullptr) return false;
    if (first < 0 || count < 1) {
        fail(ioInvalidFunction);
        return false;
    }
    struct flock region = {};
    region.l_type = type;
    region.l_whence = SEEK_SET;
    region.l_start = static_cast<off_t>(first) * file.recordSize;
    region.l_len = static_cast<off_t>(count) * file.recordSize;
    if (::fcntl(file.handle, F_OFD_SETLK, &region) == 0) return true;
    if (errno != EAGAIN && errno != EACCES) fail(ioAccessDenied);
    return false;
}

bool mapName(const Text& name, std::string& host) {
    int16_t drive = -1;
    int16_t error = dosnames::mapName(name, host, drive);
    if (error != 0) fail(error);
    return error == 0;
}

}  // namespace

bool lockRecords(RecordFile& file, int32_t first, int32_t count) { return setRegionLock(file, first, count, F_WRLCK); }

void unlockRecords(RecordFile& file, int32_t first, int32_t count) { (void)setRegionLock(file, first, count, F_UNLCK); }

void replaceFile(const Text& from, const Text& to) {
    machine::boundary();
    if (skipped()) return;
    std::string hostFrom, hostTo;
    if (!mapName(from, hostFrom) || !mapName(to, hostTo)) return;
    if (::rename(hostFrom.c_str(), hostTo.c_str()) == 0) return;
    const int error = errno;
    fail(error == ENOENT && ::access(hostFrom.c_str(), F_OK) != 0 ? ioFileNotFound
         : error == ENOENT || error == ENOTDIR                    ? ioPathNotFound
         : error == EXDEV                                         ? ioNotSameDevice
                                                                  : ioAccessDenied);
}

void eraseFile(const Text& name) {
    machine::boundary();
    if (skipped()) return;
    std::string host;
    if (!mapName(name, host)) return;
    struct stat info = {};
    if (::lstat(host.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        fail(ioAccessDenied);
        return;
    }
    if (::unlink(host.c_str()) == 0) return;
    fail(errno == ENOENT ? ioFileNotFound : errno == ENOTDIR ? ioPathNotFound : ioAccessDenied);
}

bool fileReadable(const Text& name) {
    machine::boundary();
    std::string host;
    int16_t drive = -1;
    if (name.length == 0 || dosnames::mapName(name, host, drive) != 0) return false;
    struct stat info = {};
    return ::stat(host.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(host.c_str(), R_OK) == 0;
}

uint8_t currentDrive() {
    machine::boundary();
    return dosnames::currentDrive();
}

void selectDrive(uint8_t drive) {
    machine::boundary();
    dosnames::selectDrive(drive);
}

// int 21h functions 0Eh and 19h reach the drive through these.
[[maybe_unused]] const bool servesDrives = (machine::driveService = {selectDrive, currentDrive}, true);

Text currentDirectory(uint8_t drive) {
    machine::boundary();
    return dosnames::currentDirectory(drive == 0 ? dosnames::currentDrive() : static_cast<uint8_t>(drive - 1));
}

void changeDirectory(const Text& path) {
    machine::boundary();
    if (skipped()) return;
    machine::noteFileInUse(path);  // door log
    std::string host;
    int16_t drive = -1;
    if (dosnames::mapName(path, host, drive) != 0) {
        fail(ioPathNotFound);
        return;
    }
    if (::chdir(host.c_str()) != 0) {
        int error = errno;
        fail(error == EACCES || error == EPERM ? ioAccessDenied : ioPathNotFound);
        return;
    }
    dosnames::noteDirectoryChanged(drive);
}

bool hostPathOf(const Text& dosName, char* hostPath, uint32_t size) {
    machine::boundary();
    std::string host;
    int16_t drive = -1;
    // A missing directory still has a host name; an empty name or a drive that stands
    // for nothing has none.
    int16_t error = dosnames::mapName(dosName, host, drive);
    if (error == ioFileNotFound || host.empty()) return false;
    return copyName(hostPath, size, host);
}

namespace machine {

void closeAllFiles() {
    for (OpenFile& f : openFiles)
        if (f.fd >= 0) release(f);
}

void resetFiles() {
    closeAllFiles();
    checking = true;
    pendingError = 0;
    dosnames::reset();
}

}  // namespace machine

}  // namespace pc
