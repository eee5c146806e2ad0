#include "check/block_masks.h"

#include <cstring>

// QALVOREN_NO_SIMD builds the portable code alone, as for other targets.
#if (defined(__x86_64__) || defined(_M_X64)) && !defined(QALVOREN_NO_SIMD)
#include <immintrin.h>
#define QALVOREN_SSE2 1
#if defined(__GNUC__) || defined(__clang__)
#define QALVOREN_AVX2 1
#endif
#endif

namespace qalvoren::detail {

void ShortTermSet::Add(const uint8_t* term, std::size_t size) {
  std::memcpy(bytes[std::size_t(count)].data(), term, size);
  length[std::size_t(count)] = uint8_t(size);
  ++count;
  twoBytesOnly = twoBytesOnly && size == 2;
  firstBytes.Add(term[0]);
  secondBytes.Add(term[1]);
}

void ShortTermSet::Remove(int slot) {
  --count;
  bytes[std::size_t(slot)] = bytes[std::size_t(count)];
  length[std::size_t(slot)] = length[std::size_t(count)];
  twoBytesOnly = true;
  firstBytes = secondBytes = ByteSet{};
  for (int k = 0; k < count; ++k) {
    twoBytesOnly = twoBytesOnly && length[std::size_t(k)] == 2;
    firstBytes.Add(bytes[std::size_t(k)][0]);
    secondBytes.Add(bytes[std::size_t(k)][1]);
  }
}

int ShortTermSet::Find(const uint8_t* at, std::size_t available) const {
  for (int k = 0; k < count; ++k) {
    const std::size_t size = length[std::size_t(k)];
    if (size <= available &&
        std::memcmp(at, bytes[std::size_t(k)].data(), size) == 0) {
      return k;
    }
  }
  return -1;
}

void ByteSet::Add(uint8_t byte) {
  const int h = byte >> 4;
  (h < 8 ? low : high)[byte & 15] |= uint8_t(1 << (h & 7));
}

bool ByteSet::Contains(uint8_t byte) const {
  const int h = byte >> 4;
  return ((h < 8 ? low : high)[byte & 15] >> (h & 7)) & 1;
}

namespace {

template <bool kGbk>
void ClassifyPortable(const uint8_t* data, std::size_t blocks, bool& start,
                      const ShortTermSet& terms,
                      const WindowPrefilter& prefilter, BlockMasks* out) {
  for (std::size_t b = 0; b < blocks; ++b) {
    const uint8_t* p = data + 64 * b;
    uint64_t flagged = 0;  // GBK: high bytes; UTF-8: 10xxxxxx bytes
    uint64_t shortTerms = 0;
    uint64_t windowed = 0;
    for (int j = 0; j < 64; ++j) {
      const bool flag = kGbk ? p[j] >= 0x80 : (p[j] & 0xC0) == 0x80;
      flagged |= uint64_t(flag) << j;
      if (terms.Find(p + j, 3) >= 0) shortTerms |= uint64_t{1} << j;
      bool pass = true;
      for (int k = 0; k < prefilter.count; ++k) {
        pass = pass && prefilter.sets[std::size_t(k)].Contains(
                           p[j + prefilter.offset[std::size_t(k)]]);
      }
      windowed |= uint64_t(pass) << j;
    }
    out[b].starts = kGbk ? GbkStarts(flagged, start) : ~flagged;
    out[b].shortTerms = shortTerms;
    out[b].windowed = windowed;
  }
}

#if QALVOREN_SSE2

// SSE2 has no byte shuffle to test set membership with, so it leaves the
// prefilter to the lookup.
template <bool kGbk>
void ClassifySse2(const uint8_t* data, std::size_t blocks, bool& start,
                  const ShortTermSet& terms, const WindowPrefilter&,
                  BlockMasks* out) {
  constexpr int kMax = ShortTermSet::kCapacity;
  __m128i first[kMax], second[kMax], third[kMax], twoBytes[kMax];
  const int count = terms.count;
  for (int k = 0; k < count; ++k) {
    const auto& t = terms.bytes[std::size_t(k)];
    first[k] = _mm_set1_epi8(char(t[0]));
    second[k] = _mm_set1_epi8(char(t[1]));
    third[k] = _mm_set1_epi8(char(t[2]));
    twoBytes[k] = _mm_set1_epi8(terms.length[std::size_t(k)] == 2 ? -1 : 0);
  }
  // Bytes below this as signed values are 10xxxxxx.
  const __m128i leadLimit = _mm_set1_epi8(char(0xC0));
  for (std::size_t b = 0; b < blocks; ++b) {
    const uint8_t* p = data + 64 * b;
    uint64_t flagged = 0;
    uint64_t shortTerms = 0;
    for (int q = 0; q < 4; ++q) {
      const uint8_t* s = p + 16 * q;
      const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
      const __m128i flags = kGbk ? v0 : _mm_cmplt_epi8(v0, leadLimit);
      flagged |= uint64_t(uint32_t(_mm_movemask_epi8(flags))) << (16 * q);
      if (count == 0) continue;
      const __m128i v1 =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 1));
      const __m128i v2 =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2));
      __m128i any = _mm_setzero_si128();
      for (int k = 0; k < count; ++k) {
        const __m128i m = _mm_and_si128(
            _mm_and_si128(_mm_cmpeq_epi8(v0, first[k]),
                          _mm_cmpeq_epi8(v1, second[k])),
            _mm_or_si128(_mm_cmpeq_epi8(v2, third[k]), twoBytes[k]));
        any = _mm_or_si128(any, m);
      }
      shortTerms |= uint64_t(uint32_t(_mm_movemask_epi8(any))) << (16 * q);
    }
    out[b].starts = kGbk ? GbkStarts(flagged, start) : ~flagged;
    out[b].shortTerms = shortTerms;
    out[b].windowed = ~uint64_t{0};
  }
}

