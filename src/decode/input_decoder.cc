#include "decode/input_decoder.h"

#include "text/encoding.h"
#include "text/gbk.h"
#include "text/gbk_validator.h"
#include "text/utf16_transcoder.h"
#include "text/utf8_validator.h"

namespace qalvoren {

struct InputDecoder::Impl {
  SourceEncoding encoding;
  std::size_t skip;     // byte-order mark bytes still to drop
  uint64_t offset = 0;  // input bytes seen, the mark included
  std::size_t markLength;
  GbkValidator gbk;
  Utf8Validator utf8;
  std::optional<Utf16Transcoder> utf16;
};

InputDecoder::InputDecoder(SourceEncoding encoding, std::size_t skip)
    : impl_(std::make_unique<Impl>()) {
  impl_->encoding = encoding;
  impl_->skip = skip;
  impl_->markLength = skip;
  if (encoding == SourceEncoding::kUtf16LE ||
      encoding == SourceEncoding::kUtf16BE) {
    impl_->utf16.emplace(encoding == SourceEncoding::kUtf16BE);
  }
}

InputDecoder::~InputDecoder() = default;

TextEncoding TextEncodingOf(SourceEncoding source) {
  switch (source) {
    case SourceEncoding::kGbkAsIs:
    case SourceEncoding::kGbkStrict:
      return TextEncoding::kGbk;
    default:
      return TextEncoding::kUtf8;
  }
}

std::size_t TextCharLength(TextEncoding encoding, unsigned char lead) {
  if (encoding == TextEncoding::kGbk) return GbkCharLength(lead);
  if (lead < 0x80) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

std::size_t InputCharLength(SourceEncoding source, unsigned char,
                            std::size_t textLength) {
  if (source == SourceEncoding::kUtf16LE ||
      source == SourceEncoding::kUtf16BE) {
    return textLength == 4 ? 4 : 2;  // a surrogate pair, or one unit
  }
  return textLength;
}

TextEncoding InputDecoder::textEncoding() const {
  return TextEncodingOf(impl_->encoding);
}

SourceEncoding InputDecoder::sourceEncoding() const { return impl_->encoding; }

std::optional<std::string_view> InputDecoder::Decode(std::string_view bytes) {
  Impl& d = *impl_;
  d.offset += bytes.size();
  if (d.skip > 0) {
    const std::size_t dropped = std::min(d.skip, bytes.size());
    bytes.remove_prefix(dropped);
    d.skip -= dropped;
  }
  // Offsets of the validators count from the first byte after the mark.
  auto fail = [&](uint64_t textOffset, const char* cause) {
    error_ = {textOffset + d.markLength, cause};
    return std::nullopt;
  };
  switch (d.encoding) {
    case SourceEncoding::kGbkAsIs:
      return bytes;
    case SourceEncoding::kGbkStrict:
      if (auto bad = d.gbk.Feed(bytes)) return fail(*bad, "not valid GBK");
      return bytes;
    case SourceEncoding::kUtf8:
      if (auto bad = d.utf8.Feed(bytes)) return fail(*bad, "not valid UTF-8");
      return bytes;
    case SourceEncoding::kUtf16LE:
    case SourceEncoding::kUtf16BE:
      break;
  }

  const std::optional<std::string_view> text = d.utf16->Feed(bytes);
  if (!text) {
    return fail(d.utf16->error().offset,
                d.encoding == SourceEncoding::kUtf16BE
                    ? "not valid UTF-16BE (unpaired surrogate)"
                    : "not valid UTF-16LE (unpaired surrogate)");
  }
  return text;
}

bool InputDecoder::Finish() {
  Impl& d = *impl_;
  std::optional<uint64_t> bad;
  const char* cause = "";
  switch (d.encoding) {
    case SourceEncoding::kGbkAsIs:
      return true;
    case SourceEncoding::kGbkStrict:
      bad = d.gbk.Finish();
      cause = "not valid GBK";
      break;
    case SourceEncoding::kUtf8:
      bad = d.utf8.Finish();
      cause = "not valid UTF-8";
      break;
    case SourceEncoding::kUtf16LE:
    case SourceEncoding::kUtf16BE:
      if (d.utf16->Finish()) return true;
      error_ = {d.utf16->error().offset + d.markLength,
                d.utf16->error().fault == Utf16Transcoder::Fault::kOddLength
                    ? "not valid UTF-16 (odd number of bytes)"
                    : "not valid UTF-16 (unpaired surrogate)"};
      return false;
  }
  if (bad) {
    error_ = {*bad + d.markLength, cause};
    return false;
  }
  return true;
}

}  // namespace qalvoren
