// Checking that a stream of bytes is UTF-8, block by block.
//
// Blocks may be cut anywhere, inside a character included. Valid means what
// RFC 3629 allows: no overlong forms, no surrogates (U+D800 to U+DFFF), no
// values above U+10FFFF. A NUL byte is valid.
//
// Where the processor has AVX2 (and text/cpu_features.h allows it), 32 bytes
// are checked at a time by table lookups on the high and low halves of each
// byte and of the byte before it, so that validation costs little next to
// matching; the exact offset of an error is then found by a scalar pass over
// the few bytes concerned.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qalvoren {

class Utf8Validator {
 public:
  // `allowWide` false keeps to the scalar check (for comparing the two).
  explicit Utf8Validator(bool allowWide = true);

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
  static constexpr unsigned kChunk = 32;

  // Checks whole chunks that follow what was fed; sets error_ on failure.
  void CheckChunks(const unsigned char* chunks, std::size_t count);
  // Finds the exact error in the bytes from the last character start
  // before `offset` through `bytes`, and records it.
  void Locate(const unsigned char* bytes, std::size_t length, uint64_t offset,
              bool atEnd);

  bool wide_;                         // AVX2 available and allowed
  uint64_t fed_ = 0;                  // bytes consumed into chunks so far
  unsigned char previous_[kChunk]{};  // the last chunk checked
  bool previousIncomplete_ = false;   // it ends inside a character
  unsigned char pending_[kChunk]{};   // bytes waiting for a whole chunk
  unsigned pendingLength_ = 0;
  std::optional<uint64_t> error_;
};

}  // namespace qalvoren
