#include "text/char_counter.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <utility>

#include "text/cpu_features.h"
#include "text/gbk.h"

// QALVOREN_NO_SIMD builds the plain C++ count alone, as for other targets.
#if (defined(__x86_64__) || defined(_M_X64)) && !defined(QALVOREN_NO_SIMD)
#include <immintrin.h>
#define QALVOREN_COUNT_SSE2 1
#if defined(__GNUC__) || defined(__clang__)
#define QALVOREN_COUNT_AVX2 1
#endif
#endif

#if defined(__GNUC__) || defined(__clang__)
#define QALVOREN_INLINE inline __attribute__((always_inline))
#else
#define QALVOREN_INLINE inline
#endif

namespace qalvoren {
namespace {

constexpr std::size_t kBlock = 64;

// The masks of one block, bit j for byte j.
struct BlockBits {
  uint64_t flagged;  // GBK: bytes of 0x80 or above; UTF-8: 10xxxxxx bytes
  uint64_t lineFeeds;
  uint64_t fourByte;  // UTF-8: bytes 0xF0 or above; 0 for GBK
};

// Adds up blocks' masks. Kept inline so that its popcounts are compiled
// with the instructions of the implementation that calls it.
template <bool kGbk>
class Tally {
 public:
  // `valid` marks the bytes of the block that are in the text (the last
  // block is padded with zero bytes).
  QALVOREN_INLINE void Add(const BlockBits& bits, uint64_t valid) {
    uint64_t starts;
    if constexpr (kGbk) {
      // A byte of 0x80 or above takes no trail byte when an LF follows, so
      // an LF always begins a character, at the start of a block too.
      start_ = bool(uint64_t(start_) | (bits.lineFeeds & 1));
      const uint64_t leads = bits.flagged & ~(bits.lineFeeds >> 1);
      starts = GbkStartsOfRuns(leads, start_) & valid;
      leadStarts_ = leads & starts;
    } else {
      starts = ~bits.flagged & valid;
      count_.fourByte += uint64_t(std::popcount(bits.fourByte));
    }
    // Only the block of the last LF matters for the column: it is kept by
    // selects, as whether a block of ordinary text has an LF is hard to
    // predict.
    const bool hasLineFeed = bits.lineFeeds != 0;
    lastLineFeeds_ = hasLineFeed ? bits.lineFeeds : lastLineFeeds_;
    startsThere_ = hasLineFeed ? starts : startsThere_;
    charsBefore_ = hasLineFeed ? count_.chars : charsBefore_;
    count_.lineFeeds += uint64_t(std::popcount(bits.lineFeeds));
    count_.chars += uint64_t(std::popcount(starts));
  }

  // `lastByte`: the index in the last block added of the text's last byte.
  QALVOREN_INLINE CharCount Finish(int lastByte) {
    count_.endsOnLead = kGbk && ((leadStarts_ >> lastByte) & 1);
    count_.afterLastLineFeed = count_.chars;
    if (lastLineFeeds_ != 0) {
      const uint64_t upToLast =
          ~uint64_t{0} >> std::countl_zero(lastLineFeeds_);
      count_.afterLastLineFeed -=
          charsBefore_ + uint64_t(std::popcount(startsThere_ & upToLast));
    }
    return count_;
  }

