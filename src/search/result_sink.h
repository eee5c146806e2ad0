// Where a search sends what it finds, pushed as it is found: the printers
// implement these, and so may any caller that wants the results as values.
// Nothing is pulled back up: a search holds only what it has not pushed
// yet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "check/check.h"
#include "decode/input_decoder.h"
#include "input/text_reader.h"
#include "search/placement.h"

namespace qalvoren {

// The results of whole inputs, one input at a time: Begin, then (only when
// WantsMatches) the matches in offset order, in runs, as they are found,
// then End or Abandon. Called on one thread at a time, not always the
// same one (a large input searched in parts hands on from the part whose
// turn it is). What a call throws ends the search and is thrown again to
// the search's caller.
class ResultSink {
 public:
  virtual ~ResultSink() = default;
  // True when the places of the matches are wanted: they cost a walk over
  // the text, which a sink that wants only the hits is spared.
  virtual bool WantsMatches() const = 0;
  // An input, named `name` (as the caller shows it), starts.
  virtual void Begin(std::string_view name) = 0;
  // The next matches of the input, none before one given earlier.
  virtual void Matches(std::span<const MatchRecord> records) = 0;
  // The input has ended with `hits` (of the lists chosen), decoded as
  // `decoded` tells.
  virtual void End(const CheckHits& hits, const DecodeSummary& decoded) = 0;
  // An error ended the input early, read as `source`; the matches given
  // before it were those before the error.
  virtual void Abandon(SourceEncoding source) = 0;
};

// Bytes of --per-line records, written through a pointer: most records
// are a few bytes each, and appending each to a std::string costs more
// than writing it. The string is grown a few KiB ahead at a time (so each
// byte is cleared once before it is written), and clear() keeps its
// memory for the next batch.
class RecordBuffer {
 public:
  // Room for `n` more bytes, at the returned place; Wrote(k) then takes
  // the first k of them.
  char* Room(std::size_t n) {
    if (bytes_.size() - size_ < n) Grow(n);
    return bytes_.data() + size_;
  }
  void Wrote(std::size_t n) { size_ += n; }

  // The bytes written, as a string to append to; Resume then carries on
  // after what it holds.
  std::string& Settle() {
    bytes_.resize(size_);
    return bytes_;
  }
  void Resume() { size_ = bytes_.size(); }

  std::string_view view() const { return {bytes_.data(), size_}; }
  void clear() {
    bytes_.clear();
    size_ = 0;
  }

 private:
  void Grow(std::size_t n);

  std::string bytes_;  // what was written, then room
  std::size_t size_ = 0;
};

// The records of one batch of lines of --per-line, one per line in order,
// each appended to the RecordBuffer the batch was started with.
class LineRecordWriter {
 public:
  virtual ~LineRecordWriter() = default;
  // The next `count` lines have no match that counts.
  virtual void Clean(uint64_t count) = 0;
  // The next line has matches that count: `hits` (of the lists chosen)
  // and their places, in offset order. It is line `line` (1-based).
  virtual void Hit(uint64_t line, const CheckHits& hits,
                   std::span<const MatchRecord> records) = 0;
};

// What --per-line writes for each line: the one shape of its records.
// Start is called from worker threads at once, so it must not change
// anything shared.
class LineRecordFormat {
 public:
  virtual ~LineRecordFormat() = default;
  // A writer for a batch whose first line is line `firstLine` of the input
  // named `name` (as the caller shows it; empty when no name is shown),
  // appending to `out`, which outlives it.
  virtual std::unique_ptr<LineRecordWriter> Start(std::string_view name,
                                                  uint64_t firstLine,
                                                  RecordBuffer& out) const = 0;
};

}  // namespace qalvoren
