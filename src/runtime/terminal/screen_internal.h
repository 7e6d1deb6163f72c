#pragma once
// The screen module's reset for tests. Only the screen module and its tests include
// this.

namespace door {

void forgetCursorShape();  // the next hide or show reads the shape again: for tests

}  // namespace door
