#include "cli/position_walker.h"

#include <cstring>

#include "text/gbk.h"

namespace qalvoren::cli {
namespace {

// Eight bytes at a time: each mask below has the high bit of a byte set
// where that byte has the property named.
constexpr uint64_t kHighBits = 0x8080808080808080;
constexpr uint64_t kLowBits = 0x7F7F7F7F7F7F7F7F;
constexpr uint64_t kLineFeeds = 0x0A0A0A0A0A0A0A0A;

uint64_t Load(const unsigned char* bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

uint64_t ZeroBytes(uint64_t word) {
  return ~(((word & kLowBits) + kLowBits) | word | kLowBits);
}

uint64_t LineFeeds(uint64_t word) { return ZeroBytes(word ^ kLineFeeds); }

// 10xxxxxx: the bytes of UTF-8 that do not start a character.
uint64_t ContinuationBytes(uint64_t word) {
  return word & ~(word << 1) & kHighBits;
}

// 1111xxxx: the first bytes of four-byte characters.
uint64_t FourByteLeads(uint64_t word) {
  return word & (word << 1) & (word << 2) & (word << 3) & kHighBits;
}

// Number of bytes marked in `mask` (by their high bit), by summing the
// bytes' 0s and 1s in the top byte: no popcount instruction needed.
uint64_t CountMarked(uint64_t mask) {
  return ((mask >> 7) * 0x0101010101010101) >> 56;
}

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

bool IsUtf16(SourceEncoding source) {
  return source == SourceEncoding::kUtf16LE ||
         source == SourceEncoding::kUtf16BE;
}

}  // namespace

PositionWalker::PositionWalker(SourceEncoding source, uint64_t inputOffset,
                               uint64_t line)
    : source_(source),
      encoding_(TextEncodingOf(source)),
      inputOffset_(inputOffset),
      line_(line) {}

std::size_t PositionWalker::Walk(std::string_view text, std::size_t at,
                                 std::size_t target, bool overCrossing) {
  if (target > text.size()) target = text.size();
  if (at >= target) return at;
  return encoding_ == TextEncoding::kUtf8
             ? WalkUtf8(text, at, target, overCrossing)
             : WalkGbk(text, at, target, overCrossing);
}

// In valid UTF-8 every byte but a continuation byte starts a character, so
// the end is found first and the characters before it are counted.
std::size_t PositionWalker::WalkUtf8(std::string_view text, std::size_t at,
                                     std::size_t target, bool overCrossing) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t end = target;
  if (overCrossing) {
    while (end < text.size() && IsContinuation(bytes[end])) ++end;
  } else {
    while (end > at && end < text.size() && IsContinuation(bytes[end])) --end;
  }
  uint64_t starts = 0;
  uint64_t fourByte = 0;
  auto stepByte = [&](unsigned char byte) {
    if (IsContinuation(byte)) return;
    ++starts;
    if (byte >= 0xF0) ++fourByte;
    if (byte == '\n') {
      ++line_;
      column_ = 1;
    } else {
      ++column_;
    }
  };
  const bool utf16 = IsUtf16(source_);
  std::size_t i = at;
  for (; i + 8 <= end; i += 8) {
    const uint64_t word = Load(bytes + i);
    if (LineFeeds(word) != 0) {
      for (std::size_t k = 0; k < 8; ++k) stepByte(bytes[i + k]);
      continue;
    }
    const uint64_t wordStarts = 8 - CountMarked(ContinuationBytes(word));
    starts += wordStarts;
    column_ += wordStarts;
    if (utf16) fourByte += CountMarked(FourByteLeads(word));
  }
  for (; i < end; ++i) stepByte(bytes[i]);
  // UTF-16 takes two bytes for a character, four for one beyond U+FFFF.
  inputOffset_ += utf16 ? 2 * starts + 2 * fourByte : end - at;
  return end;
}

// GBK is stepped from character to character; runs of eight bytes below
// 0x80 without an LF are eight characters at once.
std::size_t PositionWalker::WalkGbk(std::string_view text, std::size_t at,
                                    std::size_t target, bool overCrossing) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t start = at;
  while (at < target) {
    if (at + 8 <= target) {
      const uint64_t word = Load(bytes + at);
      if ((word & kHighBits) == 0 && LineFeeds(word) == 0) {
        at += 8;
        column_ += 8;
        continue;
      }
    }
    const unsigned char lead = bytes[at];
    std::size_t length = 1;
    if (IsGbkLeadByte(lead) && at + 1 < text.size() && bytes[at + 1] != '\n') {
      length = 2;
    }
    if (at + length > target && !overCrossing) break;
    if (lead == '\n') {
      ++line_;
      column_ = 1;
    } else {
      ++column_;
    }
    at += length;
  }
  inputOffset_ += at - start;
  return at;
}

uint64_t InputLengthOf(SourceEncoding source, std::string_view text) {
  if (!IsUtf16(source)) return text.size();
  PositionWalker walker(source, 0, 1);
  walker.Walk(text, 0, text.size(), true);
  return walker.inputOffset();
}

}  // namespace qalvoren::cli
