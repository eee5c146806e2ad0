#include "text/utf16_transcoder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "text/cpu_features.h"
#include "text/prefetch.h"

// QALVOREN_NO_SIMD builds the one-unit-at-a-time path alone.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && \
    !defined(QALVOREN_NO_SIMD)
#define QALVOREN_UTF16_AVX2 1
#include <immintrin.h>
#endif

namespace qalvoren {
namespace {

bool IsSurrogate(uint32_t unit) { return (unit & 0xF800) == 0xD800; }
bool IsLeadSurrogate(uint32_t unit) { return (unit & 0xFC00) == 0xD800; }
bool IsTrailSurrogate(uint32_t unit) { return (unit & 0xFC00) == 0xDC00; }

char* PutUtf8(uint32_t cp, char* out) {
  if (cp < 0x80) {
    *out++ = char(cp);
  } else if (cp < 0x800) {
    *out++ = char(0xC0 | (cp >> 6));
    *out++ = char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out++ = char(0xE0 | (cp >> 12));
    *out++ = char(0x80 | ((cp >> 6) & 0x3F));
    *out++ = char(0x80 | (cp & 0x3F));
  } else {
    *out++ = char(0xF0 | (cp >> 18));
    *out++ = char(0x80 | ((cp >> 12) & 0x3F));
    *out++ = char(0x80 | ((cp >> 6) & 0x3F));
    *out++ = char(0x80 | (cp & 0x3F));
  }
  return out;
}

#ifdef QALVOREN_UTF16_AVX2

// For 4 units, each widened to 32 bits holding its UTF-8 bytes from the
// lowest: which bytes to keep, by the masks of units of 2 bytes or more
// (low 4 bits of the index) and of 3 bytes (high 4 bits).
struct PackTable {
  std::array<std::array<uint8_t, 16>, 256> shuffle{};
  std::array<uint8_t, 256> length{};
  constexpr PackTable() {
    for (unsigned index = 0; index < 256; ++index) {
      unsigned at = 0;
      for (unsigned lane = 0; lane < 4; ++lane) {
        const unsigned bytes =
            1 + ((index >> lane) & 1) + ((index >> (lane + 4)) & 1);
        for (unsigned k = 0; k < bytes; ++k) {
          shuffle[index][at++] = uint8_t(4 * lane + k);
        }
      }
      for (unsigned k = at; k < 16; ++k) shuffle[index][k] = 0x80;
      length[index] = uint8_t(at);
    }
  }
};
constexpr PackTable kPack;

__attribute__((target("avx2"))) inline char* Pack4(__m128i u, char* out) {
  const __m128i low6 = _mm_set1_epi32(0x3F);
  const __m128i last =
      _mm_or_si128(_mm_and_si128(u, low6), _mm_set1_epi32(0x80));
  const __m128i middle = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(u, 6), low6),
                                      _mm_set1_epi32(0x80));
  const __m128i two =
      _mm_or_si128(_mm_or_si128(_mm_srli_epi32(u, 6), _mm_set1_epi32(0xC0)),
                   _mm_slli_epi32(last, 8));
  const __m128i three = _mm_or_si128(
      _mm_or_si128(_mm_srli_epi32(u, 12), _mm_set1_epi32(0xE0)),
      _mm_or_si128(_mm_slli_epi32(middle, 8), _mm_slli_epi32(last, 16)));
  const __m128i atLeast2 = _mm_cmpgt_epi32(u, _mm_set1_epi32(0x7F));
  const __m128i is3 = _mm_cmpgt_epi32(u, _mm_set1_epi32(0x7FF));
  const __m128i bytes =
      _mm_blendv_epi8(_mm_blendv_epi8(u, two, atLeast2), three, is3);
  const unsigned index =
      unsigned(_mm_movemask_ps(_mm_castsi128_ps(atLeast2))) |
      (unsigned(_mm_movemask_ps(_mm_castsi128_ps(is3))) << 4);
  const __m128i packed =
      _mm_shuffle_epi8(bytes, _mm_loadu_si128(reinterpret_cast<const __m128i*>(
                                  kPack.shuffle[index].data())));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), packed);
  return out + kPack.length[index];
}

