#include "text/utf8_validator.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "text/cpu_features.h"
#include "text/encoding.h"
#include "text/prefetch.h"

// QALVOREN_NO_SIMD builds the scalar check alone.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && \
    !defined(QALVOREN_NO_SIMD)
#define QALVOREN_UTF8_AVX2 1
#include <immintrin.h>
#endif

namespace qalvoren {
namespace {

#ifdef QALVOREN_UTF8_AVX2

// Error bits of a byte pair (the byte before, this byte): each table maps
// half a byte to the errors it could take part in; an error is present
// where all three tables agree.
constexpr uint8_t kTooShort = 1 << 0;   // lead, then no continuation
constexpr uint8_t kTooLong = 1 << 1;    // ASCII, then a continuation
constexpr uint8_t kOverlong3 = 1 << 2;  // E0 80..9F
constexpr uint8_t kTooLarge = 1 << 3;   // F4 90.. and above
constexpr uint8_t kSurrogate = 1 << 4;  // ED A0..BF
constexpr uint8_t kOverlong2 = 1 << 5;  // C0, C1
constexpr uint8_t kTooLarge1000 = 1 << 6;
constexpr uint8_t kOverlong4 = 1 << 6;  // F0 80..8F
constexpr uint8_t kTwoConts = 1 << 7;   // a continuation with no lead
constexpr uint8_t kCarry = kTooShort | kTooLong | kTwoConts;

#define Q_TABLE(...) _mm256_setr_epi8(__VA_ARGS__, __VA_ARGS__)

__attribute__((target("avx2"))) __m256i Prev(__m256i input, __m256i previous,
                                             int n) {
  const __m256i joined = _mm256_permute2x128_si256(previous, input, 0x21);
  switch (n) {
    case 1:
      return _mm256_alignr_epi8(input, joined, 15);
    case 2:
      return _mm256_alignr_epi8(input, joined, 14);
    default:
      return _mm256_alignr_epi8(input, joined, 13);
  }
}

// Non-zero where `input`, following `previous`, is not UTF-8 (a character
// still open at the end of `input` is not an error here).
__attribute__((target("avx2"))) __m256i ChunkErrors(__m256i input,
                                                    __m256i previous) {
  const __m256i low4 = _mm256_set1_epi8(0x0F);
  const __m256i prev1 = Prev(input, previous, 1);
  const __m256i byte1High = _mm256_shuffle_epi8(
      Q_TABLE(char(kTooLong), char(kTooLong), char(kTooLong), char(kTooLong),
              char(kTooLong), char(kTooLong), char(kTooLong), char(kTooLong),
              char(kTwoConts), char(kTwoConts), char(kTwoConts),
              char(kTwoConts), char(kTooShort | kOverlong2), char(kTooShort),
              char(kTooShort | kOverlong3 | kSurrogate),
              char(kTooShort | kTooLarge | kTooLarge1000 | kOverlong4)),
      _mm256_and_si256(_mm256_srli_epi16(prev1, 4), low4));
  const char big = char(kCarry | kTooLarge | kTooLarge1000);
  const __m256i byte1Low = _mm256_shuffle_epi8(
      Q_TABLE(char(kCarry | kOverlong3 | kOverlong2 | kOverlong4),
              char(kCarry | kOverlong2), char(kCarry), char(kCarry),
              char(kCarry | kTooLarge), big, big, big, big, big, big, big, big,
              char(kCarry | kTooLarge | kTooLarge1000 | kSurrogate), big, big),
      _mm256_and_si256(prev1, low4));
  const char cont = char(kTooLong | kOverlong2 | kTwoConts);
  const __m256i byte2High = _mm256_shuffle_epi8(
      Q_TABLE(char(kTooShort), char(kTooShort), char(kTooShort),
              char(kTooShort), char(kTooShort), char(kTooShort),
              char(kTooShort), char(kTooShort),
              char(cont | kOverlong3 | kTooLarge1000 | kOverlong4),
              char(cont | kOverlong3 | kTooLarge),
              char(cont | kSurrogate | kTooLarge),
              char(cont | kSurrogate | kTooLarge), char(kTooShort),
              char(kTooShort), char(kTooShort), char(kTooShort)),
      _mm256_and_si256(_mm256_srli_epi16(input, 4), low4));
  const __m256i special =
      _mm256_and_si256(_mm256_and_si256(byte1High, byte1Low), byte2High);
  // The third and fourth bytes of a character must be continuations; the
  // tables above see only pairs.
  const __m256i prev2 = Prev(input, previous, 2);
  const __m256i prev3 = Prev(input, previous, 3);
  const __m256i third =
      _mm256_subs_epu8(prev2, _mm256_set1_epi8(char(0xE0 - 0x80)));
  const __m256i fourth =
      _mm256_subs_epu8(prev3, _mm256_set1_epi8(char(0xF0 - 0x80)));
  const __m256i must = _mm256_and_si256(_mm256_or_si256(third, fourth),
                                        _mm256_set1_epi8(char(0x80)));
  return _mm256_xor_si256(must, special);
}

// Checks `count` chunks of 32 bytes that follow `previous` (the 32 bytes
// before them). Returns how many are valid before the first that is not.
// On return `previous` and `*previousIncomplete` describe the last valid
// chunk.
__attribute__((target("avx2"))) std::size_t ValidChunks(
    const unsigned char* data, std::size_t count, unsigned char* previous,
    bool* previousIncomplete) {
  const __m256i limit = _mm256_setr_epi8(
      char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF),
      char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF),
      char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF),
      char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF),
      char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF),
      char(0xF0 - 1), char(0xE0 - 1), char(0xC0 - 1));
  __m256i before =
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(previous));
  bool incomplete = *previousIncomplete;
  std::size_t i = 0;
  for (; i < count; ++i) {
    if (i % 2 == 0) PrefetchAhead(data + 32 * i);
    const __m256i input =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + 32 * i));
    if (_mm256_movemask_epi8(input) == 0) {
      // All ASCII: valid unless a character was left open before it.
      if (incomplete) break;
    } else {
      const __m256i errors = ChunkErrors(input, before);
      if (!_mm256_testz_si256(errors, errors)) break;
      const __m256i open = _mm256_subs_epu8(input, limit);
      incomplete = !_mm256_testz_si256(open, open);
    }
    before = input;
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(previous), before);
  *previousIncomplete = incomplete;
  return i;
}

