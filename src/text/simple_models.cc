#include "text/simple_models.h"

#include "text/encoding.h"

namespace qalvoren::models {

std::optional<uint64_t> FirstNonGbk(std::string_view bytes) {
  const auto lead = [](unsigned char b) { return b >= 0x81 && b <= 0xFE; };
  const auto trail = [](unsigned char b) {
    return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFE);
  };
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (!lead(static_cast<unsigned char>(bytes[i]))) continue;
    if (i + 1 == bytes.size() ||
        !trail(static_cast<unsigned char>(bytes[i + 1]))) {
      return i;
    }
    ++i;
  }
  return std::nullopt;
}

Transcoded TranscodeUtf16(std::string_view bytes, bool bigEndian) {
  Transcoded out;
  const auto unit = [&](std::size_t i) {
    const unsigned a = static_cast<unsigned char>(bytes[i]);
    const unsigned b = static_cast<unsigned char>(bytes[i + 1]);
    return bigEndian ? (a << 8) | b : a | (b << 8);
  };
  std::size_t i = 0;
  for (; i + 2 <= bytes.size(); i += 2) {
    const unsigned u = unit(i);
    if (u < 0xD800 || u > 0xDFFF) {
      AppendUtf8(u, out.utf8);
      continue;
    }
    if (u > 0xDBFF || i + 4 > bytes.size()) break;
    const unsigned second = unit(i + 2);
    if (second < 0xDC00 || second > 0xDFFF) break;
    AppendUtf8(0x10000 + ((u - 0xD800) << 10) + (second - 0xDC00), out.utf8);
    i += 2;
  }
  if (i < bytes.size()) out = {"", i};
  return out;
}

}  // namespace qalvoren::models