// Converts chunks of 8 units (16 bytes) from `in` while none holds a
// surrogate, at most `chunks` of them. Writes at most 16 bytes past the
// UTF-8 it returns the end of. Returns the input bytes consumed.
__attribute__((target("avx2"))) std::size_t ConvertWide(const unsigned char* in,
                                                        std::size_t chunks,
                                                        bool bigEndian,
                                                        char** out) {
  const __m128i swap =
      _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
  char* o = *out;
  std::size_t c = 0;
  for (; c < chunks; ++c) {
    if (c % 4 == 0) PrefetchAhead(in + 16 * c);
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * c));
    if (bigEndian) v = _mm_shuffle_epi8(v, swap);
    const __m128i surrogates =
        _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(short(0xF800))),
                        _mm_set1_epi16(short(0xD800)));
    if (_mm_movemask_epi8(surrogates) != 0) break;
    if (_mm_testz_si128(v, _mm_set1_epi16(short(0xFF80)))) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(v, v));
      o += 8;
      continue;
    }
    o = Pack4(_mm_cvtepu16_epi32(v), o);
    o = Pack4(_mm_cvtepu16_epi32(_mm_srli_si128(v, 8)), o);
  }
  *out = o;
  return 16 * c;
}

bool HasAvx2() { return DetectedCpuFeatures().avx2; }

// 16 units (32 bytes) a chunk, while none holds a surrogate, at most
// `chunks` of them: each unit widened to a 32-bit lane holding its UTF-8
// bytes from the lowest, then the bytes to keep (one, two or three of each
// lane) compressed together. Writes at most 64 bytes past the UTF-8 it
// returns the end of. Returns the input bytes consumed.
__attribute__((target("avx512f,avx512bw,avx512vbmi2,bmi2,popcnt"))) std::size_t
ConvertWide512(const unsigned char* in, std::size_t chunks, bool bigEndian,
               char** out) {
  const __m256i swap =
      _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14,  //
                       1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
  // Shifts and widening in their zero-masked forms, every lane kept: the
  // same instructions, without GCC 12's false warning of an uninitialized
  // value inside the unmasked ones.
  constexpr __mmask16 kAll = 0xFFFF;
  const __m512i low6 = _mm512_set1_epi32(0x3F);
  const __m512i continuation = _mm512_set1_epi32(0x80);
  char* o = *out;
  std::size_t c = 0;
  for (; c < chunks; ++c) {
    if (c % 2 == 0) PrefetchAhead(in + 32 * c);
    __m256i v =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 32 * c));
    if (bigEndian) v = _mm256_shuffle_epi8(v, swap);
    const __m256i surrogates = _mm256_cmpeq_epi16(
        _mm256_and_si256(v, _mm256_set1_epi16(short(0xF800))),
        _mm256_set1_epi16(short(0xD800)));
    if (_mm256_movemask_epi8(surrogates) != 0) break;
    const __m512i u = _mm512_maskz_cvtepu16_epi32(kAll, v);
    const __m512i last =
        _mm512_or_si512(_mm512_and_si512(u, low6), continuation);
    const __m512i middle = _mm512_or_si512(
        _mm512_and_si512(_mm512_maskz_srli_epi32(kAll, u, 6), low6),
        continuation);
    const __m512i two =
        _mm512_or_si512(_mm512_or_si512(_mm512_maskz_srli_epi32(kAll, u, 6),
                                        _mm512_set1_epi32(0xC0)),
                        _mm512_maskz_slli_epi32(kAll, last, 8));
    const __m512i three = _mm512_or_si512(
        _mm512_or_si512(_mm512_maskz_srli_epi32(kAll, u, 12),
                        _mm512_set1_epi32(0xE0)),
        _mm512_or_si512(_mm512_maskz_slli_epi32(kAll, middle, 8),
                        _mm512_maskz_slli_epi32(kAll, last, 16)));
    const __mmask16 atLeast2 =
        _mm512_cmpgt_epu32_mask(u, _mm512_set1_epi32(0x7F));
    const __mmask16 is3 = _mm512_cmpgt_epu32_mask(u, _mm512_set1_epi32(0x7FF));
    const __m512i bytes = _mm512_mask_mov_epi32(
        _mm512_mask_mov_epi32(u, atLeast2, two), is3, three);
    // Byte 0 of every lane, byte 1 of the lanes of two bytes or more, byte
    // 2 of those of three.
    const uint64_t keep = 0x1111111111111111ull |
                          _pdep_u64(atLeast2, 0x2222222222222222ull) |
                          _pdep_u64(is3, 0x4444444444444444ull);
    _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(keep, bytes));
    o += __builtin_popcountll(keep);
  }
  *out = o;
  return 32 * c;
}

bool HasAvx512() {
  const CpuFeatures& cpu = DetectedCpuFeatures();
  return cpu.avx512f && cpu.avx512bw && cpu.avx512vbmi2 && cpu.bmi2 &&
         cpu.popcnt;
}

#else

bool HasAvx2() { return false; }
bool HasAvx512() { return false; }
std::size_t ConvertWide(const unsigned char*, std::size_t, bool, char**) {
  return 0;
}
std::size_t ConvertWide512(const unsigned char*, std::size_t, bool, char**) {
  return 0;
}

#endif

}  // namespace

