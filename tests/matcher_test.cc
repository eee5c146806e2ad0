#include "check/matcher.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "check/check.h"
#include "gbk_literal.h"
#include "text/text.h"

namespace qalvoren {
namespace {

using testing::G;

}  // namespace

void PrintTo(const TermMatch& m, std::ostream* os) {
  *os << "{offset " << m.offset << ", category " << m.category << ", term "
      << m.term << "}";
}

namespace {

// The simple model of every aligned occurrence: FindText from each position.
std::vector<TermMatch> MatchesBySearch(std::string_view text) {
  std::vector<TermMatch> matches;
  for (const TermCategory& category : TermCatalogue()) {
    const auto& terms = CategoryTerms(category.number);
    for (std::size_t i = 0; i < terms.size(); ++i) {
      // A doubled term gives one match per place, at its first listing.
      if (std::find(terms.begin(), terms.begin() + long(i), terms[i]) !=
          terms.begin() + long(i)) {
        continue;
      }
      for (int32_t at = FindText(text, terms[i], 1); at != -1;
           at = FindText(text, terms[i], at + 1)) {
        matches.push_back({uint64_t(at - 1), category.number, int(i)});
      }
    }
  }
  std::sort(matches.begin(), matches.end());
  return matches;
}

// Feeds `text` in blocks of `blockSize` bytes.
std::vector<TermMatch> StreamMatches(std::string_view text,
                                     std::size_t blockSize, CheckHits* hits) {
  MatchStream stream(TermMatcher::For(TextEncoding::kGbk), true);
  std::vector<TermMatch> all;
  for (std::size_t at = 0; at < text.size(); at += blockSize) {
    stream.Feed(text.substr(at, blockSize));
    for (const TermMatch& m : stream.TakeMatches()) all.push_back(m);
  }
  stream.Finish();
  for (const TermMatch& m : stream.TakeMatches()) all.push_back(m);
  *hits = stream.Hits();
  // Each call's matches are sorted; a later call may still bring a match
  // that starts earlier (a long term straddling the cut).
  std::sort(all.begin(), all.end());
  return all;
}

std::vector<Text> TrickyTexts() {
  return {
      "",
      G("对一"),                            // 砸's bytes across two characters
      G("对一砸"),                          // and then the real one
      G("打砸抢烧"),                        // one-character terms side by side
      G("活血脱敏治疗减肥止脱"),            // doubled and shared terms
      G("再不抢就没了，抢疯了抢爆了秒杀"),  // overlapping terms
      G("化妆品虚假宣传用语</name><p>特效"),
      G("JBjb装13XX狗"),
      Text("\xB4", 1) + G("打"),  // a lone lead byte swallows the next byte
      G("打") + Text("\xB4", 1),  // a lone lead byte at the end
      Text("a\0", 2) + G("秒杀"),
  };
}

TEST(Matcher, AgreesWithTheSimpleModelInBlocksOfAnySize) {
  for (const Text& text : TrickyTexts()) {
    SCOPED_TRACE(Utf8FromGbk(text));
    const auto want = MatchesBySearch(text);
    EXPECT_EQ(TermMatcher::For(TextEncoding::kGbk).FindMatches(text), want);
    EXPECT_EQ(FindHits(text), FindHitsBySearch(text));
    for (std::size_t block : {1u, 2u, 3u, 7u}) {
      SCOPED_TRACE(block);
      CheckHits hits;
      EXPECT_EQ(StreamMatches(text, block, &hits), want);
      EXPECT_EQ(hits, FindHitsBySearch(text));
    }
  }
}

TEST(Matcher, AgreesWithTheSimpleModelOnGeneratedTexts) {
  // Texts built from pieces of terms, Chinese filler and stray bytes, so
  // that near misses and straddling places are common.
  std::vector<Text> pieces = {G("打"), G("抢"), G("秒"), G("杀"),  G("脱敏"),
                              G("对"), G("一"), G("砸"), "J",      "B",
                              "\xB4",  "\xD4",  "\0",    G("疯了")};
  for (int k = 1; k <= kCategoryCount; ++k) {
    for (auto term : CategoryTerms(k)) pieces.emplace_back(term);
  }
  std::mt19937 random(12345);
  for (int round = 0; round < 200; ++round) {
    Text text;
    const int length = int(random() % 40);
    for (int i = 0; i < length; ++i) {
      const Text& piece = pieces[random() % pieces.size()];
      text += random() % 4 == 0 ? piece.substr(0, 1) : piece;
    }
    SCOPED_TRACE(round);
    const auto want = MatchesBySearch(text);
    CheckHits hits;
    EXPECT_EQ(StreamMatches(text, 1 + random() % 16, &hits), want);
    EXPECT_EQ(hits, FindHitsBySearch(text));
  }
}

TEST(Matcher, Utf8TextGivesTheSameHitsAsGbk) {
  const std::string utf8 = "现在点击获取：抢疯了，秒杀！脱敏、活血，JB 装13";
  EXPECT_EQ(TermMatcher::For(TextEncoding::kUtf8).FindHits(utf8),
            FindHitsBySearch(G(utf8)));
}

}  // namespace
}  // namespace qalvoren
