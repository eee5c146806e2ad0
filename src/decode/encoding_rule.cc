#include "decode/encoding_rule.h"

#include "text/utf8_validator.h"

namespace qalvoren {

EncodingGuess GuessEncoding(std::string_view head, bool wholeInput,
                            std::size_t sniffLimit) {
  if (head.starts_with("\xEF\xBB\xBF")) return {SourceEncoding::kUtf8, 3};
  if (head.starts_with("\xFF\xFE")) return {SourceEncoding::kUtf16LE, 2};
  if (head.starts_with("\xFE\xFF")) return {SourceEncoding::kUtf16BE, 2};
  Utf8Validator validator;
  bool valid = !validator.Feed(wholeInput ? head : head.substr(0, sniffLimit));
  if (valid && wholeInput) valid = !validator.Finish();
  if (!valid) return {SourceEncoding::kGbkAsIs, 0};
  return {SourceEncoding::kUtf8, 0, !wholeInput};
}

}  // namespace qalvoren
