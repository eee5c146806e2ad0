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

  const std::vector<TermMatch> want = FindMatchesBySearch(
      text, utf8 ? TextEncoding::kUtf8 : TextEncoding::kGbk);
  const CheckHits wantHits = HitsOfMatches(want);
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
