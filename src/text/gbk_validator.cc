#include "text/gbk_validator.h"

#include <bit>
#include <cstddef>
#include <cstring>

#include "text/cpu_features.h"
#include "text/gbk.h"
#include "text/prefetch.h"

// QALVOREN_NO_SIMD builds the plain C++ check alone.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && \
    !defined(QALVOREN_NO_SIMD)
#define QALVOREN_GBK_AVX2 1
#include <immintrin.h>
#endif

namespace qalvoren {
namespace {

constexpr std::size_t kChunk = 64;

bool IsPairLead(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }
bool IsTrail(unsigned char byte) {
  return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFE);
}

// Bytes of one chunk that must be trail bytes and are not, given its lead
// bytes and the bytes that cannot be trail bytes. `pendingLead` says that
// the chunk's first byte must be a trail byte, and is advanced past it.
inline uint64_t BadTrails(uint64_t leads, uint64_t notTrails,
                          bool& pendingLead) {
  const uint64_t carried = pendingLead;
  bool start = !pendingLead;
  const uint64_t starts = GbkStartsOfRuns(leads, start);
  pendingLead = !start;
  return (((leads & starts) << 1) | carried) & notTrails;
}

// The result of checking whole chunks: how many passed, and for the one
// that did not, its bad bits; whether a byte 0x80 or 0xFF was seen.
struct ChunkResult {
  std::size_t valid;
  uint64_t bad;
  bool saw80OrFF = false;
};

ChunkResult CheckChunksPortable(const unsigned char* data, std::size_t count,
                                bool& pendingLead) {
  bool saw80OrFF = false;
  for (std::size_t c = 0; c < count; ++c) {
    const unsigned char* p = data + kChunk * c;
    uint64_t words[kChunk / 8];
    std::memcpy(words, p, kChunk);
    uint64_t high = 0;
    for (uint64_t word : words) high |= word;
    if ((high & 0x8080808080808080ull) == 0 && !pendingLead) continue;
    uint64_t leads = 0, notTrails = 0;
    for (std::size_t j = 0; j < kChunk; ++j) {
      leads |= uint64_t(IsPairLead(p[j])) << j;
      notTrails |= uint64_t(!IsTrail(p[j])) << j;
      saw80OrFF = saw80OrFF || p[j] == 0x80 || p[j] == 0xFF;
    }
    if (const uint64_t bad = BadTrails(leads, notTrails, pendingLead)) {
      return {c, bad, saw80OrFF};
    }
  }
  return {count, 0, saw80OrFF};
}

#ifdef QALVOREN_GBK_AVX2

__attribute__((target("avx2"))) inline void Masks32(__m256i v, uint32_t* leads,
                                                    uint32_t* notTrails) {
  // As signed bytes, lead bytes 0x81 to 0xFE are -127 to -2.
  const __m256i lead =
      _mm256_and_si256(_mm256_cmpgt_epi8(v, _mm256_set1_epi8(-128)),
                       _mm256_cmpgt_epi8(_mm256_set1_epi8(-1), v));
  // Not trail bytes: 0x00 to 0x3F (unchanged by a minimum with 0x3F), and
  // 0x7F and 0xFF (whose low seven bits are cleared by adding 1).
  const __m256i low =
      _mm256_cmpeq_epi8(_mm256_min_epu8(v, _mm256_set1_epi8(0x3F)), v);
  const __m256i ends = _mm256_cmpeq_epi8(
      _mm256_and_si256(_mm256_add_epi8(v, _mm256_set1_epi8(1)),
                       _mm256_set1_epi8(0x7F)),
      _mm256_setzero_si256());
  *leads = uint32_t(_mm256_movemask_epi8(lead));
  *notTrails = uint32_t(_mm256_movemask_epi8(_mm256_or_si256(low, ends)));
}

__attribute__((target("avx2"))) ChunkResult CheckChunksAvx2(
    const unsigned char* data, std::size_t count, bool& pendingLead) {
  bool saw80OrFF = false;
  for (std::size_t c = 0; c < count; ++c) {
    PrefetchAhead(data + kChunk * c);
    const unsigned char* p = data + kChunk * c;
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i b =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    if (_mm256_movemask_epi8(_mm256_or_si256(a, b)) == 0 && !pendingLead) {
      continue;
    }
    uint32_t leadsA, leadsB, notA, notB;
    Masks32(a, &leadsA, &notA);
    Masks32(b, &leadsB, &notB);
    const uint64_t leads = leadsA | (uint64_t(leadsB) << 32);
    const uint64_t notTrails = notA | (uint64_t(notB) << 32);
    // Bytes of 0x80 and above that are not lead bytes: 0x80 and 0xFF.
    const uint64_t high = uint32_t(_mm256_movemask_epi8(a)) |
                          (uint64_t(uint32_t(_mm256_movemask_epi8(b))) << 32);
    saw80OrFF = saw80OrFF || (high & ~leads) != 0;
    if (const uint64_t bad = BadTrails(leads, notTrails, pendingLead)) {
      return {c, bad, saw80OrFF};
    }
  }
  return {count, 0, saw80OrFF};
}

bool HasAvx2() {
  return DetectedCpuFeatures().avx2 && KernelLevelAllowed(KernelLevel::kAvx2);
}

#else

bool HasAvx2() { return false; }
ChunkResult CheckChunksAvx2(const unsigned char* data, std::size_t count,
                            bool& pendingLead) {
  return CheckChunksPortable(data, count, pendingLead);
}

#endif

}  // namespace

GbkValidator::GbkValidator(bool allowWide) : wide_(allowWide && HasAvx2()) {}

std::optional<uint64_t> GbkValidator::Feed(std::string_view input) {
  if (error_) return error_;
  const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());
  const std::size_t n = input.size();
  const std::size_t whole = n / kChunk;
  const ChunkResult chunks =
      wide_ ? CheckChunksAvx2(bytes, whole, pendingLead_)
            : CheckChunksPortable(bytes, whole, pendingLead_);
  saw80OrFF_ = chunks.saw80OrFF;
  if (chunks.valid < whole) {
    // The bad bit is the byte after the lead byte at fault.
    return error_ = fed_ + kChunk * chunks.valid +
                    uint64_t(std::countr_zero(chunks.bad)) - 1;
  }
  for (std::size_t i = kChunk * whole; i < n; ++i) {
    const unsigned char byte = bytes[i];
    saw80OrFF_ = saw80OrFF_ || byte == 0x80 || byte == 0xFF;
    if (pendingLead_) {
      if (!IsTrail(byte)) return error_ = fed_ + i - 1;
      pendingLead_ = false;
    } else {
      pendingLead_ = IsPairLead(byte);
    }
  }
  fed_ += n;
  return std::nullopt;
}

std::optional<uint64_t> GbkValidator::Finish() {
  if (error_) return error_;
  if (pendingLead_) return error_ = fed_ - 1;
  return std::nullopt;
}

}  // namespace qalvoren
