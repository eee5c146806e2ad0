#include "decode/whole_text.h"

#include "text/encoding.h"

namespace qalvoren {

WholeText DecodeWholeText(std::string_view bytes) {
  SourceEncoding source = SourceEncoding::kGbkAsIs;
  std::size_t mark = 0;
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    source = SourceEncoding::kUtf8;
    mark = 3;
  } else if (bytes.starts_with("\xFF\xFE")) {
    source = SourceEncoding::kUtf16LE;
    mark = 2;
  } else if (bytes.starts_with("\xFE\xFF")) {
    source = SourceEncoding::kUtf16BE;
    mark = 2;
  } else if (!FindInvalidUtf8(bytes)) {
    source = SourceEncoding::kUtf8;
  }
  InputDecoder decoder(source, mark);
  WholeText whole{source, decoder.textEncoding(), {}, std::nullopt};
  const std::optional<std::string_view> text = decoder.Decode(bytes);
  if (!text || !decoder.Finish()) {
    whole.error = decoder.error();
    return whole;
  }
  whole.text.assign(*text);
  return whole;
}

}  // namespace qalvoren
