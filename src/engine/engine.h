// The Qalvoren engine: checks texts for the terms of the lists and prints
// what it finds, in any of the formats of `qalvoren-check`. The command,
// and every other front end, goes through this one header, so that a text
// gets the same answer, byte for byte, wherever it is checked.
//
// An Engine is made once per run with the options and a place for the
// output, then given inputs one at a time: a file or pipe already open
// (input/input_file.h), or bytes in memory. The encoding of each input is
// decided the same way for both (decode/encoding_rule.h): a forced
// choice, a byte-order mark, else the encoding rule on its bytes.
//
// Example: a text in memory, checked into a string as --format json.
//
//   qalvoren::EngineOptions options;
//   options.format = qalvoren::OutputFormat::kJson;
//   std::string json;
//   qalvoren::StringOutput out(json);
//   qalvoren::Engine engine(options, out);
//   const qalvoren::CheckOutcome outcome =
//       engine.Check(qalvoren::InputSource::Of(text), "listing-17");
//   if (outcome.error) { /* *outcome.error says why; json holds nothing */ }
//   else if (outcome.found) { /* json holds one object with the matches */ }
//
// Thread safety: an Engine is used by one thread at a time (it starts
// threads of its own for large inputs and --per-line, and joins them
// before it returns or is destroyed). Engines on different threads may
// run at once: what they share (the term tables) is read only.
//
// Failures: an input that cannot be read or decoded is an error of that
// input (CheckOutcome::error), and the output stays whole records: what
// was printed of it is closed, or nothing was. Two failures end a run
// instead, and are thrown: OutputFailed (system/output.h) when the output
// cannot be written, and TemporaryFileFailed (system/temp_file.h) when a
// temporary file a large input needs cannot be made or read back. Memory
// exhausted while checking an input is an error of that input.
//
// Everything under src/ other than this header and the ones it includes
// is internal and may change.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "input/input_file.h"
#include "input/input_source.h"
#include "input/text_reader.h"
#include "print/printer.h"
#include "search/match_rules.h"
#include "search/search.h"
#include "system/output.h"

namespace qalvoren {

struct EngineOptions {
  OutputFormat format = OutputFormat::kReport;
  OutputMode mode = OutputMode::kResults;
  bool color = false;       // ANSI colours (report headings; lines' terms)
  bool manyInputs = false;  // inputs are named in the output
  // One compact JSON record per line of each input, each line checked as
  // a text of its own (format and mode are then not used).
  bool perLine = false;
  EncodingChoice encoding = EncodingChoice::kAuto;
  MatchRules rules;   // lists chosen, allowed phrases
  unsigned jobs = 1;  // threads a large input, or --per-line, may use
};

struct CheckOutcome {
  // Why the input could not be checked ("not valid GBK at byte 12", a read
  // error, "out of memory"), if it could not.
  std::optional<std::string> error;
  // Said of an input that was checked but not as it was written ("not
  // valid UTF-8 at byte 31 (1 byte), read as UTF-8"), if anything.
  std::optional<std::string> warning;
  DecodeSummary decoded = {};  // how it was read, without an error
  // A match that counts was found (with --per-line: in any input so far).
  bool found = false;
};

class Engine {
 public:
  // `out` must outlive the engine.
  Engine(EngineOptions options, ByteSink& out);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Checks the whole of `input` and prints its results to `out`, naming
  // it `name` where the format names inputs. `input` is read to its end
  // (a file from where it is).
  CheckOutcome Check(const InputSource& input, std::string_view name);

  // True when any input so far had a match that counts.
  bool found() const { return found_; }

 private:
  class PerLine;

  SearchOptions search_;
  bool manyInputs_;
  ByteSink& out_;
  std::unique_ptr<Printer> printer_;
  std::unique_ptr<PerLine> perLine_;
  bool found_ = false;
};

}  // namespace qalvoren
