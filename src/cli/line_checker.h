// --per-line: every line of the inputs checked as a text of its own, on
// worker threads, with one JSON record per line written in input order.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cli/input_file.h"
#include "cli/match_filter.h"
#include "cli/output.h"
#include "cli/text_reader.h"

namespace qalvoren::cli {

// Where the lines of a batch come from.
struct LineBatchPlace {
  SourceEncoding source;
  uint64_t firstLine;    // 1-based number of the batch's first line
  uint64_t inputOffset;  // of its first byte, in the input as read
};

// Appends the records of the lines of `text` (whole lines, each ended by LF
// except perhaps the last; a CR before an LF is not part of its line) to
// `out`: compact records (printer.h) with "file" when `quotedFile` is not
// empty. Returns true when a match that counts was found.
bool CheckLineBatch(std::string_view text, const LineBatchPlace& place,
                    const MatchRules& rules, const std::string& quotedFile,
                    std::string& out);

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
  // the cause of the error that ended the input, if any. Throws
  // OutputFailed, and what a worker threw (memory exhausted).
  std::optional<std::string> Check(InputFile& input, EncodingChoice choice,
                                   const std::string& quotedFile);

  bool found() const;

 private:
  std::unique_ptr<LineChecker> checker_;
};

}  // namespace qalvoren::cli
