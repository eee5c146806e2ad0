// Printers: how the results of a search are written, one per output
// format, apart from the searching. A printer is told of one input at a
// time, in input order, and appends its bytes to a string that the caller
// writes (printing_sink.h joins the two): Start, then (when it wants them)
// the input's matches in offset order, in runs, as they are found, then
// Input with its hits. Printers keep state between inputs (the report's
// headers), so one printer serves one run.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "check/check.h"
#include "check/term_set.h"
#include "decode/input_decoder.h"
#include "search/placement.h"

namespace qalvoren {

enum class OutputFormat { kReport, kJson, kLines };
// What is printed per input: its results, nothing (-q), its name when it
// has a hit (-l), or its count of matches per list (-c).
enum class OutputMode { kResults, kQuiet, kFilesWithHits, kCount };

// The end of one whole input.
struct InputResult {
  std::string_view name;  // as the caller shows it
  const CheckHits& hits;
  SourceEncoding source = SourceEncoding::kGbkAsIs;  // what it was read as
  uint64_t replaced = 0;  // its bytes read as stand-ins (kUtf8Lossy)
};

class Printer {
 public:
  virtual ~Printer() = default;
  // True when Matches must be called.
  virtual bool WantsMatches() const = 0;
  // An input named `name` (as in InputResult) starts, or starts over.
  virtual void Start(std::string_view name, std::string& out) = 0;
  // The next matches of the input, none before one given earlier.
  virtual void Matches(std::span<const MatchRecord>, std::string&) {}
  // The input has ended with `result`.
  virtual void Input(const InputResult& result, std::string& out) = 0;
};

struct PrinterOptions {
  OutputFormat format = OutputFormat::kReport;
  OutputMode mode = OutputMode::kResults;
  bool color = false;       // ANSI colours (report headings; lines' terms)
  bool manyInputs = false;  // report: a "==> FILE <==" header per input
  // The lists printed: those the search searches.
  std::shared_ptr<const TermSet> terms = TermSet::Builtin();
};

std::unique_ptr<Printer> MakePrinter(const PrinterOptions& options);

// The report of the window, in UTF-8 with LF line ends, the last line too:
// 20 lines for the seven built-in lists. Each list of `terms` is a
// section: its heading, its hits joined by "|", then a blank line before
// the next.
std::string ReportUtf8(const CheckHits& hits,
                       const TermSet& terms = *TermSet::Builtin());

}  // namespace qalvoren
