// Searching one whole input while its results are written: the printer is
// given the matches as they are found and its bytes go out in pieces, so
// that memory stays bounded whatever the number of matches.
//
// An input whose encoding is provisional (UTF-8 guessed on its first block,
// text_reader.h) may start over as GBK at any byte up to its end. Its
// output is held until it ends, in memory while small and then in a
// temporary file, so that nothing written has to be taken back.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/output.h"
#include "cli/printer.h"
#include "cli/temp_file.h"
#include "cli/whole_input.h"

namespace qalvoren::cli {

// The output of one input whose matches are given as they are found:
// written in pieces, or held while the input is provisional.
//
// Start, Matches and End throw OutputFailed, and TemporaryFileFailed when
// held output cannot be kept or read back; after either, Abandon leaves
// what was written whole records, none twice.
class StreamedOutput {
 public:
  // All arguments must outlive it. `name` is as shown.
  StreamedOutput(Printer& printer, std::string_view name, Output& output);
  ~StreamedOutput();
  StreamedOutput(const StreamedOutput&) = delete;
  StreamedOutput& operator=(const StreamedOutput&) = delete;

  // The input starts, or starts over (only one that was provisional, none
  // of whose output has been written).
  void Start(bool provisional);
  // The next matches, none before one given earlier.
  void Matches(std::span<const MatchRecord> records);
  // The input has ended with `hits`.
  void End(const CheckHits& hits);
  // After an error ended the input early: drops its output if none of it
  // was written yet, else ends it with the hits of the matches given, so
  // that the output stays whole records (a JSON object closed).
  void Abandon();

 private:
  void WriteOut(bool all);
  void DropHeld();

  Printer& printer_;
  std::string_view name_;
  Output& output_;
  bool provisional_ = false;
  bool written_ = false;  // part of this input's output has gone out
  std::string text_;      // output not yet written or held
  std::unique_ptr<TemporaryFile> held_;  // output held while provisional
  // The pieces held, in order: each is whole records, and goes out whole.
  std::vector<std::size_t> heldPieces_;
  // The terms of the matches given, for Abandon.
  std::array<std::vector<bool>, kCategoryCount> seen_;
};

class StreamedSearch : public TextSink {
 public:
  // All arguments must outlive the search. `name` is as shown.
  StreamedSearch(const MatchRules& rules, Printer& printer,
                 std::string_view name, Output& output);

  void Begin(const InputDecoder& decoder, std::size_t markLength,
             bool provisional) override;
  void Text(std::string_view text) override;
  bool Saturated() const override;
  void End() override;

  // After End: the hits of the lists chosen (the printer has been told).
  CheckHits Hits() const { return search_.Hits(); }

  // After an error ended the input early: StreamedOutput::Abandon.
  void Abandon() { output_.Abandon(); }

 private:
  void PassRecords();

  WholeInputSearch search_;
  StreamedOutput output_;
};

}  // namespace qalvoren::cli
