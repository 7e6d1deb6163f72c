#pragma once
// <langdoor/sysop_key.h>: one key of the sysop's keyboard for the door's own use (the
// one-liners door's F8 deletes the newest line). The kit's own sysop keys (F6, F7, F9,
// F10, Home, Alt+D) stay the kit's. Never ends the program by itself.

namespace langdoor {

// From now on the sysop's key runs action wherever the kit serves the sysop's keys (in
// getKey, getLine, work, sleep, a lock's wait, output held by the caller), and never
// reaches the door as a key; the same key from the caller's terminal is the caller's
// key as before. key: keyF1-keyF5 or keyF8; any other (a kit key, no function key) is
// refused with false. action nullptr takes the key back. The action may use every call
// of the kit, and may end the door as those calls do; it is not run again while it runs.
// A new run has no such key. Outside the door's run (door.h): refused, false.
bool onSysopKey(int key, void (*action)());

}  // namespace langdoor
