#pragma once
// The run time's texts as std::strings and back, byte for byte.
#include <string>

#include "platform/text.h"

namespace support {

std::string textOf(const Text& text);
Text textFrom(const std::string& bytes);  // cut at 255, as every text is

}  // namespace support
