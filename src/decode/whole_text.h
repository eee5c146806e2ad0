// The text of a whole input held in memory, decoded as qalvoren-check
// decodes an input by default (decode/encoding_rule.h): a UTF-8 or UTF-16
// byte-order mark says the encoding; without one, UTF-8 (damaged or not)
// or GBK, as the bytes weigh.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "decode/input_decoder.h"
#include "text/text_encoding.h"

namespace qalvoren {

struct WholeText {
  SourceEncoding source;            // what the input was taken to be
  TextEncoding encoding;            // of `text`: GBK for GBK input, else UTF-8
  std::string text;                 // without the byte-order mark
  std::optional<InputError> error;  // set when the input does not fit the
                                    // encoding its mark names; `text` is
                                    // then empty
  // UTF-8 with damage (kUtf8Lossy): how many bytes of the input became the
  // stand-in 0x1A in `text`, and the 0-based input offset (mark included)
  // of the first; 0 and 0 when none.
  uint64_t replaced = 0;
  uint64_t firstReplaced = 0;
};

WholeText DecodeWholeText(std::string_view bytes);

}  // namespace qalvoren
