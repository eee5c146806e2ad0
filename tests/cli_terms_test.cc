// qalvoren-check with lists of the user's own: two term files over a tree
// of files, every format compared whole, and the faults a user can make.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_fixture.h"
#include "text/encoding.h"

namespace qalvoren {
namespace {

using testing::Outcome;

class Terms : public testing::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    // The bracket gives the key AdLaw and the report heading. @allow 第一次 keeps the term 第一 from
    // hitting inside 第一次 in a.txt. Suggestions follow =>, split by |, and a note follows ::.
    Write("ad.terms",
          "[AdLaw 广告法禁用词检测：]\n"
          "@allow 第一次\n"
          "最佳 => 很好 | 优秀 :: 《广告法》第九条\n"
          "第一 => 领先\n");
    // GBK, CR LF, one word per line: a list named after the file.
    Write("brand.txt", GbkFromUtf8("# 品牌词\r\n竞品\r\n"));
    std::filesystem::create_directories(dir_ / "tree" / "b");
    Write("tree/a.txt", "最佳选择，第一次来\n");
    Write("tree/b/c.txt", "限时秒杀\n不比竞品差\n");
    Write("tree/b/d.txt", "平平无奇\n");
  }

  // Every run loads both lists ahead of its own arguments.
  Outcome Check(const std::string& args) {
    return Command("--terms ad.terms --terms brand.txt " + args);
  }
};

// Child commands inherit this current folder, so the relative names below resolve and are printed
// as given.
TEST_F(Terms, TwoListsOverATreeInEveryFormat) {
  ::chdir(dir_.c_str());
  // Holds only the first three built-in headings, each followed by its empty hit line and a blank
  // line; the report case appends the other four, then the two added lists.
  const std::string seven =
      "不文明用语检测：\n\n\n疑似欺骗用语检测：\n\n\n刺激消费用语检测：\n";
  struct Case {
    const char* name;
    std::string args;
    int status;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"lines", "--format lines tree", 1,
       "tree/a.txt:1:1: error: 最佳 [AdLaw] → 很好\n"
       "tree/b/c.txt:1:3: 秒杀 [UrgesBuying]\n"
       "tree/b/c.txt:2:3: error: 竞品 [brand]\n"},
      {"count", "-c tree", 1,
       "tree/a.txt:AdLaw:1\ntree/b/c.txt:UrgesBuying:1\n"
       "tree/b/c.txt:brand:1\n"},
      {"count as JSON", "-c --format json tree/a.txt", 1,
       "{\"file\":\"tree/a.txt\",\"counts\":{\"AdLaw\":1},"
       "\"encoding\":\"utf-8\"}\n"},
      {"files with hits, only the added lists",
       "-l --category AdLaw,brand tree", 1, "tree/a.txt\ntree/b/c.txt\n"},
      {"without the seven", "--no-builtin tree/b/c.txt", 1,
       "广告法禁用词检测：\n\n\nbrand：\n竞品\n"},
      {"report", "tree/b/d.txt", 0,
       seven +
           "\n\n综合检测：\n\n\n歧视用语检测：\n\n\n化妆品宣传用语检测：\n\n\n"
           "普通商品金庸用语（不含特殊用途化妆品|保健食品|"
           "医疗器械）检测：\n\n\n"
           "广告法禁用词检测：\n\n\nbrand：\n\n"},
      {"per line", "--per-line --no-builtin tree/b/c.txt", 1,
       "{\"line\":1}\n{\"line\":2,\"hits\":{\"brand\":[\"竞品\"]},"
       "\"matches\":[{\"category\":2,\"term\":\"竞品\",\"offset\":19,"
       "\"line\":2,\"column\":3,\"list\":\"brand\",\"severity\":\"error\"}]}"
       "\n"},
      {"JSON", "--format json --no-builtin tree/a.txt", 1,
       "{\"file\":\"tree/a.txt\",\"matches\":[{\"category\":1,\"term\":"
       "\"最佳\",\"offset\":0,\"line\":1,\"column\":1,\"list\":\"AdLaw\","
       "\"severity\":\"error\",\"suggestions\":[\"很好\",\"优秀\"],\"note\":"
       "\"《广告法》第九条\"}],\"categories\":[{\"number\":1,\"key\":"
       "\"AdLaw\",\"heading\":\"广告法禁用词检测：\",\"severity\":\"error\","
       "\"hits\":[\"最佳\"]},{\"number\":2,\"key\":\"brand\",\"heading\":"
       "\"brand：\",\"severity\":\"error\",\"hits\":[]}],\"encoding\":"
       "\"utf-8\"}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome got = Check(c.args);
    EXPECT_EQ(got.status, c.status) << got.err;
    EXPECT_EQ(got.out, c.out);
    EXPECT_EQ(got.err, "");
  }
}

