#include "cli/streamed_input.h"

#include <algorithm>

#include "check/catalogue.h"

namespace qalvoren::cli {
namespace {

// Output goes out in pieces of about this size.
constexpr std::size_t kWriteSize = 1024 * 1024;
// Matches are printed this many at a time (a few hundred KiB of output).
constexpr std::size_t kRecordsPerRun = 4096;

}  // namespace

StreamedOutput::StreamedOutput(Printer& printer, std::string_view name,
                               Output& output)
    : printer_(printer), name_(name), output_(output) {}

StreamedOutput::~StreamedOutput() = default;

void StreamedOutput::Start() {
  text_.clear();
  for (std::vector<bool>& seen : seen_) seen.clear();
  printer_.Start(name_, text_);
}

void StreamedOutput::Matches(std::span<const MatchRecord> records) {
  if (records.empty()) return;
  for (const MatchRecord& r : records) {
    std::vector<bool>& seen = seen_[std::size_t(r.category - 1)];
    if (seen.empty()) seen.resize(CategoryTermsUtf8(r.category).size());
    seen[std::size_t(r.term)] = true;
  }
  // In runs, so that the output waiting, and each piece held, stays near
  // kWriteSize however many matches a block of text gives.
  for (std::size_t at = 0; at < records.size(); at += kRecordsPerRun) {
    printer_.Matches(
        records.subspan(at, std::min(kRecordsPerRun, records.size() - at)),
        text_);
    if (text_.size() >= kWriteSize) WriteOut(false);
  }
}

void StreamedOutput::End(const CheckHits& hits, const DecodeSummary& decoded) {
  printer_.Input({name_, hits, decoded.source, decoded.replaced}, text_);
  WriteOut(true);
}

void StreamedOutput::Abandon(SourceEncoding source) {
  if (!written_) {
    text_.clear();
    return;
  }
  CheckHits hits;
  for (std::size_t k = 0; k < kCategoryCount; ++k) {
    for (std::size_t t = 0; t < seen_[k].size(); ++t) {
      if (seen_[k][t]) hits.found[k].push_back(int(t));
    }
  }
  End(hits, {source});
}

// Writes the output so far; `all` when the input has ended.
void StreamedOutput::WriteOut(bool all) {
  if (!text_.empty() || all) {
    output_.Write(text_);
    written_ = written_ || !text_.empty();
    text_.clear();
  }
}

StreamedSearch::StreamedSearch(const MatchRules& rules, Printer& printer,
                               std::string_view name, Output& output)
    : search_(rules, printer.WantsMatches()), output_(printer, name, output) {}

void StreamedSearch::Begin(const InputDecoder& decoder,
                           std::size_t markLength) {
  decoder_ = &decoder;
  source_ = decoder.sourceEncoding();
  search_.Begin(decoder, markLength);
  output_.Start();
}

void StreamedSearch::Text(std::string_view text) {
  std::size_t at = 0;
  do {
    search_.Text(text.substr(at, kPlacingSlice));
    PassRecords();
    at += kPlacingSlice;
  } while (at < text.size());
}

bool StreamedSearch::Saturated() const { return search_.Saturated(); }

void StreamedSearch::End() {
  search_.End();
  PassRecords();
  DecodeSummary decoded{source_};
  if (source_ == SourceEncoding::kUtf8Lossy) {
    decoded.replaced = decoder_->replacedBytes();
  }
  output_.End(search_.Hits(), decoded);
}

void StreamedSearch::PassRecords() {
  output_.Matches(search_.records());
  search_.ForgetRecords();
}

}  // namespace qalvoren::cli
