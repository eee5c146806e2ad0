// Counting the LF bytes of a text, for cutting it into lines: 16 bytes at
// a time with SSE2 on x86-64, eight elsewhere and with QALVOREN_NO_SIMD.
//
// Only bytes are looked at: in GBK, UTF-8 and the UTF-8 made of UTF-16 an
// LF byte is always the character LF (it is never a trail byte).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if (defined(__x86_64__) || defined(_M_X64)) && !defined(QALVOREN_NO_SIMD)
#include <emmintrin.h>
#define QALVOREN_LINE_FEEDS_SSE2 1
#endif

namespace qalvoren {

// How many LF bytes `text` holds.
inline uint64_t CountLineFeeds(std::string_view text) {
  uint64_t count = 0;
  std::size_t i = 0;
#if defined(QALVOREN_LINE_FEEDS_SSE2)
  // Each LF subtracts one (0xFF) from its byte's tally; the tallies are
  // summed before any can pass 255.
  const __m128i lf = _mm_set1_epi8('\n');
  while (text.size() - i >= 16) {
    __m128i tally = _mm_setzero_si128();
    const std::size_t rounds =
        std::min<std::size_t>((text.size() - i) / 16, 255);
    for (std::size_t r = 0; r < rounds; ++r, i += 16) {
      const __m128i bytes =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
      tally = _mm_sub_epi8(tally, _mm_cmpeq_epi8(bytes, lf));
    }
    const __m128i sums = _mm_sad_epu8(tally, _mm_setzero_si128());
    count += uint64_t(_mm_cvtsi128_si64(sums)) +
             uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
  }
#else
  // Eight bytes at a time: a byte that equals LF becomes zero, and each
  // zero byte sets the high bit of its byte (exactly: no carry crosses
  // bytes), which a multiply adds up.
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7F;
  constexpr uint64_t kOnes = 0x0101010101010101;
  for (; text.size() - i >= 8; i += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + i, sizeof word);
    const uint64_t x = word ^ (kOnes * '\n');
    const uint64_t zero = ~(((x & kLow7) + kLow7) | x | kLow7);
    count += ((zero >> 7) * kOnes) >> 56;
  }
#endif
  for (; i < text.size(); ++i) count += text[i] == '\n';
  return count;
}

}  // namespace qalvoren
