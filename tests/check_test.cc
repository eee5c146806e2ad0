/*
 * Checks the checker's GBK report and its match list against fixed expectations. Helpers build the
 * expected seven-section report from UTF-8 hit lines and run a check through RunCheck or
 * RunCheckWithMatches, joining the sections the sink receives. The tests pin the catalogue's
 * counts and odd terms, whole reports for a table of inputs, and the match limit on a long text.
 * They also check the report's line layout and term sets with two added lists. Each report case is
 * also checked by comparing FindHits with FindHitsBySearch, and the kept matches with the GBK
 * TermMatcher.
 */
#include "check/check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/catalogue.h"
#include "check/matcher.h"
#include "check/term_set.h"
#include "gbk_literal.h"
#include "text/encoding.h"

namespace qalvoren {
namespace {

using testing::G;

// The report as a user reads it, written out in full: seven headings, each
// followed by its hit line, with an empty line between sections.
Text ExpectedReport(const std::vector<std::string>& hitLines) {
  // Headings in category order 1 to 7, matching each category's number.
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
  // Each heading is followed by CRLF and its hit line, with a blank line only between sections, so
  // the report ends on the seventh hit line. hitLines.at throws if fewer than seven lines are
  // given.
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
  // The source returns the whole input and the sink is called once per section, so the count shows
  // how many sections were appended.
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
  // Matches past `limit` are not kept; `checked` holds the input, the kept matches and whether any
  // were dropped.
  Text result;
  *checked = RunCheckWithMatches(
      [&] { return input; }, [&](const Text& section) { result += section; },
      limit);
  return result;
}

TEST(TermCatalogue, CategoriesAndTerms) {
  // Term counts in category order; they add up to 320, as checked below.
  const int wantCounts[] = {38, 7, 6, 54, 16, 48, 151};
  const char* wantKeys[] = {
      "Uncivil",        "SuspectedDeceptive", "UrgesBuying",       "General",
      "Discriminatory", "CosmeticsClaims",    "GeneralGoodsBanned"};
  int total = 0;
  for (const TermCategory& category : TermCatalogue()) {
    // Category numbers start at 1, so number - 1 indexes both tables.
    const std::size_t k = std::size_t(category.number - 1);
    SCOPED_TRACE(category.number);
    EXPECT_EQ(category.keyName, wantKeys[k]);
    EXPECT_EQ(int(CategoryTerms(category.number).size()), wantCounts[k]);
    EXPECT_EQ(CategoryTermsUtf8(category.number).size(),
              CategoryTerms(category.number).size());
    EXPECT_TRUE(category.heading.ends_with("\r\n"));
    // A list is pipe-delimited with a pipe at each end and no empty term between.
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
  // Duplicates stay in the list, which is why a doubled term is reported twice.
  EXPECT_EQ(count(7, "活血"), 2);
  EXPECT_EQ(count(7, "脱敏"), 2);
  EXPECT_EQ(count(7, "治疗"), 2);
  EXPECT_EQ(count(6, "减肥") + count(7, "减肥"), 2);
  // The first cosmetics term keeps its markup characters as written.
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
  // Hit lines are UTF-8 and listed in category order; an empty string means the category found
  // nothing.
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
    // One append per category, even when every hit line is empty.
    EXPECT_EQ(appends, 7);
    EXPECT_EQ(FindHits(input), FindHitsBySearch(input));
    CheckedInput checked;
    EXPECT_EQ(CheckWithMatches(input, 1000, &checked),
              ExpectedReport(c.hitLines));
    EXPECT_EQ(checked.input, input);
    EXPECT_EQ(checked.matches,
              TermMatcher::For(TextEncoding::kGbk).FindMatches(input));
    // A limit of 1000 is above any case's match count, so nothing is cut.
    EXPECT_FALSE(checked.matchesCut);
  }
}

// Past the first block of a long text, a term across the cut between blocks
// included; the limit keeps the first matches and not the report's hits.
TEST(Check, MatchesOfALongTextAndTheirLimit) {
  // 1 MiB of 'a'. replace at size - 1 covers only the last byte, so the term's 4 GBK bytes begin
  // at offset 1048575 and cross the 2^20 boundary.
  Text input(std::size_t{1} << 20, 'a');
  input.replace(input.size() - 1, 2, G("秒杀"));  // across the first cut
  for (int i = 0; i < 1000; ++i) input += G("万人疯抢了 ");
  input += G("减肥");
  const std::vector<TermMatch> all =
      TermMatcher::For(TextEncoding::kGbk).FindMatches(input);
  // 1 + 1000 + 2 = 1003, because 减肥 is listed in both category 6 and category 7.
  ASSERT_EQ(all.size(), 1003u);  // 秒杀, 1000 万人疯抢, 减肥 in two lists
  ASSERT_EQ(all.front().offset, (std::size_t{1} << 20) - 1);

  CheckedInput checked;
  const Text report = Report(FindHits(input));
  EXPECT_EQ(CheckWithMatches(input, all.size(), &checked), report);
  EXPECT_EQ(checked.matches, all);
  EXPECT_FALSE(checked.matchesCut);

  // With a limit of 3, only the first three matches by position are kept, but the report still
  // lists every hit.
  EXPECT_EQ(CheckWithMatches(input, 3, &checked), report);
  EXPECT_EQ(checked.matches,
            std::vector<TermMatch>(all.begin(), all.begin() + 3));
  EXPECT_TRUE(checked.matchesCut);
}

TEST(Check, ReportHasTwentyLines) {
  const Text report = Report(FindHits(G("秒杀")));
  std::size_t lines = 1;
  // Counting CRLFs: 7 headings + 7 hit lines + 6 blank separators give 19 CRLFs and 20 lines.
  for (std::size_t at = report.find("\r\n"); at != Text::npos;
       at = report.find("\r\n", at + 2)) {
    ++lines;
  }
  EXPECT_EQ(lines, 20u);
  // The first LF comes right after the first CR, so no bare LF appears before it.
  EXPECT_EQ(report.find('\n'), report.find("\r\n") + 1);
}

// The seven and two added lists: AdLaw allows "国家级之一"; Mine lists
// 国家级 too, without allowing it.
std::shared_ptr<const TermSet> SetWithAddedLists() {
  // Copies the seven built-in lists and appends two more, numbered 8 and 9.
  std::vector<TermList> lists = TermSet::Builtin()->lists();
  const auto term = [](const char* utf8) {
    return ListedTerm{utf8, G(utf8), {"很好"}, "a note"};
  };
  TermList adLaw;
  adLaw.key = "AdLaw";
  adLaw.heading = "广告法禁用词检测：";
  adLaw.terms = {term("最佳"), term("国家级"), term("爆款")};
  // The allowed phrase covers 国家级 only in AdLaw; Mine has no allow list.
  adLaw.allow = {"国家级之一"};
  lists.push_back(adLaw);
  TermList mine;
  mine.key = "Mine";
  mine.heading = "Mine：";
  mine.severity = Severity::kInfo;
  mine.terms = {term("国家级")};
  lists.push_back(mine);
  return std::make_shared<const TermSet>(std::move(lists));
}

// An added list is one more section after the seven, in GBK, its hits in
// list order, and an allowed phrase drops only its own list's matches that
// lie wholly inside it; both entry points give the same report.
TEST(Check, ReportWithAddedLists) {
  const std::shared_ptr<const TermSet> set = SetWithAddedLists();
  struct Case {
    const char* name;
    const char* input;
    const char* adLaw;  // hit lines, UTF-8
    const char* mine;
    // Each triple is the byte offset, the list number and the term's place in its list. For
    // example, {4, 8, 1} is 国家级 at byte 4, after the 4 GBK bytes of 爆款, as AdLaw's second term.
    std::vector<TermMatch> added;  // the matches of the added lists
  };
  const Case cases[] = {
      {"list order, not text order",
       "爆款国家级最佳",
       "最佳|国家级|爆款",
       "国家级",
       {{0, 8, 2}, {4, 8, 1}, {4, 9, 0}, {10, 8, 0}}},
      {"no hits: heading and an empty line", "你好", "", "", {}},
      {"allowed in its own list only", "国家级之一", "", "国家级", {{0, 9, 0}}},
      {"a place outside the phrase still counts",
       "国家级之一，国家级",
       "国家级",
       "国家级",
       {{0, 9, 0}, {12, 8, 1}, {12, 9, 0}}},
      {"a phrase that covers part of a term",
       "国家级之",
       "国家级",
       "国家级",
       {{0, 8, 1}, {0, 9, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Text input = G(c.input);
    // Each added section follows the seven, after a blank line, as heading, CRLF and hit line.
    const Text expected = Report(FindHits(input)) + "\r\n\r\n" +
                          G(std::string("广告法禁用词检测：\r\n") + c.adLaw) +
                          "\r\n\r\n" + G(std::string("Mine：\r\n") + c.mine);
    Text report;
    int appends = 0;
    RunCheck([&] { return input; },
             [&](const Text& section) {
               ++appends;
               report += section;
             },
             *set);
    EXPECT_EQ(report, expected);
    // Nine appends: one per list in the set.
    EXPECT_EQ(appends, 9);

    Text withMatches;
    const CheckedInput checked = RunCheckWithMatches(
        [&] { return input; },
        [&](const Text& section) { withMatches += section; }, 100, *set);
    EXPECT_EQ(withMatches, expected);
    std::vector<TermMatch> added;
    for (const TermMatch& m : checked.matches) {
      // Categories above 7 are the two added lists.
      if (m.category > 7) added.push_back(m);
    }
    EXPECT_EQ(added, c.added);
  }
}

// The seven alone through the set: today's report.
TEST(Check, BuiltinSetGivesTodaysReport) {
  const Text input = G("秒杀减肥，国家级");
  Text report;
  RunCheck([&] { return input; },
           [&](const Text& section) { report += section; },
           *TermSet::Builtin());
  // The built-in set alone matches Report, with exactly seven sections.
  EXPECT_EQ(report, Report(FindHits(input)));
  EXPECT_EQ(ReportSections(FindHits(input), *TermSet::Builtin()).size(), 7u);
}

}  // namespace
}  // namespace qalvoren
