#include "check/block_masks_x86.h"

#include <algorithm>
#include <bit>

#include "text/cpu_features.h"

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
  // Kept in a register through the blocks, whose chain it is.
  bool startsNext = start;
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
    out[b].starts = kGbk ? GbkStarts(flagged, startsNext) : ~flagged;
    out[b].shortTerms = shortTerms;
    out[b].windowed = ~uint64_t{0};
  }
  start = startsNext;
}

#endif

#if QALVOREN_AVX

#define QALVOREN_TARGET_AVX2 __attribute__((target("avx2")))
#define QALVOREN_TARGET_AVX512                          \
  __attribute__((                                       \
      target("avx512f,avx512bw,avx512vbmi,avx512vbmi2," \
             "avx2,bmi,popcnt")))

// The candidates (character starts that pass the byte sets) of up to this
// many blocks are tested against the filter together, so that the gathers
// are full (AVX-512).
constexpr std::size_t kBatchBlocks = 32;
constexpr std::size_t kBatchPlaces = 64 * kBatchBlocks;
// How far ahead of the block being read the next bytes are asked for: the
// hardware's own prefetching leaves the scan of a long text waiting on
// memory (a third slower on the machine measured).
constexpr std::size_t kPrefetchAhead = 2048;

// Marks place `place` (counted from the first block of `out`) windowed.
inline void MarkWindowed(uint32_t place, BlockMasks* out) {
  out[place / 64].windowed |= uint64_t{1} << (place % 64);
}

// The bits of `hits` for slots below `count` (of 16 at most).
inline uint32_t Below(uint32_t hits, std::size_t count) {
  return count < 16 ? hits & ((uint32_t{1} << count) - 1) : hits;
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

// AVX2 leaves the filter bit to the lookup: packing the candidates for its
// gathers (eight lanes) costs more than it saves.
template <bool kGbk>
QALVOREN_TARGET_AVX2 void ClassifyAvx2(const uint8_t* data, std::size_t blocks,
                                       bool& start, const ShortTermSet& terms,
                                       const WindowFilter& filter,
                                       BlockMasks* out) {
  // Kept in a register through the blocks, whose chain it is.
  bool startsNext = start;
  Avx2ByteSet sets[WindowFilter::kCapacity];
  const int setCount = filter.count;
  for (int k = 0; k < setCount; ++k) {
    sets[k] = Avx2SetOf(filter.sets[std::size_t(k)]);
  }
  const bool pairs = terms.pairCount > 0, triples = terms.tripleCount > 0;
  Avx2ByteSet pairBytes[2], tripleBytes[3];
  for (int i = 0; i < 3; ++i) {
    if (i < 2) pairBytes[i] = Avx2SetOf(terms.pairBytes[std::size_t(i)]);
    tripleBytes[i] = Avx2SetOf(terms.tripleBytes[std::size_t(i)]);
  }
  const __m256i leadLimit = _mm256_set1_epi8(char(0xC0));
  for (std::size_t b = 0; b < blocks; ++b) {
    const uint8_t* p = data + 64 * b;
    _mm_prefetch(reinterpret_cast<const char*>(p + kPrefetchAhead),
                 _MM_HINT_T0);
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
      __m256i any = _mm256_setzero_si256();
      if (pairs) {
        any = _mm256_and_si256(Members(pairBytes[0], v[0]),
                               Members(pairBytes[1], v[1]));
      }
      if (triples) {
        any = _mm256_or_si256(
            any,
            _mm256_and_si256(_mm256_and_si256(Members(tripleBytes[0], v[0]),
                                              Members(tripleBytes[1], v[1])),
                             Members(tripleBytes[2], v[2])));
      }
      shortTerms |= uint64_t(uint32_t(_mm256_movemask_epi8(any))) << (32 * q);
    }
    const uint64_t starts = kGbk ? GbkStarts(flagged, startsNext) : ~flagged;
    out[b].starts = starts;
    out[b].shortTerms = shortTerms;
    out[b].windowed = starts & prefiltered;
  }
  start = startsNext;
}

// 64-byte table lookups (VBMI) test set membership and pick the windows of
// the candidates out of the block's bytes, which are packed first (VBMI2);
// the windows' hashes of a batch of blocks then share gathers of sixteen
// filter words.

struct Bytes64 {
  alignas(64) uint8_t b[64];
};

