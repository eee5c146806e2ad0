#include "terms/example_check.h"

#include <algorithm>
#include <vector>

namespace qalvoren {

ExampleChecker::ExampleChecker(const TermList& list) : list_(list) {
  std::vector<MatcherTerm> terms;
  for (std::size_t i = 0; i < list.terms.size(); ++i) {
    terms.push_back({list.terms[i].utf8, 1, int(i)});
  }
  matcher_ = TermMatcher::Build(terms, 1, TextEncoding::kUtf8);
}

ExampleChecker::~ExampleChecker() = default;

bool ExampleChecker::Hits(std::string_view utf8) const {
  const std::vector<TermMatch> matches = matcher_->FindMatches(utf8);
  if (list_.allow.empty()) return !matches.empty();
  // The rule the search applies to --allow (search/match_rules.h,
  // AllowFilter), which this library sits below and so cannot call: an
  // allowed phrase counts where a character begins, and a match that lies
  // wholly inside one of its occurrences is not a hit. Examples are short,
  // so every occurrence is simply listed.
  struct Span {
    std::size_t start, end;
  };
  std::vector<Span> spans;
  for (const std::string& phrase : list_.allow) {
    for (std::size_t at = utf8.find(phrase); at != std::string_view::npos;
         at = utf8.find(phrase, at + 1)) {
      if ((static_cast<unsigned char>(utf8[at]) & 0xC0) != 0x80) {
        spans.push_back({at, at + phrase.size()});
      }
    }
  }
  return std::any_of(matches.begin(), matches.end(), [&](const TermMatch& m) {
    const std::size_t start = std::size_t(m.offset);
    const std::size_t end =
        start + list_.terms[std::size_t(m.term)].utf8.size();
    return std::none_of(spans.begin(), spans.end(), [&](const Span& s) {
      return s.start <= start && end <= s.end;
    });
  });
}

}  // namespace qalvoren
