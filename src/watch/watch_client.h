#pragma once
// `langdoor --watch`: the sysop's end of a door's watch socket (watch_protocol.h). The
// current terminal becomes that door's screen and keyboard, raw, its size passed along,
// until Ctrl-] detaches or the door ends; its modes come back then and on every signal.
// The door goes on either way. Runs on the host alone: no virtual PC is switched on.

namespace pc::watch {

// target: a door's socket, or a directory of them, whose doors are listed (node, user,
// time on, time left, what the door is doing) for the sysop to choose one. Gives the
// exit status: 0 detached or the door ended, 1 nothing to watch or refused, 2 no target.
int runWatcher(const char* target);

}  // namespace pc::watch
