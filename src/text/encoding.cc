#include "text/encoding.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace qalvoren {
namespace {

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

// A converter holds conversion state, so each thread gets its own. It is
// opened on first use; ICU's data is mapped, not read, so this is cheap.
UConverter* GbkConverter() {
  thread_local ConverterPtr converter = [] {
    UErrorCode status = U_ZERO_ERROR;
    ConverterPtr opened(ucnv_open("windows-936", &status));
    if (U_FAILURE(status)) {
      // The converter is part of ICU's built-in data; without it no text can
      // be checked correctly, so refuse to go on.
      throw std::runtime_error("ICU has no windows-936 converter");
    }
    ucnv_setFallback(opened.get(), false);
    status = U_ZERO_ERROR;
    ucnv_setSubstChars(opened.get(), "?", 1, &status);
    return opened;
  }();
  return converter.get();
}

// Converts UTF-16 to GBK, substituting "?". When `unitOffset` is given it
// receives, for each output byte, the index of the UTF-16 unit it came from.
void EncodeGbk(std::u16string_view utf16, Text& out,
               std::vector<int32_t>* unitOffset) {
  UConverter* converter = GbkConverter();
  ucnv_resetFromUnicode(converter);
  UConverterFromUCallback oldAction;
  const void* oldContext;
  UErrorCode callbackStatus = U_ZERO_ERROR;
  ucnv_setFromUCallBack(converter, UCNV_FROM_U_CALLBACK_SUBSTITUTE, nullptr,
                        &oldAction, &oldContext, &callbackStatus);
  // Work in slices so that ICU's 32-bit offsets always fit, never splitting
  // a surrogate pair.
  constexpr std::size_t kSlice = std::size_t(1) << 20;
  std::size_t done = 0;
  std::vector<int32_t> offsets;
  while (done < utf16.size()) {
    std::size_t take = std::min(kSlice, utf16.size() - done);
    if (done + take < utf16.size() && U16_IS_LEAD(utf16[done + take - 1])) {
      --take;
    }
    const UChar* source = reinterpret_cast<const UChar*>(utf16.data() + done);
    const UChar* sourceLimit = source + take;
    const std::size_t base = out.size();
    out.resize(base + 2 * take + 2);
    char* target = out.data() + base;
    offsets.assign(unitOffset ? 2 * take + 2 : 0, 0);
    UErrorCode status = U_ZERO_ERROR;
    ucnv_fromUnicode(converter, &target, out.data() + out.size(), &source,
                     sourceLimit, unitOffset ? offsets.data() : nullptr, true,
                     &status);
    const std::size_t written = std::size_t(target - (out.data() + base));
    out.resize(base + written);
    if (unitOffset) {
      for (std::size_t i = 0; i < written; ++i) {
        unitOffset->push_back(int32_t(done) + offsets[i]);
      }
    }
    done += take;
  }
}

// Appends one code point to `utf16`, with its source offset per unit.
void PutCodePoint(uint32_t cp, uint64_t at, std::u16string& utf16,
                  std::vector<uint64_t>& unitSource) {
  if (cp >= 0x10000) {
    utf16.push_back(char16_t(0xD800 + ((cp - 0x10000) >> 10)));
    utf16.push_back(char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    unitSource.push_back(at);
    unitSource.push_back(at);
  } else {
    utf16.push_back(char16_t(cp));
    unitSource.push_back(at);
  }
}

// Length of the valid UTF-8 sequence at `i`, or 0 when none starts there.
std::size_t Utf8SequenceLength(std::string_view s, std::size_t i,
                               uint32_t* codePoint) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    *codePoint = b0;
    return 1;
  }
  std::size_t length;
  uint32_t cp;
  uint32_t min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (s.size() - i < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  *codePoint = cp;
  return length;
}

DecodeResult Fail(uint64_t offset, std::string reason) {
  DecodeResult result;
  result.failure = {offset, std::move(reason)};
  return result;
}

// Turns UTF-16 units, each with its source offset, into the decoded input.
DecodeResult FinishFromUtf16(const std::u16string& utf16,
                             const std::vector<uint64_t>& unitSource,
                             InputEncoding encoding, std::size_t bomLength) {
  DecodedInput decoded;
  decoded.encoding = encoding;
  decoded.bomLength = bomLength;
  std::vector<int32_t> unitOffset;
  unitOffset.reserve(utf16.size() * 2);
  EncodeGbk(utf16, decoded.gbk, &unitOffset);
  decoded.sourceOffset.resize(unitOffset.size());
  for (std::size_t i = 0; i < unitOffset.size(); ++i) {
    decoded.sourceOffset[i] = unitSource[std::size_t(unitOffset[i])];
  }
  DecodeResult result;
  result.decoded = std::move(decoded);
  return result;
}

DecodeResult DecodeUtf8(std::string_view input, std::size_t bom) {
  std::u16string utf16;
  std::vector<uint64_t> unitSource;
  utf16.reserve(input.size());
  unitSource.reserve(input.size());
  for (std::size_t i = bom; i < input.size();) {
    uint32_t cp = 0;
    std::size_t length = Utf8SequenceLength(input, i, &cp);
    if (length == 0) return Fail(i, "invalid UTF-8");
    PutCodePoint(cp, i, utf16, unitSource);
    i += length;
  }
  return FinishFromUtf16(utf16, unitSource, InputEncoding::kUtf8, bom);
}

DecodeResult DecodeUtf16(std::string_view input, bool bigEndian,
                         std::size_t bom) {
  auto unit = [&](std::size_t i) {
    const auto lo = static_cast<unsigned char>(input[bigEndian ? i + 1 : i]);
    const auto hi = static_cast<unsigned char>(input[bigEndian ? i : i + 1]);
    return char16_t(lo | (hi << 8));
  };
  const auto encoding =
      bigEndian ? InputEncoding::kUtf16BE : InputEncoding::kUtf16LE;
  const char* name = bigEndian ? "invalid UTF-16BE" : "invalid UTF-16LE";
  std::u16string utf16;
  std::vector<uint64_t> unitSource;
  utf16.reserve(input.size() / 2);
  unitSource.reserve(input.size() / 2);
  std::size_t i = bom;
  for (; i + 1 < input.size(); i += 2) {
    const char16_t u = unit(i);
    if (U16_IS_LEAD(u)) {
      if (i + 3 >= input.size() || !U16_IS_TRAIL(unit(i + 2))) {
        return Fail(i, std::string(name) + " (unpaired surrogate)");
      }
      utf16.push_back(u);
      utf16.push_back(unit(i + 2));
      unitSource.push_back(i);
      unitSource.push_back(i);
      i += 2;
    } else if (U16_IS_TRAIL(u)) {
      return Fail(i, std::string(name) + " (unpaired surrogate)");
    } else {
      utf16.push_back(u);
      unitSource.push_back(i);
    }
  }
  if (i < input.size()) {
    return Fail(i, std::string(name) + " (odd number of bytes)");
  }
  return FinishFromUtf16(utf16, unitSource, encoding, bom);
}

void SetToUnicodeCallback(UConverter* converter, UConverterToUCallback action) {
  UConverterToUCallback oldAction;
  const void* oldContext;
  UErrorCode status = U_ZERO_ERROR;
  ucnv_setToUCallBack(converter, action, nullptr, &oldAction, &oldContext,
                      &status);
}

DecodeResult DecodeGbkStrict(std::string_view input) {
  UConverter* converter = GbkConverter();
  ucnv_resetToUnicode(converter);
  SetToUnicodeCallback(converter, UCNV_TO_U_CALLBACK_STOP);
  std::vector<UChar> buffer(64 * 1024);
  const char* source = input.data();
  const char* const limit = input.data() + input.size();
  while (true) {
    UChar* target = buffer.data();
    UErrorCode status = U_ZERO_ERROR;
    ucnv_toUnicode(converter, &target, buffer.data() + buffer.size(), &source,
                   limit, nullptr, true, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) continue;
    if (U_FAILURE(status)) {
      char invalid[8];
      int8_t invalidLength = sizeof invalid;
      UErrorCode ignored = U_ZERO_ERROR;
      ucnv_getInvalidChars(converter, invalid, &invalidLength, &ignored);
      SetToUnicodeCallback(converter, UCNV_TO_U_CALLBACK_SUBSTITUTE);
      return Fail(uint64_t(source - input.data()) - uint64_t(invalidLength),
                  "invalid GBK");
    }
    break;
  }
  SetToUnicodeCallback(converter, UCNV_TO_U_CALLBACK_SUBSTITUTE);
  DecodeResult result;
  result.decoded = DecodedInput{Text(input), {}, InputEncoding::kGbk, 0};
  return result;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LEBom = "\xFF\xFE";
constexpr std::string_view kUtf16BEBom = "\xFE\xFF";

}  // namespace

Text GbkFromUtf16(std::u16string_view utf16) {
  Text out;
  EncodeGbk(utf16, out, nullptr);
  return out;
}

Text GbkFromUtf8(std::string_view utf8) {
  std::u16string utf16;
  utf16.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    uint32_t cp = 0;
    std::size_t length = Utf8SequenceLength(utf8, i, &cp);
    if (length == 0) {
      cp = 0xFFFD;  // not in GBK, so it becomes "?"
      length = 1;
    }
    if (cp >= 0x10000) {
      utf16.push_back(char16_t(0xD800 + ((cp - 0x10000) >> 10)));
      utf16.push_back(char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      utf16.push_back(char16_t(cp));
    }
    i += length;
  }
  return GbkFromUtf16(utf16);
}

std::u16string Utf16FromGbk(std::string_view gbk) {
  UConverter* converter = GbkConverter();
  ucnv_resetToUnicode(converter);
  std::u16string out(gbk.size() + 1, u'\0');
  const char* source = gbk.data();
  UChar* target = reinterpret_cast<UChar*>(out.data());
  UErrorCode status = U_ZERO_ERROR;
  // Every GBK byte yields at most one UTF-16 unit, so one call suffices.
  ucnv_toUnicode(converter, &target,
                 reinterpret_cast<UChar*>(out.data()) + out.size(), &source,
                 gbk.data() + gbk.size(), nullptr, true, &status);
  out.resize(std::size_t(target - reinterpret_cast<UChar*>(out.data())));
  return out;
}

std::string Utf8FromGbk(std::string_view gbk) {
  const std::u16string utf16 = Utf16FromGbk(gbk);
  std::string out;
  out.reserve(utf16.size() * 3);
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    uint32_t cp = utf16[i];
    if (U16_IS_LEAD(cp) && i + 1 < utf16.size() && U16_IS_TRAIL(utf16[i + 1])) {
      cp = U16_GET_SUPPLEMENTARY(cp, utf16[++i]);
    } else if (U16_IS_SURROGATE(cp)) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(char(cp));
    } else if (cp < 0x800) {
      out.push_back(char(0xC0 | (cp >> 6)));
      out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(char(0xE0 | (cp >> 12)));
      out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(char(0xF0 | (cp >> 18)));
      out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(char(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

std::optional<std::size_t> FindInvalidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    uint32_t cp = 0;
    std::size_t length = Utf8SequenceLength(text, i, &cp);
    if (length == 0) return i;
    i += length;
  }
  return std::nullopt;
}

DecodeResult DecodeAuto(std::string_view input) {
  if (StartsWith(input, kUtf8Bom)) return DecodeUtf8(input, kUtf8Bom.size());
  if (StartsWith(input, kUtf16LEBom)) return DecodeUtf16(input, false, 2);
  if (StartsWith(input, kUtf16BEBom)) return DecodeUtf16(input, true, 2);
  if (!FindInvalidUtf8(input)) return DecodeUtf8(input, 0);
  DecodeResult result;
  result.decoded = DecodedInput{Text(input), {}, InputEncoding::kGbk, 0};
  return result;
}

DecodeResult DecodeAs(std::string_view input, InputEncoding encoding) {
  switch (encoding) {
    case InputEncoding::kGbk:
      return DecodeGbkStrict(input);
    case InputEncoding::kUtf8:
      return DecodeUtf8(input,
                        StartsWith(input, kUtf8Bom) ? kUtf8Bom.size() : 0);
    case InputEncoding::kUtf16LE:
      return DecodeUtf16(input, false, StartsWith(input, kUtf16LEBom) ? 2 : 0);
    case InputEncoding::kUtf16BE:
      return DecodeUtf16(input, true, StartsWith(input, kUtf16BEBom) ? 2 : 0);
  }
  return Fail(0, "unknown encoding");
}

struct GbkValidator::Impl {
  ConverterPtr converter;
  uint64_t fed = 0;
  std::optional<uint64_t> error;
  std::vector<UChar> scratch = std::vector<UChar>(16 * 1024);

  std::optional<uint64_t> Run(std::string_view bytes, bool flush) {
    if (error) return error;
    const uint64_t base = fed;
    fed += bytes.size();
    const char* source = bytes.data();
    const char* const limit = bytes.data() + bytes.size();
    while (true) {
      UChar* target = scratch.data();
      UErrorCode status = U_ZERO_ERROR;
      ucnv_toUnicode(converter.get(), &target, scratch.data() + scratch.size(),
                     &source, limit, nullptr, flush, &status);
      if (status == U_BUFFER_OVERFLOW_ERROR) continue;
      if (U_FAILURE(status)) {
        char invalid[8];
        int8_t invalidLength = sizeof invalid;
        UErrorCode ignored = U_ZERO_ERROR;
        ucnv_getInvalidChars(converter.get(), invalid, &invalidLength,
                             &ignored);
        return error = base + uint64_t(source - bytes.data()) -
                       uint64_t(invalidLength);
      }
      return std::nullopt;
    }
  }
};

GbkValidator::GbkValidator() : impl_(std::make_unique<Impl>()) {
  UErrorCode status = U_ZERO_ERROR;
  impl_->converter.reset(ucnv_open("windows-936", &status));
  if (U_FAILURE(status)) throw std::runtime_error("ICU has no windows-936 converter");
  SetToUnicodeCallback(impl_->converter.get(), UCNV_TO_U_CALLBACK_STOP);
}

GbkValidator::~GbkValidator() = default;

std::optional<uint64_t> GbkValidator::Feed(std::string_view bytes) {
  return impl_->Run(bytes, false);
}

std::optional<uint64_t> GbkValidator::Finish() { return impl_->Run({}, true); }

}  // namespace qalvoren
