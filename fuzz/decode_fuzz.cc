// The GBK validator and the UTF-16 transcoder on arbitrary bytes, fed in
// blocks of arbitrary sizes, wide and plain paths, against simple models
// that read the whole input a unit at a time.
//
// The first byte chooses the path (GBK, UTF-16LE, UTF-16BE) and seeds the
// block sizes; the rest is the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "text/gbk_validator.h"
#include "text/utf16_transcoder.h"

namespace {

using namespace qalvoren;

void Check(bool ok) {
  if (!ok) std::abort();
}

void AppendUtf8(uint32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += {char(0xC0 | (cp >> 6)), char(0x80 | (cp & 0x3F))};
  } else if (cp < 0x10000) {
    out += {char(0xE0 | (cp >> 12)), char(0x80 | ((cp >> 6) & 0x3F)),
            char(0x80 | (cp & 0x3F))};
  } else {
    out += {char(0xF0 | (cp >> 18)), char(0x80 | ((cp >> 12) & 0x3F)),
            char(0x80 | ((cp >> 6) & 0x3F)), char(0x80 | (cp & 0x3F))};
  }
}

std::optional<uint64_t> FirstNonGbk(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const unsigned char b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x81 || b > 0xFE) continue;
    if (i + 1 == bytes.size()) return i;
    const unsigned char t = static_cast<unsigned char>(bytes[++i]);
    if (t < 0x40 || t == 0x7F || t == 0xFF) return i - 1;
  }
  return std::nullopt;
}

// The UTF-8, or the offset of the first unit (or odd byte) that fails.
struct Transcoded {
  std::string utf8;
  std::optional<uint64_t> error;
};

Transcoded TranscodeBySteps(std::string_view bytes, bool big) {
  Transcoded out;
  const auto unit = [&](std::size_t i) {
    const unsigned a = static_cast<unsigned char>(bytes[i]);
    const unsigned b = static_cast<unsigned char>(bytes[i + 1]);
    return big ? (a << 8) | b : a | (b << 8);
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned path = data[0] % 3;
  const std::string_view input(reinterpret_cast<const char*>(data + 1),
                               size - 1);
  for (const bool wide : {true, false}) {
    uint32_t seed = data[0];
    const auto nextBlock = [&] {
      seed = seed * 1103515245u + 12345u;
      // Mostly small blocks, sometimes ones of several wide chunks.
      return (seed >> 16) % 4 == 0 ? 64 + (seed >> 8) % 300
                                   : 1 + (seed >> 16) % 40;
    };
    if (path == 0) {
      GbkValidator validator(wide);
      std::optional<uint64_t> got;
      for (std::size_t at = 0; at < input.size() && !got;) {
        const std::size_t block = nextBlock();
        got = validator.Feed(input.substr(at, block));
        at += block;
      }
      if (!got) got = validator.Finish();
      Check(got == FirstNonGbk(input));
      continue;
    }
    const bool big = path == 2;
    Utf16Transcoder transcoder(big, wide);
    Transcoded got;
    for (std::size_t at = 0; at < input.size() && !got.error;) {
      const std::size_t block = nextBlock();
      if (auto text = transcoder.Feed(input.substr(at, block))) {
        got.utf8 += *text;
      } else {
        got.error = transcoder.error().offset;
      }
      at += block;
    }
    if (!got.error && !transcoder.Finish()) {
      got.error = transcoder.error().offset;
    }
    if (got.error) got.utf8.clear();
    const Transcoded want = TranscodeBySteps(input, big);
    Check(got.error == want.error && got.utf8 == want.utf8);
  }
  return 0;
}
