#pragma once
// Inside the virtual PC: the socket a headless door listens on for the sysop's watcher
// (LANGDOOR_CONSOLE=socket:PATH, watch_protocol.h). Made with mode 0600 and removed at
// every end; a stale one a killed door left is replaced, a live door's never. Peers
// that are neither the door's user nor root are refused, as is a second watcher while
// one is attached. Connections are taken and greeted without ever blocking the door.
#include <cstddef>
#include <cstdint>

#include "host/timers.h"

namespace pc::watch {

// False with the reason in why (the door then runs headless). replaced: a socket left
// by a door that ended was there and is replaced.
bool listenAt(const char* name, char* why, size_t whySize, bool& replaced);
bool listening();
const char* socketPath();
// The attached watcher, the connections still greeting, and the socket: closed, and
// the socket's name removed while it is still this door's.
void closeAll();

int listener();  // the listening socket, -1 when none
// Descriptors a wait should watch, with their events (POLLIN); gives the count.
int descriptors(int* fds, short* events, int capacity);
// New connections and greetings, never blocking: true when a watcher has just been
// attached (its "+" sent). listenerReady: the socket has a connection waiting.
bool serviceConnections(bool listenerReady);
void greetingDue();  // the greeting timer: connections silent too long are closed
timers::Timer greetingTimer();

// The attached watcher.
bool attached();
int connection();
void terminalSize(uint16_t& columns, uint16_t& rows);
// Typed bytes, the protocol's commands taken out; -1 once the watcher is gone.
int readTyped(uint8_t* buffer, int capacity);
// A size command came since the last call: the whole screen is wanted again.
bool takeRedrawRequest();
int32_t writeSome(const char* bytes, uint32_t count);
// Closes the connection, logged as "watcher NAME (pid N) HOW".
void dropWatcher(const char* how);

// What the status answer says the door is doing, besides what the door tells.
void noteShellRunning(bool running);

}  // namespace pc::watch
