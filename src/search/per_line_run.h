// --per-line: every line of the inputs checked as a text of its own, on
// worker threads, with one record per line written in input order.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "input/input_file.h"
#include "input/text_reader.h"
#include "search/match_rules.h"
#include "search/result_sink.h"
#include "system/mapped_file.h"
#include "system/output.h"

namespace qalvoren {

class LinePool;

// Checks the lines of inputs one after the other with `jobs` threads
// (threads the system refuses are done without: the output is the same).
// A fixed budget of bytes of lines is in flight, shared by all threads, so
// memory stays bounded whatever the inputs' size and `jobs`.
class PerLineRun {
 public:
  // All must outlive the run. The records, in `format`, go to `out` in
  // input order.
  PerLineRun(unsigned jobs, ByteSink& out, const MatchRules& rules,
             const LineRecordFormat& format);
  ~PerLineRun();

  // Checks every line of `input`, read in order; lines checked before an
  // error stay written. `name` goes in each record, or none when empty.
  // Returns the cause of the error that ended the input, if any, or how
  // it was decoded. A pipe is read as it arrives (text_reader.h): a
  // line's record is written as soon as the encoding its bytes are read in
  // is settled. Throws OutputFailed, and what a worker threw (memory
  // exhausted).
  ReadOutcome CheckInOrder(InputFile& input, EncodingChoice choice,
                           std::string_view name);
  // The same for a whole input held in memory, `bytes`: the lines are
  // checked where they are, not copied. When they are those of `mapped`,
  // its pages go back as the lines in them are written.
  ReadOutcome CheckHeld(std::string_view bytes, EncodingChoice choice,
                        std::string_view name,
                        const MappedFile* mapped = nullptr);

  bool found() const;

 private:
  std::unique_ptr<LinePool> checker_;
};

}  // namespace qalvoren