bool HasAvx2() {
  return DetectedCpuFeatures().avx2 && KernelLevelAllowed(KernelLevel::kAvx2);
}

#else

bool HasAvx2() { return false; }
std::size_t ValidChunks(const unsigned char*, std::size_t, unsigned char*,
                        bool*) {
  return 0;
}

#endif

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// True when `tail` is the valid beginning of a character cut short.
bool IsOpenPrefix(std::string_view tail) {
  const auto byte = [&](std::size_t i) {
    return static_cast<unsigned char>(tail[i]);
  };
  const unsigned char lead = byte(0);
  if (lead < 0xC2 || lead > 0xF4) return false;
  const std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  if (tail.size() >= need) return false;
  for (std::size_t i = 1; i < tail.size(); ++i) {
    if (!IsContinuation(byte(i))) return false;
  }
  if (tail.size() >= 2) {
    const unsigned char second = byte(1);
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) ||
        (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F)) {
      return false;
    }
  }
  return true;
}

}  // namespace

Utf8Validator::Utf8Validator(bool allowWide) : wide_(allowWide && HasAvx2()) {}

void Utf8Validator::Locate(const unsigned char* bytes, std::size_t length,
                           uint64_t offset, bool atEnd) {
  // Everything before `offset` was valid, but the last character that
  // starts before it may still be open: begin there if so.
  std::size_t back = 0;
  const std::size_t available = std::size_t(std::min<uint64_t>(offset, kChunk));
  for (std::size_t k = 1; k <= 4 && k <= available; ++k) {
    const unsigned char byte = previous_[kChunk - k];
    if (IsContinuation(byte)) continue;
    const std::size_t length = byte >= 0xF0   ? 4
                               : byte >= 0xE0 ? 3
                               : byte >= 0xC0 ? 2
                                              : 1;
    if (length > k) back = k;
    break;
  }
  std::vector<unsigned char> window(previous_ + kChunk - back,
                                    previous_ + kChunk);
  window.insert(window.end(), bytes, bytes + length);
  const std::string_view text(reinterpret_cast<const char*>(window.data()),
                              window.size());
  const std::optional<std::size_t> bad = FindInvalidUtf8(text);
  if (!bad) return;
  if (!atEnd && IsOpenPrefix(text.substr(*bad))) return;
  error_ = offset - back + *bad;
}

void Utf8Validator::CheckChunks(const unsigned char* chunks,
                                std::size_t count) {
  if (!wide_) {
    // Without wide registers each chunk gets the scalar check.
    for (std::size_t i = 0; i < count && !error_; ++i) {
      Locate(chunks + kChunk * i, kChunk, fed_, false);
      if (error_) return;
      std::memcpy(previous_, chunks + kChunk * i, kChunk);
      fed_ += kChunk;
    }
    return;
  }
  const std::size_t valid =
      ValidChunks(chunks, count, previous_, &previousIncomplete_);
  fed_ += kChunk * valid;
  if (valid < count) {
    Locate(chunks + kChunk * valid, kChunk, fed_, false);
    if (!error_) error_ = fed_;  // cannot happen: the tables found one
  }
}

std::optional<uint64_t> Utf8Validator::Feed(std::string_view input) {
  if (error_) return error_;
  const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());
  std::size_t size = input.size();
  if (pendingLength_ > 0) {
    const std::size_t take =
        std::min<std::size_t>(kChunk - pendingLength_, size);
    std::memcpy(pending_ + pendingLength_, bytes, take);
    pendingLength_ += unsigned(take);
    bytes += take;
    size -= take;
    if (pendingLength_ < kChunk) return std::nullopt;
    CheckChunks(pending_, 1);
    if (error_) return error_;
    pendingLength_ = 0;
  }
  const std::size_t whole = size / kChunk;
  CheckChunks(bytes, whole);
  if (error_) return error_;
  bytes += kChunk * whole;
  size -= kChunk * whole;
  std::memcpy(pending_, bytes, size);
  pendingLength_ = unsigned(size);
  return std::nullopt;
}

std::optional<uint64_t> Utf8Validator::Finish() {
  if (error_) return error_;
  Locate(pending_, pendingLength_, fed_, true);
  return error_;
}

}  // namespace qalvoren
