// The work of `qalvoren-check`: reading each input in blocks, deciding its
// encoding, checking it, and writing the report or JSON. Kept apart from
// option parsing so that tests can run it on their own streams.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace qalvoren::cli {

enum class OutputFormat { kReport, kJson };
enum class EncodingChoice { kAuto, kGbk, kUtf8, kUtf16 };

struct CommandOptions {
  OutputFormat format = OutputFormat::kReport;
  EncodingChoice encoding = EncodingChoice::kAuto;
  bool perLine = false;
  unsigned jobs = 1;               // threads for --per-line
  std::vector<std::string> files;  // "-" is standard input; empty means "-"
};

// Exit statuses, as a linter's.
inline constexpr int kExitClean = 0;
inline constexpr int kExitFound = 1;
inline constexpr int kExitError = 2;

// Checks every input in order and writes the results to `out`, one error
// line per failed input to `err`. A failed input does not stop the others;
// a failed write on `out` stops everything at once, with one error line
// (none for a reader that has gone, see output.h). File names are shown
// escaped (file_name.h). Returns kExitError if any input or the output
// failed, else kExitFound if any term was found, else kExitClean. Throws
// nothing: memory exhausted is an error line too.
int RunChecks(const CommandOptions& options, std::FILE* out, std::FILE* err);

}  // namespace qalvoren::cli
