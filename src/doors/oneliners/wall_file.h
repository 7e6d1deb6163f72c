#pragma once
// The wall on disk, shared by every node: a file of one-liner records (wall_line.h),
// oldest first, and beside it a lock file that is never replaced. Every change (a post,
// a trim, the sysop's delete) runs under an exclusive lock of the lock file's record 0,
// taken with a bounded wait; a reader takes no lock and reads whole records only. The
// file calls run with I/O checking off, so none of these ends the program with a
// run-time error: each says how it went. The door may end (a limit, carrier loss, F9)
// only while the lock is awaited, before anything is written.
#include <cstdint>
#include <string_view>

#include "oneliners/wall_line.h"

namespace oneliners {

inline constexpr int wallLinesShown = 15;
// How long a change waits for another node to let go of the lock.
inline constexpr int lockWaitMilliseconds = 10000;

// The newest one-liners, oldest of them first, and how many complete lines the wall
// holds in all.
struct WallView {
    OneLiner entries[wallLinesShown];
    int count = 0;
    int32_t lines = 0;
};

enum class WallResult : uint8_t {
    done,
    busy,         // the lock stayed taken for the whole wait
    cannotRead,   // the wall is no readable file (a directory, no permission)
    cannotWrite,  // it or its lock cannot be opened for writing, or a write failed
    empty,        // nothing to delete
};

// The file's name, and the lock's beside it (the same name with ".lck" added).
void useWallFile(std::string_view path);

// The newest whole records that are one-liners; a missing wall reads as empty.
WallResult readWall(WallView& view);

// Adds entry as the newest record, over the part of a record a post that died mid-write
// may have left, then trims the wall to its newest keep records. Done means the record
// is on the disk; any failure leaves the wall as it was, and a trim that fails keeps
// every record (it is logged, and the next post tries again).
WallResult postLine(const OneLiner& entry, int32_t keep);

// Takes away the newest record (and a part of one after it), giving it in removed.
WallResult deleteNewest(OneLiner& removed);

// The DOS error number of the last failure (ioResult), 0 when none.
int lastError();

}  // namespace oneliners
