// Built with nothing but include/ on the include path: the test kit's public headers
// need no header of the runtime and no test framework.
#include <langdoor/testing/testing.h>

namespace {

[[maybe_unused]] const int screenCells = langdoor::testing::Screen::columns * langdoor::testing::Screen::rows;

}  // namespace
