#include "cli/streamed_input.h"

#include <algorithm>

#include "check/catalogue.h"

namespace qalvoren::cli {
namespace {

// Output goes out (or into the held file) in pieces of about this size.
constexpr std::size_t kWriteSize = 1024 * 1024;
// Matches are printed this many at a time (a few hundred KiB of output).
constexpr std::size_t kRecordsPerRun = 4096;

}  // namespace

StreamedOutput::StreamedOutput(Printer& printer, std::string_view name,
                               Output& output)
    : printer_(printer), name_(name), output_(output) {}

StreamedOutput::~StreamedOutput() { DropHeld(); }

void StreamedOutput::Start(bool provisional) {
  provisional_ = provisional;
  DropHeld();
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

void StreamedOutput::End(const CheckHits& hits) {
  printer_.Input({name_, hits}, text_);
  provisional_ = false;
  WriteOut(true);
}

void StreamedOutput::Abandon() {
  if (!written_) {
    DropHeld();
    text_.clear();
    return;
  }
  CheckHits hits;
  for (std::size_t k = 0; k < kCategoryCount; ++k) {
    for (std::size_t t = 0; t < seen_[k].size(); ++t) {
      if (seen_[k][t]) hits.found[k].push_back(int(t));
    }
  }
  End(hits);
}

// Writes the output so far, or holds it while the input is provisional.
// `all` when the input has ended: what was held goes out first.
void StreamedOutput::WriteOut(bool all) {
  if (provisional_) {
    if (!held_) held_ = std::make_unique<TemporaryFile>();
    held_->Write(text_);
    heldPieces_.push_back(text_.size());
    text_.clear();
    return;
  }
  if (held_) {
    // Taken out first: whatever fails below, nothing held goes out twice.
    const std::unique_ptr<TemporaryFile> held = std::move(held_);
    const std::vector<std::size_t> pieces = std::move(heldPieces_);
    heldPieces_.clear();
    try {
      held->Rewind();
      std::string piece;
      if (!pieces.empty()) {
        piece.reserve(*std::max_element(pieces.begin(), pieces.end()));
      }
      for (const std::size_t size : pieces) {
        piece.resize(size);
        held->Read(piece.data(), size);
        output_.Write(piece);
        written_ = true;
      }
    } catch (const TemporaryFileFailed&) {
      // What follows the pieces lost would leave a gap: Abandon ends the
      // output where it stopped.
      text_.clear();
      throw;
    }
  }
  if (!text_.empty() || all) {
    output_.Write(text_);
    written_ = written_ || !text_.empty();
    text_.clear();
  }
}

void StreamedOutput::DropHeld() {
  held_.reset();
  heldPieces_.clear();
}

StreamedSearch::StreamedSearch(const MatchRules& rules, Printer& printer,
                               std::string_view name, Output& output)
    : search_(rules, printer.WantsMatches()), output_(printer, name, output) {}

void StreamedSearch::Begin(const InputDecoder& decoder, std::size_t markLength,
                           bool provisional) {
  search_.Begin(decoder, markLength, provisional);
  output_.Start(provisional);
}

void StreamedSearch::Text(std::string_view text) {
  search_.Text(text);
  PassRecords();
}

bool StreamedSearch::Saturated() const { return search_.Saturated(); }

void StreamedSearch::End() {
  search_.End();
  PassRecords();
  output_.End(search_.Hits());
}

void StreamedSearch::PassRecords() {
  output_.Matches(search_.records());
  search_.ForgetRecords();
}

}  // namespace qalvoren::cli
