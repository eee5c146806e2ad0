#include "check/matcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "check/block_masks.h"
#include "check/check.h"
#include "gbk_literal.h"
#include "text/encoding.h"
#include "text/gbk.h"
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

std::vector<TermMatch> MatchesBySearch(std::string_view text) {
  return FindMatchesBySearch(text, TextEncoding::kGbk);
}

// Feeds `text` in blocks of `blockSize` bytes and collects what the stream
// gives: every match, or (without `wantMatches`) only its hits.
std::vector<TermMatch> StreamMatchesOf(const TermMatcher& matcher,
                                       std::string_view text,
                                       std::size_t blockSize, CheckHits* hits,
                                       bool wantMatches,
                                       bool* saturated = nullptr) {
  MatchStream stream(matcher, wantMatches);
  std::vector<TermMatch> all;
  for (std::size_t at = 0; at < text.size(); at += blockSize) {
    stream.Feed(text.substr(at, blockSize));
    for (const TermMatch& m : stream.TakeMatches()) all.push_back(m);
  }
  stream.Finish();
  for (const TermMatch& m : stream.TakeMatches()) all.push_back(m);
  *hits = stream.Hits();
  if (saturated != nullptr) *saturated = stream.Saturated();
  EXPECT_EQ(stream.BytesFed(), text.size());
  // Each call's matches are sorted; a later call may still bring a match
  // that starts earlier (a long term straddling the cut).
  std::sort(all.begin(), all.end());
  return all;
}

std::vector<TermMatch> StreamMatches(
    std::string_view text, std::size_t blockSize, CheckHits* hits,
    bool wantMatches = true, TextEncoding encoding = TextEncoding::kGbk) {
  return StreamMatchesOf(TermMatcher::For(encoding), text, blockSize, hits,
                         wantMatches);
}

// Everything the matcher offers on GBK `text` against the simple models:
// whole text and streams in `blockSizes`, matches and hits alone.
void ExpectAgreement(const Text& text,
                     const std::vector<std::size_t>& blockSizes) {
  const auto want = MatchesBySearch(text);
  const CheckHits wantHits = FindHitsBySearch(text);
  const TermMatcher& matcher = TermMatcher::For(TextEncoding::kGbk);
  EXPECT_EQ(matcher.FindMatches(text), want);
  EXPECT_EQ(matcher.FindHits(text), wantHits);
  for (std::size_t block : blockSizes) {
    SCOPED_TRACE(block);
    CheckHits hits;
    EXPECT_EQ(StreamMatches(text, block, &hits), want);
    EXPECT_EQ(hits, wantHits);
    EXPECT_TRUE(StreamMatches(text, block, &hits, false).empty());
    EXPECT_EQ(hits, wantHits);
  }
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
    ExpectAgreement(text, {1, 2, 3, 7});
  }
}

// Texts longer than the matcher's 64-byte blocks, its chunks of blocks and
// its small-block limit, with the tricky places at and around their edges.
TEST(Matcher, AgreesWithTheSimpleModelAcrossBlockEdges) {
  const Text filler = G(
      "的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可"
      "主发年动同工也能下过子说产种面而方后多定行学法所民得经十三之进着等部度家"
      "电力里如水化高自二理起小物现实加量都两体制机当使点从业本去把性好应开它合"
      "还因由其些然前外天政四日那社义事平形相全表间样与关各重新线内数正心反你明"
      "看原又么利比或但质气第向道命此变条只没结解问意建月公无系军很情者最立代想"
      "已通并提直题党程展五果料象员革位入常文总次品式活设及管特件长求老头基资边"
      "流路级少图山统接知较将组见计别她手角期根论运农指几九区强放决西被干做必战"
      "先回则任取据处队南给色光门即保治北造百规热领七海口东导器压志世金增争济阶"
      "油思术极交受联什认六共权收证改清己美再采转更单风切白教速花带安场身车例"
      "真务具万每目至达走积示议声报斗完类八离华名确才科张信马节话米整空元况今集"
      "温传土许步群广石记需段研界拉林律叫且究观越织装影算低持音众书布复容儿须际"
      "商非验连断深难近矿千周委素技备半办青省列习响约支般史感劳便团往酸历市克何"
      "除消构府称太准精值号率族维划选标写存候毛亲快效斯院查江型眼王按格养易置派"
      "层片始却专状育厂京识适属圆包火住调满县局照参红细引听该铁价严");
  std::mt19937 random(7);
  auto chunk = [&](std::size_t bytes, bool ascii = true) {
    // Whole characters of the filler: runs of high bytes far longer than a
    // block, with an ASCII byte now and then.
    Text out;
    while (out.size() < bytes) {
      const std::size_t c = 2 * (random() % (filler.size() / 2));
      out += ascii && random() % 50 == 0 ? Text("x") : filler.substr(c, 2);
    }
    return out;
  };
  const Text lone("\xB4", 1);
  const std::vector<Text> texts = {
      chunk(61) + G("秒杀") + chunk(64),  // across the first block edge
      chunk(126) + G("打") + chunk(200),
      chunk(2047) + G("化妆品虚假宣传用语</name><p>特效"),  // last bytes
      // A lone lead byte shifts every character after it: the term's bytes
      // are there but begin in the middle of a character.
      chunk(300) + lone + G("砸抢烧") + chunk(500),
      lone + chunk(1000, false) + G("抢疯了"),  // still shifted
      Text(70, '\xB1') + G("JB"),               // 35 characters, then JB
      Text(71, '\xB1') + G("JB"),  // J is the trail of the last one
  };
  const std::size_t wantCounts[] = {1, 1, 1, 0, 0, 1, 0};
  for (std::size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(MatchesBySearch(texts[i]).size(), wantCounts[i]);
    ExpectAgreement(texts[i], {1, 63, 64, 65, 255, 256, 257, 1000});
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
    ExpectAgreement(text, {1 + random() % 16, 256 + random() % 64});
  }
}