 private:
  CharCount count_;
  bool start_ = true;  // GBK: the next block's first byte begins a character
  uint64_t leadStarts_ = 0;  // GBK: of the last block added
  uint64_t lastLineFeeds_ = 0, startsThere_ = 0, charsBefore_ = 0;
};

// Index in its block of the last byte of a text of `size` bytes (63 when
// there is none, where no bit is set).
int LastByte(std::size_t size) { return int((size + kBlock - 1) % kBlock); }

// The LFs of `text`, from `lineFeeds(p)`, the LF mask of the 64 bytes at p.
template <typename Mask>
QALVOREN_INLINE LineFeeds LineFeedsBy(std::string_view text, Mask lineFeeds) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t n = text.size();
  LineFeeds out;
  const auto add = [&out](uint64_t mask, std::size_t base) {
    if (mask == 0) return;
    out.count += uint64_t(std::popcount(mask));
    out.afterLast = base + kBlock - std::size_t(std::countl_zero(mask));
  };
  for (; n >= kBlock; p += kBlock, n -= kBlock) {
    add(lineFeeds(p), text.size() - n);
  }
  if (n > 0) {
    unsigned char padded[kBlock] = {};
    std::memcpy(padded, p, n);
    add(lineFeeds(padded), text.size() - n);
  }
  return out;
}

// Plain C++: eight bytes at a time, each test marking the high bit of the
// bytes that pass it, then gathered into one bit per byte.
constexpr uint64_t kHighBits = 0x8080808080808080;
constexpr uint64_t kLowBits = 0x7F7F7F7F7F7F7F7F;

uint64_t LoadLittleEndian(const unsigned char* bytes) {
  uint64_t word = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&word, bytes, sizeof word);
  } else {
    for (int k = 7; k >= 0; --k) word = (word << 8) | bytes[k];
  }
  return word;
}

uint64_t ZeroBytes(uint64_t word) {
  return ~(((word & kLowBits) + kLowBits) | word | kLowBits);
}

// The high bits of the eight bytes as bits 0 to 7: the multiplication
// moves byte k's bit to bit 56 + k without carries.
uint64_t Gather(uint64_t marks) {
  return ((marks >> 7) * 0x0102040810204080) >> 56;
}

template <bool kGbk>
BlockBits PortableBits(const unsigned char* p) {
  BlockBits bits{0, 0, 0};
  for (std::size_t k = 0; k < kBlock / 8; ++k) {
    const uint64_t word = LoadLittleEndian(p + 8 * k);
    const uint64_t flagged =
        kGbk ? word & kHighBits : word & ~(word << 1) & kHighBits;
    bits.flagged |= Gather(flagged) << (8 * k);
    bits.lineFeeds |= Gather(ZeroBytes(word ^ 0x0A0A0A0A0A0A0A0A)) << (8 * k);
    if (!kGbk) {
      const uint64_t four =
          word & (word << 1) & (word << 2) & (word << 3) & kHighBits;
      bits.fourByte |= Gather(four) << (8 * k);
    }
  }
  return bits;
}

template <bool kGbk>
CharCount CountPortable(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t n = text.size();
  Tally<kGbk> tally;
  for (; n >= kBlock; p += kBlock, n -= kBlock) {
    tally.Add(PortableBits<kGbk>(p), ~uint64_t{0});
  }
  if (n > 0) {
    unsigned char padded[kBlock] = {};
    std::memcpy(padded, p, n);
    tally.Add(PortableBits<kGbk>(padded), (uint64_t{1} << n) - 1);
  }
  return tally.Finish(LastByte(text.size()));
}

LineFeeds LineFeedsPortable(std::string_view text) {
  return LineFeedsBy(text, [](const unsigned char* p) {
    return PortableBits<true>(p).lineFeeds;
  });
}

#if QALVOREN_COUNT_SSE2

template <bool kGbk>
QALVOREN_INLINE BlockBits Sse2Bits(const unsigned char* p) {
  BlockBits bits{0, 0, 0};
  const __m128i lineFeed = _mm_set1_epi8('\n');
  // Below this as signed bytes: 10xxxxxx.
  const __m128i leadLimit = _mm_set1_epi8(char(0xC0));
  const __m128i fourLimit = _mm_set1_epi8(char(0xF0));
  for (int q = 0; q < 4; ++q) {
    const __m128i v =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * q));
    const auto mask = [q](__m128i m) {
      return uint64_t(uint32_t(_mm_movemask_epi8(m))) << (16 * q);
    };
    bits.flagged |= mask(kGbk ? v : _mm_cmplt_epi8(v, leadLimit));
    bits.lineFeeds |= mask(_mm_cmpeq_epi8(v, lineFeed));
    if (!kGbk) {
      bits.fourByte |= mask(_mm_cmpeq_epi8(_mm_max_epu8(v, fourLimit), v));
    }
  }
  return bits;
}

