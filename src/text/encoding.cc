#include "text/encoding.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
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

// Code page 936 writes a few characters (the euro sign, and U+F8F5 of the
// private use area) as one byte of 0x80 or above. The program reads such a
// byte as the first of two, which would hide the character after it, or
// pair it with that character's first byte into a term that is not there;
// so they become "?" like every other character the program cannot hold.
bool IsSingleHighByteInGbk(char16_t unit) {
  return unit == u'\u20AC' || unit == u'\uF8F5';
}

// Writes "?" for a character GBK cannot hold. ICU's own substitution
// drops default-ignorable characters (a soft hyphen, a zero-width space)
// instead, which would join their neighbours into terms that are not in
// the text.
void SubstituteQuestionMark(const void*, UConverterFromUnicodeArgs* args,
                            const UChar*, int32_t, UChar32,
                            UConverterCallbackReason reason,
                            UErrorCode* status) {
  if (reason > UCNV_IRREGULAR) return;  // closing, resetting, cloning
  *status = U_ZERO_ERROR;
  ucnv_cbFromUWriteBytes(args, "?", 1, 0, status);
}

// Converts UTF-16 to GBK, substituting "?".
void EncodeGbk(std::u16string_view utf16, Text& out) {
  std::u16string cleaned;
  if (std::any_of(utf16.begin(), utf16.end(), IsSingleHighByteInGbk)) {
    cleaned.assign(utf16);
    std::replace_if(cleaned.begin(), cleaned.end(), IsSingleHighByteInGbk,
                    u'?');
    utf16 = cleaned;
  }
  UConverter* converter = GbkConverter();
  ucnv_resetFromUnicode(converter);
  UConverterFromUCallback oldAction;
  const void* oldContext;
  UErrorCode callbackStatus = U_ZERO_ERROR;
  ucnv_setFromUCallBack(converter, SubstituteQuestionMark, nullptr, &oldAction,
                        &oldContext, &callbackStatus);
  // Every UTF-16 unit gives at most two bytes.
  const std::size_t base = out.size();
  out.resize(base + 2 * utf16.size() + 2);
  const UChar* source = reinterpret_cast<const UChar*>(utf16.data());
  char* target = out.data() + base;
  UErrorCode status = U_ZERO_ERROR;
  ucnv_fromUnicode(converter, &target, out.data() + out.size(), &source,
                   source + utf16.size(), nullptr, true, &status);
  out.resize(std::size_t(target - out.data()));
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

void SetToUnicodeCallback(UConverter* converter, UConverterToUCallback action) {
  UConverterToUCallback oldAction;
  const void* oldContext;
  UErrorCode status = U_ZERO_ERROR;
  ucnv_setToUCallBack(converter, action, nullptr, &oldAction, &oldContext,
                      &status);
}

}  // namespace

Text GbkFromUtf16(std::u16string_view utf16) {
  Text out;
  EncodeGbk(utf16, out);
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

void AppendUtf8(uint32_t codePoint, std::string& out) {
  const uint32_t cp = codePoint;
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
    AppendUtf8(cp, out);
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
  if (U_FAILURE(status))
    throw std::runtime_error("ICU has no windows-936 converter");
  SetToUnicodeCallback(impl_->converter.get(), UCNV_TO_U_CALLBACK_STOP);
}

GbkValidator::~GbkValidator() = default;

std::optional<uint64_t> GbkValidator::Feed(std::string_view bytes) {
  return impl_->Run(bytes, false);
}

std::optional<uint64_t> GbkValidator::Finish() { return impl_->Run({}, true); }

}  // namespace qalvoren
