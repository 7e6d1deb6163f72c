#pragma once
// The sysop keys' reset for the door's run reset and the tests. Only the sysop keys
// module, the run reset and their tests include this.

namespace door {

void resetSysopKeys();  // a new run: no key set aside

}  // namespace door