constexpr Bytes64 MakeBytes(int (*f)(int)) {
  Bytes64 out{};
  for (int j = 0; j < 64; ++j) out.b[j] = uint8_t(f(j));
  return out;
}

constexpr Bytes64 kIota = MakeBytes([](int j) { return j; });
// Byte j picks, for the 32-bit lane j / 4, that lane's candidate.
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

QALVOREN_TARGET_AVX512 inline __m512i ShiftLeft32(__m512i v, unsigned bits) {
  return _mm512_maskz_slli_epi32(kAll16, v, bits);
}

// A set's 32-byte bitmap in both halves of a vector.
QALVOREN_TARGET_AVX512 inline __m512i Avx512SetOf(const ByteSet& set) {
  return _mm512_maskz_broadcast_i64x4(
      0xFF,
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(set.bits.data())));
}

// A vector of bytes ready for set lookups: a byte's top five bits pick its
// row of a set's bitmap (the shift brings a bit of the next byte into the
// index's sixth bit, which picks the same bitmap's other copy), its low
// three the bit in the row. Made once for the sets that test the same
// bytes.
struct Lookup512 {
  __m512i row, bit;
};

QALVOREN_TARGET_AVX512 inline Lookup512 LookupOf(__m512i v) {
  return {_mm512_srli_epi16(v, 3), PermuteBytes(v, Load64(kBitOf.b))};
}

// The bytes of `v` in `set`.
QALVOREN_TARGET_AVX512 inline __mmask64 Members512(__m512i set,
                                                   const Lookup512& v) {
  return _mm512_test_epi8_mask(PermuteBytes(v.row, set), v.bit);
}

