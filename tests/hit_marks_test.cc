#include "ui/hit_marks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/catalogue.h"
#include "check/matcher.h"
#include "gbk_literal.h"

namespace qalvoren::ui {
namespace {

using testing::G;

// A span or mark written out: UTF-16 range, list, and the term(s) in UTF-8.
struct Place {
  std::size_t begin, end;
  int category;
  std::string terms;  // tooltip text for marks, the term for spans
  friend bool operator==(const Place&, const Place&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Place& p) {
    return out << "[" << p.begin << "," << p.end << ") list " << p.category
               << " " << p.terms;
  }
};

std::vector<BoxSpan> SpansOf(std::u16string_view box) {
  const Text gbk = GbkOfBoxText(box);
  return SpansInBox(box, gbk,
                    TermMatcher::For(TextEncoding::kGbk).FindMatches(gbk));
}

TEST(HitMarks, BoxTextAsTheCheckReadsIt) {
  EXPECT_EQ(GbkOfBoxText(u"一\n二\u2029三\u2028四\r五"),
            G("一\r\n二\r\n三\r\n四\r五"));
  EXPECT_EQ(GbkOfBoxText(u"😀ก\xD800"), "???");
}

TEST(HitMarks, SpansInTheBox) {
  struct Case {
    const char* name;
    std::u16string box;
    std::vector<Place> want;
  };
  const Case cases[] = {
      {"term after an emoji (a surrogate pair, one ?)",
       u"😀秒杀",
       {{2, 4, 3, "秒杀"}}},
      {"after LF, which the check read as CR LF",
       u"a\n秒杀",
       {{2, 4, 3, "秒杀"}}},
      {"after paragraph and line separators",
       u"a\u2029b\u2028秒杀",
       {{4, 6, 3, "秒杀"}}},
      {"after a character not in GBK", u"ก秒杀", {{1, 3, 3, "秒杀"}}},
      {"after the euro sign", u"€秒杀", {{1, 3, 3, "秒杀"}}},
      {"after an unpaired surrogate", u"\xD800秒杀", {{1, 3, 3, "秒杀"}}},
      {"ASCII term", u"x JB", {{2, 4, 1, "JB"}}},
      {"doubled term", u"秒杀，秒杀", {{0, 2, 3, "秒杀"}, {3, 5, 3, "秒杀"}}},
      {"term in two lists", u"减肥", {{0, 2, 6, "减肥"}, {0, 2, 7, "减肥"}}},
      {"term listed twice in one list, once here",
       u"脱敏",
       {{0, 2, 7, "脱敏"}}},
      {"overlapping terms of two lists",
       u"燃烧脂肪",
       {{0, 4, 6, "燃烧脂肪"}, {1, 2, 4, "烧"}}},
      {"对一 holds the bytes of 砸 but not the character", u"对一", {}},
      {"no term", u"你好，世界\n", {}},
      {"empty box", u"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Place> got;
    for (const BoxSpan& s : SpansOf(c.box)) {
      got.push_back({s.begin, s.end, s.category,
                     std::string(CategoryTermsUtf8(s.category)[s.term])});
    }
    EXPECT_EQ(got, c.want);
  }
}

TEST(HitMarks, MatchesBeyondTheTextsAreLeftOut) {
  const std::u16string box = u"秒杀秒杀";
  const Text gbk = GbkOfBoxText(box);
  const auto matches = TermMatcher::For(TextEncoding::kGbk).FindMatches(gbk);
  ASSERT_EQ(matches.size(), 2u);
  // The box lost its last character after the check.
  EXPECT_EQ(SpansInBox(box.substr(0, 3), gbk, matches),
            (std::vector<BoxSpan>{{0, 2, 3, 0}}));
  EXPECT_EQ(SpansInBox(box, gbk.substr(0, 6), matches),
            (std::vector<BoxSpan>{{0, 2, 3, 0}}));
}

TEST(HitMarks, MarksNeverOverlap) {
  struct Case {
    const char* name;
    std::u16string box;
    std::vector<Place> want;  // terms: the tooltip
  };
  const Case cases[] = {
      {"one term", u"限时秒杀", {{2, 4, 3, "刺激消费用语检测：秒杀"}}},
      {"term in two lists: the first list's colour, both in the tooltip",
       u"减肥",
       {{0, 2, 6,
         "化妆品宣传用语检测：减肥\n"
         "普通商品金庸用语（不含特殊用途化妆品|保健食品|"
         "医疗器械）检测：减肥"}}},
      {"a term inside a term of another list",
       u"燃烧脂肪",
       {{0, 1, 6, "化妆品宣传用语检测：燃烧脂肪"},
        {1, 2, 4, "综合检测：烧\n化妆品宣传用语检测：燃烧脂肪"},
        {2, 4, 6, "化妆品宣传用语检测：燃烧脂肪"}}},
      {"two terms of one list sharing a character",
       u"万人疯抢疯了",
       {{0, 3, 3, "刺激消费用语检测：万人疯抢"},
        {3, 4, 3, "刺激消费用语检测：万人疯抢\n刺激消费用语检测：抢疯了"},
        {4, 6, 3, "刺激消费用语检测：抢疯了"}}},
      {"the same term twice in a row stays two marks",
       u"秒杀秒杀",
       {{0, 2, 3, "刺激消费用语检测：秒杀"},
        {2, 4, 3, "刺激消费用语检测：秒杀"}}},
      {"no term", u"你好", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Place> got;
    for (const Mark& m : MarksOfSpans(SpansOf(c.box))) {
      got.push_back({m.begin, m.end, m.category, MarkTooltip(m)});
    }
    EXPECT_EQ(got, c.want);
  }
}

TEST(HitMarks, MarkAtAPosition) {
  const std::vector<Mark> marks = MarksOfSpans(SpansOf(u"a秒杀b燃烧脂肪"));
  ASSERT_EQ(marks.size(), 4u);
  EXPECT_EQ(MarkAt(marks, 0), nullptr);
  EXPECT_EQ(MarkAt(marks, 1), &marks[0]);
  EXPECT_EQ(MarkAt(marks, 2), &marks[0]);
  EXPECT_EQ(MarkAt(marks, 3), nullptr);
  EXPECT_EQ(MarkAt(marks, 5), &marks[2]);
  EXPECT_EQ(MarkAt(marks, 7), &marks[3]);
  EXPECT_EQ(MarkAt(marks, 8), nullptr);
}

}  // namespace
}  // namespace qalvoren::ui
