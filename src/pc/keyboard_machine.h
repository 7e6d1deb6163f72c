#pragma once
// Inside the virtual PC: what the console asks of the keyboard. Nothing here ends the
// program.
namespace pc::machine {

void resetKeyboard();      // the decoder at rest, no scan code pending
void forgetKeySequence();  // a sequence begun before a child program is forgotten
void takeTypedKeys();      // what the sysop typed, into the buffer (after every idle wait)

}  // namespace pc::machine
