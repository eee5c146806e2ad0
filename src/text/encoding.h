// The one place where text crosses between Unicode and GBK (code page 936,
// ICU's "windows-936" converter, without fallback mappings).
//
// Front ends convert at their edge with the lossy functions: a character
// that GBK cannot hold becomes "?", which no term contains, so nothing can
// match by accident. The command-line tool decodes files strictly, so that
// input in the wrong encoding is reported instead of being checked as noise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/text.h"

namespace qalvoren {

// Unicode to GBK. Characters GBK cannot hold, and malformed input (invalid
// UTF-8, unpaired surrogates), become "?". Never fails.
Text GbkFromUtf8(std::string_view utf8);
Text GbkFromUtf16(std::u16string_view utf16);

// GBK to Unicode. Byte sequences that are not GBK become U+FFFD.
std::string Utf8FromGbk(std::string_view gbk);
std::u16string Utf16FromGbk(std::string_view gbk);

enum class InputEncoding { kGbk, kUtf8, kUtf16LE, kUtf16BE };

// Input converted to GBK, with where each of its bytes came from.
struct DecodedInput {
  Text gbk;
  // sourceOffset[i]: where GBK byte i came from, as a 0-based byte offset
  // in the input as read; for a byte that begins a character, the offset of
  // that character. Empty when the input was GBK already (then every offset
  // is its own).
  std::vector<uint64_t> sourceOffset;
  InputEncoding encoding = InputEncoding::kGbk;
  std::size_t bomLength = 0;

  uint64_t SourceOffset(std::size_t gbkOffset) const {
    return sourceOffset.empty() ? gbkOffset : sourceOffset[gbkOffset];
  }
};

struct DecodeFailure {
  uint64_t offset;  // 0-based byte offset of the first byte that does not fit
  std::string reason;  // e.g. "invalid UTF-8"
};

struct DecodeResult {
  std::optional<DecodedInput> decoded;  // set on success
  DecodeFailure failure{};              // meaningful when `decoded` is empty
};

// Detects the encoding of `input`: a UTF-8 or UTF-16 byte-order mark decides;
// otherwise UTF-8 when all of it is valid UTF-8, else GBK. Decoding as GBK
// in this mode takes the bytes as they are and cannot fail.
DecodeResult DecodeAuto(std::string_view input);

// Decodes `input` as `encoding` (a matching byte-order mark is skipped) and
// fails at the first byte sequence that is not valid in it.
DecodeResult DecodeAs(std::string_view input, InputEncoding encoding);

// 0-based offset of the first byte of `text` that is not part of valid UTF-8,
// or nullopt when all of it is valid. Overlong forms, surrogates and values
// above U+10FFFF are invalid.
std::optional<std::size_t> FindInvalidUtf8(std::string_view text);

// Checking that a stream of bytes is GBK, block by block (blocks may be cut
// inside a character).
class GbkValidator {
 public:
  GbkValidator();
  ~GbkValidator();
  // Returns the 0-based offset, counted from the first byte fed, of the first
  // byte that is not GBK, or nullopt. After an error, the same offset again.
  std::optional<uint64_t> Feed(std::string_view bytes);
  // Ends the stream: a lead byte without its trail byte is invalid.
  std::optional<uint64_t> Finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qalvoren
