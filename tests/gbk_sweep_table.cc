// Prints how this build converts between Unicode and GBK, for every case
// small enough to list: every BMP code point (and the surrogate cases) to
// GBK, and every one- and two-byte sequence from GBK, decoded and
// validated. Built once with each converter (ICU on Linux, code page 936 on
// Windows); the sweep test compares the two listings line by line, so a
// difference names its input.
#include <cstdio>
#include <string>

#include "text/encoding.h"
#include "text/gbk_validator.h"

namespace {

void PrintEncoding(const char* label, const std::u16string& utf16) {
  const qalvoren::Text gbk = qalvoren::GbkFromUtf16(utf16);
  std::printf("%s ->", label);
  for (unsigned char byte : gbk) std::printf(" %02X", byte);
  std::printf("\n");
}

void PrintDecoding(const std::string& gbk) {
  std::printf("GBK");
  for (unsigned char byte : gbk) std::printf(" %02X", byte);
  std::printf(" ->");
  for (char16_t unit : qalvoren::Utf16FromGbk(gbk)) {
    std::printf(" %04X", unsigned(unit));
  }
  qalvoren::GbkValidator validator;
  auto error = validator.Feed(gbk);
  if (!error) error = validator.Finish();
  if (error) {
    std::printf(" invalid@%llu", static_cast<unsigned long long>(*error));
  }
  std::printf("\n");
}

}  // namespace

int main() {
  char label[32];
  for (unsigned cp = 0; cp <= 0xFFFF; ++cp) {
    std::snprintf(label, sizeof label, "U+%04X", cp);
    PrintEncoding(label, std::u16string(1, char16_t(cp)));
  }
  PrintEncoding("pair D83D DE00", u"\xD83D\xDE00");
  PrintEncoding("lead D83D then a",
                u"\xD83D"
                u"a");
  PrintEncoding("trail DE00 then a",
                u"\xDE00"
                u"a");
  PrintEncoding("trail then lead", u"\xDE00\xD83D");
  PrintEncoding("lead at end", u"a\xD83D");
  PrintEncoding("euro between", u"\x6253\x20AC\x6253");
  for (unsigned first = 0; first <= 0xFF; ++first) {
    PrintDecoding(std::string(1, char(first)));
  }
  for (unsigned first = 0; first <= 0xFF; ++first) {
    for (unsigned second = 0; second <= 0xFF; ++second) {
      PrintDecoding(std::string{char(first), char(second)});
    }
  }
  return 0;
}
