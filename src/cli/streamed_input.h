// Searching one whole input while its results are written: the printer is
// given the matches as they are found and its bytes go out in pieces, so
// that memory stays bounded whatever the number of matches. The input's
// encoding is settled before its text comes (text_reader.h), so nothing
// written has to be taken back.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/output.h"
#include "cli/printer.h"
#include "cli/temp_file.h"
#include "cli/whole_input.h"

namespace qalvoren::cli {

// The output of one input whose matches are given as they are found,
// written in pieces.
//
// Start, Matches and End throw OutputFailed; after it, Abandon leaves what
// was written whole records, none twice.
class StreamedOutput {
 public:
  // All arguments must outlive it. `name` is as shown.
  StreamedOutput(Printer& printer, std::string_view name, Output& output);
  ~StreamedOutput();
  StreamedOutput(const StreamedOutput&) = delete;
  StreamedOutput& operator=(const StreamedOutput&) = delete;

  // The input starts.
  void Start();
  // The next matches, none before one given earlier.
  void Matches(std::span<const MatchRecord> records);
  // The input has ended with `hits`, decoded as `decoded` tells.
  void End(const CheckHits& hits, const DecodeSummary& decoded);
  // After an error ended the input, read as `source`, early: drops its
  // output if none of it was written yet, else ends it with the hits of
  // the matches given, so that the output stays whole records (a JSON
  // object closed).
  void Abandon(SourceEncoding source);

 private:
  void WriteOut(bool all);

  Printer& printer_;
  std::string_view name_;
  Output& output_;
  bool written_ = false;  // part of this input's output has gone out
  std::string text_;      // output not yet written
  // The terms of the matches given, for Abandon.
  std::array<std::vector<bool>, kCategoryCount> seen_;
};

class StreamedSearch : public TextSink {
 public:
  // All arguments must outlive the search. `name` is as shown.
  StreamedSearch(const MatchRules& rules, Printer& printer,
                 std::string_view name, Output& output);

  void Begin(const InputDecoder& decoder, std::size_t markLength) override;
  void Text(std::string_view text) override;
  bool Saturated() const override;
  void End() override;

  // After End: the hits of the lists chosen (the printer has been told).
  CheckHits Hits() const { return search_.Hits(); }

  // After an error ended the input early: StreamedOutput::Abandon.
  void Abandon() { output_.Abandon(source_); }

 private:
  void PassRecords();

  WholeInputSearch search_;
  StreamedOutput output_;
  const InputDecoder* decoder_ = nullptr;
  SourceEncoding source_ = SourceEncoding::kGbkAsIs;
};

}  // namespace qalvoren::cli
