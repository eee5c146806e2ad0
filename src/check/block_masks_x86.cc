#include "check/block_masks_x86.h"

#include <bit>

// QALVOREN_NO_SIMD builds the portable code alone, as for other targets.
#if (defined(__x86_64__) || defined(_M_X64)) && !defined(QALVOREN_NO_SIMD)
#include <immintrin.h>
#define QALVOREN_SSE2 1
#if defined(__GNUC__) || defined(__clang__)
#define QALVOREN_AVX 1
#endif
#endif

namespace qalvoren::detail {
namespace {

#if QALVOREN_SSE2

// SSE2 has no byte shuffle to test set membership with, nor gathers, so it
// leaves the filter to the lookup.
template <bool kGbk>
void ClassifySse2(const uint8_t* data, std::size_t blocks, bool& start,
                  const ShortTermSet& terms, const WindowFilter&,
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

#if QALVOREN_AVX

// BMI and POPCNT come with every processor that has AVX2.
#define QALVOREN_TARGET_AVX2 __attribute__((target("avx2,bmi,popcnt")))
#define QALVOREN_TARGET_AVX512                          \
  __attribute__((                                       \
      target("avx512f,avx512bw,avx512vbmi,avx512vbmi2," \
             "avx2,bmi,popcnt")))

// The windowed places of a block from its filter test: bit i of `hits`
// stands for place places[i]. The bits are few, so this runs rarely.
inline uint64_t PlacesOf(uint64_t hits, const uint8_t* places) {
  uint64_t windowed = 0;
  for (; hits != 0; hits &= hits - 1) {
    windowed |= uint64_t{1} << places[std::countr_zero(hits)];
  }
  return windowed;
}

// Hits of `count` places: the bits below `count`.
inline uint64_t Below(uint64_t hits, int count) {
  return count < 64 ? hits & ((uint64_t{1} << count) - 1) : hits;
}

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

QALVOREN_TARGET_AVX2 inline Avx2ByteSet Avx2SetOf(const ByteSet& set) {
  const __m128i low =
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(set.low.data()));
  const __m128i high =
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(set.high.data()));
  return Avx2ByteSet{_mm256_broadcastsi128_si256(low),
                     _mm256_broadcastsi128_si256(high)};
}

// The filter bits of the windows at p[places[i]], for eight places: bit i
// of the result for places[i]. Two gathers: the windows, then the words of
// the filter that hold their bits.
QALVOREN_TARGET_AVX2 inline uint32_t Avx2FilterBits(
    const uint8_t* p, const int32_t* places, const WindowFilter& filter) {
  const __m256i at =
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(places));
  const __m256i window = _mm256_i32gather_epi32(
      reinterpret_cast<const int*>(p + filter.windowOffset), at, 1);
  const __m256i hash = _mm256_srli_epi32(
      _mm256_mullo_epi32(window, _mm256_set1_epi32(int(0x9E3779B1u))),
      32 - kFilterBits);
  const __m256i word = _mm256_i32gather_epi32(
      reinterpret_cast<const int*>(filter.bits), _mm256_srli_epi32(hash, 5), 4);
  // The hash's bit moved to the sign bit of its word.
  const __m256i shift = _mm256_sub_epi32(
      _mm256_set1_epi32(31), _mm256_and_si256(hash, _mm256_set1_epi32(31)));
  return uint32_t(
      _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_sllv_epi32(word, shift))));
}

