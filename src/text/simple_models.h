// Simple models of the wide text routines: whole input at once, a unit at a
// time, with no concern for speed. Tests, fuzzing and benchmarks hold the
// real routines to them; the program itself never calls them (they are a
// library of their own, which the front ends do not link).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qalvoren::models {

// The 0-based offset of the first lead byte (0x81 to 0xFE) whose trail byte
// is missing or not one (0x40 to 0x7E, 0x80 to 0xFE); nullopt when `bytes`
// are well formed GBK. As GbkValidator.
std::optional<uint64_t> FirstNonGbk(std::string_view bytes);

// UTF-16 bytes turned into UTF-8 as Utf16Transcoder does.
struct Transcoded {
  std::string utf8;  // empty on an error
  // The 0-based offset of the first unit that fails (an unpaired surrogate)
  // or of an odd last byte.
  std::optional<uint64_t> error;
  bool operator==(const Transcoded&) const = default;
};
Transcoded TranscodeUtf16(std::string_view bytes, bool bigEndian);

}  // namespace qalvoren::models
