/*
 * Answers the file calls without touching a disk: opening, seeking, writing and closing do
 * nothing, text reads give -1 at once, and no I/O error is ever pending.
 */
#include "platform/files.h"

#include "platform/machine.h"

namespace pc {

void setIoChecking(bool) {}
bool ioChecking() { return true; }
int16_t ioResult() { return 0; }
void reportIoError(int16_t) {}
bool ioErrorPending() { return false; }
void openTextFile(TextFile&, const Text&) {}
int16_t peekTextByte(TextFile&) { return -1; }
int16_t readTextByte(TextFile&) { return -1; }
void closeTextFile(TextFile&) {}
void openRecordFile(RecordFile&, const Text&, uint16_t) {}
void createRecordFile(RecordFile&, const Text&, uint16_t) {}
void replaceRecordFile(RecordFile&, const Text&, uint16_t) {}
void seekRecord(RecordFile&, int32_t) {}
// The caller's buffer is left as it was, so it must hold defined contents beforehand.
void readRecord(RecordFile&, void*) {}
void writeRecord(RecordFile&, const void*) {}
void closeRecordFile(RecordFile&) {}
uint8_t currentDrive() { return 2; }
void selectDrive(uint8_t) {}
Text currentDirectory(uint8_t) { return makeText("C:\\"); }
void changeDirectory(const Text&) {}
// False leaves the path buffer unwritten.
bool hostPathOf(const Text&, char*, uint32_t) { return false; }

}  // namespace pc
