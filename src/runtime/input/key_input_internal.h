#pragma once
// The key input module's reset for tests. Only the key input module and its tests
// include this.

namespace door {

void forgetCallerLineEnd();  // a new call, or a test: no line end half taken
void resetKeyInput();        // a new run: no idle reference, no byte or line end held

}  // namespace door
