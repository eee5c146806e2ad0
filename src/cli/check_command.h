// The work of `qalvoren-check`: each input read and searched, and the
// results printed. Kept apart from option parsing so that tests can run it
// on their own streams.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "engine/engine.h"

namespace qalvoren::cli {

// The engine's options (`manyInputs` is decided here), and the inputs.
struct CommandOptions : EngineOptions {
  std::string label;               // shown for standard input, when set
  std::vector<std::string> files;  // "-" is standard input; empty means "-"
};

// Exit statuses, as a linter's.
inline constexpr int kExitClean = 0;
inline constexpr int kExitFound = 1;
inline constexpr int kExitError = 2;

// Checks every input in order and writes the results to `out`, one error
// line per failed input to `err`. A failed input does not stop the others
// (memory exhausted by one included), nor does an input that is the
// regular file `out` writes to, which is not read (unless the mode prints
// no results: -q, -l, -c). A failed write on `out` stops everything at
// once, with one error line (none for a reader that has gone, see
// output.h); so does a temporary file that cannot be made, written or read
// back (temp_file.h), after what went out is ended whole. File names are shown
// escaped (file_name.h). Returns kExitError if any input or the output
// failed, else kExitFound if a match that counts was found, else
// kExitClean. Throws nothing: memory exhausted is an error line too.
int RunChecks(const CommandOptions& options, std::FILE* out, std::FILE* err);

}  // namespace qalvoren::cli
