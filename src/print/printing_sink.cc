#include "print/printing_sink.h"

#include <algorithm>

namespace qalvoren {
namespace {

// Output goes out in pieces of about this size.
constexpr std::size_t kWriteSize = 1024 * 1024;
// Matches are printed this many at a time (a few hundred KiB of output).
constexpr std::size_t kRecordsPerRun = 4096;

}  // namespace

PrintingSink::PrintingSink(Printer& printer, ByteSink& output,
                           const TermSet& terms)
    : printer_(printer), output_(output), terms_(terms), seen_(terms.size()) {}

PrintingSink::~PrintingSink() = default;

void PrintingSink::Begin(std::string_view name) {
  name_ = name;
  written_ = false;
  text_.clear();
  for (std::vector<bool>& seen : seen_) seen.clear();
  printer_.Start(name_, text_);
}

void PrintingSink::Matches(std::span<const MatchRecord> records) {
  if (records.empty()) return;
  for (const MatchRecord& r : records) {
    std::vector<bool>& seen = seen_[std::size_t(r.category - 1)];
    if (seen.empty()) seen.resize(terms_.list(r.category).terms.size());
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

void PrintingSink::End(const CheckHits& hits, const DecodeSummary& decoded) {
  printer_.Input({name_, hits, decoded.source, decoded.replaced}, text_);
  WriteOut(true);
}

void PrintingSink::Abandon(SourceEncoding source) {
  if (!written_) {
    text_.clear();
    return;
  }
  CheckHits hits = terms_.NoHits();
  for (std::size_t k = 0; k < seen_.size(); ++k) {
    for (std::size_t t = 0; t < seen_[k].size(); ++t) {
      if (seen_[k][t]) hits.found[k].push_back(int(t));
    }
  }
  End(hits, {source});
}

// Writes the output so far; `all` when the input has ended.
void PrintingSink::WriteOut(bool all) {
  if (!text_.empty() || all) {
    output_.Write(text_);
    written_ = written_ || !text_.empty();
    text_.clear();
  }
}

}  // namespace qalvoren
