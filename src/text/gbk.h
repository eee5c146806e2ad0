// Stepping through GBK text character by character.
//
// The program treats a byte of 0x80 or above as the first byte of a two-byte
// character and any other byte as a one-byte character; the byte after a lead
// byte is its trail byte whatever its value. A byte below 0x80 therefore
// always ends a character, which lets a position be classified by looking
// backwards only as far as the last such byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qalvoren {

inline bool IsGbkLeadByte(unsigned char byte) { return byte >= 0x80; }

// Bytes taken by the character whose first byte is `lead`: 1 or 2. A lead
// byte at the very end of a text still claims 2; callers clamp to the end.
inline std::size_t GbkCharLength(unsigned char lead) {
  return IsGbkLeadByte(lead) ? 2 : 1;
}

// True when byte offset `pos` (0-based, at most text.size()) is where a
// character begins, reading the text from its first byte: the run of bytes of
// 0x80 or above just before `pos`, back to the last byte below 0x80, has even
// length. The cost grows with that run, not with `pos`.
bool IsGbkCharStart(std::string_view text, std::size_t pos);

// Number of characters in `text` (a lone lead byte at the end counts as one).
std::size_t GbkCharCount(std::string_view text);

// Character starts of 64 bytes (bit j for byte j), given the mask of the
// bytes that take a trail byte after them when they begin a character.
// `start` says whether the first byte begins a character and is advanced
// to say the same of the byte after the 64.
//
// A byte outside the mask always ends a character, so a byte begins one
// exactly when the run of masked bytes just before it has even length
// (counting from the first byte when `start` is false, as that byte is then
// a trail byte whatever its value). Adding each run's first bit to a run
// that begins on an even bit carries past its end and clears it; what is
// left tells the runs that begin on even bits from those on odd ones, and
// inside a run the trail bytes are every other byte from its second.
inline uint64_t GbkStartsOfRuns(uint64_t leads, bool& start) {
  constexpr uint64_t kEvenBits = 0x5555555555555555ull;
  leads &= ~uint64_t(!start);  // no branch: `start` is as good as random
  const uint64_t runFirsts = leads & ~(leads << 1);
  const uint64_t evenRuns = leads & ~(leads + (runFirsts & kEvenBits));
  const uint64_t oddRuns = leads & ~evenRuns;
  const uint64_t trails = ((evenRuns << 1) & ~kEvenBits) |
                          ((oddRuns << 1) & kEvenBits) | uint64_t(!start);
  const uint64_t starts = ~trails;
  start = !((leads >> 63) & (starts >> 63));
  return starts;
}

}  // namespace qalvoren