TEST(Matcher, AgreesWithTheSimpleModelOnAMegabyte) {
  // Generated text with the terms rare, and some of them in the last bytes,
  // where the whole-text scan ends in a copied tail and a stream in its
  // held-back bytes.
  std::vector<Text> pieces = {G("打开"), G("安装"),  G("全部"), G("消息"),
                              G("，"),   "ls -la\n", "\xB4",    G("秒")};
  std::vector<Text> terms;
  for (int k = 1; k <= kCategoryCount; ++k) {
    for (auto term : CategoryTerms(k)) terms.emplace_back(term);
  }
  std::mt19937 random(99);
  Text text;
  while (text.size() < (1u << 20)) {
    text += random() % 3000 == 0 ? terms[random() % terms.size()]
                                 : pieces[random() % pieces.size()];
  }
  text += G("砍") + G("全面调整人体内分泌平衡") + G("XX狗");
  const auto want = MatchesBySearch(text);
  ASSERT_GT(want.size(), 100u);
  const TermMatcher& matcher = TermMatcher::For(TextEncoding::kGbk);
  EXPECT_EQ(matcher.FindMatches(text), want);
  EXPECT_EQ(matcher.FindHits(text), FindHitsBySearch(text));
  for (std::size_t block : {4096u, 65543u}) {
    CheckHits hits;
    EXPECT_EQ(StreamMatches(text, block, &hits), want);
    EXPECT_EQ(hits, FindHitsBySearch(text));
  }
}

TEST(Matcher, StopsOnceEveryTermHasBeenSeen) {
  Text all;
  for (int k = 1; k <= kCategoryCount; ++k) {
    for (auto term : CategoryTerms(k)) all += Text(term) + "\n";
  }
  MatchStream stream(TermMatcher::For(TextEncoding::kGbk), false);
  stream.Feed(all);
  stream.Finish();
  EXPECT_TRUE(stream.Saturated());
  EXPECT_EQ(stream.Hits(), FindHitsBySearch(all));
  EXPECT_EQ(Report(stream.Hits()), Report(FindHitsBySearch(all)));

  // Saturated before Finish, once the last term is past the held-back end;
  // what comes after is counted but not read.
  MatchStream early(TermMatcher::For(TextEncoding::kGbk), false);
  early.Feed(all + Text(64, ' '));
  EXPECT_TRUE(early.Saturated());
  early.Feed(G("无关的文字"));
  EXPECT_EQ(early.BytesFed(), all.size() + 64 + 10);
  EXPECT_EQ(early.Hits(), FindHitsBySearch(all));

  MatchStream matches(TermMatcher::For(TextEncoding::kGbk), true);
  matches.Feed(all);
  EXPECT_FALSE(matches.Saturated());
}

// Matches of UTF-8 text, as (category, term) → count: offsets differ from
// those in the GBK form of the text.
std::map<std::pair<int, int>, int> Counted(const std::vector<TermMatch>& all) {
  std::map<std::pair<int, int>, int> counts;
  for (const TermMatch& m : all) ++counts[{m.category, m.term}];
  return counts;
}

