// --per-line's records of one batch of lines, as a string.
#pragma once

#include <string>
#include <string_view>

#include "print/line_records.h"
#include "search/line_batch.h"

namespace qalvoren::testing {

// The records CheckLineBatch writes in --per-line's format, appended to
// `out`; true when a match that counts was found.
inline bool CheckLines(std::string_view text, const LineBatchPlace& place,
                       const MatchRules& rules, std::string_view name,
                       std::string& out) {
  RecordBuffer records;
  const JsonLineFormat format;
  const bool found = CheckLineBatch(text, place, rules, name, format, records);
  out += records.view();
  return found;
}

}  // namespace qalvoren::testing
