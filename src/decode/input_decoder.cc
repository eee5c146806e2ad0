#include "decode/input_decoder.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>

#include "decode/utf8_step.h"
#include "text/encoding.h"
#include "text/gbk.h"
#include "text/gbk_validator.h"
#include "text/prefetch.h"
#include "text/utf16_transcoder.h"
#include "text/utf8_validator.h"

// QALVOREN_NO_SIMD builds the plain C++ search alone, as for other targets.
#if (defined(__x86_64__) || defined(_M_X64)) && !defined(QALVOREN_NO_SIMD)
#include <emmintrin.h>
#define QALVOREN_DECODE_SSE2 1
#endif

namespace qalvoren {

struct InputDecoder::Impl {
  SourceEncoding encoding;
  std::size_t skip;       // byte-order mark bytes still to drop
  std::size_t checkSkip;  // the same for CheckAhead
  std::size_t markLength;
  std::optional<GbkValidator> gbk;  // opened for strict GBK only
  Utf8Validator utf8;
  std::optional<Utf16Transcoder> utf16;
  // GBK: the last block ended on a lead byte, so the next byte is its
  // trail byte.
  bool inCharacter = false;
  std::string converted;
  // kUtf8Lossy: a character cut by the last block's end, whose bytes come
  // just before the next block's.
  unsigned char held[4]{};
  std::size_t heldLength = 0;
  uint64_t lossyOffset = 0;  // input offset of the next block's first byte
  uint64_t replaced = 0;
  uint64_t firstReplaced = 0;
  std::string rest;

