#pragma once
// DOS file services: text files for reading and files of fixed-size records, with
// DOS error numbers, collected or fatal, and DOS-style names mapped to the host.
#include <cstdint>

#include "pc/text.h"

namespace pc {

inline constexpr int16_t ioFileNotFound = 2;
inline constexpr int16_t ioPathNotFound = 3;
inline constexpr int16_t ioTooManyOpenFiles = 4;
inline constexpr int16_t ioAccessDenied = 5;
inline constexpr int16_t ioSeekError = 25;
inline constexpr int16_t ioReadPastEnd = 100;
inline constexpr int16_t ioDiskWriteError = 101;
inline constexpr int16_t ioFileNotOpen = 103;
inline constexpr int16_t ioFileNotOpenForInput = 104;
inline constexpr int16_t ioInvalidNumber = 106;

// Checking on (the default): a failing operation is a fatal run-time error.
// Checking off: the first failure is kept, every later file operation does nothing
// until ioResult() is asked; ioResult() gives the kept number and clears it.
void setIoChecking(bool fatal);
bool ioChecking();
int16_t ioResult();
// Records a failure found above the platform (a number that does not convert: 106),
// fatal or collected by the same rule.
void reportIoError(int16_t errorNumber);
// True while a collected failure waits for ioResult().
bool ioErrorPending();

struct TextFile {
    int32_t handle = -1;
    uint16_t position = 0;
    uint16_t filled = 0;
    bool physicalEnd = false;
    uint8_t buffer[1024] = {};
};

void openTextFile(TextFile& file, const Text& name);  // access mode 0
int16_t peekTextByte(TextFile& file);                 // next byte, -1 at the physical end
int16_t readTextByte(TextFile& file);                 // takes it; -1 at the physical end
void closeTextFile(TextFile& file);

struct RecordFile {
    int32_t handle = -1;
    uint16_t recordSize = 128;
};

void openRecordFile(RecordFile& file, const Text& name, uint16_t recordSize);            // existing, mode 2
void openRecordFileForReading(RecordFile& file, const Text& name, uint16_t recordSize);  // existing, mode 0
void createRecordFile(RecordFile& file, const Text& name, uint16_t recordSize);          // create or truncate
void seekRecord(RecordFile& file, int32_t recordNumber);                                 // from 0; negative fails
void readRecord(RecordFile& file, void* record);  // a short record fails with 100
// A write that fails (101) puts back the bytes it had already written over, and the
// file's old length: the record is written whole or not at all, as far as the host allows.
void writeRecord(RecordFile& file, const void* record);
// Cuts the file at the current position (what Truncate does: a write of 0 bytes there).
void truncateRecordFile(RecordFile& file);
// Commits the file's data and length to the disk (int 21h function 68h); fails with 101.
void commitRecordFile(RecordFile& file);
void closeRecordFile(RecordFile& file);
// The file's length in whole records (what FileSize gives).
int32_t recordFileSize(RecordFile& file);

// What a file shared by many nodes needs.
// Region locks (int 21h function 5Ch) on records first .. first+count-1: held by this
// open of the file alone, against every other open (another door's, this door's other
// handle), and let go when the file closes. lockRecords gives false, without a failure,
// when another holds part of the region; a bad region (first below 0, count below 1)
// fails with 1 (invalid function).
bool lockRecords(RecordFile& file, int32_t first, int32_t count);
void unlockRecords(RecordFile& file, int32_t first, int32_t count);
// Renames from to to in one step, over a file already there (rename, int 21h 56h, with
// the target replaced as one exchange of names): 2 when from is missing, 3 for a
// missing directory, 17 when they are on different disks, 5 otherwise.
void replaceFile(const Text& from, const Text& to);
void eraseFile(const Text& name);  // int 21h function 41h: 2 missing, 5 otherwise
// A regular file the door could open for reading; never a failure.
bool fileReadable(const Text& name);

// The host's own words for why the last open of a text or record file failed
// ("Permission denied", "Is a directory"); empty when it did not fail.
Text openFailureReason();

// Current drive and directory (int 21h 19h, 0Eh and the directory calls).
uint8_t currentDrive();  // 0 = A:, 2 = C:
void selectDrive(uint8_t drive);
Text currentDirectory(uint8_t drive);    // drive 0 = current, 1 = A:; as "C:\PATH"
void changeDirectory(const Text& path);  // fails with 3 when the directory is gone

// The host path a DOS-style name stands for (false for an empty name). For tests and
// for the services above.
bool hostPathOf(const Text& dosName, char* hostPath, uint32_t size);

}  // namespace pc
