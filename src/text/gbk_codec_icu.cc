#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucnv_err.h>

#include <memory>
#include <stdexcept>

#include "text/gbk_codec.h"

namespace qalvoren::internal {
namespace {

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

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
    UConverterFromUCallback oldAction;
    const void* oldContext;
    status = U_ZERO_ERROR;
    ucnv_setFromUCallBack(opened.get(), SubstituteQuestionMark, nullptr,
                          &oldAction, &oldContext, &status);
    return opened;
  }();
  return converter.get();
}

}  // namespace

void EncodeGbk(std::u16string_view utf16, Text& out) {
  UConverter* converter = GbkConverter();
  ucnv_resetFromUnicode(converter);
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

void DecodeGbk(std::string_view gbk, std::u16string& out) {
  UConverter* converter = GbkConverter();
  ucnv_resetToUnicode(converter);
  const std::size_t base = out.size();
  // Every GBK character yields one UTF-16 unit, so one call suffices.
  out.resize(base + gbk.size() + 1);
  const char* source = gbk.data();
  UChar* begin = reinterpret_cast<UChar*>(out.data());
  UChar* target = begin + base;
  UErrorCode status = U_ZERO_ERROR;
  ucnv_toUnicode(converter, &target, begin + out.size(), &source,
                 gbk.data() + gbk.size(), nullptr, true, &status);
  out.resize(std::size_t(target - begin));
}

}  // namespace qalvoren::internal