#endif

#if QALVOREN_AVX2

#define QALVOREN_TARGET_AVX2 __attribute__((target("avx2")))

struct Avx2ByteSet {
  __m256i low, high;
};

// 0xFF where the byte of `v` is in `set`: the low half of the byte picks a
// row of bits, the high half a bit in it.
QALVOREN_TARGET_AVX2 inline __m256i Members(const Avx2ByteSet& set, __m256i v) {
  const __m256i lowNibbles = _mm256_set1_epi8(0x0F);
  const __m256i bitOf = _mm256_setr_epi8(
      1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128,  //
      1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
  const __m256i lo = _mm256_and_si256(v, lowNibbles);
  const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(v, 4), lowNibbles);
  // The sign bit of each byte of `v` chooses the row for h >= 8.
  const __m256i row = _mm256_blendv_epi8(_mm256_shuffle_epi8(set.low, lo),
                                         _mm256_shuffle_epi8(set.high, lo), v);
  const __m256i bit = _mm256_shuffle_epi8(bitOf, hi);
  return _mm256_cmpeq_epi8(_mm256_and_si256(row, bit), bit);
}

template <bool kGbk>
QALVOREN_TARGET_AVX2 void ClassifyAvx2(const uint8_t* data, std::size_t blocks,
                                       bool& start, const ShortTermSet& terms,
                                       const WindowPrefilter& prefilter,
                                       BlockMasks* out) {
  constexpr int kMax = ShortTermSet::kCapacity;
  __m256i first[kMax], second[kMax], third[kMax], twoBytes[kMax];
  const int count = terms.count;
  for (int k = 0; k < count; ++k) {
    const auto& t = terms.bytes[std::size_t(k)];
    first[k] = _mm256_set1_epi8(char(t[0]));
    second[k] = _mm256_set1_epi8(char(t[1]));
    third[k] = _mm256_set1_epi8(char(t[2]));
    twoBytes[k] = _mm256_set1_epi8(terms.length[std::size_t(k)] == 2 ? -1 : 0);
  }
  const auto broadcast = [](const ByteSet& set) QALVOREN_TARGET_AVX2 {
    const __m128i low =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(set.low.data()));
    const __m128i high =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(set.high.data()));
    return Avx2ByteSet{_mm256_broadcastsi128_si256(low),
                       _mm256_broadcastsi128_si256(high)};
  };
  Avx2ByteSet sets[WindowPrefilter::kCapacity];
  const int setCount = prefilter.count;
  for (int k = 0; k < setCount; ++k) {
    sets[k] = broadcast(prefilter.sets[std::size_t(k)]);
  }
  const bool pairSets = count > 0 && terms.twoBytesOnly;
  const Avx2ByteSet firstBytes = broadcast(terms.firstBytes);
  const Avx2ByteSet secondBytes = broadcast(terms.secondBytes);
  const __m256i leadLimit = _mm256_set1_epi8(char(0xC0));
  for (std::size_t b = 0; b < blocks; ++b) {
    const uint8_t* p = data + 64 * b;
    uint64_t flagged = 0;
    uint64_t shortTerms = 0;
    uint64_t windowed = 0;
    for (int q = 0; q < 2; ++q) {
      const uint8_t* s = p + 32 * q;
      __m256i v[3];
      for (int i = 0; i < 3; ++i) {
        v[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
      }
      const __m256i flags = kGbk ? v[0] : _mm256_cmpgt_epi8(leadLimit, v[0]);
      flagged |= uint64_t(uint32_t(_mm256_movemask_epi8(flags))) << (32 * q);
      __m256i pass = _mm256_set1_epi8(-1);
      for (int k = 0; k < setCount; ++k) {
        pass = _mm256_and_si256(
            pass, Members(sets[k], v[prefilter.offset[std::size_t(k)]]));
      }
      windowed |= uint64_t(uint32_t(_mm256_movemask_epi8(pass))) << (32 * q);
      if (count == 0) continue;
      if (pairSets) {
        const __m256i any = _mm256_and_si256(Members(firstBytes, v[0]),
                                             Members(secondBytes, v[1]));
        shortTerms |= uint64_t(uint32_t(_mm256_movemask_epi8(any))) << (32 * q);
        continue;
      }
      __m256i any = _mm256_setzero_si256();
      for (int k = 0; k < count; ++k) {
        const __m256i m = _mm256_and_si256(
            _mm256_and_si256(_mm256_cmpeq_epi8(v[0], first[k]),
                             _mm256_cmpeq_epi8(v[1], second[k])),
            _mm256_or_si256(_mm256_cmpeq_epi8(v[2], third[k]), twoBytes[k]));
        any = _mm256_or_si256(any, m);
      }
      shortTerms |= uint64_t(uint32_t(_mm256_movemask_epi8(any))) << (32 * q);
    }
    out[b].starts = kGbk ? GbkStarts(flagged, start) : ~flagged;
    out[b].shortTerms = shortTerms;
    out[b].windowed = windowed;
  }
}

