// Classifying text 64 bytes at a time, the first stage of the matcher: which
// bytes begin a character, where one of a few very short terms begins, and
// where the window of a longer term may begin. Each block becomes three
// 64-bit masks (bit j for byte j), so the stage that compares terms visits
// only the places that can hold one.
//
// The work is done with SSE2 on x86-64, with AVX2 or AVX-512 where the
// processor has them (chosen once, at run time, as text/cpu_features.h
// says); other targets get plain
// C++.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "check/matcher.h"
#include "text/gbk.h"

namespace qalvoren::detail {

// A set of byte values, laid out for a 16-entry table lookup on the low
// half of a byte: bit h of low[x] is set when byte 16 * h + x is in the set
// (h < 8), bit h - 8 of high[x] when it is for h >= 8.
// `bits` is the same set as a plain bitmap (bit b % 8 of bits[b / 8]), for
// lookups with a 64-byte table.
struct ByteSet {
  std::array<uint8_t, 16> low{};
  std::array<uint8_t, 16> high{};
  std::array<uint8_t, 32> bits{};

  void Add(uint8_t byte);
  bool Contains(uint8_t byte) const;
};

// The lookup of the longer terms: four bytes of a term from its byte
// `windowOffset` on (its window) are hashed into a table of 2^17 bits, and
// a place is a candidate only where the bit of its window's hash is set.
// 16 KiB stays in the first-level cache and lets fewer places through than
// 8 KiB; 32 KiB measured slower, for short texts above all (a stream that
// only wants hits copies the table once it finds a term).
constexpr int kFilterBits = 17;
constexpr std::size_t kFilterWords = (std::size_t{1} << kFilterBits) / 64;

// The window of the place `at`, whose bytes from `offset` to offset + 3 must
// be readable; the same value on every host.
inline uint32_t LoadWindow(const uint8_t* at, int offset) {
  uint32_t window;
  std::memcpy(&window, at + offset, sizeof window);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  window = __builtin_bswap32(window);
#endif
  return window;
}

// Three bits of the window to each bit of the hash (i, i + 11, i + 21),
// every byte of it in some. Shifts and an exclusive or are cheap in the
// vector kernels where a 32-bit multiply is not; on the catalogue's terms
// and Chinese text it lets through about as many places as multiply-shift
// (a few percent more in GBK, a fifth more in UTF-8, still about one place
// in ten blocks).
inline uint32_t WindowHash(uint32_t window) {
  static_assert(kFilterBits == 17, "the shifts suit 17 bits");
  return (window ^ (window >> 11) ^ (window >> 21)) &
         ((uint32_t{1} << kFilterBits) - 1);
}

inline bool FilterHas(const uint64_t* bits, uint32_t hash) {
  return (bits[hash >> 6] >> (hash & 63)) & 1;
}

// Terms of two or three bytes, compared in full at every place. They are
// too short for the windowed lookup that finds the other terms.
struct ShortTermSet {
  static constexpr int kCapacity = 8;
  int count = 0;
  std::array<std::array<uint8_t, 3>, kCapacity> bytes{};
  std::array<uint8_t, kCapacity> length{};  // 2 or 3
  // Each term as LoadWindow(place, 0) is where it begins, once the bytes
  // after it are masked off with `mask`.
  std::array<uint32_t, kCapacity> value{}, mask{};
  // The byte values of the two-byte terms at their offsets 0 and 1, and of
  // the three-byte ones at 0 to 2. Where byte shuffles make it cheaper, a
  // place whose bytes are in the sets of one length is marked (a few places
  // too many, for a few set lookups in place of a comparison per term).
  int pairCount = 0, tripleCount = 0;
  std::array<ByteSet, 2> pairBytes{};
  std::array<ByteSet, 3> tripleBytes{};

  void Add(const uint8_t* term, std::size_t size);
  void Remove(int slot);  // moves the last term into `slot`
  // Slot of the term that `at` begins with, or -1. `at` has at least
  // `available` readable bytes.
  int Find(const uint8_t* at, std::size_t available) const;

 private:
  void AddBytes(const uint8_t* term, std::size_t size);
};

// What a place must pass to be looked up. First byte values that the terms
// have at a few offsets from their start: a place whose bytes are not all in
// them begins no such term (in ASCII text, most places fail the first set).
// Then the filter bit of its window.
struct WindowFilter {
  static constexpr int kCapacity = 2;
  int count = 0;
  std::array<uint8_t, kCapacity> offset{};  // 0 to 2
  std::array<ByteSet, kCapacity> sets{};
  int windowOffset = 0;  // 0 or 1
  // kFilterWords words; bit h (of word h / 64) is set when the window of a
  // term hashes to h. Bits may be cleared between calls, never set.
  const uint64_t* bits = nullptr;
};

struct BlockMasks {
  uint64_t starts;  // bytes that begin a character
  // Bytes where a term of the set begins; a superset in the case above.
  uint64_t shortTerms;
  // Character starts that pass the filter; a superset (places that are not
  // starts, or that fail the filter bit) where an implementation has no
  // cheap way to test it. The filter bit is that of the filter as it was
  // during the call.
  uint64_t windowed;
};

// GBK character starts of one block, from the mask of its bytes of 0x80 or
// above (every one of which takes a trail byte here); as GbkStartsOfRuns.
inline uint64_t GbkStarts(uint64_t high, bool& start) {
  return GbkStartsOfRuns(high, start);
}

// Masks of `blocks` consecutive blocks of `data`, which must be readable for
// 64 * blocks + 8 bytes. `start` is as for GbkStarts (left alone for UTF-8,
// where a byte begins a character unless it is 10xxxxxx). The short-term
// bits do not depend on where characters begin.
void ClassifyBlocks(TextEncoding encoding, const uint8_t* data,
                    std::size_t blocks, bool& start, const ShortTermSet& terms,
                    const WindowFilter& filter, BlockMasks* out);

// The implementations of ClassifyBlocks; all give the same masks.
enum class Classifier { kPortable, kSse2, kAvx2, kAvx512 };

// The one ClassifyBlocks uses: the widest this processor runs at a level
// text/cpu_features.h allows.
Classifier ChosenClassifier();
const char* ClassifierName(Classifier classifier);  // "avx2", ...
// Whether `classifier` is built in and this processor can run it.
bool ClassifierRuns(Classifier classifier);
// ClassifyBlocks done by `classifier`, which must run here.
void ClassifyBlocksWith(Classifier classifier, TextEncoding encoding,
                        const uint8_t* data, std::size_t blocks, bool& start,
                        const ShortTermSet& terms, const WindowFilter& filter,
                        BlockMasks* out);

}  // namespace qalvoren::detail
