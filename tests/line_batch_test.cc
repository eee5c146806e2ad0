// A batch of lines is scanned whole and most of its records are written by
// a fast path; every record must be the one its line gives when it is
// checked alone, by the plain route: the matcher, the allow filter, the
// lists chosen, placement and the record writer, on that line only.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "check/matcher.h"
#include "gbk_literal.h"
#include "per_line_fixture.h"
#include "print/line_records.h"
#include "search/match_rules.h"
#include "search/per_line_run.h"
#include "search/placement.h"
#include "search/position_walker.h"

namespace qalvoren {
namespace {

using testing::G;

// The records of `text` checked line by line, each line a text of its own.
std::string EachLineAlone(std::string_view text, LineBatchPlace place,
                          const MatchRules& rules, const std::string& name) {
  const TermMatcher& matcher = TermMatcher::For(TextEncodingOf(place.source));
  std::string out;
  uint64_t number = place.firstLine;
  uint64_t offset = place.inputOffset;
  for (std::size_t pos = 0; pos < text.size(); ++number) {
    const std::size_t lf = text.find('\n', pos);
    const std::size_t end = lf == std::string_view::npos ? text.size() : lf;
    std::string_view line = text.substr(pos, end - pos);
    if (lf != std::string_view::npos && line.ends_with('\r')) {
      line.remove_suffix(1);
    }
    std::vector<TermMatch> matches = matcher.FindMatches(line);
    RuleFilter allow(rules, matcher.encoding());
    allow.Feed(line);
    allow.Finish();
    allow.Filter(matches);
    std::vector<MatchRecord> records;
    MatchPlacer::PlaceIn(line, place.source, offset, number, matches, records);
    AppendLineRecord(out, name, number, HitsOfMatches(matches), records);
    const std::size_t next = lf == std::string_view::npos ? end : lf + 1;
    offset += InputLengthOf(place.source, text.substr(pos, next - pos));
    pos = next;
  }
  return out;
}

MatchRules Rules(bool allow, bool someLists) {
  MatchRules rules;
  if (allow) {
    rules.allow.AddUtf8("打开");
    rules.allow.AddUtf8("安全高效");
  }
  if (someLists)
    rules.categories = {false, false, true, true, false, false, true};
  return rules;
}

struct Case {
  const char* name;
  SourceEncoding source;
  std::string text;  // as decoded
};

void ExpectSameAsEachLineAlone(const Case& c) {
  for (const bool allow : {false, true}) {
    for (const bool someLists : {false, true}) {
      const MatchRules rules = Rules(allow, someLists);
      // Line numbers about to gain a digit; without a file name, with one,
      // and with one too long for a short record.
      for (const uint64_t first : {1u, 8u, 99997u}) {
        for (const std::string& file :
             {std::string(), std::string("f\\g"), std::string(40, 'n')}) {
          SCOPED_TRACE(std::to_string(allow) + std::to_string(someLists) +
                       " line " + std::to_string(first) + " file " + file);
          const LineBatchPlace place{c.source, first, 5};
          std::string got = "kept:";
          const bool found =
              testing::CheckLines(c.text, place, rules, file, got);
          const std::string want = EachLineAlone(c.text, place, rules, file);
          EXPECT_EQ(got, "kept:" + want);
          EXPECT_EQ(found, want.find("\"matches\"") != std::string::npos);
        }
      }
    }
  }
}

TEST(PerLineBatch, NamedCasesSameAsEachLineAlone) {
  const std::string utf8 = "限时秒杀\r\n\n😀打折打开\n安全高效\r\r\n治疗";
  const std::vector<Case> cases = {
      {"empty", SourceEncoding::kGbkAsIs, ""},
      {"one LF", SourceEncoding::kGbkAsIs, "\n"},
      {"empty lines and CRs", SourceEncoding::kGbkAsIs, "\n\r\n\r\r\n\n\r"},
      {"GBK: lead byte before LF, then a term", SourceEncoding::kGbkAsIs,
       "\x81\n" + G("秒杀") + "\n\xFE\r\n" + G("打") + "\x81"},
      {"GBK: terms at line starts and ends, no final LF",
       SourceEncoding::kGbkStrict,
       G("秒杀限时秒杀\n打\nJB\r\n治疗JB") + "\n" + G("打")},
      {"GBK: NUL, 0x80 and 0xFF as decoded, lone CR inside a line",
       SourceEncoding::kGbkAsIs,
       std::string("a\0b", 3) + G("秒杀") + "?\r" + G("打") + "?\n" +
           std::string(1, '\0') + "\n"},
      {"GBK: allowed phrase with a term in it", SourceEncoding::kGbkAsIs,
       G("打开门，打人\n安全高效，高效\n打开")},
      {"lines longer than 64 bytes", SourceEncoding::kGbkAsIs,
       std::string(150, 'x') + G("秒杀") + std::string(70, 'y') + "\n" +
           std::string(64, 'z') + "\n" + std::string(63, 'w') + G("打")},
      {"UTF-8", SourceEncoding::kUtf8, utf8},
      {"UTF-16: input offsets of two and four bytes", SourceEncoding::kUtf16LE,
       utf8},
      {"UTF-16 BE", SourceEncoding::kUtf16BE, utf8 + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectSameAsEachLineAlone(c);
  }
}

// Texts made of pieces that end and split lines in every way, and of terms
// and phrases next to them.
TEST(PerLineBatch, GeneratedTextsSameAsEachLineAlone) {
  const std::vector<std::string> shared = {"\n",
                                           "\n",
                                           "\r\n",
                                           "\r",
                                           "\n\n",
                                           "a",
                                           "JB",
                                           "jb",
                                           std::string(1, '\0'),
                                           std::string(40, 'x')};
  std::vector<std::string> gbk = shared;
  for (const char* piece : {"秒杀", "打", "打开", "安全高效", "治疗", "高效",
                            "限时", "对一", "砸", "，"}) {
    gbk.push_back(G(piece));
  }
  for (const char* piece : {"\x81\n", "\x81", "\xFE", "?"})
    gbk.push_back(piece);
  std::vector<std::string> utf8 = shared;
  for (const char* piece :
       {"秒杀", "打", "打开", "安全高效", "治疗", "高效", "😀", "é", "，"}) {
    utf8.push_back(piece);
  }
  std::mt19937 random(20240611);
  for (int round = 0; round < 60; ++round) {
    const SourceEncoding source = round % 3 == 0   ? SourceEncoding::kGbkAsIs
                                  : round % 3 == 1 ? SourceEncoding::kUtf8
                                                   : SourceEncoding::kUtf16LE;
    const auto& pieces = source == SourceEncoding::kGbkAsIs ? gbk : utf8;
    Case c{"generated", source, ""};
    const int count = int(random() % 200);
    for (int i = 0; i < count; ++i) c.text += pieces[random() % pieces.size()];
    SCOPED_TRACE("round " + std::to_string(round));
    ExpectSameAsEachLineAlone(c);
  }
}

}  // namespace
}  // namespace qalvoren