template <bool kGbk>
CharCount CountSse2(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t n = text.size();
  Tally<kGbk> tally;
  for (; n >= kBlock; p += kBlock, n -= kBlock) {
    tally.Add(Sse2Bits<kGbk>(p), ~uint64_t{0});
  }
  if (n > 0) {
    unsigned char padded[kBlock] = {};
    std::memcpy(padded, p, n);
    tally.Add(Sse2Bits<kGbk>(padded), (uint64_t{1} << n) - 1);
  }
  return tally.Finish(LastByte(text.size()));
}

// The LFs are added up as bytes of -1 per lane, summed every 255 vectors,
// and the last is looked for from the end: in text of lines it is near.
LineFeeds LineFeedsSse2(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  const __m128i lineFeed = _mm_set1_epi8('\n');
  const auto at = [&](std::size_t i) {
    return _mm_cmpeq_epi8(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), lineFeed);
  };
  LineFeeds out;
  std::size_t i = 0;
  while (n - i >= 16) {
    const std::size_t stop = i + std::min<std::size_t>((n - i) / 16, 255) * 16;
    __m128i sums = _mm_setzero_si128();
    for (; i < stop; i += 16) sums = _mm_sub_epi8(sums, at(i));
    const __m128i wide = _mm_sad_epu8(sums, _mm_setzero_si128());
    out.count += uint64_t(_mm_cvtsi128_si64(wide)) +
                 uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(wide, wide)));
  }
  for (; i < n; ++i) out.count += p[i] == '\n';
  std::size_t end = n;
  for (; end >= 16; end -= 16) {
    const uint32_t mask = uint32_t(_mm_movemask_epi8(at(end - 16)));
    if (mask != 0) {
      out.afterLast = end + 16 - std::size_t(std::countl_zero(mask));
      return out;
    }
  }
  for (; end > 0 && p[end - 1] != '\n'; --end) {
  }
  out.afterLast = end;
  return out;
}

#endif

#if QALVOREN_COUNT_AVX2

// Every processor with AVX2 has POPCNT, which the tally wants.
#define QALVOREN_TARGET_AVX2 __attribute__((target("avx2,popcnt")))

template <bool kGbk>
QALVOREN_TARGET_AVX2 QALVOREN_INLINE BlockBits
Avx2Bits(const unsigned char* p) {
  BlockBits bits{0, 0, 0};
  const __m256i lineFeed = _mm256_set1_epi8('\n');
  const __m256i leadLimit = _mm256_set1_epi8(char(0xC0));
  const __m256i fourLimit = _mm256_set1_epi8(char(0xF0));
  for (int q = 0; q < 2; ++q) {
    const __m256i v =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * q));
    const auto mask = [q](__m256i m) QALVOREN_TARGET_AVX2 {
      return uint64_t(uint32_t(_mm256_movemask_epi8(m))) << (32 * q);
    };
    bits.flagged |= mask(kGbk ? v : _mm256_cmpgt_epi8(leadLimit, v));
    bits.lineFeeds |= mask(_mm256_cmpeq_epi8(v, lineFeed));
    if (!kGbk) {
      bits.fourByte |=
          mask(_mm256_cmpeq_epi8(_mm256_max_epu8(v, fourLimit), v));
    }
  }
  return bits;
}

template <bool kGbk>
QALVOREN_TARGET_AVX2 CharCount CountAvx2(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t n = text.size();
  Tally<kGbk> tally;
  for (; n >= kBlock; p += kBlock, n -= kBlock) {
    tally.Add(Avx2Bits<kGbk>(p), ~uint64_t{0});
  }
  if (n > 0) {
    unsigned char padded[kBlock] = {};
    std::memcpy(padded, p, n);
    tally.Add(Avx2Bits<kGbk>(padded), (uint64_t{1} << n) - 1);
  }
  return tally.Finish(LastByte(text.size()));
}

