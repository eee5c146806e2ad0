// One batch of --per-line: whole lines of a text, each checked as a text of
// its own, and their JSON records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "decode/input_decoder.h"
#include "search/match_rules.h"
#include "search/result_sink.h"

namespace qalvoren {

// Where the lines of a batch come from.
struct LineBatchPlace {
  SourceEncoding source;
  uint64_t firstLine;    // 1-based number of the batch's first line
  uint64_t inputOffset;  // of its first byte, in the input as read
};

// Writes the records of the lines of `text` (whole lines, each ended by
// LF except perhaps the last; a CR before an LF is not part of its line)
// through `format` to `out`, the input being named `name` (empty: none
// shown). Returns true when a match that counts was found. The records are
// those of each line checked alone.
bool CheckLineBatch(std::string_view text, const LineBatchPlace& place,
                    const MatchRules& rules, std::string_view name,
                    const LineRecordFormat& format, RecordBuffer& out);

}  // namespace qalvoren
