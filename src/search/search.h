// Searching one input for the terms of the lists: the one entry point
// that every front end goes through, so that a text gets the same answer
// wherever it is checked.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "input/input_source.h"
#include "input/text_reader.h"
#include "search/match_rules.h"
#include "search/per_line_run.h"
#include "search/result_sink.h"

namespace qalvoren {

struct SearchOptions {
  EncodingChoice encoding = EncodingChoice::kAuto;
  MatchRules rules;  // lists chosen, allowed phrases
  // Threads a large input may be searched on at once (1 or more).
  unsigned jobs = 1;
};

struct SearchOutcome {
  // Why the input could not be searched ("not valid UTF-8 at byte N", a
  // read error, "out of memory"), if it could not.
  std::optional<std::string> error;
  DecodeSummary decoded = {};  // without an error
  bool found = false;          // a match that counts was found
};

// Searches the whole of `source` and pushes what it finds into `sink`:
// Begin(name), the matches (when the sink wants them), then End; or
// Abandon when an error ends the input.
//
// How the input is read is chosen here, and only here: a regular file
// large enough to pay for it (parts_search.h), with more than one job and
// no allowed phrases, is mapped and searched in parts on threads; bytes in
// memory are searched where they are, in parts too when that pays; any
// other input is read in blocks, a seekable one with the next block read
// ahead on a thread of its own. Every way gives the same results, byte for
// byte.
//
// Throws what the sink throws (after which the input's output is the
// sink's to end) and TemporaryFileFailed (the sink has been told Abandon);
// memory exhausted is an error of the input, as above.
SearchOutcome SearchInput(const InputSource& source, std::string_view name,
                          const SearchOptions& options, ResultSink& sink);

// --per-line: checks every line of `source` as a text of its own through
// `run`, naming it `name` in each record (none when empty). A file larger
// than a block is read from a mapping of it, its lines checked where they
// are; any other file, and a pipe, is read in order, a pipe as it
// arrives. Returns and throws as PerLineRun::CheckInOrder.
ReadOutcome SearchLines(const InputSource& source, std::string_view name,
                        const SearchOptions& options, PerLineRun& run);

}  // namespace qalvoren
