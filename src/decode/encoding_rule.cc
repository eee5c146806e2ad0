#include "decode/encoding_rule.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "decode/utf8_step.h"
#include "text/utf8_validator.h"

namespace qalvoren {
namespace {

// The weights and bounds of the rule described in the header.
constexpr int kTwoBytePoints = 1;
constexpr int kLongerPoints = 6;  // 3- and 4-byte characters
constexpr int kBadPoints = -2;
constexpr int kUtf8Bound = 24;
constexpr int kGbkBound = -16;
constexpr int kUtf8AtEnd = 3;

const unsigned char* Bytes(std::string_view view) {
  return reinterpret_cast<const unsigned char*>(view.data());
}

}  // namespace

void EncodingEvidence::Add(int points) {
  score_ += points;
  if (score_ >= kUtf8Bound || score_ <= kGbkBound) {
    settled_ = true;
    utf8_ = score_ >= kUtf8Bound;
  }
}

void EncodingEvidence::Settle(bool rightIsAscii) {
  pending_ = false;
  sawBad_ = true;
  if (pendingLeftAscii_ && rightIsAscii) return;
  Add(kBadPoints);
}

void EncodingEvidence::Char(std::size_t length) {
  started_ = true;
  if (pending_) Settle(length == 1);
  const int points = afterBad_     ? 0
                     : length == 2 ? kTwoBytePoints
                     : length >= 3 ? kLongerPoints
                                   : 0;
  afterBad_ = false;
  previousAscii_ = length == 1;
  Add(points);
}

void EncodingEvidence::Bad() {
  started_ = true;
  if (pending_) Settle(false);
  pending_ = true;
  pendingLeftAscii_ = previousAscii_;
  previousAscii_ = false;
  afterBad_ = true;
}

void EncodingEvidence::Take(const Utf8Step& step) {
  if (step.kind == Utf8StepKind::kBad) {
    Bad();
  } else {
    Char(step.length);
  }
}

void EncodingEvidence::Walk(const unsigned char* bytes, std::size_t size,
                            bool atEnd) {
  std::size_t at = 0;
  while (at < size && !settled_) {
    // A character cut by the start of the input is one of up to three
    // continuation bytes: it says nothing either way.
    if (!started_ && (bytes[at] & 0xC0) == 0x80 && startBytes_ < 3) {
      ++startBytes_;
      sawBad_ = true;
      previousAscii_ = false;
      ++at;
      continue;
    }
    const Utf8Step step = StepUtf8(bytes + at, size - at);
    if (step.kind == Utf8StepKind::kCut) {
      if (!atEnd) {
        std::memcpy(carry_, bytes + at, step.length);
        carryLength_ = step.length;
      } else if (pending_) {
        Settle(false);
      }
      return;
    }
    Take(step);
    at += step.length;
  }
}

void EncodingEvidence::Feed(std::string_view input) {
  fed_ += input.size();
  if (settled_ || input.empty()) return;
  const unsigned char* bytes = Bytes(input);
  std::size_t size = input.size();
  if (carryLength_ > 0) {
    // The character the last block cut, completed from this one (it needs
    // at most three more bytes), or found bad.
    const std::size_t carried = carryLength_;
    unsigned char joined[4];
    const std::size_t length =
        JoinCutCharacter(carry_, carried, bytes, size, joined);
    carryLength_ = 0;
    std::size_t at = 0;
    while (at < carried && !settled_) {
      const Utf8Step step = StepUtf8(joined + at, length - at);
      if (step.kind == Utf8StepKind::kCut) {
        // Still cut: this block was too short to end it.
        std::memcpy(carry_, joined + at, length - at);
        carryLength_ = length - at;
        return;
      }
      Take(step);
      at += step.length;
    }
    if (settled_) return;
    bytes += at - carried;
    size -= at - carried;
  }
  Walk(bytes, size, false);
}

void EncodingEvidence::Finish() {
  if (settled_) return;
  if (carryLength_ > 0) {
    const std::size_t carried = carryLength_;
    carryLength_ = 0;
    Walk(carry_, carried, true);
  }
  // The end is no ASCII: a byte beside it may be half of a GBK character
  // cut off there.
  if (pending_ && !settled_) Settle(false);
  if (settled_) return;
  settled_ = true;
  utf8_ = !sawBad_ || score_ >= kUtf8AtEnd;
}

SourceEncoding EncodingEvidence::Answer() const {
  return utf8_ ? SourceEncoding::kUtf8Lossy : SourceEncoding::kGbkAsIs;
}

SourceEncoding DecideEncoding(std::string_view bytesWithoutMark) {
  EncodingEvidence evidence;
  evidence.Feed(bytesWithoutMark);
  evidence.Finish();
  return evidence.Answer();
}

EncodingPlan GuessEncoding(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return {SourceEncoding::kUtf8Lossy, 3};
  if (bytes.starts_with("\xFF\xFE")) return {SourceEncoding::kUtf16LE, 2};
  if (bytes.starts_with("\xFE\xFF")) return {SourceEncoding::kUtf16BE, 2};
  if (DecideEncoding(bytes) == SourceEncoding::kGbkAsIs) {
    return {SourceEncoding::kGbkAsIs, 0};
  }
  // Valid UTF-8 keeps the strict reading, which costs nothing to decode.
  Utf8Validator validator;
  std::optional<uint64_t> bad = validator.Feed(bytes);
  if (!bad) bad = validator.Finish();
  return {bad ? SourceEncoding::kUtf8Lossy : SourceEncoding::kUtf8, 0};
}

}  // namespace qalvoren