template <bool kGbk>
QALVOREN_TARGET_AVX512 void ClassifyAvx512(const uint8_t* data,
                                           std::size_t blocks, bool& start,
                                           const ShortTermSet& terms,
                                           const WindowFilter& filter,
                                           BlockMasks* out) {
  // Kept in a register through the blocks, whose chain it is.
  bool startsNext = start;
  __m512i sets[WindowFilter::kCapacity];
  const int setCount = filter.count;
  for (int k = 0; k < setCount; ++k) {
    sets[k] = Avx512SetOf(filter.sets[std::size_t(k)]);
  }
  const bool pairs = terms.pairCount > 0, triples = terms.tripleCount > 0;
  __m512i pairBytes[2], tripleBytes[3];
  for (int i = 0; i < 3; ++i) {
    if (i < 2) pairBytes[i] = Avx512SetOf(terms.pairBytes[std::size_t(i)]);
    tripleBytes[i] = Avx512SetOf(terms.tripleBytes[std::size_t(i)]);
  }
  const __m512i leadLimit = _mm512_set1_epi8(char(0xC0));
  const __m512i iota = Load64(kIota.b);
  const __m512i laneOf = Load64(kLaneOf.b);
  const __m512i windowBytes = _mm512_add_epi8(
      Load64(kByteInLane.b), _mm512_set1_epi8(char(filter.windowOffset)));
  static_assert(kFilterBits + 6 <= 32);
  // A candidate's slot: the hash of its window, and above it its place in
  // its block (in the lowest six bits there; the bits above are not used). Each
  // block writes sixteen slots at a time, later blocks writing over those past
  // its candidates. Which block a slot is in is looked up only where the filter
  // bit is set, seldom.
  uint32_t slots[kBatchPlaces + 16];
  // The number of slots up to the end of each block of the batch.
  std::size_t slotsBefore[kBatchBlocks];
  const __m512i hashBits = _mm512_set1_epi32((1 << kFilterBits) - 1);
  const __m512i sixteen = _mm512_set1_epi8(16);
  const __m512i lowFive = _mm512_set1_epi32(31);
  const __m512i one = _mm512_set1_epi32(1);
  for (std::size_t first = 0; first < blocks; first += kBatchBlocks) {
    const std::size_t end = std::min(blocks, first + kBatchBlocks);
    std::size_t count = 0;
    for (std::size_t b = first; b < end; ++b) {
      const uint8_t* p = data + 64 * b;
      _mm_prefetch(reinterpret_cast<const char*>(p + kPrefetchAhead),
                   _MM_HINT_T0);
      const __m512i v0 = Load64(p);
      const __mmask64 flagged = kGbk ? _mm512_movepi8_mask(v0)
                                     : _mm512_cmplt_epi8_mask(v0, leadLimit);
      // The sets at offset 0 share the lookup of the short terms' first
      // bytes; GBK's set at offset 2 and UTF-8's third bytes of short
      // terms have one each (no catalogue has both).
      const Lookup512 at0 = LookupOf(v0);
      __mmask64 prefiltered = kAll64;
      for (int k = 0; k < setCount; ++k) {
        const int offset = filter.offset[std::size_t(k)];
        if (offset == 0) {
          prefiltered &= Members512(sets[k], at0);
        } else {
          prefiltered &= Members512(sets[k], LookupOf(Load64(p + offset)));
        }
      }
      uint64_t shortTerms = 0;
      if (pairs || triples) {
        const Lookup512 at1 = LookupOf(Load64(p + 1));
        if (pairs) {
          shortTerms =
              Members512(pairBytes[0], at0) & Members512(pairBytes[1], at1);
        }
        if (triples) {
          shortTerms |= Members512(tripleBytes[0], at0) &
                        Members512(tripleBytes[1], at1) &
                        Members512(tripleBytes[2], LookupOf(Load64(p + 2)));
        }
      }
      const uint64_t starts = kGbk ? GbkStarts(flagged, startsNext) : ~flagged;
      const uint64_t candidates = starts & prefiltered;
      // The candidates' offsets in the block, packed; the lanes past the
      // last hold 0.
      const __m512i places = _mm512_maskz_compress_epi8(candidates, iota);
      // A window's bytes are those of the block from its place on, and the
      // first bytes of the next (index 64 + k for byte k of it), readable
      // as the blocks are.
      const __m512i next = _mm512_zextsi128_si512(
          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 64)));
      const std::size_t found = std::size_t(std::popcount(candidates));
      // Byte j picks for 32-bit lane j / 4 the candidate i + j / 4.
      __m512i lanes = laneOf;
      for (std::size_t i = 0; i == 0 || i < found; i += 16) {
        // The candidate's place in each byte of its lane.
        const __m512i place = PermuteBytes(lanes, places);
        const __m512i window = _mm512_permutex2var_epi8(
            v0, _mm512_add_epi8(place, windowBytes), next);
        // WindowHash without its mask, which the slot applies.
        const __m512i hash =
            _mm512_ternarylogic_epi32(window, ShiftRight32(window, 11),
                                      ShiftRight32(window, 21), 0x96);  // ^ ^
        _mm512_storeu_si512(
            slots + count + i,
            _mm512_ternarylogic_epi32(hash, ShiftLeft32(place, kFilterBits),
                                      hashBits, 0xE4));  // c ? a : b
        lanes = _mm512_add_epi8(lanes, sixteen);
      }
      count += found;
      slotsBefore[b - first] = count;
      out[b].starts = starts;
      out[b].shortTerms = shortTerms;
      out[b].windowed = 0;
    }
    _mm512_storeu_si512(slots + count, _mm512_setzero_si512());
    std::size_t block = 0;
    for (std::size_t i = 0; i < count; i += 16) {
      const __m512i slot = Load64(slots + i);
      const __m512i word = _mm512_mask_i32gather_epi32(
          _mm512_setzero_si512(), kAll16,
          ShiftRight32(_mm512_and_si512(slot, hashBits), 5), filter.bits, 4);
      const __mmask16 set = _mm512_test_epi32_mask(
          _mm512_maskz_srlv_epi32(kAll16, word,
                                  _mm512_and_si512(slot, lowFive)),
          one);
      for (uint32_t hits = Below(set, count - i); hits != 0; hits &= hits - 1) {
        const std::size_t at = i + std::size_t(std::countr_zero(hits));
        while (slotsBefore[block] <= at) ++block;
        MarkWindowed(uint32_t(64 * block) + ((slots[at] >> kFilterBits) & 63),
                     out + first);
      }
    }
  }
  start = startsNext;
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
      if (DetectedCpuFeatures().avx2) {
        return {ClassifyAvx2<true>, ClassifyAvx2<false>};
      }
#endif
      return {};
    case Classifier::kAvx512:
#if QALVOREN_AVX
      const CpuFeatures& cpu = DetectedCpuFeatures();
      if (cpu.avx2 && cpu.bmi && cpu.popcnt && cpu.avx512f && cpu.avx512bw &&
          cpu.avx512vbmi && cpu.avx512vbmi2) {
        return {ClassifyAvx512<true>, ClassifyAvx512<false>};
      }
#endif
      return {};
  }
  return {};
}

}  // namespace qalvoren::detail
