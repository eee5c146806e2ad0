// The matcher against the simple models on arbitrary bytes, with the
// built-in lists or with a term set the input makes.
//
// The first byte: bit 0 chooses UTF-8 over GBK, bits 1 to 6 seed the block
// sizes of the streams, bit 7 asks for a set of the input's own. Then,
// for an own set, a byte giving the number of terms (1 to 64), and per
// term a byte: 0xF0 and above lists the previous term's bytes again (in
// list 1 + byte % 3), any other byte b is followed by the term's 1 + b % 12
// bytes (in list 1 + (b >> 4) % 3). In UTF-8 a term made to begin with a
// trail byte is left out, as no text of characters lists one. The rest is
// the text.
//
// Built-in lists, GBK: hits against FindHitsBySearch and matches against
// the per-position model (term bytes where a character begins). UTF-8:
// matches against every place the term's bytes occur (a term begins with a
// byte that is never inside a character). An own set: both layouts of the
// matcher against FindMatchesBySearch on the same listing.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "check/catalogue.h"
#include "check/check.h"
#include "check/matcher.h"
#include "fuzz_input.h"
#include "text/gbk.h"

namespace {

using namespace qalvoren;
using fuzz::Require;

// Whole text, and streams cut by `seed` with and without matches.
void CheckMatcher(const TermMatcher& matcher, std::string_view text,
                  const std::vector<TermMatch>& want, bool everyTermSeen,
                  uint32_t seed) {
  const CheckHits wantHits = matcher.HitsOf(want);
  Require(matcher.FindMatches(text) == want, "FindMatches is the model's");
  Require(matcher.FindHits(text) == wantHits, "FindHits is the model's");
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
    Require(stream.Hits() == wantHits, "a stream's hits are the model's");
    Require(wantMatches ? got == want : got.empty(),
            "a stream's matches are the model's");
    Require(stream.Saturated() == (!wantMatches && everyTermSeen),
            "saturated once every term is seen, with hits alone");
    Require(stream.BytesFed() == text.size(), "every byte is counted");
  }
}

void CheckBuiltin(bool utf8, uint32_t seed, std::string_view text) {
  const TextEncoding encoding = utf8 ? TextEncoding::kUtf8 : TextEncoding::kGbk;
  const TermMatcher& matcher = TermMatcher::For(encoding);
  const std::vector<TermMatch> want = FindMatchesBySearch(text, encoding);
  if (!utf8) {
    Require(FindHitsBySearch(text) == HitsOfMatches(want),
            "the two GBK models agree");
  }
  // Every term is seen when every listing is a hit.
  std::size_t listings = 0, hit = 0;
  const CheckHits hits = matcher.HitsOf(want);
  for (int k = 1; k <= kCategoryCount; ++k) {
    listings += utf8 ? CategoryTermsUtf8(k).size() : CategoryTerms(k).size();
    hit += hits.found[std::size_t(k - 1)].size();
  }
  CheckMatcher(matcher, text, want, hit == listings, seed);
}

void CheckOwnSet(bool utf8, uint32_t seed, fuzz::FuzzInput& input) {
  const TextEncoding encoding = utf8 ? TextEncoding::kUtf8 : TextEncoding::kGbk;
  std::vector<std::string_view> bytes;
  std::vector<MatcherTerm> terms;
  int next[3] = {0, 0, 0};
  for (int n = 1 + input.Byte() % 64; n-- > 0;) {
    const uint8_t b = input.Byte();
    std::string_view term;
    int list;
    if (b >= 0xF0) {
      if (bytes.empty()) continue;
      term = bytes.back();
      list = 1 + b % 3;
    } else {
      term = input.Bytes(1 + b % 12u);
      list = 1 + (b >> 4) % 3;
    }
    if (term.empty() || (utf8 && (uint8_t(term[0]) & 0xC0) == 0x80)) continue;
    bytes.push_back(term);
    terms.push_back({term, list, next[list - 1]++});
  }
  if (terms.empty()) return;
  const std::string_view text = input.Rest();
  const std::vector<TermMatch> want =
      FindMatchesBySearch(text, terms, encoding);
  std::set<std::string_view> distinct(bytes.begin(), bytes.end()), found;
  for (const TermMatch& m : want) {
    for (const MatcherTerm& t : terms) {
      if (t.list == m.category && t.index == m.term) found.insert(t.bytes);
    }
  }
  for (auto layout :
       {TermMatcher::Layout::kWindowed, TermMatcher::Layout::kTrie}) {
    const auto matcher = TermMatcher::Build(terms, 3, encoding, layout);
    CheckMatcher(*matcher, text, want, found.size() == distinct.size(), seed);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::FuzzInput input(data, size);
  if (size == 0) return 0;
  const uint8_t first = input.Byte();
  const bool utf8 = first & 1;
  const uint32_t seed = (first >> 1) & 0x3F;
  if (first & 0x80) {
    CheckOwnSet(utf8, seed, input);
  } else {
    CheckBuiltin(utf8, seed, input.Rest());
  }
  return 0;
}
