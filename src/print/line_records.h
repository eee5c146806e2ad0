// The records of --per-line: one compact JSON object and its LF per line
// of the input, in input order.
//
//   {"line":N}                       a line with no match that counts
//   {"file":F,"line":N,...}          "file" first when a name is shown
//   ...,"hits":{KEY:[TERM...]...},"matches":[{...}...]}
//                                    "hits" keyed by list key, holding only
//                                    the lists with hits, and "matches"
//                                    (as --format json's) when there are
//                                    any
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "check/check.h"
#include "check/term_set.h"
#include "search/placement.h"
#include "search/result_sink.h"

namespace qalvoren {

class JsonWriter;

class JsonLineFormat final : public LineRecordFormat {
 public:
  explicit JsonLineFormat(const TermSet& terms = *TermSet::Builtin());
  ~JsonLineFormat() override;
  std::unique_ptr<LineRecordWriter> Start(std::string_view name,
                                          uint64_t firstLine,
                                          RecordBuffer& out) const override;

 private:
  std::unique_ptr<const JsonWriter> json_;
};

// The record of line `line` of the input named `name` (empty: none shown)
// with `hits` and the places `records`, appended to `out`. For tests and
// for callers that write one line at a time.
void AppendLineRecord(std::string& out, std::string_view name, uint64_t line,
                      const CheckHits& hits,
                      std::span<const MatchRecord> records,
                      const TermSet& terms = *TermSet::Builtin());

}  // namespace qalvoren
