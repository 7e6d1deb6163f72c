/*
 * Hands pc::runProgram a body that runs start-up first, then the door.
 */
#include "app/language_door.h"
#include "door/startup.h"
#include "platform/program.h"

namespace {

void body() {
    startDoor();
    runLanguageDoor();
}

}  // namespace

int main(int argc, char** argv) { return pc::runProgram(argc, argv, body); }
