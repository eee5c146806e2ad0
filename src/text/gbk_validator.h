// Checking that a stream of bytes is GBK, block by block (blocks may be cut
// anywhere, inside a character included). GBK here is code page 936: bytes
// below 0x80, the one-byte characters 0x80 and 0xFF, and a lead byte 0x81
// to 0xFE followed by a trail byte 0x40 to 0x7E or 0x80 to 0xFE. Code page
// 936 assigns every such pair, so well formed is valid.
//
// Whole 64-byte chunks of a block are checked as masks (the lead bytes, and
// the bytes that cannot be trail bytes), with AVX2 where the processor has
// it and text/cpu_features.h allows, plain C++ otherwise; a chunk of bytes
// below 0x80 that no lead byte precedes is passed over at once. The few bytes
// after the last whole chunk are checked one by one.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qalvoren {

class GbkValidator {
 public:
  // `allowWide` false keeps to the plain C++ check (for comparing the two).
  explicit GbkValidator(bool allowWide = true);

  // Returns the 0-based offset, counted from the first byte fed, of the
  // lead byte whose trail byte is missing or wrong, or nullopt. A lead byte
  // at the end of a block is not an error yet. After an error, the same
  // offset again.
  std::optional<uint64_t> Feed(std::string_view bytes);
  // Ends the stream: a lead byte without its trail byte is invalid.
  std::optional<uint64_t> Finish();

  // After a Feed that passed: whether its bytes held a byte 0x80 or 0xFF
  // (as a character, or 0x80 as a trail byte), and whether they ended on a
  // lead byte. GBK text with neither one-byte character needs nothing
  // changed before it is searched (decode/input_decoder.h).
  bool saw80OrFF() const { return saw80OrFF_; }
  bool endsOnLead() const { return pendingLead_; }

 private:
  bool wide_;                 // AVX2 available and allowed
  uint64_t fed_ = 0;          // bytes fed before the current block
  bool pendingLead_ = false;  // the next byte must be a trail byte
  bool saw80OrFF_ = false;    // in the last Feed
  std::optional<uint64_t> error_;
};

}  // namespace qalvoren
