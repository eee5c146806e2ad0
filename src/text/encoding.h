// The one place where text crosses between Unicode and GBK (code page 936:
// ICU's "windows-936" converter on Linux, the system's code page 936 on
// Windows, both without best-fit or fallback mappings).
//
// Front ends convert at their edge with the lossy functions: a character
// that GBK cannot hold becomes "?", which no term contains, so nothing can
// match by accident. The command-line tool validates its input instead, so
// that input in the wrong encoding is reported rather than checked as noise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "text/text.h"

namespace qalvoren {

// Unicode to GBK. Characters GBK cannot hold, and malformed input (invalid
// UTF-8, unpaired surrogates), become "?". Never fails.
Text GbkFromUtf8(std::string_view utf8);
Text GbkFromUtf16(std::u16string_view utf16);

// GBK to Unicode. Byte sequences that are not GBK become U+FFFD.
std::string Utf8FromGbk(std::string_view gbk);

// Appends the UTF-8 form of `codePoint` (at most U+10FFFF, not a surrogate).
void AppendUtf8(uint32_t codePoint, std::string& out);
std::u16string Utf16FromGbk(std::string_view gbk);

// UTF-8 and UTF-16 (the Windows API's strings) into each other. An invalid
// UTF-8 byte, and an unpaired surrogate, become U+FFFD. Never fails.
std::u16string Utf16FromUtf8(std::string_view utf8);
std::string Utf8FromUtf16(std::u16string_view utf16);
#ifdef _WIN32
// The same with the Windows API's wchar_t.
std::wstring WideFromUtf8(std::string_view utf8);
std::string Utf8FromWide(std::wstring_view wide);
#endif

// 0-based offset of the first byte of `text` that is not part of valid UTF-8,
// or nullopt when all of it is valid. Overlong forms, surrogates and values
// above U+10FFFF are invalid.
std::optional<std::size_t> FindInvalidUtf8(std::string_view text);

}  // namespace qalvoren
