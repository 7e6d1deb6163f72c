/*
 * Start and stop have empty bodies, so calling them changes nothing.
 */
#include "door/startup.h"

void startDoor() {}
void stopDoor() {}
