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

// 0-based offset of the first byte of `text` that is not part of valid UTF-8,
// or nullopt when all of it is valid. Overlong forms, surrogates and values
// above U+10FFFF are invalid.
std::optional<std::size_t> FindInvalidUtf8(std::string_view text);

// Checking that a stream of bytes is GBK, block by block (blocks may be cut
// inside a character). GBK here is code page 936: bytes below 0x80, the
// one-byte characters 0x80 and 0xFF, and a lead byte 0x81 to 0xFE followed
// by a trail byte 0x40 to 0x7E or 0x80 to 0xFE.
class GbkValidator {
 public:
  // Returns the 0-based offset, counted from the first byte fed, of the first
  // byte that is not GBK, or nullopt. After an error, the same offset again.
  std::optional<uint64_t> Feed(std::string_view bytes);
  // Ends the stream: a lead byte without its trail byte is invalid.
  std::optional<uint64_t> Finish();

 private:
  uint64_t fed_ = 0;          // bytes fed before the current block
  bool pendingLead_ = false;  // the last block ended in a lead byte
  std::optional<uint64_t> error_;
};

}  // namespace qalvoren
