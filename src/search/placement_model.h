// The simple model of PositionWalker: the rules, one character at a time,
// with no concern for speed. Tests and fuzzing hold the walker and the
// placer to it; the program itself never calls it (it is a library of its
// own, which the command does not link).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "decode/input_decoder.h"

namespace qalvoren::models {

// Bytes of the character that begins at text[at], by the rules: GBK takes
// a trail byte after a byte of 0x80 or above unless there is none or it is
// an LF; UTF-8 goes by its first byte.
std::size_t CharLength(std::string_view text, std::size_t at, bool gbk);

struct WalkPlace {
  std::size_t at;        // in the text
  uint64_t inputOffset;  // 0-based bytes of the input as read
  uint64_t line;         // 1-based
  uint64_t column;       // 1-based characters
  friend bool operator==(const WalkPlace&, const WalkPlace&) = default;
};

class WalkModel {
 public:
  // At the text's first byte, which is at `inputOffset` on `line`.
  explicit WalkModel(SourceEncoding source, uint64_t inputOffset = 0,
                     uint64_t line = 1);

  // As PositionWalker::Walk, from where the last walk stopped.
  void Walk(std::string_view text, std::size_t target, bool overCrossing);

  const WalkPlace& place() const { return place_; }

 private:
  SourceEncoding source_;
  WalkPlace place_;
};

}  // namespace qalvoren::models
