#pragma once
// <langdoor/testing/testing.h>: the door author's test kit, every header of it. Link
// liblangdoor-testing.a before liblangdoor. Namespace langdoor::testing.
#include "langdoor/testing/door_run.h"
#include "langdoor/testing/drop_file.h"
#include "langdoor/testing/failures.h"
#include "langdoor/testing/scratch.h"
#include "langdoor/testing/screen.h"
