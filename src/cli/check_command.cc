#include "cli/check_command.h"

#include <algorithm>
#include <exception>
#include <new>
#include <optional>

#include "cli/file_name.h"
#include "cli/input_file.h"
#include "cli/line_checker.h"
#include "cli/output.h"
#include "cli/whole_input.h"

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

// Searches `input` whole and appends what `printer` makes of it to `text`.
// Returns the cause of the error that ended it, if any.
std::optional<std::string> SearchWhole(InputFile& input,
                                       const std::string& shownName,
                                       const CommandOptions& options,
                                       Printer& printer, std::string& text,
                                       bool& found) {
  try {
    WholeInputSearch search(options.rules, printer.WantsMatches());
    if (auto error = ReadText(input, options.encoding, search, true)) {
      return error;
    }
    const CheckHits hits = search.Hits();
    found = found || AnyHit(hits);
    printer.Input({shownName, hits, search.records()}, text);
  } catch (const std::bad_alloc&) {
    text.clear();
    return "out of memory";
  }
  return std::nullopt;
}

}  // namespace

int RunChecks(const CommandOptions& options, std::FILE* out, std::FILE* err) {
  std::vector<std::string> files = options.files;
  if (files.empty()) files.push_back("-");
  Output output(out);
  bool failed = false;
  bool found = false;
  try {
    std::unique_ptr<Printer> printer = MakePrinter(
        {options.format, options.mode, options.color, files.size() > 1});
    std::optional<PerLineRun> lines;
    if (options.perLine) lines.emplace(options.jobs, output, options.rules);
    for (const std::string& file : files) {
      const bool labelled = file == "-" && !options.label.empty();
      const std::string shown =
          labelled ? EscapeFileName(options.label) : EscapeFileName(file);
      const std::string errorName = labelled ? shown : DisplayName(file);
      std::string cause;
      std::optional<InputFile> input = InputFile::Open(file, &cause);
      std::optional<std::string> error;
      if (!input) {
        error = cause;
      } else if (lines) {
        error = lines->Check(*input, options.encoding,
                             files.size() > 1 ? JsonWriter::Quote(shown) : "");
      } else {
        std::string text;
        error = SearchWhole(*input, shown, options, *printer, text, found);
        output.Write(text);
      }
      output.Flush();
      if (error) {
        PrintError(err, errorName, *error);
        failed = true;
      }
    }
    if (lines) found = found || lines->found();
    output.Flush();
  } catch (const OutputFailed& failure) {
    PrintOutputFailure(failure, err);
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