TEST(Matcher, Utf8TextGivesWhatItsGbkFormGives) {
  std::vector<std::string> pieces = {"打", "抢", "秒",   "杀", "对", "一", "砸",
                                     "J",  "B",  "疯了", "，", "\n", "x"};
  for (int k = 1; k <= kCategoryCount; ++k) {
    for (auto term : CategoryTermsUtf8(k)) pieces.emplace_back(term);
  }
  std::mt19937 random(4321);
  std::vector<std::string> texts = {
      "现在点击获取：抢疯了，秒杀！脱敏、活血，JB 装13",
  };
  for (int round = 0; round < 100; ++round) {
    std::string text;
    const int length = int(random() % (round < 90 ? 40 : 400));
    for (int i = 0; i < length; ++i) text += pieces[random() % pieces.size()];
    texts.push_back(text);
  }
  const TermMatcher& utf8 = TermMatcher::For(TextEncoding::kUtf8);
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const Text gbk = G(text);
    const CheckHits want = FindHitsBySearch(gbk);
    EXPECT_EQ(utf8.FindHits(text), want);
    const auto matches = utf8.FindMatches(text);
    EXPECT_EQ(Counted(matches), Counted(MatchesBySearch(gbk)));
    for (const TermMatch& m : matches) {
      const auto& term = CategoryTermsUtf8(m.category)[std::size_t(m.term)];
      EXPECT_EQ(text.substr(m.offset, term.size()), term);
    }
    for (std::size_t block : {1u, 5u, 300u}) {
      CheckHits hits;
      EXPECT_EQ(StreamMatches(text, block, &hits, true, TextEncoding::kUtf8),
                matches);
      EXPECT_EQ(hits, want);
      StreamMatches(text, block, &hits, false, TextEncoding::kUtf8);
      EXPECT_EQ(hits, want);
    }
  }
}

// A random set of terms made of `chars`: some of them other terms'
// prefixes and tails, some listed twice (in one list or in two), in up to
// three lists. `count` distinct picks before the derived ones.
struct RandomSet {
  std::vector<std::string> bytes;
  std::vector<MatcherTerm> terms;
  std::size_t lists = 0;
};

RandomSet MakeRandomSet(std::mt19937& random,
                        const std::vector<std::string>& chars,
                        std::size_t count) {
  RandomSet set;
  set.lists = 1 + random() % 3;
  auto word = [&](std::size_t most) {
    std::string w;
    for (std::size_t n = 1 + random() % most; n-- > 0;) {
      w += chars[random() % chars.size()];
    }
    return w;
  };
  // Whole characters only, so that a prefix or tail is cut between them.
  auto charCuts = [&](const std::string& w) {
    std::vector<std::size_t> cuts;
    for (std::size_t at = 0; at < w.size();) {
      const auto& c = *std::find_if(chars.begin(), chars.end(), [&](auto& c) {
        return w.compare(at, c.size(), c) == 0;
      });
      at += c.size();
      cuts.push_back(at);
    }
    return cuts;
  };
  for (std::size_t i = 0; i < count; ++i) {
    switch (random() % 6) {
      case 0:
        set.bytes.push_back(word(12));  // long
        break;
      case 1:
      case 2:
        if (!set.bytes.empty()) {
          // A prefix or a tail of a term already there.
          const std::string w = set.bytes[random() % set.bytes.size()];
          const auto cuts = charCuts(w);
          const std::size_t cut = cuts[random() % cuts.size()];
          set.bytes.push_back(random() % 2
                                  ? w.substr(0, cut)
                                  : (cut < w.size() ? w.substr(cut) : w));
          break;
        }
        [[fallthrough]];
      default:
        set.bytes.push_back(word(3));
    }
  }
  // Listed twice: the same bytes again, anywhere.
  for (std::size_t i = 0, n = set.bytes.size() / 5; i < n; ++i) {
    set.bytes.push_back(set.bytes[random() % set.bytes.size()]);
  }
  std::shuffle(set.bytes.begin(), set.bytes.end(), random);
  std::vector<int> next(set.lists, 0);
  for (const std::string& b : set.bytes) {
    const std::size_t list = random() % set.lists;
    set.terms.push_back({b, int(list + 1), next[list]++});
  }
  return set;
}

