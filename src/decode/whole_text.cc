/*
 * Decodes a whole input in memory: GuessEncoding picks the encoding and mark length, one
 * InputDecoder takes all the bytes as a single block, and the text or the decoder's error comes
 * back.
 */
#include "decode/whole_text.h"

#include "decode/encoding_rule.h"

namespace qalvoren {

WholeText DecodeWholeText(std::string_view bytes) {
  const EncodingPlan guess = GuessEncoding(bytes);
  const SourceEncoding source = guess.source;
  InputDecoder decoder(source, guess.markLength);
  WholeText whole{source, decoder.textEncoding(), {}, std::nullopt};
  const std::optional<std::string_view> text = decoder.Decode(bytes);
  if (!text || !decoder.Finish()) {
    whole.error = decoder.error();
    return whole;
  }
  whole.text.assign(*text);
  whole.text.append(decoder.Rest());
  whole.replaced = decoder.replacedBytes();
  whole.firstReplaced = decoder.firstReplaced();
  return whole;
}

}  // namespace qalvoren
