// Classifying text 64 bytes at a time, the first stage of the matcher: which
// bytes begin a character, and where one of a few very short terms begins.
// Each block becomes two 64-bit masks (bit j for byte j), so the stage that
// looks terms up visits only the places that can hold one.
//
// The work is done with SSE2 on x86-64 and with AVX2 where the processor
// has it (chosen once, at run time); other targets get plain C++.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "check/matcher.h"
#include "text/gbk.h"

namespace qalvoren::detail {

// A set of byte values, laid out for a 16-entry table lookup on the low
// half of a byte: bit h of low[x] is set when byte 16 * h + x is in the set
// (h < 8), bit h - 8 of high[x] when it is for h >= 8.
struct ByteSet {
  std::array<uint8_t, 16> low{};
  std::array<uint8_t, 16> high{};

  void Add(uint8_t byte);
  bool Contains(uint8_t byte) const;
};

// Terms of two or three bytes, compared in full at every place. They are
// too short for the windowed lookup that finds the other terms.
struct ShortTermSet {
  static constexpr int kCapacity = 8;
  int count = 0;
  std::array<std::array<uint8_t, 3>, kCapacity> bytes{};
  std::array<uint8_t, kCapacity> length{};  // 2 or 3
  // When every term has two bytes, a place whose first byte is the first
  // byte of one and whose second is the second byte of one is marked (a
  // few places too many, for two set lookups in place of a comparison per
  // term), where byte shuffles make that cheaper.
  bool twoBytesOnly = true;
  ByteSet firstBytes, secondBytes;

  void Add(const uint8_t* term, std::size_t size);
  void Remove(int slot);  // moves the last term into `slot`
  // Slot of the term that `at` begins with, or -1. `at` has at least
  // `available` readable bytes.
  int Find(const uint8_t* at, std::size_t available) const;
};

// Byte values that the terms of the windowed lookup have at a few offsets
// from their start: a place whose bytes are not all in them begins no such
// term. In ASCII text, most places fail the first set.
struct WindowPrefilter {
  static constexpr int kCapacity = 2;
  int count = 0;
  std::array<uint8_t, kCapacity> offset{};  // 0 to 2
  std::array<ByteSet, kCapacity> sets{};
};

struct BlockMasks {
  uint64_t starts;  // bytes that begin a character
  // Bytes where a term of the set begins; a superset in the case above.
  uint64_t shortTerms;
  // Bytes that pass the prefilter; a superset where an implementation
  // has no cheap way to test it.
  uint64_t windowed;
};

// GBK character starts of one block, from the mask of its bytes of 0x80 or
// above (every one of which takes a trail byte here); as GbkStartsOfRuns.
inline uint64_t GbkStarts(uint64_t high, bool& start) {
  return GbkStartsOfRuns(high, start);
}

// Masks of `blocks` consecutive blocks of `data`, which must be readable for
// 64 * blocks + 2 bytes. `start` is as for GbkStarts (left alone for UTF-8,
// where a byte begins a character unless it is 10xxxxxx). The short-term
// bits do not depend on where characters begin.
void ClassifyBlocks(TextEncoding encoding, const uint8_t* data,
                    std::size_t blocks, bool& start, const ShortTermSet& terms,
                    const WindowPrefilter& prefilter, BlockMasks* out);

// The implementations of ClassifyBlocks; all give the same masks.
enum class Classifier { kPortable, kSse2, kAvx2 };

// The one ClassifyBlocks uses on this processor.
Classifier ChosenClassifier();
const char* ClassifierName(Classifier classifier);  // "avx2", ...
// Whether `classifier` is built in and this processor can run it.
bool ClassifierRuns(Classifier classifier);
// ClassifyBlocks done by `classifier`, which must run here.
void ClassifyBlocksWith(Classifier classifier, TextEncoding encoding,
                        const uint8_t* data, std::size_t blocks, bool& start,
                        const ShortTermSet& terms,
                        const WindowPrefilter& prefilter, BlockMasks* out);

}  // namespace qalvoren::detail
