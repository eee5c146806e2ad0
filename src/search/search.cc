#include "search/search.h"

#include <algorithm>
#include <new>

#include "search/input_search.h"
#include "search/parts_search.h"
#include "system/mapped_file.h"
#include "system/temp_file.h"

namespace qalvoren {
namespace {

// Searches an input read in order, handing the places of its matches on to
// the sink as they are found, a slice of text at a time.
class SinkSearch : public TextSink {
 public:
  // All arguments must outlive the search.
  SinkSearch(const MatchRules& rules, ResultSink& sink, std::string_view name)
      : search_(rules, sink.WantsMatches()), sink_(sink), name_(name) {}

  void Begin(const InputDecoder& decoder, std::size_t markLength) override {
    decoder_ = &decoder;
    source_ = decoder.sourceEncoding();
    search_.Begin(decoder, markLength);
    sink_.Begin(name_);
  }

  void Text(std::string_view text) override {
    std::size_t at = 0;
    do {
      search_.Text(text.substr(at, kPlacingSlice));
      PassRecords();
      at += kPlacingSlice;
    } while (at < text.size());
  }

  bool Saturated() const override { return search_.Saturated(); }

  void End() override {
    search_.End();
    PassRecords();
    DecodeSummary decoded{source_};
    if (source_ == SourceEncoding::kUtf8Lossy) {
      decoded.replaced = decoder_->replacedBytes();
    }
    hits_ = search_.Hits();
    sink_.End(hits_, decoded);
  }

  // After End: the hits of the lists chosen.
  const CheckHits& hits() const { return hits_; }

  // After an error ended the input early.
  void Abandon() { sink_.Abandon(source_); }

 private:
  void PassRecords() {
    if (search_.records().empty()) return;
    sink_.Matches(search_.records());
    search_.ForgetRecords();
  }

  InputSearch search_;
  ResultSink& sink_;
  std::string_view name_;
  const InputDecoder* decoder_ = nullptr;
  SourceEncoding source_ = SourceEncoding::kGbkAsIs;
  CheckHits hits_;
};

// Searches `bytes`, the whole input, in parts on threads. nullopt where
// that does not pay or cannot be done: the caller reads it in order.
std::optional<SearchOutcome> SearchHeldInParts(
    std::string_view bytes, std::string_view name, const SearchOptions& options,
    ResultSink& sink, const ReleaseBytes& released, const MappedFile* mapped) {
  if (options.rules.AnyAllowed()) return std::nullopt;
  const unsigned parts = PartCount(bytes.size(), options.jobs);
  if (parts < 2) return std::nullopt;
  sink.Begin(name);
  TakeRecords take;
  if (sink.WantsMatches()) {
    take = [&](std::span<const MatchRecord> records) { sink.Matches(records); };
  }
  std::optional<PartsResult> result;
  SearchOutcome outcome;
  try {
    result = SearchInParts(bytes, options.encoding, options.rules, parts,
                           released, take);
  } catch (const std::bad_alloc&) {
    outcome.error = "out of memory";
  } catch (const TemporaryFileFailed&) {
    sink.Abandon(SourceEncoding::kGbkAsIs);
    throw;
  }
  // (Not searched in parts after all: the sink's Begin comes again.)
  if (!outcome.error && !result) return std::nullopt;
  if (!outcome.error && mapped && mapped->cutShort()) {
    outcome.error = "the file was cut short while it was read";
  } else if (!outcome.error) {
    outcome.error = result->error;
  }
  if (outcome.error) {
    sink.Abandon(result ? result->decoded.source : SourceEncoding::kGbkAsIs);
    return outcome;
  }
  sink.End(result->hits, result->decoded);
  outcome.decoded = result->decoded;
  outcome.found = options.rules.Counts(result->hits);
  return outcome;
}

// Reads `source` in order into `search`.
ReadOutcome ReadInOrder(const InputSource& source, EncodingChoice choice,
                        SinkSearch& search) {
  if (source.file()) return ReadText(*source.file(), choice, search);
  return ReadHeldText(source.bytes(), choice, search);
}

}  // namespace

SearchOutcome SearchInput(const InputSource& source, std::string_view name,
                          const SearchOptions& options, ResultSink& sink) {
  try {
    std::optional<SearchOutcome> inParts;
    if (!source.file()) {
      inParts =
          SearchHeldInParts(source.bytes(), name, options, sink, {}, nullptr);
    } else if (!options.rules.AnyAllowed() &&
               PartCount(source.file()->sizeAtOpen(), options.jobs) >= 2) {
      // Mapped only once its size says that parts pay.
      if (const std::optional<MappedFile> mapped = source.file()->Map()) {
        inParts = SearchHeldInParts(
            mapped->bytes(), name, options, sink,
            // Pages read go back as the parts go, so memory stays small.
            [&](uint64_t begin, uint64_t end) { mapped->Release(begin, end); },
            &*mapped);
      }
    }
    if (inParts) return *inParts;
  } catch (const std::bad_alloc&) {
    return {"out of memory"};
  }
  SinkSearch search(options.rules, sink, name);
  SearchOutcome outcome;
  try {
    const ReadOutcome read = ReadInOrder(source, options.encoding, search);
    outcome.error = read.error;
    outcome.decoded = read.decoded;
    if (!outcome.error) outcome.found = options.rules.Counts(search.hits());
  } catch (const std::bad_alloc&) {
    outcome.error = "out of memory";
  } catch (const TemporaryFileFailed&) {
    // The run ends; what of this input went out is closed first.
    search.Abandon();
    throw;
  }
  if (outcome.error) {
    try {
      search.Abandon();
    } catch (const std::bad_alloc&) {
    }
  }
  return outcome;
}

ReadOutcome SearchLines(const InputSource& source, std::string_view name,
                        const SearchOptions& options, PerLineRun& run) {
  if (!source.file()) {
    return run.CheckHeld(source.bytes(), options.encoding, name);
  }
  InputFile& input = *source.file();
  // A file of more than a block is read from a mapping of it: the lines
  // are checked where they are, without the system copying them in, or
  // this thread copying them into batches.
  const std::optional<MappedFile> mapped =
      input.sizeAtOpen() > kBlockSize ? input.Map() : std::nullopt;
  if (!mapped) return run.CheckInOrder(input, options.encoding, name);
  ReadOutcome outcome =
      run.CheckHeld(mapped->bytes(), options.encoding, name, &*mapped);
  if (mapped->cutShort()) {
    return {"the file was cut short while it was read"};
  }
  return outcome;
}

}  // namespace qalvoren
