// The text of a whole input held in memory, decoded as qalvoren-check
// decodes an input by default: a UTF-8 or UTF-16 byte-order mark says the
// encoding; without one, UTF-8 when all of it is valid UTF-8, else GBK.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "check/matcher.h"
#include "decode/input_decoder.h"

namespace qalvoren {

struct WholeText {
  SourceEncoding source;            // what the input was taken to be
  TextEncoding encoding;            // of `text`: GBK for GBK input, else UTF-8
  std::string text;                 // without the byte-order mark
  std::optional<InputError> error;  // set when the input does not fit the
                                    // encoding its mark names; `text` is
                                    // then empty
};

WholeText DecodeWholeText(std::string_view bytes);

}  // namespace qalvoren