bool Utf16Transcoder::KernelRuns(Kernel kernel) {
  switch (kernel) {
    case Kernel::kAvx512:
      return HasAvx512();
    case Kernel::kAvx2:
      return HasAvx2();
    default:
      return true;
  }
}

Utf16Transcoder::Utf16Transcoder(bool bigEndian, Kernel kernel)
    : bigEndian_(bigEndian), kernel_(kernel) {
  if (kernel_ == Kernel::kBest) {
    static const Kernel best = [] {
      const std::pair<Kernel, KernelLevel> kernels[] = {
          {Kernel::kAvx512, KernelLevel::kAvx512},
          {Kernel::kAvx2, KernelLevel::kAvx2}};
      for (const auto& [kernel, level] : kernels) {
        if (KernelLevelAllowed(level) && KernelRuns(kernel)) return kernel;
      }
      return Kernel::kPlain;
    }();
    kernel_ = best;
  }
}

Utf16Transcoder::~Utf16Transcoder() = default;

std::optional<std::string_view> Utf16Transcoder::Feed(std::string_view input) {
  if (failed_) return std::nullopt;
  const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());
  const std::size_t n = input.size();
  // Each 2 input bytes give at most 3 output bytes; the wide kernels write
  // up to 64 bytes past their end.
  const std::size_t need = (n + pendingLength_) / 2 * 3 + 80;
  if (capacity_ < need) {
    out_ = std::make_unique<char[]>(need);
    capacity_ = need;
  }
  char* o = out_.get();
  const auto unitAt = [&](const unsigned char* p) {
    return bigEndian_ ? uint32_t((p[0] << 8) | p[1])
                      : uint32_t(p[0] | (p[1] << 8));
  };
  const auto fail = [&](uint64_t offset) {
    failed_ = true;
    error_ = {offset, Fault::kUnpairedSurrogate};
    return std::nullopt;
  };

  std::size_t i = 0;
  // First the unit or pair that the last block cut, a byte at a time.
  while (pendingLength_ > 0 && pendingLength_ < 4 && i < n) {
    pending_[pendingLength_++] = bytes[i++];
    if (pendingLength_ == 2) {
      const uint32_t unit = unitAt(pending_);
      if (IsLeadSurrogate(unit)) continue;
      if (IsSurrogate(unit)) return fail(fed_ + i - 2);
      o = PutUtf8(unit, o);
      pendingLength_ = 0;
    } else if (pendingLength_ == 4) {
      const uint32_t second = unitAt(pending_ + 2);
      if (!IsTrailSurrogate(second)) return fail(fed_ + i - 4);
      o = PutUtf8(
          0x10000 + ((unitAt(pending_) - 0xD800) << 10) + (second - 0xDC00), o);
      pendingLength_ = 0;
    }
  }

  // One unit or pair at `i`; false when a pair is cut by the block's end.
  bool cut = false;
  const auto step = [&]() -> bool {
    const uint32_t unit = unitAt(bytes + i);
    if (!IsSurrogate(unit)) {
      o = PutUtf8(unit, o);
      i += 2;
      return true;
    }
    if (!IsLeadSurrogate(unit)) return false;
    if (n - i < 4) {
      cut = true;
      return false;
    }
    const uint32_t second = unitAt(bytes + i + 2);
    if (!IsTrailSurrogate(second)) return false;
    o = PutUtf8(0x10000 + ((unit - 0xD800) << 10) + (second - 0xDC00), o);
    i += 4;
    return true;
  };
  bool ok = true;
  const std::size_t chunk = kernel_ == Kernel::kAvx512 ? 32
                            : kernel_ == Kernel::kAvx2 ? 16
                                                       : 0;
  while (ok && n - i >= 2) {
    if (chunk != 0 && n - i >= chunk) {
      i += chunk == 32 ? ConvertWide512(bytes + i, (n - i) / 32, bigEndian_, &o)
                       : ConvertWide(bytes + i, (n - i) / 16, bigEndian_, &o);
      // The chunk with a surrogate, or the end, a unit at a time.
      const std::size_t end = std::min(n, i + chunk);
      while (ok && i < end && n - i >= 2) ok = step();
    } else {
      ok = step();
    }
  }
  if (!ok && !cut) return fail(fed_ + i);
  if (pendingLength_ == 0) {  // else the block ended inside it
    std::memcpy(pending_, bytes + i, n - i);
    pendingLength_ = unsigned(n - i);
  }
  fed_ += n;
  return std::string_view(out_.get(), std::size_t(o - out_.get()));
}

bool Utf16Transcoder::Finish() {
  if (failed_) return false;
  if (pendingLength_ == 0) return true;
  failed_ = true;
  error_ = {fed_ - pendingLength_,
            pendingLength_ % 2 ? Fault::kOddLength : Fault::kUnpairedSurrogate};
  return false;
}

}  // namespace qalvoren