// @severity info makes a soft list, and --fail-on sets the lowest severity that gives status 1, so
// the hit on 平平 fails only under info.
TEST_F(Terms, SeverityAndFailOn) {
  ::chdir(dir_.c_str());
  Write("soft.terms", "[Soft]\n@severity info\n平平\n");
  struct Case {
    const char* failOn;
    int status;
  };
  for (const Case& c :
       {Case{"error", 0}, Case{"warning", 0}, Case{"info", 1}}) {
    SCOPED_TRACE(c.failOn);
    const Outcome got = Command("--terms soft.terms -q --fail-on " +
                                std::string(c.failOn) + " tree/b/d.txt");
    EXPECT_EQ(got.status, c.status) << got.err;
  }
  EXPECT_EQ(Command("--terms soft.terms --format lines tree/b/d.txt").out,
            "tree/b/d.txt:1:1: info: 平平 [Soft]\n");
}

// @hit must be hit by its list and @clean must not be; 有词 contains 词, so both examples fail.
// --terms stops at the first failing example with status 2, while --test-terms prints each one on
// standard output with status 1.
TEST_F(Terms, FaultsAndTheProjectFile) {
  ::chdir(dir_.c_str());
  Write("bad.terms", "[X]\n@severity fatal\n词\n");
  Write("fails.terms", "[Y]\n@hit 没有\n@clean 有词\n词\n");
  struct Case {
    const char* name;
    std::string args;
    int status;
    std::string out;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"bad severity", "--terms bad.terms tree", 2, "",
       "qalvoren-check: bad.terms:2: unknown severity fatal: error, warning "
       "or info\n"},
      {"an example that fails stops the load", "--terms fails.terms tree", 2,
       "", "qalvoren-check: fails.terms:2: example does not hit Y: 没有\n"},
      {"--test-terms lists every one", "--test-terms fails.terms", 1,
       "fails.terms:2: example does not hit Y: 没有\n"
       "fails.terms:3: example hits Y: 有词\n",
       ""},
      {"--test-terms on a good file", "--test-terms ad.terms", 0, "", ""},
      {"a missing file", "--terms none.terms tree", 2, "",
       "qalvoren-check: none.terms: No such file or directory (see --help)\n"},
      {"a key taken twice", "--terms ad.terms --terms ad.terms tree", 2, "",
       "qalvoren-check: ad.terms:1: list AdLaw is defined twice\n"},
      {"a list the set lacks", "--category Nope tree", 2, "",
       "qalvoren-check: --category: no list 'Nope' (see --help)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome got = Command(c.args);
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.out, c.out);
    EXPECT_EQ(got.err, c.err);
  }
  // The project's own lists are read without being named.
  Write(".qalvoren-terms", "平平\n");
  const Outcome got = Command("--no-builtin --format lines tree/b/d.txt");
  EXPECT_EQ(got.status, 1) << got.err;
  EXPECT_EQ(got.out, "tree/b/d.txt:1:1: error: 平平 [.qalvoren-terms]\n");
}

}  // namespace
}  // namespace qalvoren
