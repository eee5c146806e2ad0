// One step of a walk over bytes read as UTF-8 that goes on past damage:
// shared by the encoding rule, which weighs what it meets, and the decoder
// that puts a stand-in for each byte that is not UTF-8, so that both see
// the same characters and the same bad bytes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace qalvoren {

enum class Utf8StepKind {
  kChar,  // a well-formed character (RFC 3629) of `length` bytes
  kBad,   // the first byte is not the start of one; `length` is 1
  kCut,   // all `length` bytes left are the start of one, cut short
};

struct Utf8Step {
  Utf8StepKind kind;
  std::size_t length;
};

// The step at `bytes`, of which `size` (at least 1) can be read. A lead
// byte whose character breaks off is bad on its own; the bytes after it
// are then looked at again, and the continuation bytes among them are bad
// too: so each byte outside a well-formed character is one bad step.
inline Utf8Step StepUtf8(const unsigned char* bytes, std::size_t size) {
  const unsigned char lead = bytes[0];
  if (lead < 0x80) return {Utf8StepKind::kChar, 1};
  std::size_t need = 0;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  if (lead < 0xC2) {
    return {Utf8StepKind::kBad, 1};  // a continuation, or overlong
  } else if (lead < 0xE0) {
    need = 2;
  } else if (lead < 0xF0) {
    need = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong below
    if (lead == 0xED) high = 0x9F;  // surrogates above
  } else if (lead < 0xF5) {
    need = 4;
    if (lead == 0xF0) low = 0x90;   // overlong below
    if (lead == 0xF4) high = 0x8F;  // past U+10FFFF above
  } else {
    return {Utf8StepKind::kBad, 1};
  }
  for (std::size_t i = 1; i < need; ++i) {
    if (i == size) return {Utf8StepKind::kCut, size};
    const unsigned char b = bytes[i];
    const bool fits = i == 1 ? b >= low && b <= high : (b & 0xC0) == 0x80;
    if (!fits) return {Utf8StepKind::kBad, 1};
  }
  return {Utf8StepKind::kChar, need};
}

// A character cut by the end of one block (`carried`, 1 to 3 bytes) and
// the bytes of the next block that may complete it, copied together into
// `joined` (room for 4 bytes) to be stepped again. Returns the bytes in
// `joined`; the first `carriedLength` are the carried ones.
inline std::size_t JoinCutCharacter(const unsigned char* carried,
                                    std::size_t carriedLength,
                                    const unsigned char* next,
                                    std::size_t nextSize,
                                    unsigned char* joined) {
  const std::size_t taken = std::min<std::size_t>(nextSize, 4 - carriedLength);
  std::memcpy(joined, carried, carriedLength);
  std::memcpy(joined + carriedLength, next, taken);
  return carriedLength + taken;
}

}  // namespace qalvoren
