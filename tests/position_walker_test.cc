// Placing matches against a walk one character at a time: the character
// counter (each implementation this processor runs), the walker and the
// placer, on named cases and on generated text cut at every place.
#include "search/position_walker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "search/placement.h"
#include "search/placement_model.h"
#include "text/char_counter.h"

namespace qalvoren {

// Lets gtest print a failing CharCount in full. Fields appear in the order the named cases list
// them, and endsOnLead is shown only when set.
void PrintTo(const CharCount& c, std::ostream* out) {
  *out << "{chars " << c.chars << ", lineFeeds " << c.lineFeeds
       << ", afterLastLineFeed " << c.afterLastLineFeed << ", fourByte "
       << c.fourByte << (c.endsOnLead ? ", endsOnLead" : "") << "}";
}

namespace models {
// Defined inside models, beside WalkPlace, so gtest finds it by argument-dependent lookup when a
// place comparison fails.
void PrintTo(const WalkPlace& p, std::ostream* out) {
  *out << "at " << p.at << ", offset " << p.inputOffset << ", line " << p.line
       << ", column " << p.column;
}
}  // namespace models

namespace {

using Place = models::WalkPlace;
using ModelWalker = models::WalkModel;

// Picks the GBK rules in the model and in RandomText from the decoded text's encoding rather than
// from the source kind.
bool IsGbk(SourceEncoding source) {
  return TextEncodingOf(source) == TextEncoding::kGbk;
}

// Byte length of the character that starts at `at`, by the model's rules. The named cases expect a
// GBK lead byte followed by an LF to stand alone, so the LF is counted as its own character.
std::size_t ModelLength(const std::string& text, std::size_t at, bool gbk) {
  return models::CharLength(text, at, gbk);
}

// The character counter's rules on `text` taken alone.
CharCount ModelCount(const std::string& text, bool gbk) {
  // Every field starts at zero, so an empty text gives the all-zero count the "empty" case
  // expects.
  CharCount c;
  for (std::size_t at = 0; at < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    // In UTF-8 only lead bytes are counted, so bytes of a character cut off at the start add
    // nothing. Example: "\x98\x80a\xE7" skips two bytes and counts 'a' and 0xE7, giving 2
    // characters.
    if (!gbk && (lead & 0xC0) == 0x80) {  // a character cut at the start
      ++at;
      continue;
    }
    // A character counts once wherever it ends. A trailing UTF-8 lead with its tail cut off still
    // counts.
    ++c.chars;
    if (lead == '\n') {
      ++c.lineFeeds;
      c.afterLastLineFeed = 0;
    } else {
      ++c.afterLastLineFeed;
    }
    if (!gbk && lead >= 0xF0) ++c.fourByte;
    // A GBK high byte that is the last byte of the text has no partner. Example: "ab\xB0" ends on
    // a lead. By contrast, "\xB0\xB0" is one pair and does not.
    if (gbk && lead >= 0x80 && at + 1 == text.size()) c.endsOnLead = true;
    at += gbk ? ModelLength(text, at, true) : 1;
  }
  return c;
}

// Only the implementations CharCounterRuns accepts on this processor, so the SSE2 and AVX2
// versions are skipped where they cannot run.
std::vector<CharCounter> CountersThatRun() {
  std::vector<CharCounter> counters;
  for (CharCounter c :
       {CharCounter::kPortable, CharCounter::kSse2, CharCounter::kAvx2}) {
    if (CharCounterRuns(c)) counters.push_back(c);
  }
  return counters;
}

// Random text with many line ends, as the decoder gives it: valid UTF-8
// for Unicode inputs, any bytes for GBK, often long runs of bytes of 0x80
// or above (whose parity decides where characters begin).
std::string RandomText(std::mt19937& random, SourceEncoding source,
                       std::size_t size) {
  // Valid UTF-8 pieces of one to four bytes, with CR LF and blank lines. Any concatenation of them
  // stays valid UTF-8.
  static const char* const kPieces[] = {"a",
                                        "\n",
                                        "\r\n",
                                        "\n\n",
                                        "abcdefghijkl",
                                        "\xC3\xA9",
                                        "\xE7\xA7\x92",
                                        "\xF0\x9F\x98\x80"};
  std::string text;
  // The last piece or run may carry the text past `size`.
  while (text.size() < size) {
    // Out of 20 rolls: one appends a run of 0 to 139 copies of one high byte (0x81..0xFE), six a
    // lone high byte, three an LF, two a high byte then an LF, one a CR, and seven a letter. The
    // long runs shift the parity that decides where pairs begin.
    if (IsGbk(source)) {
      const unsigned roll = random() % 20;
      const char high = char(0x81 + random() % 0x7E);
      if (roll == 0) {
        text.append(random() % 140, high);
      } else {
        text += roll < 7    ? std::string(1, high)
                : roll < 10 ? std::string(1, '\n')
                : roll < 12 ? std::string{high, '\n'}
                : roll < 13 ? std::string(1, '\r')
                            : std::string(1, char('a' + random() % 26));
      }
    } else {
      text += kPieces[random() % std::size(kPieces)];
    }
  }
  return text;
}

const SourceEncoding kSources[] = {
    SourceEncoding::kGbkAsIs, SourceEncoding::kGbkStrict, SourceEncoding::kUtf8,
    SourceEncoding::kUtf16LE, SourceEncoding::kUtf16BE};

std::string SourceName(SourceEncoding source) {
  return "encoding " + std::to_string(int(source));
}

TEST(CharCounter, NamedCases) {
  const std::string ascii63(63, 'a');
  struct Case {
    const char* name;
    bool gbk;
    std::string text;
    CharCount want;
  };
  // Example: 65 bytes of 0xB0 make 32 pairs plus a lone final lead, so 33 characters ending on a
  // lead. The ascii63 cases put the 64th byte, and so a block edge, between a lead and what
  // follows it.
  const Case cases[] = {
      {"empty", true, "", {}},
      {"CR LF", true, "a\r\nb\r\n", {6, 2, 0, 0, false}},
      {"lone CR", true, "a\rb", {3, 0, 3, 0, false}},
      {"GBK pairs", true, "\xB0\xA1x\xB0\xA1", {3, 0, 3, 0, false}},
      {"GBK lead byte before LF", true, "\xB0\n\xB0\xA1", {3, 1, 1, 0, false}},
      {"GBK trail byte before LF", true, "\xB0\xB0\xB0\n", {3, 1, 0, 0, false}},
      {"GBK lead byte at the end", true, "ab\xB0", {3, 0, 3, 0, true}},
      {"GBK trail byte at the end", true, "\xB0\xB0", {1, 0, 1, 0, false}},
      {"GBK trail byte 0x0D", true, "\xB0\r\n", {2, 1, 0, 0, false}},
      {"GBK lead byte before LF across blocks",
       true,
       ascii63 + "\xB0\nb",
       {66, 1, 1, 0, false}},
      {"GBK pair across blocks",
       true,
       ascii63 + "\xB0\xA1",
       {64, 0, 64, 0, false}},
      {"GBK run of 65 high bytes",
       true,
       std::string(65, '\xB0'),
       {33, 0, 33, 0, true}},
      {"UTF-8 CR LF", false, "a\r\n\xE7\xA7\x92", {4, 1, 1, 0, false}},
      {"UTF-8 emoji",
       false,
       "\xF0\x9F\x98\x80\n\xF0\x9F\x98\x80",
       {3, 1, 1, 2, false}},
      {"UTF-8 cut characters",
       false,
       "\x98\x80"
       "a\xE7",
       {2, 0, 2, 0, false}},
      {"UTF-8 LF at byte 64",
       false,
       ascii63 + "\n\xC3\xA9",
       {65, 1, 1, 0, false}},
  };
  for (const CharCounter counter : CountersThatRun()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(CharCounterName(counter)) + ": " + c.name);
      EXPECT_EQ(c.gbk ? CountGbkCharsWith(counter, c.text)
                      : CountUtf8CharsWith(counter, c.text),
                c.want);
      // The model is held to the same expected counts, so agreement in the range test below means
      // agreement with these hand-checked values.
      EXPECT_EQ(ModelCount(c.text, c.gbk), c.want);  // the model's own check
    }
  }
}

