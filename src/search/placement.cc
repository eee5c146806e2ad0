#include "search/placement.h"

#include <algorithm>

namespace qalvoren {

MatchPlacer::MatchPlacer(SourceEncoding source, uint64_t inputOffset,
                         uint64_t line)
    : walker_(source, inputOffset, line) {}

namespace {

// Bytes of a view copied after the held text: more than a walk ever goes
// past the copy's end before it leaves the stitch (a character's length,
// twice).
constexpr std::size_t kStitch = 64;
// A walk to a target this far past the held text leaves the stitch.
constexpr std::size_t kLeaveAfter = 8;

}  // namespace

void MatchPlacer::Text(std::string_view text) {
  if (!fresh_.empty()) Hold();  // Text twice: the first is copied
  fresh_ = text;
  stitch_.append(text.substr(0, kStitch));
}

uint64_t MatchPlacer::Here() const {
  return start_ + (inStitch_ ? 0 : held_) + at_;
}

void MatchPlacer::WalkTo(uint64_t target, bool overCrossing) {
  if (target <= Here()) return;
  if (inStitch_) {
    // The stitch holds the whole view, or the walk stays well inside it:
    // its end is not the text's.
    if (stitch_.size() - held_ == fresh_.size() ||
        target < start_ + held_ + kLeaveAfter) {
      at_ = walker_.Walk(stitch_, at_, std::size_t(target - start_),
                         overCrossing);
      return;
    }
    // On to the first character that begins past the copy, and from there
    // in the view.
    if (at_ <= held_) at_ = walker_.Walk(stitch_, at_, held_ + 1, true);
    at_ -= held_;
    inStitch_ = false;
  }
  at_ = walker_.Walk(fresh_, at_, std::size_t(target - start_ - held_),
                     overCrossing);
}

// Keeps a copy of the text not walked yet, and lets the view go.
void MatchPlacer::Hold() {
  if (inStitch_) {
    stitch_.erase(0, at_);
    stitch_.append(fresh_.substr(std::min(fresh_.size(), kStitch)));
  } else {
    stitch_.assign(fresh_.substr(at_));
  }
  start_ = Here();
  held_ = stitch_.size();
  fresh_ = {};
  at_ = 0;
  inStitch_ = true;
}

void MatchPlacer::Place(std::span<const TermMatch> matches, uint64_t safe,
                        std::vector<MatchRecord>& out) {
  // A match starts a character: the walk ends on it. `safe` may cut one,
  // which is then left for the next walk.
  for (const TermMatch& m : matches) {
    WalkTo(m.offset, true);
    out.push_back({m.category, m.term, walker_.inputOffset(), walker_.line(),
                   walker_.column()});
  }
  WalkTo(safe, false);
  Hold();
}

void MatchPlacer::PlaceIn(std::string_view text, SourceEncoding source,
                          uint64_t inputOffset, uint64_t line,
                          std::span<const TermMatch> matches,
                          std::vector<MatchRecord>& out) {
  PositionWalker walker(source, inputOffset, line);
  std::size_t at = 0;
  for (const TermMatch& m : matches) {
    at = walker.Walk(text, at, std::size_t(m.offset), true);
    out.push_back({m.category, m.term, walker.inputOffset(), walker.line(),
                   walker.column()});
  }
}

}  // namespace qalvoren
