// One batch of --per-line: whole lines of a text, each checked as a text of
// its own, and their JSON records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cli/match_filter.h"
#include "decode/input_decoder.h"

namespace qalvoren::cli {

// Where the lines of a batch come from.
struct LineBatchPlace {
  SourceEncoding source;
  uint64_t firstLine;    // 1-based number of the batch's first line
  uint64_t inputOffset;  // of its first byte, in the input as read
};

// Bytes of records, written through a pointer: most records are a few
// bytes each, and appending each to a std::string costs more than writing
// it. The string is grown a few KiB ahead at a time (so each byte is
// cleared once before it is written), and clear() keeps its memory for the
// next batch.
class RecordBuffer {
 public:
  // Room for `n` more bytes, at the returned place; Wrote(k) then takes
  // the first k of them.
  char* Room(std::size_t n) {
    if (bytes_.size() - size_ < n) Grow(n);
    return bytes_.data() + size_;
  }
  void Wrote(std::size_t n) { size_ += n; }

  // The bytes written, as a string to append to; Resume then carries on
  // after what it holds.
  std::string& Settle() {
    bytes_.resize(size_);
    return bytes_;
  }
  void Resume() { size_ = bytes_.size(); }

  std::string_view view() const { return {bytes_.data(), size_}; }
  void clear() {
    bytes_.clear();
    size_ = 0;
  }

 private:
  void Grow(std::size_t n);

  std::string bytes_;  // what was written, then room
  std::size_t size_ = 0;
};

// Appends the records of the lines of `text` (whole lines, each ended by LF
// except perhaps the last; a CR before an LF is not part of its line) to
// `out`: compact records (printer.h) with "file" when `quotedFile` is not
// empty. Returns true when a match that counts was found. The records are
// those of each line checked alone.
bool CheckLineBatch(std::string_view text, const LineBatchPlace& place,
                    const MatchRules& rules, const std::string& quotedFile,
                    RecordBuffer& out);
// The same, appended to a string.
bool CheckLineBatch(std::string_view text, const LineBatchPlace& place,
                    const MatchRules& rules, const std::string& quotedFile,
                    std::string& out);

}  // namespace qalvoren::cli
