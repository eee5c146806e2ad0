// Test helper: GBK bytes from a UTF-8 literal, so tests can be written in
// readable characters. Uses the program's own conversion.
#pragma once

#include <string_view>

#include "text/encoding.h"

namespace qalvoren::testing {

inline Text G(std::string_view utf8) { return GbkFromUtf8(utf8); }

}  // namespace qalvoren::testing
