#pragma once
// The setting lines' reset for the door's run reset. Only the module, the run reset and their tests include this.

namespace door {

void resetSettingLines();  // a new run: no line read

}  // namespace door