// Random sets, from one term to hundreds, against the simple model in both
// encodings and both layouts: whole texts and streams cut everywhere, with
// matches and with hits alone.
TEST(Matcher, AgreesWithTheSimpleModelOnRandomTermSets) {
  struct Alphabet {
    const char* name;
    TextEncoding encoding;
    std::vector<std::string> chars;  // what terms are made of
    std::vector<std::string> extra;  // and texts also have
  };
  const std::vector<Alphabet> alphabets = {
      // Trails that are ASCII or lead bytes, so that a term's bytes turn up
      // across characters; a lone lead byte shifts what follows.
      {"gbk",
       TextEncoding::kGbk,
       {"a", "b",
        "\x81"
        "a",
        "\xB0\xA1", "\xA1\xB0", "\xB0\xB0", G("打"), G("抢")},
       {"\xB0", "\x81"}},
      {"utf8",
       TextEncoding::kUtf8,
       {"a", "b", "\xC3\xA9", "中", "丸", "\xF0\x9F\x98\x80", "打"},
       {"\xB8", "\xE4"}},
  };
  struct Size {
    const char* name;
    std::size_t count;
  };
  const std::vector<Size> sizes = {
      {"one", 1}, {"few", 6}, {"dozens", 40}, {"hundreds", 400}};
  std::mt19937 random(2024);
  for (const Alphabet& alphabet : alphabets) {
    for (const Size& size : sizes) {
      for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(std::string(alphabet.name) + " " + size.name + " " +
                     std::to_string(round));
        const RandomSet set = MakeRandomSet(random, alphabet.chars, size.count);
        std::string text;
        while (text.size() < 600) {
          if (random() % 4 == 0) {
            text += set.bytes[random() % set.bytes.size()];
          } else if (random() % 10 == 0) {
            text += alphabet.extra[random() % alphabet.extra.size()];
          } else {
            text += alphabet.chars[random() % alphabet.chars.size()];
          }
        }
        const auto want =
            FindMatchesBySearch(text, set.terms, alphabet.encoding);
        // Saturated exactly when the text holds every distinct term.
        std::map<std::pair<int, int>, std::string_view> bytesOf;
        std::set<std::string_view> found, distinct;
        for (const MatcherTerm& t : set.terms) {
          bytesOf[{t.list, t.index}] = t.bytes;
          distinct.insert(t.bytes);
        }
        for (const TermMatch& m : want)
          found.insert(bytesOf[{m.category, m.term}]);
        for (auto layout :
             {TermMatcher::Layout::kWindowed, TermMatcher::Layout::kTrie}) {
          SCOPED_TRACE(layout == TermMatcher::Layout::kTrie ? "trie"
                                                            : "windowed");
          const auto matcher = TermMatcher::Build(set.terms, set.lists,
                                                  alphabet.encoding, layout);
          const CheckHits wantHits = matcher->HitsOf(want);
          ASSERT_EQ(matcher->FindMatches(text), want);
          ASSERT_EQ(matcher->FindHits(text), wantHits);
          for (std::size_t block : {1, 2, 3, 5, 64, 100, 256, 1000}) {
            SCOPED_TRACE(block);
            CheckHits hits;
            bool saturated = false;
            ASSERT_EQ(
                StreamMatchesOf(*matcher, text, block, &hits, true, &saturated),
                want);
            EXPECT_EQ(hits, wantHits);
            EXPECT_FALSE(saturated);
            ASSERT_TRUE(
                StreamMatchesOf(*matcher, text, block, &hits, false, &saturated)
                    .empty());
            EXPECT_EQ(hits, wantHits);
            EXPECT_EQ(saturated, found.size() == distinct.size());
          }
        }
      }
    }
  }
}