template <bool kGbk>
QALVOREN_TARGET_AVX2 void ClassifyAvx2(const uint8_t* data, std::size_t blocks,
                                       bool& start, const ShortTermSet& terms,
                                       const WindowFilter& filter,
                                       BlockMasks* out) {
  Avx2ByteSet sets[WindowFilter::kCapacity];
  const int setCount = filter.count;
  for (int k = 0; k < setCount; ++k) {
    sets[k] = Avx2SetOf(filter.sets[std::size_t(k)]);
  }
  const bool anyShort = terms.count > 0;
  const Avx2ByteSet firstBytes = Avx2SetOf(terms.firstBytes);
  const Avx2ByteSet secondBytes = Avx2SetOf(terms.secondBytes);
  const __m256i leadLimit = _mm256_set1_epi8(char(0xC0));
  // The candidates of a block, eight at a time; the slots past the last
  // hold 64, whose window is still readable.
  int32_t places[64 + 8];
  uint8_t placeBytes[64 + 8];
  for (std::size_t b = 0; b < blocks; ++b) {
    const uint8_t* p = data + 64 * b;
    uint64_t flagged = 0;
    uint64_t shortTerms = 0;
    uint64_t prefiltered = 0;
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
            pass, Members(sets[k], v[filter.offset[std::size_t(k)]]));
      }
      prefiltered |= uint64_t(uint32_t(_mm256_movemask_epi8(pass))) << (32 * q);
      if (anyShort) {
        const __m256i any = _mm256_and_si256(Members(firstBytes, v[0]),
                                             Members(secondBytes, v[1]));
        shortTerms |= uint64_t(uint32_t(_mm256_movemask_epi8(any))) << (32 * q);
      }
    }
    const uint64_t starts = kGbk ? GbkStarts(flagged, start) : ~flagged;
    const uint64_t candidates = starts & prefiltered;
    uint64_t windowed = 0;
    if (candidates != 0) {
      int slots = 0;
      for (uint64_t rest = candidates; rest != 0; slots += 8) {
        for (int i = 0; i < 8; ++i) {
          places[slots + i] = std::countr_zero(rest);
          rest &= rest - 1;
        }
      }
      uint64_t hits = 0;
      for (int i = 0; i < slots; i += 8) {
        hits |= uint64_t(Avx2FilterBits(p, places + i, filter)) << i;
      }
      hits = Below(hits, std::popcount(candidates));
      if (hits != 0) {
        for (int i = 0; i < slots; ++i) placeBytes[i] = uint8_t(places[i]);
        windowed = PlacesOf(hits, placeBytes);
      }
    }
    out[b].starts = starts;
    out[b].shortTerms = shortTerms;
    out[b].windowed = windowed;
  }
}

// 64-byte table lookups (VBMI) test set membership and pick the windows of
// the candidates out of the block's bytes, which are packed first (VBMI2),
// so that one gather of sixteen filter words serves most blocks.

struct Bytes64 {
  alignas(64) uint8_t b[64];
};

constexpr Bytes64 MakeBytes(int (*f)(int)) {
  Bytes64 out{};
  for (int j = 0; j < 64; ++j) out.b[j] = uint8_t(f(j));
  return out;
}

constexpr Bytes64 kIota = MakeBytes([](int j) { return j; });
// Byte j of a 32-bit lane's four: the place of lane j / 4.
constexpr Bytes64 kLaneOf = MakeBytes([](int j) { return j / 4; });
constexpr Bytes64 kByteInLane = MakeBytes([](int j) { return j % 4; });
constexpr Bytes64 kBitOf = MakeBytes([](int j) { return 1 << (j % 8); });

QALVOREN_TARGET_AVX512 inline __m512i Load64(const void* at) {
  return _mm512_loadu_si512(at);
}

// Intrinsics whose unmasked forms GCC 12 reports for the undefined vector
// they pass on: their zero-masked forms with every lane kept.
constexpr __mmask64 kAll64 = ~__mmask64{0};
constexpr __mmask16 kAll16 = 0xFFFF;

QALVOREN_TARGET_AVX512 inline __m512i PermuteBytes(__m512i index,
                                                   __m512i table) {
  return _mm512_maskz_permutexvar_epi8(kAll64, index, table);
}

QALVOREN_TARGET_AVX512 inline __m512i ShiftRight32(__m512i v, unsigned bits) {
  return _mm512_maskz_srli_epi32(kAll16, v, bits);
}

// A set's 32-byte bitmap in both halves of a vector.
QALVOREN_TARGET_AVX512 inline __m512i Avx512SetOf(const ByteSet& set) {
  return _mm512_maskz_broadcast_i64x4(
      0xFF,
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(set.bits.data())));
}

// The bytes of `v` in `set`. A byte's top five bits pick its row of the
// bitmap; the shift brings a bit of the next byte into the index's sixth
// bit, which picks the same bitmap's other copy.
QALVOREN_TARGET_AVX512 inline __mmask64 Members512(__m512i set, __m512i v) {
  const __m512i row = PermuteBytes(_mm512_srli_epi16(v, 3), set);
  const __m512i bit = PermuteBytes(v, Load64(kBitOf.b));
  return _mm512_test_epi8_mask(row, bit);
}

