/*
 * Defines the one doorState object that the header declares extern.
 */
#include "door/door_state.h"

DoorState doorState;
