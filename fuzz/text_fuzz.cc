// The text routines against a simple model of their rules, on any bytes.
//
// Input: a flags byte, a start (four bytes), a count (one byte), the
// lengths of the needle and the delimiter (one byte each), the needle, the
// delimiter, and the rest is the haystack (also the source to split).
//
// The model walks the text from its first byte: a byte of 0x80 or above
// begins a two-byte character, any other byte a one-byte character, and
// a place counts only where a character begins.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.h"
#include "text/text.h"

namespace {

using namespace qalvoren;
using fuzz::Require;

// Where characters begin in `text`, by walking it from its first byte.
std::vector<bool> CharacterStarts(std::string_view text) {
  std::vector<bool> starts(text.size() + 1, false);
  std::size_t at = 0;
  while (at < text.size()) {
    starts[at] = true;
    at += static_cast<unsigned char>(text[at]) >= 0x80 ? 2 : 1;
  }
  if (at == text.size()) starts[at] = true;
  return starts;
}

// One-byte characters A-Z lowered; trail bytes stay.
std::string LowerModel(std::string_view text) {
  std::string lowered(text);
  const std::vector<bool> starts = CharacterStarts(text);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (starts[i] && text[i] >= 'A' && text[i] <= 'Z') {
      lowered[i] = char(text[i] - 'A' + 'a');
    }
  }
  return lowered;
}

// 1-based position of the first character start at or after `start` where
// `needle` begins, or -1.
int32_t LocateModel(std::string_view haystack, std::string_view needle,
                    int64_t start) {
  if (haystack.empty() || needle.empty()) return -1;
  if (start < 1 || start > int64_t(haystack.size()) + 1) return -1;
  const std::vector<bool> starts = CharacterStarts(haystack);
  for (std::size_t at = std::size_t(start - 1); at < haystack.size(); ++at) {
    if (starts[at] && haystack.substr(at, needle.size()) == needle) {
      return int32_t(at + 1);
    }
  }
  return -1;
}

int32_t FindModel(std::string_view haystack, std::string_view needle,
                  int32_t start, bool ignoreCase) {
  if (start == 0) start = 1;
  if (ignoreCase) {
    return LocateModel(LowerModel(haystack), LowerModel(needle), start);
  }
  return LocateModel(haystack, needle, start);
}

// Raw pieces cut at each delimiter that begins at a character start (the
// walk goes on right after a delimiter), the first `count` of them, empty
// ones dropped.
TextArray SplitModel(std::string_view source, std::string_view delimiter,
                     int32_t count) {
  if (count < 0) return {};
  std::vector<std::string_view> raw;
  std::size_t cut = 0;
  std::size_t at = 0;
  while (at < source.size()) {
    if (source.substr(at, delimiter.size()) == delimiter) {
      raw.push_back(source.substr(cut, at - cut));
      at += delimiter.size();
      cut = at;
    } else {
      at += static_cast<unsigned char>(source[at]) >= 0x80 ? 2 : 1;
    }
  }
  raw.push_back(source.substr(std::min(cut, source.size())));
  if (count > 0 && raw.size() > std::size_t(count)) raw.resize(count);
  TextArray pieces;
  for (std::string_view piece : raw) {
    if (!piece.empty()) pieces.emplace_back(piece);
  }
  return pieces;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::FuzzInput input(data, size);
  const uint8_t flags = input.Byte();
  const uint32_t rawStart = input.Word();
  const int8_t rawCount = static_cast<int8_t>(input.Byte());
  const std::size_t needleLength = input.Byte() % 16;
  const std::size_t delimiterLength = input.Byte() % 8;
  const std::string_view needle = input.Bytes(needleLength);
  const std::string_view delimiterBytes = input.Bytes(delimiterLength);
  const std::string_view haystack = input.Rest();

  // Mostly starts around the text's range, from -1 to length+2; now and
  // then any 32-bit value.
  const int32_t start = flags & 2
                            ? int32_t(rawStart)
                            : int32_t(rawStart % (haystack.size() + 4)) - 1;
  const bool ignoreCase = flags & 1;

  Require(FindText(haystack, needle, start, ignoreCase) ==
              FindModel(haystack, needle, start, ignoreCase),
          "FindText agrees with the model");
  Require(LocateFrom(haystack, needle, start) ==
              LocateModel(haystack, needle, start),
          "LocateFrom agrees with the model");
  Require(LowerAsciiLetters(haystack) == LowerModel(haystack),
          "LowerAsciiLetters agrees with the model");

  Text delimiter(delimiterBytes);
  TextArray target = {"left over"};
  const int32_t count = flags & 4 ? rawCount : rawCount & 7;
  const int32_t pieces = SplitNonEmpty(haystack, delimiter, count, target);
  const std::string_view used =
      delimiterBytes.empty() ? std::string_view(",") : delimiterBytes;
  Require(delimiter == used, "SplitNonEmpty replaces an empty delimiter");
  Require(target == SplitModel(haystack, used, count),
          "SplitNonEmpty agrees with the model");
  Require(pieces == int32_t(target.size()),
          "SplitNonEmpty returns the number of pieces");
  return 0;
}