template <bool kGbk>
QALVOREN_TARGET_AVX512 void ClassifyAvx512(const uint8_t* data,
                                           std::size_t blocks, bool& start,
                                           const ShortTermSet& terms,
                                           const WindowFilter& filter,
                                           BlockMasks* out) {
  __m512i sets[WindowFilter::kCapacity];
  const int setCount = filter.count;
  for (int k = 0; k < setCount; ++k) {
    sets[k] = Avx512SetOf(filter.sets[std::size_t(k)]);
  }
  const bool anyShort = terms.count > 0;
  const __m512i firstBytes = Avx512SetOf(terms.firstBytes);
  const __m512i secondBytes = Avx512SetOf(terms.secondBytes);
  const __m512i leadLimit = _mm512_set1_epi8(char(0xC0));
  const __m512i iota = Load64(kIota.b);
  const __m512i laneOf = Load64(kLaneOf.b);
  const __m512i windowBytes = _mm512_add_epi8(
      Load64(kByteInLane.b), _mm512_set1_epi8(char(filter.windowOffset)));
  const __m512i multiplier = _mm512_set1_epi32(int(0x9E3779B1u));
  const __m512i lowFive = _mm512_set1_epi32(31);
  const __m512i one = _mm512_set1_epi32(1);
  for (std::size_t b = 0; b < blocks; ++b) {
    const uint8_t* p = data + 64 * b;
    const __m512i v0 = Load64(p);
    const __mmask64 flagged =
        kGbk ? _mm512_movepi8_mask(v0) : _mm512_cmplt_epi8_mask(v0, leadLimit);
    __mmask64 prefiltered = ~__mmask64{0};
    for (int k = 0; k < setCount; ++k) {
      prefiltered &=
          Members512(sets[k], Load64(p + filter.offset[std::size_t(k)]));
    }
    const uint64_t shortTerms = anyShort
                                    ? Members512(firstBytes, v0) &
                                          Members512(secondBytes, Load64(p + 1))
                                    : 0;
    const uint64_t starts = kGbk ? GbkStarts(flagged, start) : ~flagged;
    const uint64_t candidates = starts & prefiltered;
    uint64_t windowed = 0;
    if (candidates != 0) {
      // The candidates' offsets, packed; the lanes past the last hold 0.
      const __m512i places = _mm512_maskz_compress_epi8(candidates, iota);
      // A window lies in the bytes from p (index place + k) for a place
      // below 32, else in those from p + 4 (index 64 + place + k - 4).
      const __m512i base = _mm512_mask_add_epi8(
          places, _mm512_test_epi8_mask(places, _mm512_set1_epi8(32)), places,
          _mm512_set1_epi8(60));
      const __m512i later = Load64(p + 4);
      const int count = std::popcount(candidates);
      uint64_t hits = 0;
      for (int i = 0; i < count; i += 16) {
        const __m512i lanes =
            _mm512_add_epi8(laneOf, _mm512_set1_epi8(char(i)));
        const __m512i index =
            _mm512_add_epi8(PermuteBytes(lanes, base), windowBytes);
        const __m512i window = _mm512_permutex2var_epi8(v0, index, later);
        const __m512i hash = ShiftRight32(
            _mm512_mullo_epi32(window, multiplier), 32 - kFilterBits);
        const __m512i word =
            _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), kAll16,
                                        ShiftRight32(hash, 5), filter.bits, 4);
        const __mmask16 set = _mm512_test_epi32_mask(
            _mm512_maskz_srlv_epi32(kAll16, word,
                                    _mm512_and_si512(hash, lowFive)),
            one);
        hits |= uint64_t(set) << i;
      }
      hits = Below(hits, count);
      if (hits != 0) {
        Bytes64 placeBytes;
        _mm512_store_si512(placeBytes.b, places);
        windowed = PlacesOf(hits, placeBytes.b);
      }
    }
    out[b].starts = starts;
    out[b].shortTerms = shortTerms;
    out[b].windowed = windowed;
  }
}

#endif

}  // namespace

Functions X86Functions(Classifier classifier) {
  switch (classifier) {
    case Classifier::kPortable:
      return {};
    case Classifier::kSse2:
#if QALVOREN_SSE2
      return {ClassifySse2<true>, ClassifySse2<false>};
#else
      return {};
#endif
    case Classifier::kAvx2:
#if QALVOREN_AVX
      if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
          __builtin_cpu_supports("popcnt")) {
        return {ClassifyAvx2<true>, ClassifyAvx2<false>};
      }
#endif
      return {};
    case Classifier::kAvx512:
#if QALVOREN_AVX
      if (X86Functions(Classifier::kAvx2).gbk &&
          __builtin_cpu_supports("avx512f") &&
          __builtin_cpu_supports("avx512bw") &&
          __builtin_cpu_supports("avx512vbmi") &&
          __builtin_cpu_supports("avx512vbmi2")) {
        return {ClassifyAvx512<true>, ClassifyAvx512<false>};
      }
#endif
      return {};
  }
  return {};
}

}  // namespace qalvoren::detail
