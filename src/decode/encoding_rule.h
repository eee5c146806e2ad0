// The rule that decides an input's encoding when none is forced: a UTF-8 or
// UTF-16 byte-order mark says it; without one, UTF-8 when the bytes are
// valid UTF-8, else GBK. Shared by every reader of inputs, so that the
// command and the window take a file the same way.
#pragma once

#include <cstddef>
#include <string_view>

#include "decode/input_decoder.h"

namespace qalvoren {

struct EncodingGuess {
  SourceEncoding source;
  std::size_t markLength;  // bytes of byte-order mark, not part of the text
  // UTF-8 decided on a head only: the rest may still prove it GBK.
  bool provisional = false;
};

// `head` is the input's first bytes; `wholeInput` when nothing follows.
// Only the first `sniffLimit` bytes of a head that is not the whole input
// are looked at for UTF-8 (a character cut at that limit is not held
// against it).
EncodingGuess GuessEncoding(std::string_view head, bool wholeInput,
                            std::size_t sniffLimit = std::string_view::npos);

}  // namespace qalvoren
