// The platform's code page 936 converter, behind encoding.h. There are two:
// ICU's "windows-936" on Linux (gbk_codec_icu.cc) and the system's code
// page 936 on Windows (gbk_codec_win.cc). Both see only input that the
// shared rules in encoding.cc have already made regular, so every rule the
// program adds on top of code page 936 lives in one place, and the two can
// be compared byte for byte.
#pragma once

#include <string>
#include <string_view>

#include "text/text.h"

namespace qalvoren::internal {

// Appends the GBK bytes of `utf16`. The caller guarantees that it holds no
// surrogate and neither of the two characters that code page 936 writes as
// one byte of 0x80 or above (U+20AC, U+F8F5). Every character GBK cannot
// hold becomes one "?", with no best-fit look-alike ("²" is not "2") and
// nothing dropped (a soft hyphen is "?", not nothing).
void EncodeGbk(std::u16string_view utf16, Text& out);

// Appends the UTF-16 form of `gbk`. The caller guarantees that it is well
// formed: one-byte characters (below 0x80, or 0x80 or 0xFF), and lead bytes
// 0x81 to 0xFE each followed by a trail byte (0x40 to 0x7E, 0x80 to 0xFE).
// Every such character gives exactly one UTF-16 unit.
void DecodeGbk(std::string_view gbk, std::u16string& out);

}  // namespace qalvoren::internal
