// Where places in the decoded text of an input are: 1-based line and
// column, and the 0-based byte offset in the input as read. Found by
// counting the characters and line feeds from a known position, 64 bytes at
// a time (text/char_counter.h).
//
// LF ends a line; the column counts characters. A GBK lead byte right
// before an LF is a character of its own, so that lines are the same
// whether the input is checked whole or line by line; a lead byte at the
// very end of the text is one character too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "check/matcher.h"
#include "decode/input_decoder.h"

namespace qalvoren {

class PositionWalker {
 public:
  // Starts at `inputOffset` and `line`, column 1.
  PositionWalker(SourceEncoding source, uint64_t inputOffset, uint64_t line);

  // Walks `text` from `at`, a character start, up to `target` (at most
  // text.size()) and returns where it stopped. A character that starts
  // before `target` and ends after it is walked over when `overCrossing`,
  // else the walk stops at its start. Text decoded to UTF-8 must be valid.
  std::size_t Walk(std::string_view text, std::size_t at, std::size_t target,
                   bool overCrossing);

  uint64_t inputOffset() const { return inputOffset_; }
  uint64_t line() const { return line_; }
  uint64_t column() const { return column_; }

 private:
  SourceEncoding source_;
  TextEncoding encoding_;
  uint64_t inputOffset_;
  uint64_t line_;
  uint64_t column_ = 1;
};

// Bytes of input that `text`, a whole number of characters, came from: its
// own length, except for UTF-16.
uint64_t InputLengthOf(SourceEncoding source, std::string_view text);

}  // namespace qalvoren
