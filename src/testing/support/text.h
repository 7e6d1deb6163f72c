#pragma once
// The run time's texts as std::strings and back, byte for byte. Shared by the unit
// tests and the fuzz targets; needs no test framework.
#include <string>

#include "pc/text.h"

namespace support {

std::string stringFrom(const Text& text);
Text textFrom(const std::string& bytes);  // cut at 255, as every text is

}  // namespace support