// As LineFeedsSse2, 32 bytes at a time.
QALVOREN_TARGET_AVX2 LineFeeds LineFeedsAvx2(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  const __m256i lineFeed = _mm256_set1_epi8('\n');
  const auto at = [&](std::size_t i) QALVOREN_TARGET_AVX2 {
    return _mm256_cmpeq_epi8(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i)), lineFeed);
  };
  LineFeeds out;
  std::size_t i = 0;
  while (n - i >= 32) {
    const std::size_t stop = i + std::min<std::size_t>((n - i) / 32, 255) * 32;
    __m256i sums = _mm256_setzero_si256();
    for (; i < stop; i += 32) sums = _mm256_sub_epi8(sums, at(i));
    const __m256i wide = _mm256_sad_epu8(sums, _mm256_setzero_si256());
    out.count += uint64_t(_mm256_extract_epi64(wide, 0)) +
                 uint64_t(_mm256_extract_epi64(wide, 1)) +
                 uint64_t(_mm256_extract_epi64(wide, 2)) +
                 uint64_t(_mm256_extract_epi64(wide, 3));
  }
  for (; i < n; ++i) out.count += p[i] == '\n';
  std::size_t end = n;
  for (; end >= 32; end -= 32) {
    const uint32_t mask = uint32_t(_mm256_movemask_epi8(at(end - 32)));
    if (mask != 0) {
      out.afterLast = end - std::size_t(std::countl_zero(mask));
      return out;
    }
  }
  for (; end > 0 && p[end - 1] != '\n'; --end) {
  }
  out.afterLast = end;
  return out;
}

#endif

using CountFunction = CharCount (*)(std::string_view);

struct Functions {
  CountFunction gbk = nullptr;
  CountFunction utf8 = nullptr;
  LineFeeds (*lineFeeds)(std::string_view) = nullptr;
};

Functions FunctionsOf(CharCounter counter) {
  switch (counter) {
    case CharCounter::kPortable:
      return {CountPortable<true>, CountPortable<false>, LineFeedsPortable};
    case CharCounter::kSse2:
#if QALVOREN_COUNT_SSE2
      return {CountSse2<true>, CountSse2<false>, LineFeedsSse2};
#else
      return {};
#endif
    case CharCounter::kAvx2:
#if QALVOREN_COUNT_AVX2
      if (DetectedCpuFeatures().avx2 && DetectedCpuFeatures().popcnt) {
        return {CountAvx2<true>, CountAvx2<false>, LineFeedsAvx2};
      }
#endif
      return {};
  }
  return {};
}

struct Chosen {
  CharCounter counter;
  Functions functions;
};

const Chosen& TheChosen() {
  static const Chosen chosen = [] {
    const std::pair<CharCounter, KernelLevel> counters[] = {
        {CharCounter::kAvx2, KernelLevel::kAvx2},
        {CharCounter::kSse2, KernelLevel::kSse2}};
    for (const auto& [c, level] : counters) {
      if (KernelLevelAllowed(level) && FunctionsOf(c).gbk) {
        return Chosen{c, FunctionsOf(c)};
      }
    }
    return Chosen{CharCounter::kPortable, FunctionsOf(CharCounter::kPortable)};
  }();
  return chosen;
}

}  // namespace

CharCount CountGbkChars(std::string_view text) {
  return TheChosen().functions.gbk(text);
}

CharCount CountUtf8Chars(std::string_view text) {
  return TheChosen().functions.utf8(text);
}

LineFeeds CountLineFeeds(std::string_view text) {
  return TheChosen().functions.lineFeeds(text);
}

CharCounter ChosenCharCounter() { return TheChosen().counter; }

const char* CharCounterName(CharCounter counter) {
  switch (counter) {
    case CharCounter::kPortable:
      return "portable";
    case CharCounter::kSse2:
      return "sse2";
    case CharCounter::kAvx2:
      return "avx2";
  }
  return "?";
}

bool CharCounterRuns(CharCounter counter) {
  return FunctionsOf(counter).gbk != nullptr;
}

CharCount CountGbkCharsWith(CharCounter counter, std::string_view text) {
  return FunctionsOf(counter).gbk(text);
}

CharCount CountUtf8CharsWith(CharCounter counter, std::string_view text) {
  return FunctionsOf(counter).utf8(text);
}

LineFeeds CountLineFeedsWith(CharCounter counter, std::string_view text) {
  return FunctionsOf(counter).lineFeeds(text);
}

}  // namespace qalvoren
