#pragma once
// Inside the virtual PC: what the program module asks of the file services at the
// start and the end of a run.
namespace pc::machine {

void resetFiles();  // checking on, no collected failure, no file open
// DOS closes every handle when a program ends: files still open are closed.
void closeAllFiles();

}  // namespace pc::machine
