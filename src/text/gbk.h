// Stepping through GBK text character by character.
//
// The program treats a byte of 0x80 or above as the first byte of a two-byte
// character and any other byte as a one-byte character; the byte after a lead
// byte is its trail byte whatever its value. A byte below 0x80 therefore
// always ends a character, which lets a position be classified by looking
// backwards only as far as the last such byte.
#pragma once

#include <cstddef>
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

}  // namespace qalvoren
