#include "cli/placement.h"

namespace qalvoren::cli {

MatchPlacer::MatchPlacer(SourceEncoding source, uint64_t inputOffset,
                         uint64_t line)
    : walker_(source, inputOffset, line) {}

void MatchPlacer::Text(std::string_view text) { tail_.append(text); }

void MatchPlacer::Place(std::span<const TermMatch> matches, uint64_t safe,
                        std::vector<MatchRecord>& out) {
  std::size_t at = 0;  // in tail_
  // A match starts a character: the walk ends on it. `safe` may cut one,
  // which is then left for the next walk.
  auto walkTo = [&](uint64_t target) {
    if (target <= tailStart_ + at) return;
    at = walker_.Walk(tail_, at, std::size_t(target - tailStart_),
                      target != safe);
  };
  for (const TermMatch& m : matches) {
    walkTo(m.offset);
    out.push_back({m.category, m.term, walker_.inputOffset(), walker_.line(),
                   walker_.column()});
  }
  walkTo(safe);
  tail_.erase(0, at);
  tailStart_ += at;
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

}  // namespace qalvoren::cli
