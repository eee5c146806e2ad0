// The conversion between GBK and Unicode on any bytes, each way.
//
// The bytes are read as GBK, as UTF-8 and as UTF-16 (little-endian; an odd
// last byte is dropped). Every GBK text produced must suit the stepping:
// one byte below 0x80, or a lead byte 0x81 to 0xFE and a trail byte 0x40
// to 0xFE other than 0x7F, never a character cut at the end; every
// character of the Unicode side becomes exactly one character (GBK cannot
// hold it: "?"); and converting a GBK result to Unicode and back gives it
// again. AddressSanitizer watches the bounds.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include "text/encoding.h"
#include "text/gbk_validator.h"
#include "text/text.h"

namespace {

using namespace qalvoren;
using fuzz::Require;

// Characters of `gbk` when it suits the stepping, else -1.
int64_t SteppableCharacters(std::string_view gbk) {
  int64_t count = 0;
  for (std::size_t at = 0; at < gbk.size(); ++count) {
    const unsigned char lead = static_cast<unsigned char>(gbk[at]);
    if (lead < 0x80) {
      ++at;
      continue;
    }
    if (lead == 0x80 || lead == 0xFF || at + 1 == gbk.size()) return -1;
    const unsigned char trail = static_cast<unsigned char>(gbk[at + 1]);
    if (trail < 0x40 || trail == 0x7F || trail == 0xFF) return -1;
    at += 2;
  }
  return count;
}

// Whether valid GBK holds 0x80 or 0xFF as a character of its own.
bool HasOneByteHighCharacter(std::string_view gbk) {
  for (std::size_t at = 0; at < gbk.size();) {
    const unsigned char byte = static_cast<unsigned char>(gbk[at]);
    if (byte == 0x80 || byte == 0xFF) return true;
    at += byte < 0x80 ? 1 : 2;
  }
  return false;
}

// Code points of UTF-8 text, an invalid byte counting as one (as
// GbkFromUtf8 reads it).
int64_t Utf8Characters(std::string_view utf8) {
  int64_t count = 0;
  while (!utf8.empty()) {
    const std::optional<std::size_t> bad = FindInvalidUtf8(utf8);
    const std::string_view valid = utf8.substr(0, bad.value_or(utf8.size()));
    for (char c : valid)
      count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    utf8.remove_prefix(valid.size());
    if (!utf8.empty()) {
      ++count;  // the invalid byte
      utf8.remove_prefix(1);
    }
  }
  return count;
}

// Code points of UTF-16 text, an unpaired surrogate counting as one.
int64_t Utf16Characters(std::u16string_view utf16) {
  int64_t count = 0;
  for (std::size_t i = 0; i < utf16.size(); ++i, ++count) {
    if (utf16[i] >= 0xD800 && utf16[i] <= 0xDBFF && i + 1 < utf16.size() &&
        utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
      ++i;
    }
  }
  return count;
}

// A GBK result: suits the stepping, and goes to Unicode and back unchanged.
void CheckGbkResult(std::string_view gbk, int64_t characters) {
  Require(SteppableCharacters(gbk) == characters,
          "one steppable GBK character for each character converted");
  Require(!FindInvalidUtf8(Utf8FromGbk(gbk)), "GBK to UTF-8 gives UTF-8");
  Require(GbkFromUtf8(Utf8FromGbk(gbk)) == gbk,
          "a GBK result goes through UTF-8 and back unchanged");
  Require(GbkFromUtf16(Utf16FromGbk(gbk)) == gbk,
          "a GBK result goes through UTF-16 and back unchanged");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // As GBK: to Unicode (both forms agree, and are valid), and back.
  const std::string utf8 = Utf8FromGbk(bytes);
  const std::u16string utf16 = Utf16FromGbk(bytes);
  Require(!FindInvalidUtf8(utf8), "GBK to UTF-8 gives UTF-8");
  Require(GbkFromUtf8(utf8) == GbkFromUtf16(utf16),
          "GBK through UTF-8 and through UTF-16 agree");
  const Text back = GbkFromUtf8(utf8);
  CheckGbkResult(back, Utf8Characters(utf8));

  // Valid GBK comes back byte for byte, but for the one-byte characters
  // 0x80 and 0xFF (which become "?").
  GbkValidator validator;
  const bool validGbk = !validator.Feed(bytes) && !validator.Finish();
  if (validGbk && !HasOneByteHighCharacter(bytes)) {
    Require(back == bytes, "valid GBK goes through Unicode and back");
  }

  // As UTF-8 and as UTF-16.
  CheckGbkResult(GbkFromUtf8(bytes), Utf8Characters(bytes));
  std::u16string units(size / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    units[i] = char16_t(data[2 * i] | (data[2 * i + 1] << 8));
  }
  CheckGbkResult(GbkFromUtf16(units), Utf16Characters(units));
  return 0;
}
