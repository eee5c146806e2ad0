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
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cli/output.h"
#include "cli/printer.h"
#include "cli/whole_input.h"

namespace qalvoren::cli {

class StreamedSearch : public TextSink {
 public:
  // All arguments must outlive the search. `name` is as shown.
  StreamedSearch(const MatchRules& rules, Printer& printer,
                 std::string_view name, Output& output);
  ~StreamedSearch() override;

  void Begin(const InputDecoder& decoder, std::size_t markLength,
             bool provisional) override;
  void Text(std::string_view text) override;
  bool Saturated() const override;
  void End() override;

  // After End: the hits of the lists chosen (the printer has been told).
  CheckHits Hits() const { return search_.Hits(); }

  // After an error ended the input early: drops its output if none of it
  // was written yet, else ends it with the hits of the matches written, so
  // that the output stays whole records (a JSON object closed).
  void Abandon();

 private:
  void PassRecords();
  void WriteOut(bool all);
  void DropHeld();

  WholeInputSearch search_;
  Printer& printer_;
  std::string_view name_;
  Output& output_;
  bool provisional_ = false;
  bool written_ = false;       // part of this input's output has gone out
  std::string text_;           // output not yet written or held
  std::FILE* held_ = nullptr;  // output held in a temporary file
  // The terms of the matches passed on, for Abandon.
  std::array<std::vector<bool>, kCategoryCount> seen_;
};

}  // namespace qalvoren::cli
