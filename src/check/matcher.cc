#include "check/matcher.h"

#include <algorithm>
#include <map>
#include <string>

#include "text/gbk.h"

namespace qalvoren {

struct TermMatcher::Impl {
  struct Listing {
    int category;  // 1 to 7
    int index;     // 0-based in CategoryTerms(category)
  };
  struct Term {
    std::string_view bytes;
    std::vector<Listing> listings;  // in catalogue order
    // One match per category: (category, first listing index in it).
    std::vector<Listing> firstPerCategory;
  };
  std::vector<Term> terms;  // distinct terms
};

TermMatcher::TermMatcher(TextEncoding encoding)
    : encoding_(encoding), impl_(std::make_unique<Impl>()) {
  std::map<std::string_view, std::size_t> byBytes;
  for (const TermCategory& category : TermCatalogue()) {
    const auto& terms = encoding == TextEncoding::kGbk
                            ? CategoryTerms(category.number)
                            : CategoryTermsUtf8(category.number);
    for (std::size_t i = 0; i < terms.size(); ++i) {
      auto [it, added] = byBytes.try_emplace(terms[i], impl_->terms.size());
      if (added) impl_->terms.push_back({terms[i], {}, {}});
      Impl::Term& term = impl_->terms[it->second];
      const Impl::Listing listing{category.number, int(i)};
      term.listings.push_back(listing);
      if (term.firstPerCategory.empty() ||
          term.firstPerCategory.back().category != category.number) {
        term.firstPerCategory.push_back(listing);
      }
      maxTermLength_ = std::max(maxTermLength_, terms[i].size());
    }
  }
}

TermMatcher::~TermMatcher() = default;

const TermMatcher& TermMatcher::For(TextEncoding encoding) {
  static const TermMatcher gbk(TextEncoding::kGbk);
  static const TermMatcher utf8(TextEncoding::kUtf8);
  return encoding == TextEncoding::kGbk ? gbk : utf8;
}

CheckHits TermMatcher::FindHits(std::string_view text) const {
  MatchStream stream(*this, false);
  stream.Feed(text);
  stream.Finish();
  return stream.Hits();
}

std::vector<TermMatch> TermMatcher::FindMatches(std::string_view text) const {
  MatchStream stream(*this, true);
  stream.Feed(text);
  stream.Finish();
  return stream.TakeMatches();
}

struct MatchStream::State {
  const TermMatcher* matcher;
  bool wantMatches;
  // The end of what was fed, kept so that a term can straddle two blocks.
  // In GBK it begins where a character begins.
  std::string carry;
  uint64_t carryOffset = 0;
  uint64_t fed = 0;
  std::vector<bool> seen;  // per distinct term
  std::size_t seenCount = 0;
  std::vector<TermMatch> matches;
};

MatchStream::MatchStream(const TermMatcher& matcher, bool wantMatches)
    : state_(std::make_unique<State>()) {
  state_->matcher = &matcher;
  state_->wantMatches = wantMatches;
  state_->seen.assign(matcher.impl().terms.size(), false);
}
MatchStream::~MatchStream() = default;
MatchStream::MatchStream(MatchStream&&) noexcept = default;
MatchStream& MatchStream::operator=(MatchStream&&) noexcept = default;

void MatchStream::Feed(std::string_view block) {
  State& s = *state_;
  s.fed += block.size();
  if (block.empty() || Saturated()) return;
  const std::string buffer = s.carry + std::string(block);
  const bool gbk = s.matcher->encoding() == TextEncoding::kGbk;

  std::vector<bool> charStart(buffer.size() + 1, !gbk);
  if (gbk) {
    for (std::size_t i = 0; i < buffer.size();
         i += GbkCharLength(static_cast<unsigned char>(buffer[i]))) {
      charStart[i] = true;
    }
  }

  const auto& terms = s.matcher->impl().terms;
  for (std::size_t t = 0; t < terms.size(); ++t) {
    if (!s.wantMatches && s.seen[t]) continue;
    const std::string_view term = terms[t].bytes;
    // Matches that lie wholly in the carry were found last time.
    std::size_t from =
        s.carry.size() >= term.size() ? s.carry.size() - term.size() + 1 : 0;
    for (std::size_t at = buffer.find(term, from); at != std::string::npos;
         at = buffer.find(term, at + 1)) {
      if (!charStart[at]) continue;
      if (!s.seen[t]) {
        s.seen[t] = true;
        ++s.seenCount;
      }
      if (!s.wantMatches) break;
      for (const auto& listing : terms[t].firstPerCategory) {
        s.matches.push_back(
            {s.carryOffset + at, listing.category, listing.index});
      }
    }
  }

  const std::size_t keep = s.matcher->MaxTermLength() - 1;
  std::size_t cut = buffer.size() > keep ? buffer.size() - keep : 0;
  while (cut > 0 && !charStart[cut]) --cut;
  s.carry = buffer.substr(cut);
  s.carryOffset += cut;
}

void MatchStream::Finish() { state_->carry.clear(); }

bool MatchStream::Saturated() const {
  return !state_->wantMatches &&
         state_->seenCount == state_->matcher->impl().terms.size();
}

CheckHits MatchStream::Hits() const {
  CheckHits hits;
  const auto& terms = state_->matcher->impl().terms;
  for (std::size_t t = 0; t < terms.size(); ++t) {
    if (!state_->seen[t]) continue;
    for (const auto& listing : terms[t].listings) {
      hits.found[std::size_t(listing.category - 1)].push_back(listing.index);
    }
  }
  for (auto& found : hits.found) std::sort(found.begin(), found.end());
  return hits;
}

std::vector<TermMatch> MatchStream::TakeMatches() {
  std::vector<TermMatch> taken;
  taken.swap(state_->matches);
  std::sort(taken.begin(), taken.end());
  return taken;
}

uint64_t MatchStream::BytesFed() const { return state_->fed; }

}  // namespace qalvoren
