#pragma once
// <langdoor/files.h>: what a door keeps on disk, through the PC's DOS services: text
// files read by lines, files of fixed-size records, and what a file shared by many
// nodes needs (a region lock with a bounded wait, commit to disk, one file replacing
// another in one step). Names are DOS-style or host paths, UTF-8 (the PC's characters
// on the disk's side), at most 255 characters.
//
// I/O errors follow one rule. With I/O checking on (the default) a failing call is a
// fatal run-time error: the door ends with the DOS error number as its exit code (2
// file not found, 3 path not found, 4 too many open files, 5 access denied, 1 a bad
// record size or region, 17 not the same disk, 100 read past the end, 101 write failed,
// 103 a file not open, 104 a text file not open). With checking off the first
// failure is kept, every later file call does nothing until ioResult() is asked, and
// ioResult() gives the number and clears it. Outside the door's run (door.h) each call
// is refused: nothing is done, an empty answer comes back, no error is kept.
#include <cstdint>
#include <string>
#include <string_view>

namespace langdoor {

void setIoChecking(bool fatal);
bool ioChecking();
int ioResult();
// What the run-time error report names, in place of the file, when a call above fails
// for an empty name (say "configuration line 7 is missing"); "" names nothing.
void describeUnnamedFile(std::string_view description);

// A file of this node: with a drop file (or its directory) on the command line, a
// relative name is taken in the drop file's directory; any other name stays.
std::string nodeFile(std::string_view name);
bool fileExists(std::string_view name);  // can be opened for reading; never an error

// At most 8 text files and 8 record files are open at once; one more is error 4.
struct TextFile {
    int slot = -1;
};
struct RecordFile {
    int slot = -1;
};

// Text files for reading: a line ends at CR, LF or CR LF, Ctrl-Z or the physical end
// ends the file, and reading past the end gives "" and is no error.
TextFile openTextFile(std::string_view name);
std::string readLine(TextFile file);  // the next line as UTF-8, at most 255 characters
bool textFileEnded(TextFile file);    // no line left
void close(TextFile& file);           // a closed or never opened file: nothing

enum class Access : int {
    read,       // an existing file, read only
    readWrite,  // an existing file
    create,     // created, or cut to 0 if it is there, read and write
};
// recordSize 1-65535 bytes; records count from 0.
RecordFile openRecordFile(std::string_view name, int recordSize, Access access);
int32_t recordCount(RecordFile file);  // whole records in the file
void seekRecord(RecordFile file, int32_t record);
// One record at the position, which moves on by one; a short record is error 100.
void readRecord(RecordFile file, void* record);
// One record at the position, written whole or not at all (error 101).
void writeRecord(RecordFile file, const void* record);
void truncate(RecordFile file);  // cuts the file at the position
void commit(RecordFile file);    // data and length on the disk (DOS function 68h)
void close(RecordFile& file);

// Locks records first .. first+count-1 of the file for this door alone (DOS function
// 5Ch), against every other door or program that locks them, waiting at most
// waitMilliseconds (0-60000) for another holder to let go; the wait serves the sysop's
// keys and limits as sleep does, so it may end the door as work does. false when the
// wait ran out (no I/O error). Closing the file lets go of its locks.
bool lockRecords(RecordFile file, int32_t first, int32_t count, int waitMilliseconds);
void unlockRecords(RecordFile file, int32_t first, int32_t count);

// Puts the file `from` in the place of `to` in one step: a reader of `to` sees the old
// file or the new one, never a part. Both on one disk; `from` is gone afterwards.
void replaceFile(std::string_view from, std::string_view to);
void deleteFile(std::string_view name);

}  // namespace langdoor
