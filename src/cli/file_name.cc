#include "cli/file_name.h"

#include "text/encoding.h"

namespace qalvoren::cli {
namespace {

// Length of the UTF-8 sequence that `lead` begins, or 1 for a byte that
// cannot begin one.
std::size_t SequenceLength(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
}

void AppendHex(unsigned char byte, std::string& out) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out += "\\x";
  out += kDigits[byte >> 4];
  out += kDigits[byte & 0xF];
}

// A character that may break or reorder the line where it is shown.
bool IsControl(std::string_view utf8) {
  const auto b = [&](std::size_t i) { return (unsigned char)utf8[i]; };
  if (utf8.size() == 1) return b(0) < 0x20 || b(0) == 0x7F;
  // U+0080 to U+009F, then U+2028 and U+2029.
  if (utf8.size() == 2) return b(0) == 0xC2 && b(1) < 0xA0;
  return utf8.size() == 3 && b(0) == 0xE2 && b(1) == 0x80 &&
         (b(2) == 0xA8 || b(2) == 0xA9);
}

}  // namespace

std::string EscapeFileName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t at = 0; at < name.size();) {
    const unsigned char lead = static_cast<unsigned char>(name[at]);
    std::size_t length = SequenceLength(lead);
    if (lead >= 0x80 &&
        (length == 1 || FindInvalidUtf8(name.substr(at, length)))) {
      AppendHex(lead, out);  // not UTF-8: this byte alone
      ++at;
      continue;
    }
    const std::string_view character = name.substr(at, length);
    at += length;
    if (lead == '\\') {
#ifdef _WIN32
      out += '\\';
#else
      out += "\\\\";
#endif
    } else if (lead == '\n') {
      out += "\\n";
    } else if (lead == '\r') {
      out += "\\r";
    } else if (lead == '\t') {
      out += "\\t";
    } else if (IsControl(character)) {
      for (char byte : character) AppendHex((unsigned char)byte, out);
    } else {
      out += character;
    }
  }
  return out;
}

std::string DisplayName(std::string_view name) {
  return name == "-" ? "standard input" : EscapeFileName(name);
}

}  // namespace qalvoren::cli