// Every range from random starts to every end cuts characters at both edges. This exercises the
// skipped leading continuation bytes and endsOnLead against every counter.
TEST(CharCounter, AgreesWithTheModelOnEveryRange) {
  std::mt19937 random(5);
  for (const SourceEncoding source :
       {SourceEncoding::kGbkAsIs, SourceEncoding::kUtf8}) {
    const bool gbk = IsGbk(source);
    for (int round = 0; round < 6; ++round) {
      const std::string text = RandomText(random, source, 150 + random() % 150);
      for (std::size_t from = 0; from < text.size(); from += 1 + random() % 7) {
        for (std::size_t to = from; to <= text.size(); ++to) {
          const std::string range = text.substr(from, to - from);
          const CharCount want = ModelCount(range, gbk);
          for (const CharCounter counter : CountersThatRun()) {
            const CharCount got = gbk ? CountGbkCharsWith(counter, range)
                                      : CountUtf8CharsWith(counter, range);
            ASSERT_EQ(got, want)
                << CharCounterName(counter) << ", " << SourceName(source)
                << ", round " << round << ", bytes " << from << " to " << to;
            // CountLineFeedsWith gives the LF count and the offset just past the last LF, or 0
            // when there is none.
            const std::size_t last = range.rfind('\n');
            ASSERT_EQ(CountLineFeedsWith(counter, range),
                      (LineFeeds{want.lineFeeds,
                                 last == std::string::npos ? 0 : last + 1}))
                << CharCounterName(counter) << ", " << SourceName(source)
                << ", round " << round << ", bytes " << from << " to " << to;
          }
        }
      }
    }
  }
}

