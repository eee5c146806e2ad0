#include "cli/streamed_input.h"

#include "check/catalogue.h"
#include "cli/platform.h"

namespace qalvoren::cli {
namespace {

// Output goes out (or into the held file) in pieces of about this size.
constexpr std::size_t kWriteSize = 1024 * 1024;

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
  printer_.Matches(records, text_);
  if (text_.size() >= kWriteSize) WriteOut(false);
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
    if (!held_) held_ = OpenTemporaryFile();
    // Without a temporary file the output stays in memory.
    if (held_ &&
        std::fwrite(text_.data(), 1, text_.size(), held_) == text_.size()) {
      text_.clear();
    }
    return;
  }
  if (held_) {
    std::rewind(held_);
    std::string piece(kWriteSize, '\0');
    while (std::size_t n = std::fread(piece.data(), 1, piece.size(), held_)) {
      output_.Write(std::string_view(piece.data(), n));
      written_ = true;
    }
    DropHeld();
  }
  if (!text_.empty() || all) {
    output_.Write(text_);
    written_ = written_ || !text_.empty();
    text_.clear();
  }
}

void StreamedOutput::DropHeld() {
  if (held_) std::fclose(held_);
  held_ = nullptr;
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
