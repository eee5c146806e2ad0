// --per-line: every line of the inputs checked as a text of its own, on
// worker threads, with one JSON record per line written in input order.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cli/input_file.h"
#include "cli/line_batch.h"
#include "cli/match_filter.h"
#include "cli/output.h"
#include "cli/text_reader.h"

namespace qalvoren::cli {

class LineChecker;

// Checks the lines of inputs one after the other with `jobs` threads
// (threads the system refuses are done without: the output is the same).
// A fixed budget of bytes of lines is in flight, shared by all threads, so
// memory stays bounded whatever the inputs' size and `jobs`.
class PerLineRun {
 public:
  // `rules` must outlive the run.
  PerLineRun(unsigned jobs, Output& out, const MatchRules& rules);
  ~PerLineRun();

  // Checks every line of `input`; lines checked before an error stay
  // written. `quotedFile` goes in each record, or none when empty. Returns
  // the cause of the error that ended the input, if any, or how it was
  // decoded. A pipe is read as it arrives (text_reader.h): a line's record
  // is written as soon as the encoding its bytes are read in is settled.
  // Throws OutputFailed, and what a worker threw (memory exhausted).
  ReadOutcome Check(InputFile& input, EncodingChoice choice,
                    const std::string& quotedFile);

  bool found() const;

 private:
  std::unique_ptr<LineChecker> checker_;
};

}  // namespace qalvoren::cli
