#include "check/check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/catalogue.h"
#include "check/matcher.h"
#include "gbk_literal.h"
#include "text/encoding.h"

namespace qalvoren {
namespace {

using testing::G;

// The report as a user reads it, written out in full: seven headings, each
// followed by its hit line, with an empty line between sections.
Text ExpectedReport(const std::vector<std::string>& hitLines) {
  const char* headings[] = {
      "不文明用语检测：",
      "疑似欺骗用语检测：",
      "刺激消费用语检测：",
      "综合检测：",
      "歧视用语检测：",
      "化妆品宣传用语检测：",
      "普通商品金庸用语（不含特殊用途化妆品|保健食品|医疗器械）检测：",
  };
  std::string utf8;
  for (int k = 0; k < 7; ++k) {
    utf8 += headings[k];
    utf8 += "\r\n" + hitLines.at(std::size_t(k));
    if (k < 6) utf8 += "\r\n\r\n";
  }
  return G(utf8);
}

// Report of `input` as the window produces it: through RunCheck's source
// and sink, counting the appends.
Text CheckThroughRunCheck(const Text& input, int* appends) {
  Text result;
  *appends = 0;
  RunCheck([&] { return input; },
           [&](const Text& section) {
             ++*appends;
             result += section;
           });
  return result;
}

// The same through RunCheckWithMatches.
Text CheckWithMatches(const Text& input, std::size_t limit,
                      CheckedInput* checked) {
  Text result;
  *checked = RunCheckWithMatches(
      [&] { return input; }, [&](const Text& section) { result += section; },
      limit);
  return result;
}

TEST(TermCatalogue, CategoriesAndTerms) {
  const int wantCounts[] = {38, 7, 6, 54, 16, 48, 151};
  const char* wantKeys[] = {
      "Uncivil",        "SuspectedDeceptive", "UrgesBuying",       "General",
      "Discriminatory", "CosmeticsClaims",    "GeneralGoodsBanned"};
  int total = 0;
  for (const TermCategory& category : TermCatalogue()) {
    const std::size_t k = std::size_t(category.number - 1);
    SCOPED_TRACE(category.number);
    EXPECT_EQ(category.keyName, wantKeys[k]);
    EXPECT_EQ(int(CategoryTerms(category.number).size()), wantCounts[k]);
    EXPECT_EQ(CategoryTermsUtf8(category.number).size(),
              CategoryTerms(category.number).size());
    EXPECT_TRUE(category.heading.ends_with("\r\n"));
    EXPECT_TRUE(category.listText.starts_with("|"));
    EXPECT_TRUE(category.listText.ends_with("|"));
    EXPECT_EQ(category.listText.find("||"), std::string_view::npos);
    // The GBK data is exactly the GBK form of the characters written.
    EXPECT_EQ(category.heading, G(category.headingUtf8));
    EXPECT_EQ(category.listText, G(category.listTextUtf8));
    EXPECT_EQ(Utf8FromGbk(category.listText), category.listTextUtf8);
    total += wantCounts[k];
  }
  EXPECT_EQ(total, 320);
}

TEST(TermCatalogue, OddTermsStayAsWritten) {
  auto terms = [](int k) {
    std::vector<std::string> utf8;
    for (auto t : CategoryTermsUtf8(k)) utf8.emplace_back(t);
    return utf8;
  };
  auto count = [&](int k, const std::string& term) {
    auto all = terms(k);
    return std::count(all.begin(), all.end(), term);
  };
  EXPECT_EQ(count(7, "活血"), 2);
  EXPECT_EQ(count(7, "脱敏"), 2);
  EXPECT_EQ(count(7, "治疗"), 2);
  EXPECT_EQ(count(6, "减肥") + count(7, "减肥"), 2);
  EXPECT_EQ(terms(6).front(), "化妆品虚假宣传用语</name><p>特效");
  EXPECT_EQ(terms(1)[6], "JB");
  EXPECT_EQ(terms(4)[28], "打");
  EXPECT_EQ(terms(7).back(), "淋巴毒");
  EXPECT_EQ(
      TermCatalogue()[6].headingUtf8,
      "普通商品金庸用语（不含特殊用途化妆品|保健食品|医疗器械）检测：\r\n");
}

TEST(Check, WholeReports) {
  struct Case {
    const char* name;
    std::string inputUtf8;
    std::vector<std::string> hitLines;
  };
  const Case cases[] = {
      {"empty input", "", {"", "", "", "", "", "", ""}},
      {"one term in two categories",
       "现在点击获取，限时秒杀",
       {"", "点击获取", "秒杀", "", "", "", ""}},
      {"doubled term is listed twice",
       "本品可以脱敏",
       {"", "", "", "", "", "", "脱敏|脱敏"}},
      {"list order, not input order",
       "抢疯了！抢爆！秒杀！",
       {"", "", "秒杀|抢爆|抢疯了", "", "", "", ""}},
      {"several categories, input order differs from list order",
       "疗效：治疗失眠，活血。全民免单，JB装逼，你妹",
       {"装逼|JB|你妹", "全民免单", "", "", "", "",
        "失眠|活血|治疗|活血|治疗"}},
      {"upper-case letters only", "jb and JB", {"JB", "", "", "", "", "", ""}},
      {"part of a longer term is not that term",
       "特效",
       {"", "", "", "", "", "", ""}},
      {"characters side by side spell no term",
       "对一",
       {"", "", "", "", "", "", ""}},
      {"one-character term inside a word",
       "打折",
       {"", "", "", "打", "", "", ""}},
      {"terms after a NUL are found",
       std::string("abc\0秒杀", 10),
       {"", "", "秒杀", "", "", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Text input = G(c.inputUtf8);
    int appends = 0;
    EXPECT_EQ(CheckThroughRunCheck(input, &appends),
              ExpectedReport(c.hitLines));
    EXPECT_EQ(appends, 7);
    EXPECT_EQ(FindHits(input), FindHitsBySearch(input));
    CheckedInput checked;
    EXPECT_EQ(CheckWithMatches(input, 1000, &checked),
              ExpectedReport(c.hitLines));
    EXPECT_EQ(checked.input, input);
    EXPECT_EQ(checked.matches,
              TermMatcher::For(TextEncoding::kGbk).FindMatches(input));
    EXPECT_FALSE(checked.matchesCut);
  }
}

// Past the first block of a long text, a term across the cut between blocks
// included; the limit keeps the first matches and not the report's hits.
TEST(Check, MatchesOfALongTextAndTheirLimit) {
  Text input(std::size_t{1} << 20, 'a');
  input.replace(input.size() - 1, 2, G("秒杀"));  // across the first cut
  for (int i = 0; i < 1000; ++i) input += G("万人疯抢了 ");
  input += G("减肥");
  const std::vector<TermMatch> all =
      TermMatcher::For(TextEncoding::kGbk).FindMatches(input);
  ASSERT_EQ(all.size(), 1003u);  // 秒杀, 1000 万人疯抢, 减肥 in two lists
  ASSERT_EQ(all.front().offset, (std::size_t{1} << 20) - 1);

  CheckedInput checked;
  const Text report = Report(FindHits(input));
  EXPECT_EQ(CheckWithMatches(input, all.size(), &checked), report);
  EXPECT_EQ(checked.matches, all);
  EXPECT_FALSE(checked.matchesCut);

  EXPECT_EQ(CheckWithMatches(input, 3, &checked), report);
  EXPECT_EQ(checked.matches,
            std::vector<TermMatch>(all.begin(), all.begin() + 3));
  EXPECT_TRUE(checked.matchesCut);
}

TEST(Check, ReportHasTwentyLines) {
  const Text report = Report(FindHits(G("秒杀")));
  std::size_t lines = 1;
  for (std::size_t at = report.find("\r\n"); at != Text::npos;
       at = report.find("\r\n", at + 2)) {
    ++lines;
  }
  EXPECT_EQ(lines, 20u);
  EXPECT_EQ(report.find('\n'), report.find("\r\n") + 1);
}

}  // namespace
}  // namespace qalvoren
