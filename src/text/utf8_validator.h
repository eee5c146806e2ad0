// Checking that a stream of bytes is UTF-8, block by block.
//
// Blocks may be cut anywhere, inside a character included. Valid means what
// RFC 3629 allows: no overlong forms, no surrogates (U+D800 to U+DFFF), no
// values above U+10FFFF. A NUL byte is valid.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qalvoren {

class Utf8Validator {
 public:
  // Validates the next bytes. Returns the 0-based offset, counted from the
  // first byte fed, of the first byte of the first invalid sequence, or
  // nullopt when everything so far is valid or could still become valid
  // (a character cut at the end of the block). After an error the validator
  // keeps returning the same offset.
  std::optional<uint64_t> Feed(std::string_view bytes);

  // Ends the stream: a character left incomplete is invalid. Returns the
  // offset of its first byte, or the earlier error, or nullopt.
  std::optional<uint64_t> Finish();

 private:
  uint64_t fed_ = 0;            // bytes fed so far
  unsigned char pending_[4]{};  // start of a character cut by a block end
  unsigned pendingLength_ = 0;
  std::optional<uint64_t> error_;
};

}  // namespace qalvoren
