#pragma once
// The multitasker module's reset for tests. Only the multitasker module and its tests
// include this.

namespace door {

void forgetMultitasker();  // back to kind 0, as before any detection: for tests

}  // namespace door