#endif

using ClassifyFunction = void (*)(const uint8_t*, std::size_t, bool&,
                                  const ShortTermSet&, const WindowPrefilter&,
                                  BlockMasks*);

struct Functions {
  ClassifyFunction gbk = nullptr;
  ClassifyFunction utf8 = nullptr;
};

Functions FunctionsOf(Classifier classifier) {
  switch (classifier) {
    case Classifier::kPortable:
      return {ClassifyPortable<true>, ClassifyPortable<false>};
    case Classifier::kSse2:
#if QALVOREN_SSE2
      return {ClassifySse2<true>, ClassifySse2<false>};
#else
      return {};
#endif
    case Classifier::kAvx2:
#if QALVOREN_AVX2
      if (__builtin_cpu_supports("avx2")) {
        return {ClassifyAvx2<true>, ClassifyAvx2<false>};
      }
#endif
      return {};
  }
  return {};
}

struct Chosen {
  Classifier classifier;
  Functions functions;
};

const Chosen& TheChosen() {
  static const Chosen chosen = [] {
    for (Classifier c : {Classifier::kAvx2, Classifier::kSse2}) {
      if (FunctionsOf(c).gbk) return Chosen{c, FunctionsOf(c)};
    }
    return Chosen{Classifier::kPortable, FunctionsOf(Classifier::kPortable)};
  }();
  return chosen;
}

}  // namespace

void ClassifyBlocks(TextEncoding encoding, const uint8_t* data,
                    std::size_t blocks, bool& start, const ShortTermSet& terms,
                    const WindowPrefilter& prefilter, BlockMasks* out) {
  const Functions& f = TheChosen().functions;
  (encoding == TextEncoding::kGbk ? f.gbk : f.utf8)(data, blocks, start, terms,
                                                    prefilter, out);
}

Classifier ChosenClassifier() { return TheChosen().classifier; }

const char* ClassifierName(Classifier classifier) {
  switch (classifier) {
    case Classifier::kPortable:
      return "portable";
    case Classifier::kSse2:
      return "sse2";
    case Classifier::kAvx2:
      return "avx2";
  }
  return "?";
}

bool ClassifierRuns(Classifier classifier) {
  return FunctionsOf(classifier).gbk != nullptr;
}

void ClassifyBlocksWith(Classifier classifier, TextEncoding encoding,
                        const uint8_t* data, std::size_t blocks, bool& start,
                        const ShortTermSet& terms,
                        const WindowPrefilter& prefilter, BlockMasks* out) {
  const Functions f = FunctionsOf(classifier);
  (encoding == TextEncoding::kGbk ? f.gbk : f.utf8)(data, blocks, start, terms,
                                                    prefilter, out);
}

}  // namespace qalvoren::detail
