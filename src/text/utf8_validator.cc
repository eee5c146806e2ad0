#include "text/utf8_validator.h"

#include <cstring>
#include <string>

#include "text/encoding.h"

namespace qalvoren {
namespace {

// Length a UTF-8 sequence announces by its first byte; 0 for a byte that
// cannot begin one.
unsigned SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

std::optional<uint64_t> Utf8Validator::Feed(std::string_view bytes) {
  if (error_) return error_;
  const uint64_t base = fed_;
  fed_ += bytes.size();
  std::size_t i = 0;
  if (pendingLength_ > 0) {
    // Complete the character cut at the end of the last block.
    const unsigned need = SequenceLength(pending_[0]);
    while (pendingLength_ < need && i < bytes.size()) {
      pending_[pendingLength_++] = static_cast<unsigned char>(bytes[i++]);
    }
    if (pendingLength_ < need) return std::nullopt;
    const uint64_t start = base - (pendingLength_ - i);
    std::string_view character(reinterpret_cast<const char*>(pending_), need);
    pendingLength_ = 0;
    if (FindInvalidUtf8(character)) return error_ = start;
  }
  std::string_view rest = bytes.substr(i);
  std::optional<std::size_t> bad = FindInvalidUtf8(rest);
  if (!bad) return std::nullopt;
  // An error may only be a character cut by the block end.
  const unsigned char lead = static_cast<unsigned char>(rest[*bad]);
  const unsigned need = SequenceLength(lead);
  const std::size_t left = rest.size() - *bad;
  if (need > left) {
    std::string_view tail = rest.substr(*bad);
    // The cut bytes must be a valid beginning: check them padded with the
    // smallest continuation that keeps them valid.
    bool prefixValid = true;
    for (std::size_t k = 1; k < tail.size(); ++k) {
      if ((static_cast<unsigned char>(tail[k]) & 0xC0) != 0x80) {
        prefixValid = false;
      }
    }
    if (prefixValid && tail.size() >= 2) {
      const unsigned char second = static_cast<unsigned char>(tail[1]);
      if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) ||
          (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F)) {
        prefixValid = false;
      }
    }
    if (prefixValid) {
      std::memcpy(pending_, tail.data(), tail.size());
      pendingLength_ = unsigned(tail.size());
      return std::nullopt;
    }
  }
  return error_ = base + i + *bad;
}

std::optional<uint64_t> Utf8Validator::Finish() {
  if (error_) return error_;
  if (pendingLength_ > 0) return error_ = fed_ - pendingLength_;
  return std::nullopt;
}

}  // namespace qalvoren
