#pragma once
// The configuration's reset for the door's run reset. Only the module, the run reset and their tests include this.

namespace door {

void resetConfiguration();  // a new run: no third parameter seen

}  // namespace door
