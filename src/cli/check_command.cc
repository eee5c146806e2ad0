#include "cli/check_command.h"

#include <algorithm>
#include <exception>
#include <new>
#include <optional>

#include "cli/file_name.h"
#include "cli/input_file.h"
#include "cli/input_list.h"
#include "cli/line_checker.h"
#include "cli/output.h"
#include "cli/parts_search.h"
#include "cli/platform.h"
#include "cli/streamed_input.h"
#include "cli/temp_file.h"

namespace qalvoren::cli {
namespace {

bool AnyHit(const CheckHits& hits) {
  return std::any_of(hits.found.begin(), hits.found.end(),
                     [](const auto& found) { return !found.empty(); });
}

void PrintError(std::FILE* err, const std::string& shown,
                const std::string& cause) {
  std::fprintf(err, "qalvoren-check: %s: %s\n", shown.c_str(), cause.c_str());
}

// Searches a large file in parts, on threads, straight from a mapping of
// it. Returns false where that is not done; else sets `outcome`.
bool SearchInParts(InputFile& input, const std::string& shownName,
                   const CommandOptions& options, Printer& printer,
                   Output& output, bool& found, ReadOutcome& outcome) {
  if (!options.rules.allow.empty()) return false;
  const std::optional<MappedFile> mapped = input.Map();
  if (!mapped) return false;
  const unsigned parts = PartCount(mapped->bytes().size(), options.jobs);
  if (parts < 2) return false;
  StreamedOutput streamed(printer, shownName, output);
  streamed.Start();
  TakeRecords take;
  if (printer.WantsMatches()) {
    take = [&](std::span<const MatchRecord> records) {
      streamed.Matches(records);
    };
  }
  // Pages read go back as the parts go, so that memory stays small.
  std::optional<PartsResult> result;
  std::optional<std::string>& error = outcome.error;
  try {
    result = SearchInParts(
        mapped->bytes(), options.encoding, options.rules, parts,
        [&](uint64_t begin, uint64_t end) { mapped->Release(begin, end); },
        take);
  } catch (const std::bad_alloc&) {
    error = "out of memory";
  } catch (const TemporaryFileFailed&) {
    streamed.Abandon(SourceEncoding::kGbkAsIs);
    throw;
  }
  if (!error && !result) return false;
  if (!error && mapped->cutShort()) {
    error = "the file was cut short while it was read";
  } else if (!error) {
    error = result->error;
  }
  if (error) {
    streamed.Abandon(result ? result->decoded.source
                            : SourceEncoding::kGbkAsIs);
  } else {
    streamed.End(result->hits, result->decoded);
    outcome.decoded = result->decoded;
    found = found || AnyHit(result->hits);
  }
  return true;
}

// Searches `input` whole and writes what `printer` makes of it to
// `output` as it goes. Returns the cause of the error that ended it, if
// any, or how it was decoded.
ReadOutcome SearchWhole(InputFile& input, const std::string& shownName,
                        const CommandOptions& options, Printer& printer,
                        Output& output, bool& found) {
  try {
    ReadOutcome outcome;
    if (SearchInParts(input, shownName, options, printer, output, found,
                      outcome)) {
      return outcome;
    }
  } catch (const std::bad_alloc&) {
    return {"out of memory"};
  }
  StreamedSearch search(options.rules, printer, shownName, output);
  ReadOutcome outcome;
  try {
    outcome = ReadText(input, options.encoding, search);
    if (!outcome.error) found = found || AnyHit(search.Hits());
  } catch (const std::bad_alloc&) {
    outcome.error = "out of memory";
  } catch (const TemporaryFileFailed&) {
    // The run ends; what of this input went out is closed first.
    search.Abandon();
    throw;
  }
  if (outcome.error) {
    try {
      search.Abandon();
    } catch (const std::bad_alloc&) {
    }
  }
  return outcome;
}

// Whether a file found in a walk looks binary: then it is skipped. Leaves
// the file at its start otherwise; sets `cause` when it cannot be read.
bool IsBinary(InputFile& input, std::string* cause) {
  std::string head(kBinaryProbe, '\0');
  const std::optional<std::size_t> got = input.Read(head.data(), head.size());
  if (!got || !input.Rewind()) {
    *cause = input.cause();
    return true;
  }
  head.resize(*got);
  return LooksBinary(head);
}

}  // namespace

int RunChecks(const CommandOptions& options, std::FILE* out, std::FILE* err) {
  const std::vector<std::string> names =
      options.files.empty() ? std::vector<std::string>{"-"} : options.files;
  const auto walked = [](const std::string& name) {
    return name != "-" && IsDirectory(name);
  };
  // Inputs are named in the output when there are several, or a walk.
  const bool many = names.size() > 1 || walked(names.front());
  Output output(out);
  bool failed = false;
  bool found = false;
  try {
    std::unique_ptr<Printer> printer =
        MakePrinter({options.format, options.mode, options.color, many});
    std::optional<PerLineRun> lines;
    if (options.perLine) lines.emplace(options.jobs, output, options.rules);
    // Checks one input: `input` open, or `cause` why it is not. A file
    // found in a walk is skipped when it looks binary.
    const auto check = [&](const std::string& file,
                           std::optional<InputFile> input, std::string cause,
                           bool inWalk) {
      const bool labelled = file == "-" && !options.label.empty();
      const std::string shown =
          labelled ? EscapeFileName(options.label) : EscapeFileName(file);
      const std::string errorName = labelled ? shown : DisplayName(file);
      ReadOutcome outcome;
      std::optional<std::string>& error = outcome.error;
      if (!input) {
        error = cause;
      } else if (options.mode == OutputMode::kResults &&
                 input->SameFileAs(out)) {
        // It would read what it writes, perhaps until the disk is full.
        // (-q, -l and -c write nothing as they read.)
        error = "input file is also the output";
      } else if (inWalk && IsBinary(*input, &cause)) {
        if (!cause.empty()) error = cause;
      } else if (lines) {
        try {
          outcome = lines->Check(*input, options.encoding,
                                 many ? JsonWriter::Quote(shown) : "");
        } catch (const std::bad_alloc&) {
          // Its workers have stopped: the next input gets a new run. The
          // lines written so far are whole records.
          error = "out of memory";
          found = found || lines->found();
          lines.reset();
          lines.emplace(options.jobs, output, options.rules);
        }
      } else {
        outcome = SearchWhole(*input, shown, options, *printer, output, found);
      }
      output.Flush();
      if (error) {
        PrintError(err, errorName, *error);
        failed = true;
      } else if (const auto warning = ReplacedWarning(outcome.decoded)) {
        // A warning only: the text was read, and what it holds counts.
        PrintError(err, errorName, *warning);
      }
    };
    for (const std::string& name : names) {
      std::string cause;
      if (!walked(name)) {
        std::optional<InputFile> input = InputFile::Open(name, &cause);
        check(name, std::move(input), cause, false);
        continue;
      }
      TreeWalk walk(name);
      WalkedFile file;
      while (walk.Next(&file)) {
        std::optional<InputFile> input =
            file.fd >= 0 ? InputFile::Adopt(file.fd, &file.error)
                         : std::nullopt;
        check(file.name, std::move(input), file.error, true);
      }
    }
    if (lines) found = found || lines->found();
    output.Flush();
  } catch (const OutputFailed& failure) {
    PrintOutputFailure(failure, err);
    return kExitError;
  } catch (const TemporaryFileFailed& failure) {
    PrintTemporaryFailure(failure, err);
    try {
      output.Flush();  // what went out before, whole records
    } catch (const OutputFailed& outputFailure) {
      PrintOutputFailure(outputFailure, err);
    }
    return kExitError;
  } catch (const std::bad_alloc&) {
    std::fputs("qalvoren-check: out of memory\n", err);
    return kExitError;
  } catch (const std::exception& e) {
    std::fprintf(err, "qalvoren-check: %s\n", e.what());
    return kExitError;
  }
  if (failed) return kExitError;
  return found ? kExitFound : kExitClean;
}

}  // namespace qalvoren::cli
