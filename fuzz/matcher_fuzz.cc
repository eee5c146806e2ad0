// The matcher against the simple models on arbitrary bytes.
//
// The first byte chooses the encoding and seeds the block sizes of the
// streams; the rest is the text. GBK: hits against FindHitsBySearch and
// matches against the per-position model (term bytes where a character
// begins). UTF-8: matches against every place the term's bytes occur (a term
// begins with a byte that is never inside a character).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "check/catalogue.h"
#include "check/check.h"
#include "check/matcher.h"
#include "text/gbk.h"

namespace {

using namespace qalvoren;

std::vector<TermMatch> ModelMatches(std::string_view text, bool utf8) {
  std::vector<bool> charStart(text.size() + 1, utf8);
  for (std::size_t i = 0; !utf8 && i < text.size();
       i += GbkCharLength(static_cast<unsigned char>(text[i]))) {
    charStart[i] = true;
  }
  std::vector<TermMatch> matches;
  for (int k = 1; k <= kCategoryCount; ++k) {
    const auto& terms = utf8 ? CategoryTermsUtf8(k) : CategoryTerms(k);
    for (std::size_t i = 0; i < terms.size(); ++i) {
      if (std::find(terms.begin(), terms.begin() + long(i), terms[i]) !=
          terms.begin() + long(i)) {
        continue;
      }
      for (std::size_t at = text.find(terms[i]); at != text.npos;
           at = text.find(terms[i], at + 1)) {
        if (charStart[at]) matches.push_back({at, k, int(i)});
      }
    }
  }
  std::sort(matches.begin(), matches.end());
  return matches;
}

CheckHits HitsOf(const std::vector<TermMatch>& matches, bool utf8) {
  CheckHits hits;
  for (const TermMatch& m : matches) {
    const auto& terms =
        utf8 ? CategoryTermsUtf8(m.category) : CategoryTerms(m.category);
    auto& found = hits.found[std::size_t(m.category - 1)];
    for (std::size_t i = 0; i < terms.size(); ++i) {
      if (terms[i] == terms[std::size_t(m.term)]) found.push_back(int(i));
    }
  }
  for (auto& found : hits.found) {
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
  }
  return hits;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool utf8 = data[0] & 1;
  uint32_t seed = data[0] >> 1;
  const std::string_view text(reinterpret_cast<const char*>(data + 1),
                              size - 1);
  const TermMatcher& matcher =
      TermMatcher::For(utf8 ? TextEncoding::kUtf8 : TextEncoding::kGbk);

  const std::vector<TermMatch> want = ModelMatches(text, utf8);
  const CheckHits wantHits = HitsOf(want, utf8);
  if (!utf8) Check(FindHitsBySearch(text) == wantHits);
  Check(matcher.FindMatches(text) == want);
  Check(matcher.FindHits(text) == wantHits);

  for (bool wantMatches : {true, false}) {
    MatchStream stream(matcher, wantMatches);
    std::vector<TermMatch> got;
    for (std::size_t at = 0; at < text.size();) {
      seed = seed * 1103515245u + 12345u;
      // Mostly small blocks, sometimes ones past the small-block limit.
      const std::size_t block = (seed >> 16) % 8 == 0 ? 200 + (seed >> 8) % 400
                                                      : 1 + (seed >> 16) % 70;
      stream.Feed(text.substr(at, block));
      at += block;
      for (const TermMatch& m : stream.TakeMatches()) got.push_back(m);
    }
    stream.Finish();
    for (const TermMatch& m : stream.TakeMatches()) got.push_back(m);
    std::sort(got.begin(), got.end());
    Check(stream.Hits() == wantHits);
    Check(wantMatches ? got == want : got.empty());
    Check(stream.BytesFed() == text.size());
  }
  return 0;
}
