// Turning the bytes of one input, block by block, into text the matcher
// reads: GBK stays GBK, UTF-8 stays UTF-8, UTF-16 becomes UTF-8. Validation
// runs alongside, so input in the wrong encoding is reported with the
// offset of the first byte that does not fit, instead of being checked as
// noise.
//
// Code page 936 has two one-byte characters of 0x80 and above, the bytes
// 0x80 and 0xFF, which the GBK stepping would read as lead bytes (hiding
// the character after them). Where one begins a character, the GBK text
// holds "?" instead: one byte for one byte, so offsets do not change.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "text/text_encoding.h"

namespace qalvoren {

enum class SourceEncoding {
  kGbkAsIs,    // any bytes, taken as GBK; cannot fail
  kGbkStrict,  // must be GBK (code page 936)
  kUtf8,
  // UTF-8 where each byte that is not part of a well-formed character
  // becomes one stand-in byte 0x1A in the text (offsets stay 1:1 with the
  // input; no term holds 0x1A); never fails. Front ends that show text
  // show U+FFFD for it.
  kUtf8Lossy,
  kUtf16LE,
  kUtf16BE,
};

struct InputError {
  uint64_t offset;  // 0-based, in the input as read
  std::string cause;
};

// The encoding of the text that inputs in `source` are decoded to.
TextEncoding TextEncodingOf(SourceEncoding source);

// Length in text bytes of the character whose first byte is `lead`.
std::size_t TextCharLength(TextEncoding encoding, unsigned char lead);

// Bytes of input in `source` that a character of decoded text came from,
// given its first byte and its length in text bytes.
std::size_t InputCharLength(SourceEncoding source, unsigned char lead,
                            std::size_t textLength);

class InputDecoder {
 public:
  // `skip` is the length of a byte-order mark at the start of the input,
  // which is not part of the text.
  InputDecoder(SourceEncoding encoding, std::size_t skip);
  ~InputDecoder();

  // The encoding of the text that Decode returns.
  TextEncoding textEncoding() const;

  // Decodes the next bytes of the input. The view returned is valid until
  // the next call; it is `bytes` itself where nothing needs converting.
  // Blocks may be cut anywhere. Returns nullopt on the first byte that does
  // not fit; error() then tells where.
  std::optional<std::string_view> Decode(std::string_view bytes);
  // Ends the input: a character left incomplete is an error (as GBK taken
  // as is, a lone lead byte at the end is a character of its own).
  bool Finish();

  // Decoding in two stages, so that the next block can be checked on
  // another thread while the text of the one before is searched: the
  // encodings whose text is the input's bytes, or nearly (GBK and UTF-8),
  // can fail only in CheckAhead, and DecodeChecked never fails. Each stage
  // takes the blocks in input order and may run on a thread of its own
  // (one at a time each, and a block is checked before it is decoded); a
  // block given to Decode must have gone through neither. Finish comes
  // after the last of both.
  bool CanCheckAhead() const;
  // Checks the next block; returns the error Decode would have set, or
  // nullopt. Does not touch error().
  std::optional<InputError> CheckAhead(std::string_view bytes);
  // The text of a block that CheckAhead passed; valid as Decode's.
  std::string_view DecodeChecked(std::string_view bytes);
  const InputError& error() const { return error_; }

  SourceEncoding sourceEncoding() const;

  // kUtf8Lossy only: bytes replaced so far, and the 0-based input offset
  // (byte-order mark included) of the first, meaningful when
  // replacedBytes() > 0. A character cut by the end of a block is held
  // back, and its text given with the next block's, until it is complete
  // or found bad; one cut by the end of the input is replaced by Finish,
  // whose text Rest() then gives.
  uint64_t replacedBytes() const;
  uint64_t firstReplaced() const;
  // After Finish: the text of what was held back at the end (kUtf8Lossy:
  // a stand-in for each byte of a character cut by the end); else empty.
  // Valid while the decoder lives.
  std::string_view Rest() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  InputError error_{};
};

}  // namespace qalvoren
