#include "base/door_state.h"

namespace door {

DoorState doorState;

}  // namespace door
