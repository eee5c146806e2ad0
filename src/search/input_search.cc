/*
 * Feeds each piece of one input's text to a match stream and, when matches are needed, to the
 * allowed-phrase filter and the placer. Take moves matches out once they are safe: they cannot
 * gain a later match, and the filter has seen enough text to judge them. Safe matches are
 * filtered, merged into the hits and turned into records. Begin must come first and resets all
 * per-input state; PlaceFrom and PlaceUpToHere follow it, and Hits follows End.
 */
#include "search/input_search.h"

#include <algorithm>

namespace qalvoren {

InputSearch::InputSearch(const MatchRules& rules, bool wantRecords)
    : rules_(rules),
      wantRecords_(wantRecords),
      needMatches_(wantRecords || rules.AnyAllowed()) {}

void InputSearch::Begin(const InputDecoder& decoder, std::size_t markLength) {
  const TermMatcher& matcher = rules_.terms->Matcher(decoder.textEncoding());
  matcher_ = &matcher;
  stream_.emplace(matcher, needMatches_);
  // A match starting before fed_ - keep_ already fits in the text fed: with a longest term of 4,
  // keep_ is 3, and at fed_ 10 a match at 6 ends by 10.
  keep_ = matcher.MaxTermLength() - 1;
  source_ = decoder.sourceEncoding();
  placer_.emplace(source_, markLength, 1);
  allow_.emplace(rules_, decoder.textEncoding());
  fed_ = 0;
  pending_.clear();
  hits_ = rules_.terms->NoHits();
  records_.clear();
  placeEnd_.reset();
  endPlace_.reset();
}

void InputSearch::PlaceFrom(uint64_t inputOffset) {
  placer_.emplace(source_, inputOffset, 1);
}

void InputSearch::PlaceUpToHere() { placeEnd_ = fed_; }

void InputSearch::Text(std::string_view text) {
  stream_->Feed(text);
  fed_ += text.size();
  if (!needMatches_) return;
  allow_->Feed(text);
  // Take places what it takes at once: the placer keeps only a view.
  if (wantRecords_ && !endPlace_) placer_->Text(text);
  // Until more than keep_ bytes are fed, safe is 0 and nothing is taken.
  Take(std::min(fed_ > keep_ ? fed_ - keep_ : 0, allow_->settled()));
}

bool InputSearch::Saturated() const { return stream_->Saturated(); }

void InputSearch::End() {
  stream_->Finish();
  if (!needMatches_) return;
  allow_->Finish();
  Take(fed_);
}

// Takes every match that starts before `safe`: no match found later, and no
// allowed phrase not yet seen, can change them.
void InputSearch::Take(uint64_t safe) {
  for (const TermMatch& m : stream_->TakeMatches()) pending_.push_back(m);
  // pending_ mixes earlier leftovers with new matches, and partition_point needs offset order.
  std::sort(pending_.begin(), pending_.end());
  const auto end =
      std::partition_point(pending_.begin(), pending_.end(),
                           [&](const TermMatch& m) { return m.offset < safe; });
  std::vector<TermMatch> ready(pending_.begin(), end);
  pending_.erase(pending_.begin(), end);
  allow_->Filter(ready);
  allow_->Pass(safe);
  // Without allowed phrases the stream's own hits are right, and cheaper.
  if (rules_.AnyAllowed()) {
    MergeHits(hits_, matcher_->HitsOf(ready));
  }
  if (!wantRecords_ || endPlace_) return;
  // Once the text passes placeEnd_, matches starting there or later are dropped, and the line and
  // column reached are kept; every later Take returns early.
  if (placeEnd_ && safe >= *placeEnd_) {
    ready.erase(std::partition_point(
                    ready.begin(), ready.end(),
                    [&](const TermMatch& m) { return m.offset < *placeEnd_; }),
                ready.end());
    placer_->Place(ready, *placeEnd_, records_);
    endPlace_ = Place{placer_->line(), placer_->column()};
    return;
  }
  placer_->Place(ready, safe, records_);
}

CheckHits InputSearch::Hits() const {
  // With allowed phrases, only hits_ built from the filtered matches is right.
  if (rules_.AnyAllowed()) return hits_;
  CheckHits hits = stream_->Hits();
  rules_.KeepChosen(hits);
  return hits;
}

}  // namespace qalvoren
