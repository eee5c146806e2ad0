#include "text/text.h"

#include <algorithm>

#include "text/gbk.h"

namespace qalvoren {

int32_t SplitNonEmpty(std::string_view source, Text& delimiter, int32_t count,
                      TextArray& target) {
  target.clear();
  if (delimiter.empty()) delimiter.assign(1, ',');
  if (count < 0) return 0;

  const std::size_t limit = count == 0 ? SIZE_MAX : std::size_t(count);
  std::size_t pieces = 0;
  auto produce = [&](std::string_view piece) {
    ++pieces;
    if (!piece.empty()) target.emplace_back(piece);
  };

  std::size_t cut = 0;  // where the current raw piece began
  std::size_t pos = 0;
  while (pieces < limit && source.size() - pos >= delimiter.size()) {
    if (source.compare(pos, delimiter.size(), delimiter) == 0) {
      produce(source.substr(cut, pos - cut));
      pos += delimiter.size();
      cut = pos;
    } else {
      // A lead byte at the very end claims a trail byte that is not there.
      pos = std::min(
          source.size(),
          pos + GbkCharLength(static_cast<unsigned char>(source[pos])));
    }
  }
  if (pieces < limit && cut < source.size()) produce(source.substr(cut));
  return static_cast<int32_t>(target.size());
}

Text LowerAsciiLetters(std::string_view text) {
  Text lowered(text);
  for (std::size_t i = 0; i < lowered.size();) {
    unsigned char byte = static_cast<unsigned char>(lowered[i]);
    if (byte >= 'A' && byte <= 'Z') lowered[i] = char(byte - 'A' + 'a');
    i += GbkCharLength(byte);
  }
  return lowered;
}

int32_t FindText(std::string_view haystack, std::string_view needle,
                 int32_t start, bool ignoreCase) {
  if (start == 0) start = 1;
  if (haystack.empty() || needle.empty()) return -1;
  if (ignoreCase) {
    return LocateFrom(LowerAsciiLetters(haystack), LowerAsciiLetters(needle),
                      start);
  }
  return LocateFrom(haystack, needle, start);
}

int32_t LocateFrom(std::string_view haystack, std::string_view needle,
                   int32_t start) {
  if (haystack.empty() || needle.empty()) return -1;
  if (start < 1 || std::size_t(start) > haystack.size() + 1) return -1;
  // Positions are signed 32-bit: a match must start within the first
  // INT32_MAX bytes to be reported.
  const std::size_t reach = std::size_t(INT32_MAX) - 1 + needle.size();
  if (haystack.size() > reach) haystack = haystack.substr(0, reach);

  // Character starts are known only by walking from the first byte; the walk
  // moves forward with the candidates, so the whole search stays linear.
  std::size_t charStart = 0;
  std::size_t from = std::size_t(start) - 1;
  while (true) {
    std::size_t at = haystack.find(needle, from);
    if (at == std::string_view::npos) return -1;
    while (charStart < at) {
      charStart +=
          GbkCharLength(static_cast<unsigned char>(haystack[charStart]));
    }
    if (charStart == at) return static_cast<int32_t>(at + 1);
    from = at + 1;
  }
}

}  // namespace qalvoren
