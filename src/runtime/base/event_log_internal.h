#pragma once
// The event log's reset for the door's run reset. Only the module, the run reset and their tests include this.

namespace door {

void resetEventLog();  // a new run: no end told yet

}  // namespace door
