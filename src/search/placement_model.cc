/*
 * A one-character-at-a-time reference for where text positions fall in the input. CharLength gives
 * each character's byte length, and WalkModel::Walk advances from where the previous walk stopped,
 * adding input bytes and counting lines and columns.
 */
#include "search/placement_model.h"

#include <algorithm>

namespace qalvoren::models {

std::size_t CharLength(std::string_view text, std::size_t at, bool gbk) {
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  if (gbk) {
    // Example: 0xB0 then 'A' gives 2, but 0xB0 then LF or at the end gives 1.
    return lead >= 0x80 && at + 1 < text.size() && text[at + 1] != '\n' ? 2 : 1;
  }
  return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

WalkModel::WalkModel(SourceEncoding source, uint64_t inputOffset, uint64_t line)
    : source_(source), place_{0, inputOffset, line, 1} {}

void WalkModel::Walk(std::string_view text, std::size_t target,
                     bool overCrossing) {
  const bool gbk = TextEncodingOf(source_) == TextEncoding::kGbk;
  const bool utf16 = source_ == SourceEncoding::kUtf16LE ||
                     source_ == SourceEncoding::kUtf16BE;
  WalkPlace& p = place_;
  while (p.at < std::min(target, text.size())) {
    const std::size_t length = CharLength(text, p.at, gbk);
    // Without overCrossing, a character cut by `target` stays unwalked, and the walk stops at its
    // start.
    if (p.at + length > target && !overCrossing) return;
    // UTF-16 has two bytes for a character, four beyond U+FFFF.
    p.inputOffset += utf16 ? (length == 4 ? 4 : 2) : length;
    if (text[p.at] == '\n') {
      ++p.line;
      p.column = 1;
    } else {
      ++p.column;
    }
    p.at += length;
  }
}

}  // namespace qalvoren::models
