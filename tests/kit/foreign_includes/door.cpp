// A door that reaches past the kit: the include check must refuse each line below but
// the first two.
#include <langdoor/langdoor.h>
#include <string>
#include <unistd.h>
#include "door/startup.h"
#include <sys/stat.h>
#include <host/utf8.h>
