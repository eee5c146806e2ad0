// A printer joined to where its bytes go: the sink a search pushes into
// when its results are to be printed. The bytes go out in pieces as the
// matches come, so that memory stays bounded whatever their number.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "print/printer.h"
#include "search/result_sink.h"
#include "system/output.h"

namespace qalvoren {

// Begin, Matches and End throw OutputFailed (from `output`); after it,
// Abandon leaves what was written whole records, none twice.
class PrintingSink final : public ResultSink {
 public:
  // All must outlive it; `terms` are the lists printed.
  PrintingSink(Printer& printer, ByteSink& output, const TermSet& terms);
  ~PrintingSink() override;
  PrintingSink(const PrintingSink&) = delete;
  PrintingSink& operator=(const PrintingSink&) = delete;

  bool WantsMatches() const override { return printer_.WantsMatches(); }
  void Begin(std::string_view name) override;
  void Matches(std::span<const MatchRecord> records) override;
  void End(const CheckHits& hits, const DecodeSummary& decoded) override;
  // Drops the input's output if none of it was written yet, else ends it
  // with the hits of the matches given, so that the output stays whole
  // records (a JSON object closed).
  void Abandon(SourceEncoding source) override;

 private:
  void WriteOut(bool all);

  Printer& printer_;
  ByteSink& output_;
  const TermSet& terms_;
  std::string name_;
  bool written_ = false;  // part of this input's output has gone out
  std::string text_;      // output not yet written
  // The terms of the matches given, for Abandon.
  std::vector<std::vector<bool>> seen_;
};

}  // namespace qalvoren