// Past the 255 vectors after which the LF counts are summed.
TEST(CharCounter, LineFeedsOfLongTexts) {
  // Lines of 0 to 96 x's, each ending in an LF, until the text reaches 40000 bytes.
  std::string lines;
  for (int i = 0; lines.size() < 40000; ++i) {
    lines += std::string(std::size_t(i % 97), 'x') + "\n";
  }
  const std::size_t feeds =
      std::size_t(std::count(lines.begin(), lines.end(), '\n'));
  const std::string none(40000, '\xB4');
  for (const CharCounter counter : CountersThatRun()) {
    SCOPED_TRACE(CharCounterName(counter));
    // The "yz" after the final LF leaves the count alone, and the offset stays just past that LF.
    EXPECT_EQ(CountLineFeedsWith(counter, lines + "yz"),
              (LineFeeds{feeds, lines.size()}));
    // A single LF in front of 40000 high bytes with none after it must still be found at offset 1.
    EXPECT_EQ(CountLineFeedsWith(counter, "\n" + none), (LineFeeds{1, 1}));
    EXPECT_EQ(CountLineFeedsWith(counter, none), (LineFeeds{0, 0}));
  }
}

TEST(PositionWalker, NamedCases) {
  const uint64_t k5GiB = uint64_t{5} << 30;
  const std::string emoji = "\xF0\x9F\x98\x80";
  struct Case {
    const char* name;
    SourceEncoding source;
    uint64_t inputOffset, line;  // where the text starts
    std::string text;
    std::size_t target;
    bool overCrossing;
    Place want;
  };
  // Each want is {at, inputOffset, line, column}. Examples: a lone CR starts no line, so 'c' sits
  // at column 5. A target inside a GBK pair goes to byte 3 when over, or stops at byte 1 before
  // it. In UTF-16 input, input offsets count two bytes per unit: after the 2-byte mark, 'a' and 秒
  // put text byte 4 at input offset 6.
  const Case cases[] = {
      {"CR LF",
       SourceEncoding::kGbkAsIs,
       0,
       1,
       "ab\r\ncd",
       5,
       true,
       {5, 5, 2, 2}},
      {"lone CR",
       SourceEncoding::kGbkAsIs,
       0,
       1,
       "ab\rcd",
       4,
       true,
       {4, 4, 1, 5}},
      {"GBK lead byte before LF",
       SourceEncoding::kGbkAsIs,
       0,
       1,
       "\xB0\xA1\xB0\nx",
       4,
       true,
       {4, 4, 2, 1}},
      {"GBK target on an LF after a lead byte",
       SourceEncoding::kGbkAsIs,
       0,
       1,
       "a\xB0\nx",
       2,
       true,
       {2, 2, 1, 3}},
      {"GBK target inside a character, over",
       SourceEncoding::kGbkAsIs,
       0,
       1,
       "a\xB0\xA1"
       "b",
       2,
       true,
       {3, 3, 1, 3}},
      {"GBK target inside a character, before",
       SourceEncoding::kGbkAsIs,
       0,
       1,
       "a\xB0\xA1"
       "b",
       2,
       false,
       {1, 1, 1, 2}},
      {"GBK lead byte at the end",
       SourceEncoding::kGbkStrict,
       0,
       1,
       "a\xB0\xA1\xB0",
       4,
       false,
       {4, 4, 1, 4}},
      {"UTF-8 after a byte-order mark",
       SourceEncoding::kUtf8,
       3,
       1,
       "a\xE7\xA7\x92"
       "b",
       4,
       true,
       {4, 7, 1, 3}},
      {"UTF-8 target inside a character, before",
       SourceEncoding::kUtf8,
       3,
       1,
       "a\xE7\xA7\x92"
       "b",
       2,
       false,
       {1, 4, 1, 2}},
      {"UTF-16 after a byte-order mark",
       SourceEncoding::kUtf16LE,
       2,
       1,
       "a\xE7\xA7\x92"
       "b",
       4,
       true,
       {4, 6, 1, 3}},
      {"UTF-16 emoji",
       SourceEncoding::kUtf16BE,
       2,
       1,
       emoji + "\n" + emoji + "b",
       9,
       true,
       {9, 12, 2, 2}},
      {"UTF-16 target inside an emoji, over",
       SourceEncoding::kUtf16LE,
       0,
       1,
       "a" + emoji,
       2,
       true,
       {5, 6, 1, 3}},
      {"past 4 GiB, GBK",
       SourceEncoding::kGbkAsIs,
       k5GiB,
       6'000'000'000,
       "\xB0\xA1\n\xB0\xA1",
       5,
       true,
       {5, k5GiB + 5, 6'000'000'001, 2}},
      {"past 4 GiB, UTF-16",
       SourceEncoding::kUtf16LE,
       k5GiB,
       6'000'000'000,
       emoji + "\n" + emoji,
       9,
       true,
       {9, k5GiB + 10, 6'000'000'001, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PositionWalker walker(c.source, c.inputOffset, c.line);
    // Walk returns the text position reached. The walker's own accessors give the offset, line and
    // column there.
    const std::size_t at = walker.Walk(c.text, 0, c.target, c.overCrossing);
    EXPECT_EQ((Place{at, walker.inputOffset(), walker.line(), walker.column()}),
              c.want);
    ModelWalker model(c.source, c.inputOffset, c.line);
    model.Walk(c.text, c.target, c.overCrossing);
    EXPECT_EQ(model.place(), c.want);  // the model's own check
  }
}

TEST(PositionWalker, BulkWalkAgreesWithOneCharacterAtATime) {
  std::mt19937 random(8);
  for (const SourceEncoding source : kSources) {
    for (int round = 0; round < 200; ++round) {
      const std::string text = RandomText(random, source, 1 + random() % 1000);
      SCOPED_TRACE(SourceName(source) + ", round " + std::to_string(round));
      PositionWalker walker(source, 0, 1);
      // A model walker fed the same sequence of targets gives the place expected after each walk.
      ModelWalker model(source);
      std::size_t at = 0;
      while (at < text.size()) {
        // Walks long enough to find the LFs first, too.
        const std::size_t target = at + random() % 600;
        const bool overCrossing = random() % 2;
        at = walker.Walk(text, at, target, overCrossing);
        model.Walk(text, target, overCrossing);
        ASSERT_EQ(
            (Place{at, walker.inputOffset(), walker.line(), walker.column()}),
            model.place())
            << "to " << target << (overCrossing ? " over" : " before");
        // After stopping before a character that spans the target, the next walk uses the same
        // target but goes over. This moves both walkers past that character, exercising over-walks
        // from mid-text.
        if (at < std::min(target, text.size()) && !overCrossing) {
          at = walker.Walk(text, at, target, true);  // step the cut one
          model.Walk(text, target, true);
        }
      }
    }
  }
}

// The placer given the text in two pieces cut at every place, with a match
// at every character start, against the model's place of each.
TEST(MatchPlacer, PlacesEveryCharacterAtEveryCut) {
  std::mt19937 random(3);
  // The starting offset is 2^32, so offsets that need more than 32 bits must still come out right.
  const uint64_t startOffset = uint64_t{1} << 32, startLine = 7;
  for (const SourceEncoding source : kSources) {
    for (int round = 0; round < 3; ++round) {
      const std::string text = RandomText(random, source, 100 + random() % 150);
      SCOPED_TRACE(SourceName(source) + ", round " + std::to_string(round));
      std::vector<TermMatch> matches;
      std::vector<MatchRecord> want;
      ModelWalker model(source, startOffset, startLine);
      // The model walks over to each character start. There it records one length-1 match,
      // expecting a record of category 1, term 0 at that place.
      for (std::size_t at = 0; at < text.size();
           at += ModelLength(text, at, IsGbk(source))) {
        model.Walk(text, at, true);
        const Place& p = model.place();
        matches.push_back({at, 1, 0});
        want.push_back({1, 0, p.inputOffset, p.line, p.column});
      }
      std::vector<MatchRecord> whole;
      // Placing every match over the whole text in one call must give the model's records.
      MatchPlacer::PlaceIn(text, source, startOffset, startLine, matches,
                           whole);
      ASSERT_EQ(whole, want);
      // Every character, and a few, so that walks go far past a cut too.
      std::vector<TermMatch> few;
      std::vector<MatchRecord> wantFew;
      // Every 13th match, so that one Place call walks many characters, including across the cut.
      for (std::size_t i = 0; i < matches.size(); i += 13) {
        few.push_back(matches[i]);
        wantFew.push_back(want[i]);
      }
      for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        for (const bool all : {true, false}) {
          const std::vector<TermMatch>& given = all ? matches : few;
          // The byte at the cut is given with the first piece.
          const std::size_t first = std::min(cut + 1, text.size());
          MatchPlacer placer(source, startOffset, startLine);
          std::vector<MatchRecord> got;
          auto split = given.begin();
          while (split != given.end() && split->offset < cut) ++split;
          placer.Text(std::string_view(text).substr(0, first));
          placer.Place({given.begin(), split}, cut, got);
          placer.Text(std::string_view(text).substr(first));
          placer.Place({split, given.end()}, text.size(), got);
          ASSERT_EQ(got, all ? want : wantFew)
              << "cut at " << cut << (all ? "" : ", a few matches");
        }
      }
    }
  }
}

// Four UTF-16 units at two bytes each give 8 bytes.
TEST(PositionWalker, InputLengthOfUtf16CountsUnits) {
  // a, 秒 (one unit each) and 😀 (a surrogate pair).
  EXPECT_EQ(
      InputLengthOf(SourceEncoding::kUtf16LE, "a\xE7\xA7\x92\xF0\x9F\x98\x80"),
      8u);
  // In UTF-8 the input length is just the text's own byte length.
  EXPECT_EQ(InputLengthOf(SourceEncoding::kUtf8, "a\xE7\xA7\x92"), 4u);
}

}  // namespace
}  // namespace qalvoren
