#include "door/configuration.h"

void readConfiguration() {}