// The block classifier: character starts as IsGbkCharStart gives them,
// short terms where they are and windowed places where the filter passes,
// the same from every implementation this processor runs, on random bytes
// with long runs of high bytes.
TEST(BlockClassifier, AgreesWithCharacterByCharacterReading) {
  using namespace detail;
  // Two-byte terms alone (GBK's case) and with a three-byte one.
  const Text da = G("打");
  ShortTermSet twoByteTerms;
  twoByteTerms.Add(reinterpret_cast<const uint8_t*>(da.data()), 2);
  twoByteTerms.Add(reinterpret_cast<const uint8_t*>("JB"), 2);
  ShortTermSet mixedTerms = twoByteTerms;
  mixedTerms.Add(reinterpret_cast<const uint8_t*>("\xE6\x89\x93"), 3);

  std::mt19937 random(5);
  // A filter with about one bit in three set, so that windowed places are
  // neither rare nor everywhere.
  std::vector<uint64_t> bits(kFilterWords);
  for (uint64_t& word : bits) {
    word = uint64_t(random()) << 32 | random();
    word &= uint64_t(random()) << 32 | random();
  }
  // Without byte sets every character start is a candidate (more than a
  // vector of them in a block); with them, a few.
  WindowFilter everyPlace;
  everyPlace.bits = bits.data();
  WindowFilter byteSets = everyPlace;
  byteSets.count = 2;
  byteSets.offset = {0, 2};
  for (int b = 0x80; b < 0xC0; ++b) byteSets.sets[0].Add(uint8_t(b));
  byteSets.sets[0].Add('X');
  for (int b = 0x30; b < 0x3A; ++b) byteSets.sets[1].Add(uint8_t(b));
  for (int b = 0xA0; b < 0x100; ++b) byteSets.sets[1].Add(uint8_t(b));

  // More blocks than a classifier takes in one batch.
  constexpr std::size_t kBlocks = 40;
  std::string data(64 * kBlocks + 8, '\0');
  for (int round = 0; round < 200; ++round) {
    const int highShare = int(random() % 101);  // percent
    for (char& c : data) {
      c = char(int(random() % 100) < highShare ? 0x80 + random() % 128
                                               : random() % 128);
      if (random() % 40 == 0) c = da[random() % 2];
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
    // A first byte that does not begin a character is the trail of a lead
    // byte before the blocks.
    const bool firstStarts = round % 2 == 0;
    const Text read = (firstStarts ? "" : "\x81") + data;
    const std::size_t shift = firstStarts ? 0 : 1;
    const ShortTermSet& shortTerms = round % 4 < 2 ? twoByteTerms : mixedTerms;
    WindowFilter filter = round % 3 == 0 ? everyPlace : byteSets;
    filter.windowOffset = round % 5 < 2 ? 1 : 0;
    for (TextEncoding encoding : {TextEncoding::kGbk, TextEncoding::kUtf8}) {
      BlockMasks portable[kBlocks];
      bool portableStart = firstStarts;
      ClassifyBlocksWith(Classifier::kPortable, encoding, bytes, kBlocks,
                         portableStart, shortTerms, filter, portable);
      for (std::size_t i = 0; i < 64 * kBlocks; ++i) {
        const bool start = (portable[i / 64].starts >> (i % 64)) & 1;
        const bool want = encoding == TextEncoding::kGbk
                              ? IsGbkCharStart(read, i + shift)
                              : (uint8_t(data[i]) & 0xC0) != 0x80;
        ASSERT_EQ(start, want) << i;
        const bool term = (portable[i / 64].shortTerms >> (i % 64)) & 1;
        ASSERT_EQ(term, shortTerms.Find(bytes + i, 3) >= 0) << i;
        bool pass = start;
        for (int k = 0; k < filter.count; ++k) {
          pass = pass && filter.sets[std::size_t(k)].Contains(
                             bytes[i + filter.offset[std::size_t(k)]]);
        }
        pass =
            pass &&
            FilterHas(bits.data(),
                      WindowHash(LoadWindow(bytes + i, filter.windowOffset)));
        ASSERT_EQ((portable[i / 64].windowed >> (i % 64)) & 1, pass) << i;
      }
      if (encoding == TextEncoding::kGbk) {
        ASSERT_EQ(portableStart, IsGbkCharStart(read, 64 * kBlocks + shift));
      }
      for (Classifier c :
           {Classifier::kSse2, Classifier::kAvx2, Classifier::kAvx512}) {
        if (!ClassifierRuns(c)) continue;
        SCOPED_TRACE(ClassifierName(c));
        BlockMasks masks[kBlocks];
        bool start = firstStarts;
        ClassifyBlocksWith(c, encoding, bytes, kBlocks, start, shortTerms,
                           filter, masks);
        EXPECT_EQ(start, portableStart);
        for (std::size_t b = 0; b < kBlocks; ++b) {
          EXPECT_EQ(masks[b].starts, portable[b].starts);
          // Short terms and windowed places may be more, never fewer.
          EXPECT_EQ(masks[b].shortTerms & portable[b].shortTerms,
                    portable[b].shortTerms);
          EXPECT_EQ(masks[b].windowed & portable[b].windowed,
                    portable[b].windowed);
        }
      }
    }
  }
}

}  // namespace
}  // namespace qalvoren
