// Finding the LF bytes of a text 64 bytes at a time, for cutting it into
// lines: a mask per 64 bytes (SSE2 on x86-64, plain C++ elsewhere and with
// QALVOREN_NO_SIMD), walked bit by bit or counted.
//
// Only bytes are looked at: in GBK, UTF-8 and the UTF-8 made of UTF-16 an
// LF byte is always the character LF (it is never a trail byte).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if (defined(__x86_64__) || defined(_M_X64)) && !defined(QALVOREN_NO_SIMD)
#include <emmintrin.h>
#define QALVOREN_LINE_FEEDS_SSE2 1
#endif

namespace qalvoren {

// Bit j set where byte j of the 64 at `p` is LF; all 64 must be readable.
inline uint64_t LineFeedMask64(const char* p) {
#if defined(QALVOREN_LINE_FEEDS_SSE2)
  const __m128i lf = _mm_set1_epi8('\n');
  uint64_t mask = 0;
  for (int k = 0; k < 4; ++k) {
    const __m128i bytes =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    mask |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lf))))
            << (16 * k);
  }
  return mask;
#else
  uint64_t mask = 0;
  for (int k = 0; k < 64; ++k) mask |= uint64_t(p[k] == '\n') << k;
  return mask;
#endif
}

// The same for the first `size` bytes at `p`, which may be fewer than 64
// (none past them is read).
inline uint64_t LineFeedMask(const char* p, std::size_t size) {
  if (size >= 64) return LineFeedMask64(p);
  char block[64] = {};
  if (size > 0) std::memcpy(block, p, size);
  return LineFeedMask64(block);
}

// How many LF bytes `text` holds.
inline uint64_t CountLineFeeds(std::string_view text) {
  uint64_t count = 0;
  for (std::size_t i = 0; i < text.size(); i += 64) {
    count +=
        uint64_t(std::popcount(LineFeedMask(text.data() + i, text.size() - i)));
  }
  return count;
}

// The LF bytes of a text, one after the other.
class LineFeedWalker {
 public:
  explicit LineFeedWalker(std::string_view text)
      : data_(text.data()),
        size_(text.size()),
        mask_(LineFeedMask(data_, size_)) {}

  // The index of the next LF; the text's size once there is none left
  // (and at every call after).
  std::size_t Next() {
    while (mask_ == 0) {
      base_ += 64;
      if (base_ >= size_) {
        base_ = size_;
        return size_;
      }
      mask_ = LineFeedMask(data_ + base_, size_ - base_);
    }
    const std::size_t at = base_ + std::size_t(std::countr_zero(mask_));
    mask_ &= mask_ - 1;
    return at;
  }

 private:
  const char* data_;
  std::size_t size_;
  std::size_t base_ = 0;  // of the block `mask_` holds
  uint64_t mask_;         // its LFs not yet given
};

}  // namespace qalvoren
