// Searching one input as a whole: its hits, and the places of its matches
// when a printer wants them, under the match rules (lists chosen, allowed
// phrases).
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "check/matcher.h"
#include "input/text_reader.h"
#include "search/match_rules.h"
#include "search/placement.h"

namespace qalvoren {

// Text given at once to a search whose places are passed on as they come
// (ForgetRecords after each Text) is at most this long: a text of nothing
// but short terms has a match every few bytes, and each is held as a match
// and then a record until passed on, so a larger slice would hold hundreds
// of thousands of them on every thread.
inline constexpr std::size_t kPlacingSlice = 32 * 1024;

class InputSearch : public TextSink {
 public:
  // `rules` must outlive the search.
  InputSearch(const MatchRules& rules, bool wantRecords);

  void Begin(const InputDecoder& decoder, std::size_t markLength) override;
  // Unlike other sinks', `text` may be cut anywhere, inside a character
  // too.
  void Text(std::string_view text) override;
  bool Saturated() const override;
  void End() override;

  // For a search of a part of an input (parts_search.h), called after
  // Begin: the text starts at `inputOffset` in the input, and lines and
  // columns are counted from there as line 1, column 1.
  void PlaceFrom(uint64_t inputOffset);
  // Places only the matches that start before the text given so far ends,
  // which must be where a character begins; once they are placed,
  // endPlace() tells the line and column there.
  void PlaceUpToHere();
  struct Place {
    uint64_t line;
    uint64_t column;
  };
  const std::optional<Place>& endPlace() const { return endPlace_; }

  // After End: the hits of the lists chosen, and (when wanted) the places
  // of the matches that count, in offset order.
  CheckHits Hits() const;
  // The places of the matches taken so far (during the search too: each
  // Text and End may add some), less those forgotten.
  const std::vector<MatchRecord>& records() const { return records_; }
  // Drops the places held, so that a caller that passes them on as they
  // come holds only those of the latest text.
  void ForgetRecords() { records_.clear(); }

 private:
  void Take(uint64_t safe);

  const MatchRules& rules_;
  bool wantRecords_;
  bool needMatches_;  // the hits come from the matches, not the stream
  const TermMatcher* matcher_ = nullptr;
  std::optional<MatchStream> stream_;
  SourceEncoding source_ = SourceEncoding::kGbkAsIs;
  std::optional<MatchPlacer> placer_;
  std::optional<RuleFilter> allow_;
  std::size_t keep_ = 0;
  uint64_t fed_ = 0;
  std::vector<TermMatch> pending_;
  CheckHits hits_;
  std::vector<MatchRecord> records_;
  std::optional<uint64_t> placeEnd_;
  std::optional<Place> endPlace_;
};

}  // namespace qalvoren