  std::string_view ReadGbk(std::string_view bytes);
  std::string_view ReadLossy(std::string_view bytes);
  void Replaced(uint64_t offset, std::size_t count) {
    if (replaced == 0) firstReplaced = offset;
    replaced += count;
  }
};

namespace {

// Drops from `bytes` what is left of a byte-order mark, `left` bytes.
void DropMark(std::size_t& left, std::string_view& bytes) {
  const std::size_t dropped = std::min(left, bytes.size());
  bytes.remove_prefix(dropped);
  left -= dropped;
}

// Whether byte `at` begins a character, given that byte `from` (at most
// `at`) does when `fromBegins`, and that neither 0x80 nor 0xFF begins one
// in between: a byte below 0x80 ends a character, and each byte of 0x80 or
// above after it flips whether the next byte begins one.
bool BeginsCharacter(const unsigned char* data, std::size_t from,
                     bool fromBegins, std::size_t at) {
  // Back to the last byte below 0x80, many bytes at a time while none is:
  // in Chinese text the run of high bytes may be the whole block.
  std::size_t low = at;
  constexpr uint64_t kHighBits = 0x8080808080808080u;
  while (low - from >= 32) {
    uint64_t words[4];
    std::memcpy(words, data + low - 32, 32);
    if ((words[0] & words[1] & words[2] & words[3] & kHighBits) != kHighBits) {
      break;
    }
    low -= 32;
  }
  while (low - from >= 8) {
    uint64_t word;
    std::memcpy(&word, data + low - 8, 8);
    if ((word & kHighBits) != kHighBits) break;
    low -= 8;
  }
  while (low > from && data[low - 1] >= 0x80) --low;
  const bool even = (at - low) % 2 == 0;
  return low > from ? even : fromBegins == even;
}

// The first place at or after `at` of byte 0x80 or 0xFF, or `size`: one
// pass over the text for both, which is most of what decoding GBK costs.
std::size_t Find80OrFF(const unsigned char* data, std::size_t at,
                       std::size_t size) {
#if QALVOREN_DECODE_SSE2
  const __m128i x80 = _mm_set1_epi8(char(0x80));
  const __m128i xFF = _mm_set1_epi8(char(0xFF));
  const auto either = [&](const unsigned char* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return _mm_or_si128(_mm_cmpeq_epi8(v, x80), _mm_cmpeq_epi8(v, xFF));
  };
  for (; at + 64 <= size; at += 64) {
    PrefetchAhead(data + at);
    const __m128i any = _mm_or_si128(
        _mm_or_si128(either(data + at), either(data + at + 16)),
        _mm_or_si128(either(data + at + 32), either(data + at + 48)));
    if (_mm_movemask_epi8(any) != 0) break;
  }
  for (; at + 16 <= size; at += 16) {
    if (const int bits = _mm_movemask_epi8(either(data + at))) {
      return at + std::size_t(std::countr_zero(unsigned(bits)));
    }
  }
#else
  // Eight bytes at a time: a byte is 0x80 or 0xFF when, its top bit set,
  // it is 0 or 0x7F in its other bits. The test may also flag a byte after
  // one that is, so the bytes flagged are looked at one by one.
  constexpr uint64_t kLow = 0x0101010101010101u, kHigh = 0x8080808080808080u;
  for (; at + 8 <= size; at += 8) {
    uint64_t word;
    std::memcpy(&word, data + at, 8);
    const uint64_t rest = word & ~kHigh;
    const uint64_t flipped = rest ^ ~kHigh;  // 0 where rest is 0x7F
    const uint64_t zero = (rest - kLow) & ~rest;
    const uint64_t full = (flipped - kLow) & ~flipped;
    if (((zero | full) & word & kHigh) == 0) continue;
    for (std::size_t k = at; k < at + 8; ++k) {
      if (data[k] == 0x80 || data[k] == 0xFF) return k;
    }
  }
#endif
  while (at < size && data[at] != 0x80 && data[at] != 0xFF) ++at;
  return at;
}

}  // namespace

// Code page 936 has two one-byte characters of 0x80 and above: 0x80 (the
// euro sign) and 0xFF (U+F8F5). The stepping reads every such byte as a
// lead byte, which would hide the character after it; so where one begins
// a character it becomes "?", as the conversion from Unicode writes those
// two characters: one byte for one byte, so offsets stay. Only the places
// of those two bytes are looked at, so text without them costs a search.
std::string_view InputDecoder::Impl::ReadGbk(std::string_view bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  std::size_t from = 0;  // a place whose state is known
  bool fromBegins = !inCharacter;
  bool copied = false;
  for (std::size_t at = Find80OrFF(data, 0, size); at < size;
       at = Find80OrFF(data, at + 1, size)) {
    if (BeginsCharacter(data, from, fromBegins, at)) {
      if (!copied) converted.assign(bytes);
      copied = true;
      converted[at] = '?';
    }
    // A trail byte and a one-byte character both end a character.
    from = at + 1;
    fromBegins = true;
  }
  inCharacter = !BeginsCharacter(data, from, fromBegins, size);
  return copied ? std::string_view(converted) : bytes;
}

// Well-formed stretches are found by the validator, many bytes at a time;
// from a bad byte on, the bytes are stepped one character at a time until
// a run of good ones says the damage is behind.
std::string_view InputDecoder::Impl::ReadLossy(std::string_view bytes) {
  constexpr char kStandIn = '\x1A';
  constexpr std::size_t kGoodRun = 16;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  const uint64_t base = lossyOffset;
  lossyOffset += size;
  bool copied = false;   // the text is in `converted`...
  std::size_t done = 0;  // ...up to this byte of `bytes`
  const auto standIn = [&](std::size_t at) {
    if (copied) {
      converted.append(bytes.substr(done, at - done));
    } else {
      converted.assign(bytes.substr(0, at));
      copied = true;
    }
    converted.push_back(kStandIn);
    Replaced(base + at, 1);
    done = at + 1;
  };
  if (heldLength > 0) {
    // The held character, completed by up to three bytes of this block, or
    // found bad; its bytes come right before this block's.
    const std::size_t carried = heldLength;
    unsigned char joined[4];
    const std::size_t length =
        JoinCutCharacter(held, carried, data, size, joined);
    heldLength = 0;
    converted.clear();
    copied = true;
    std::size_t at = 0;
    while (at < carried) {
      const Utf8Step step = StepUtf8(joined + at, length - at);
      if (step.kind == Utf8StepKind::kCut) {  // this block is too short
        std::memcpy(held, joined + at, length - at);
        heldLength = length - at;
        return converted;
      }
      if (step.kind == Utf8StepKind::kBad) {
        converted.push_back(kStandIn);
        Replaced(base - carried + at, 1);
      } else {
        converted.append(reinterpret_cast<const char*>(joined + at),
                         step.length);
      }
      at += step.length;
    }
    done = at - carried;
  }
  std::size_t at = done;
  std::size_t end = size;  // where a character cut by the block's end begins
  while (at < size) {
    Utf8Validator validator;
    const std::string_view rest = bytes.substr(at);
    std::optional<uint64_t> bad = validator.Feed(rest);
    if (!bad) bad = validator.Finish();
    if (!bad) break;
    at += std::size_t(*bad);
    for (std::size_t good = 0; at < size && good < kGoodRun;) {
      const Utf8Step step = StepUtf8(data + at, size - at);
      if (step.kind == Utf8StepKind::kCut) {
        std::memcpy(held, data + at, step.length);
        heldLength = step.length;
        end = at;
        at = size;
        break;
      }
      if (step.kind == Utf8StepKind::kBad) {
        standIn(at);
        good = 0;
      } else {
        good += step.length;
      }
      at += step.length;
    }
  }
  if (!copied) return bytes.substr(0, end);
  converted.append(bytes.substr(done, end - done));
  return converted;
}

InputDecoder::InputDecoder(SourceEncoding encoding, std::size_t skip)
    : impl_(std::make_unique<Impl>()) {
  impl_->encoding = encoding;
  impl_->skip = skip;
  impl_->checkSkip = skip;
  impl_->markLength = skip;
  impl_->lossyOffset = skip;
  if (encoding == SourceEncoding::kUtf16LE ||
      encoding == SourceEncoding::kUtf16BE) {
    impl_->utf16.emplace(encoding == SourceEncoding::kUtf16BE);
  }
  if (encoding == SourceEncoding::kGbkStrict) impl_->gbk.emplace();
}

InputDecoder::~InputDecoder() = default;

TextEncoding TextEncodingOf(SourceEncoding source) {
  switch (source) {
    case SourceEncoding::kGbkAsIs:
    case SourceEncoding::kGbkStrict:
      return TextEncoding::kGbk;
    default:
      return TextEncoding::kUtf8;
  }
}

std::size_t TextCharLength(TextEncoding encoding, unsigned char lead) {
  if (encoding == TextEncoding::kGbk) return GbkCharLength(lead);
  if (lead < 0x80) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

std::size_t InputCharLength(SourceEncoding source, unsigned char,
                            std::size_t textLength) {
  if (source == SourceEncoding::kUtf16LE ||
      source == SourceEncoding::kUtf16BE) {
    return textLength == 4 ? 4 : 2;  // a surrogate pair, or one unit
  }
  return textLength;
}

TextEncoding InputDecoder::textEncoding() const {
  return TextEncodingOf(impl_->encoding);
}

SourceEncoding InputDecoder::sourceEncoding() const { return impl_->encoding; }

// GBK and UTF-8 are decoded in the two stages that CheckAhead and
// DecodeChecked do apart; UTF-16's transcoder checks as it converts.
std::optional<std::string_view> InputDecoder::Decode(std::string_view bytes) {
  Impl& d = *impl_;
  if (CanCheckAhead()) {
    if (std::optional<InputError> error = CheckAhead(bytes)) {
      error_ = *error;
      return std::nullopt;
    }
    // Where the validator saw neither 0x80 nor 0xFF, the text is the bytes
    // (a mark is not GBK's), and the validator knows whether they end
    // inside a character: the search for those two bytes is spared.
    if (d.gbk && d.skip == 0 && !d.gbk->saw80OrFF()) {
      d.inCharacter = d.gbk->endsOnLead();
      return bytes;
    }
    return DecodeChecked(bytes);
  }
  DropMark(d.skip, bytes);
  const std::optional<std::string_view> text = d.utf16->Feed(bytes);
  if (!text) {
    // Offsets of the transcoder count from the first byte after the mark.
    error_ = {d.utf16->error().offset + d.markLength,
              d.encoding == SourceEncoding::kUtf16BE
                  ? "not valid UTF-16BE (unpaired surrogate)"
                  : "not valid UTF-16LE (unpaired surrogate)"};
    return std::nullopt;
  }
  return text;
}

bool InputDecoder::Finish() {
  Impl& d = *impl_;
  std::optional<uint64_t> bad;
  const char* cause = "";
  switch (d.encoding) {
    case SourceEncoding::kGbkAsIs:
      return true;
    case SourceEncoding::kUtf8Lossy:
      // A character cut by the end: each of its bytes is a stand-in.
      if (d.heldLength > 0) {
        d.Replaced(d.lossyOffset - d.heldLength, d.heldLength);
        d.rest.assign(d.heldLength, '\x1A');
        d.heldLength = 0;
      }
      return true;
    case SourceEncoding::kGbkStrict:
      bad = d.gbk->Finish();
      cause = "not valid GBK";
      break;
    case SourceEncoding::kUtf8:
      bad = d.utf8.Finish();
      cause = "not valid UTF-8";
      break;
    case SourceEncoding::kUtf16LE:
    case SourceEncoding::kUtf16BE:
      if (d.utf16->Finish()) return true;
      error_ = {d.utf16->error().offset + d.markLength,
                d.utf16->error().fault == Utf16Transcoder::Fault::kOddLength
                    ? "not valid UTF-16 (odd number of bytes)"
                    : "not valid UTF-16 (unpaired surrogate)"};
      return false;
  }
  if (bad) {
    error_ = {*bad + d.markLength, cause};
    return false;
  }
  return true;
}

bool InputDecoder::CanCheckAhead() const {
  return impl_->encoding != SourceEncoding::kUtf16LE &&
         impl_->encoding != SourceEncoding::kUtf16BE;
}

std::optional<InputError> InputDecoder::CheckAhead(std::string_view bytes) {
  Impl& d = *impl_;
  DropMark(d.checkSkip, bytes);
  std::optional<uint64_t> bad;
  const char* cause = "";
  switch (d.encoding) {
    case SourceEncoding::kGbkStrict:
      bad = d.gbk->Feed(bytes);
      cause = "not valid GBK";
      break;
    case SourceEncoding::kUtf8:
      bad = d.utf8.Feed(bytes);
      cause = "not valid UTF-8";
      break;
    default:
      break;
  }
  if (!bad) return std::nullopt;
  // Offsets of the validators count from the first byte after the mark.
  return InputError{*bad + d.markLength, cause};
}

std::string_view InputDecoder::DecodeChecked(std::string_view bytes) {
  Impl& d = *impl_;
  DropMark(d.skip, bytes);
  if (d.encoding == SourceEncoding::kUtf8) return bytes;
  if (d.encoding == SourceEncoding::kUtf8Lossy) return d.ReadLossy(bytes);
  return d.ReadGbk(bytes);
}

uint64_t InputDecoder::replacedBytes() const { return impl_->replaced; }

uint64_t InputDecoder::firstReplaced() const { return impl_->firstReplaced; }

std::string_view InputDecoder::Rest() const { return impl_->rest; }

}  // namespace qalvoren
