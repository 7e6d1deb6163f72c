#pragma once
// <langdoor/langdoor.h>: the whole door kit. A door includes this, or the parts it uses.
#include "langdoor/caller.h"
#include "langdoor/door.h"
#include "langdoor/files.h"
#include "langdoor/input.h"
#include "langdoor/output.h"
#include "langdoor/sysop_key.h"
