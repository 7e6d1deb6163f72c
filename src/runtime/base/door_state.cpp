#include "base/door_state.h"

DoorState doorState;
