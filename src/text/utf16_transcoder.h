// Turning a stream of UTF-16 bytes, block by block, into UTF-8 (blocks may
// be cut anywhere, inside a unit or a surrogate pair included).
//
// Valid means every surrogate is paired: a lead surrogate (D800 to DBFF)
// followed by a trail surrogate (DC00 to DFFF). A pair becomes one
// character of 4 UTF-8 bytes, any other unit one of 1 to 3 bytes, so a
// character's input bytes follow from its UTF-8 length alone.
//
// Where the processor has AVX2, 8 units with no surrogate among them are
// converted at a time by byte shuffles (and ASCII packed straight down);
// with AVX-512 (VBMI2), 16 at a time, each widened to its UTF-8 bytes in a
// 32-bit lane and the bytes compressed together. Units near a surrogate go
// one at a time. The wide kernel is chosen once, at run time, as
// text/cpu_features.h says.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace qalvoren {

class Utf16Transcoder {
 public:
  enum class Fault { kUnpairedSurrogate, kOddLength };
  struct Error {
    uint64_t offset;  // 0-based, counted from the first byte fed
    Fault fault;
  };

  // Which way chunks without a surrogate go: the widest kernel this
  // processor runs at a level text/cpu_features.h allows, a given one (for
  // comparing them), or one unit at a time.
  enum class Kernel { kBest, kAvx512, kAvx2, kPlain };
  // Whether `kernel` is built in and this processor can run it.
  static bool KernelRuns(Kernel kernel);

  // `kernel` must run here.
  explicit Utf16Transcoder(bool bigEndian, Kernel kernel = Kernel::kBest);
  ~Utf16Transcoder();

  // The UTF-8 of the characters completed by `bytes`, valid until the next
  // call; a unit or pair cut by the block's end is held back for the next.
  // Returns nullopt at the first unpaired surrogate; error() tells where
  // (its first byte), and every later call returns nullopt too.
  std::optional<std::string_view> Feed(std::string_view bytes);
  // Ends the stream: bytes held back (an odd byte, or a lead surrogate
  // without its trail) are an error. Returns false then.
  bool Finish();

  const Error& error() const { return error_; }

 private:
  bool bigEndian_;
  Kernel kernel_;  // never kBest
  bool failed_ = false;
  uint64_t fed_ = 0;  // bytes fed before the current block
  unsigned char pending_[4]{};
  unsigned pendingLength_ = 0;
  std::unique_ptr<char[]> out_;
  std::size_t capacity_ = 0;
  Error error_{};
};

}  // namespace qalvoren
