// Drives qalvoren-check as a user would: files on disk, pipes, options, and
// exit statuses.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "command_fixture.h"
#include "gbk_literal.h"
#include "text/encoding.h"

namespace qalvoren {
namespace {

using testing::G;

using CheckCommand = testing::CommandTest;
using testing::Outcome;

std::string Utf16LE(const std::string& utf8, bool mark) {
  std::string out = mark ? "\xFF\xFE" : "";
  for (char16_t unit : Utf16FromGbk(G(utf8))) {
    out.push_back(char(unit & 0xFF));
    out.push_back(char(unit >> 8));
  }
  return out;
}

std::string Utf16BE(const std::string& utf8) {
  std::string out = "\xFE\xFF";
  for (char16_t unit : Utf16FromGbk(G(utf8))) {
    out.push_back(char(unit >> 8));
    out.push_back(char(unit & 0xFF));
  }
  return out;
}

const std::string kText =
    "新品上市！点击获取优惠，\r\n限时秒杀，抢疯了。\n本品脱敏，JB 打折\n";

const std::string kReport =
    "不文明用语检测：\nJB\n\n"
    "疑似欺骗用语检测：\n点击获取\n\n"
    "刺激消费用语检测：\n秒杀|抢疯了\n\n"
    "综合检测：\n打\n\n"
    "歧视用语检测：\n\n\n"
    "化妆品宣传用语检测：\n\n\n"
    "普通商品金庸用语（不含特殊用途化妆品|保健食品|医疗器械）检测：\n"
    "脱敏|脱敏\n";

struct EncodedInput {
  const char* name;
  std::string bytes;
};

std::vector<EncodedInput> Encodings(const std::string& utf8) {
  return {{"gbk", G(utf8)},
          {"utf-8", utf8},
          {"utf-8 with mark", "\xEF\xBB\xBF" + utf8},
          {"utf-16le with mark", Utf16LE(utf8, true)},
          {"utf-16be with mark", Utf16BE(utf8)}};
}

// The bytes of `utf8` as they stand in input `c` (without a mark).
std::string AsRead(const EncodedInput& c, const std::string& utf8) {
  const std::string name = c.name;
  if (name == "gbk") return G(utf8);
  if (name == "utf-16le with mark") return Utf16LE(utf8, false);
  if (name == "utf-16be with mark") return Utf16BE(utf8).substr(2);
  return utf8;
}

TEST_F(CheckCommand, SameReportInEveryEncodingFromFilesAndPipes) {
  for (const EncodedInput& c : Encodings(kText)) {
    SCOPED_TRACE(c.name);
    const Outcome file = Command("'" + Write("input", c.bytes) + "'");
    EXPECT_EQ(file.out, kReport);
    EXPECT_EQ(file.status, 1);
    EXPECT_EQ(file.err, "");
    const Outcome pipe = Command("", &c.bytes);
    EXPECT_EQ(pipe.out, kReport);
    EXPECT_EQ(pipe.status, 1);
  }
}

// The term at `offset` of the input as read, decoded; and the position
// that `line` and `column` name in the decoded text.
TEST_F(CheckCommand, JsonMatchesPointAtTheTermsInTheInputAsRead) {
  // Several lines, a term twice, a doubled listing, a term in two
  // categories, and a NUL before the last terms.
  const std::string text =
      kText + "减肥？活血\n" + std::string("a\0b", 3) + "，秒杀 打\n";
  for (const EncodedInput& c : Encodings(text)) {
    SCOPED_TRACE(c.name);
    const Outcome run = Command("--format json '" + Write("in", c.bytes) + "'");
    ASSERT_EQ(run.status, 1) << run.err;
    ASSERT_EQ(run.out.back(), '\n');
    ASSERT_EQ(run.out.find('\n'), run.out.size() - 1);  // one JSON line
    const nlohmann::json object = nlohmann::json::parse(run.out);
    ASSERT_EQ(object["categories"].size(), 7u);
    EXPECT_EQ(object["categories"][6]["key"], "GeneralGoodsBanned");
    EXPECT_EQ(object["categories"][2]["hits"],
              nlohmann::json({"秒杀", "抢疯了"}));

    // Lines of the text, as code points, for checking line and column.
    std::vector<std::u16string> lines(1);
    for (char16_t unit : Utf16FromGbk(G(text))) {
      if (unit == u'\n') {
        lines.emplace_back();
      } else {
        lines.back().push_back(unit);
      }
    }
    std::vector<std::string> placed;
    uint64_t lastOffset = 0;
    for (const auto& match : object["matches"]) {
      const std::string term = match["term"];
      const uint64_t offset = match["offset"];
      EXPECT_GE(offset, lastOffset);  // sorted by offset
      lastOffset = offset;
      const std::string want = AsRead(c, term);
      EXPECT_EQ(c.bytes.substr(offset, want.size()), want) << term;
      const std::u16string& line = lines.at(std::size_t(match["line"]) - 1);
      const std::u16string term16 = Utf16FromGbk(G(term));
      EXPECT_EQ(line.substr(std::size_t(match["column"]) - 1, term16.size()),
                term16)
          << term;
      placed.push_back(term);
    }
    // 打 twice, 秒杀 twice, 脱敏 once per place (listed twice), 减肥 once
    // in each of its two categories.
    EXPECT_EQ(std::count(placed.begin(), placed.end(), "打"), 2);
    EXPECT_EQ(std::count(placed.begin(), placed.end(), "秒杀"), 2);
    EXPECT_EQ(std::count(placed.begin(), placed.end(), "脱敏"), 1);
    EXPECT_EQ(std::count(placed.begin(), placed.end(), "减肥"), 2);
  }
}

TEST_F(CheckCommand, ExitStatuses) {
  const std::string clean = Write("clean", "今天天气很好");
  const std::string found = Write("found", "限时秒杀");
  const std::string gbk = Write("gbk", "ab" + G("限时秒杀"));
  // E7 A7 is a GBK character, but 92 0A is not.
  const std::string utf8 = Write("utf8", "秒\n");
  struct Case {
    const char* name;
    std::string args;
    int status;
    const char* error;  // expected in the error line
  };
  const Case cases[] = {
      {"clean", clean, 0, ""},
      {"found", found, 1, ""},
      {"clean and found", clean + " " + found, 1, ""},
      {"unknown option", "--bogus " + clean, 2, "--bogus"},
      {"bad format", "--format xml " + clean, 2, "xml"},
      {"missing file", (dir_ / "missing").string(), 2, "missing"},
      {"directory, searched", dir_.string(), 1, ""},
      {"gbk forced as utf-8", "--encoding utf-8 " + gbk, 2, "at byte 2"},
      {"utf-8 forced as gbk", "--encoding gbk " + utf8, 2, "at byte 2"},
      {"version", "--version", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome run = Command(c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    if (c.status == 2) {
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1);
    }
  }
  EXPECT_EQ(Command("--version").out, "qalvoren-check 1.0.0.0\n");
}

TEST_F(CheckCommand, MissingFileAmongGoodOnesStillChecksTheOthers) {
  const std::string a = Write("a", "限时秒杀");
  const std::string b = Write("b", G("今天天气很好"));
  const std::string missing = (dir_ / "missing").string();
  const Outcome run = Command(a + " " + missing + " " + b);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err,
            "qalvoren-check: " + missing + ": No such file or directory\n");
  const std::string& emptyReport = testing::kEmptyReport;
  std::string foundReport = emptyReport;
  foundReport.replace(foundReport.find("刺激消费用语检测：\n") +
                          std::string("刺激消费用语检测：\n").size(),
                      0, "秒杀");
  EXPECT_EQ(run.out, "==> " + a + " <==\n" + foundReport + "\n==> " + b +
                         " <==\n" + emptyReport);
}

TEST_F(CheckCommand, PerLineGivesOneObjectPerInputLineInOrder) {
  std::string input;
  for (int i = 1; i <= 3000; ++i) {
    input += i % 7 == 0 ? "第" + std::to_string(i) + "行：秒杀\r\n"
                        : "第" + std::to_string(i) + "行\n";
  }
  input += "最后一行没有换行：打";
  for (const char* jobs : {"-j 1", "-j 2"}) {
    SCOPED_TRACE(jobs);
    const Outcome run = Command(std::string("--per-line ") + jobs, &input);
    EXPECT_EQ(run.status, 1) << run.err;
    std::istringstream lines(run.out);
    std::string line;
    uint64_t n = 0;
    while (std::getline(lines, line)) {
      ++n;
      const nlohmann::json object = nlohmann::json::parse(line);
      ASSERT_EQ(object["line"], n);
      const bool wantHit = n % 7 == 0 && n <= 3000;
      if (n <= 3000 && !wantHit) {
        // A clean line is its number alone.
        EXPECT_EQ(line, "{\"line\":" + std::to_string(n) + "}");
      } else if (wantHit) {
        EXPECT_EQ(line.find("\"hits\":{\"UrgesBuying\":[\"秒杀\"]}"),
                  line.find("\"hits\""))
            << line;
      }
      if (wantHit) {
        // The CR before the LF is not part of the line.
        const auto& match = object["matches"][0];
        EXPECT_EQ(match["line"], n);
        EXPECT_EQ(input.substr(match["offset"], 6), "秒杀");
      }
    }
    EXPECT_EQ(n, 3001u);
  }
}

// Offsets in --per-line output are offsets in the input as read, whatever
// its encoding, so each match can be found in the file.
TEST_F(CheckCommand, PerLineOffsetsPointAtTheTermsInEveryEncoding) {
  const std::string text = "第一行：秒杀\r\n\n打折，脱敏\n最后：JB";
  for (const EncodedInput& c : Encodings(text)) {
    SCOPED_TRACE(c.name);
    const Outcome run =
        Command("--per-line -j 2 '" + Write("in", c.bytes) + "'");
    ASSERT_EQ(run.status, 1) << run.err;
    std::istringstream lines(run.out);
    std::string line;
    std::vector<std::string> placed;
    while (std::getline(lines, line)) {
      const nlohmann::json object = nlohmann::json::parse(line);
      for (const auto& match : object.value("matches", nlohmann::json())) {
        const std::string term = match["term"];
        const std::string want = AsRead(c, term);
        EXPECT_EQ(c.bytes.substr(match["offset"], want.size()), want) << term;
        EXPECT_EQ(match["line"], object["line"]);
        placed.push_back(term + "@" + std::to_string(int(match["line"])) + ":" +
                         std::to_string(int(match["column"])));
      }
    }
    EXPECT_EQ(placed, (std::vector<std::string>{"秒杀@1:5", "打@3:1",
                                                "脱敏@3:4", "JB@4:4"}));
  }
}

// A file of more than a block is checked from a mapping of it, its lines
// where they are; a pipe is read and its lines copied. Both must give the
// same records, in every encoding, with lines across blocks and batches,
// and the same error where a forced encoding does not fit.
TEST_F(CheckCommand, PerLineMappedFileSameAsPipe) {
  std::string text;
  for (int i = 0; text.size() < 1200000; ++i) {
    text += i % 5 == 0 ? "第" + std::to_string(i) + "行：限时秒杀\r\n"
                       : "第" + std::to_string(i) + "行\n";
    if (i % 997 == 0) text += "\n" + std::string(70000, 'x') + "打\n";
  }
  text += "最后一行：治疗";
  std::vector<EncodedInput> inputs = Encodings(text);
  // 0x80 and 0xFF, which decoding GBK turns into "?" (a copy, not the
  // mapping's bytes), in some blocks.
  std::string odd = G(text);
  for (std::size_t at = 100000; at < odd.size(); at += 300000) {
    at = odd.find('\n', at) + 1;
    odd.insert(at,
               "\x80"
               "a\xFF\n");
  }
  inputs.push_back({"gbk with 0x80 and 0xFF", odd});
  for (const EncodedInput& c : inputs) {
    SCOPED_TRACE(c.name);
    const Outcome file =
        Command("--per-line -j 2 < '" + Write("in", c.bytes) + "'");
    const Outcome pipe = Command("--per-line -j 2", &c.bytes);
    EXPECT_EQ(file.status, 1) << file.err;
    EXPECT_EQ(pipe.status, 1) << pipe.err;
    EXPECT_TRUE(file.out == pipe.out) << "file and pipe differ";
  }
  // UTF-8 forced, a GBK term in the third block: the lines before the
  // block are written, then the error.
  const std::string bad = text.substr(0, 600000) + G("秒杀") + "\n";
  const Outcome file =
      Command("--per-line --encoding utf-8 < '" + Write("bad", bad) + "'");
  const Outcome pipe = Command("--per-line --encoding utf-8", &bad);
  EXPECT_EQ(file.status, 2);
  EXPECT_EQ(file.err, pipe.err);
  EXPECT_EQ(file.err.rfind("qalvoren-check: standard input: not valid UTF-8 "
                           "at byte ",
                           0),
            0u);
  EXPECT_GT(file.out.size(), 0u);
  EXPECT_EQ(pipe.out.substr(0, file.out.size()), file.out);
}

// ASCII far beyond the first block, then GBK: the rule settles only at the
// end, on GBK. A pipe is read again from what it gave (kept in memory, or
// in a temporary file once large), so that it agrees with the file.
TEST_F(CheckCommand, PipeAndFileAgreeWhenAsciiTurnsOutGbk) {
  for (const std::size_t size : {120000u, 3000000u}) {
    SCOPED_TRACE(size);
    const std::string input = std::string(size, 'a') + G("秒杀") + "\n";
    const std::string path = Write("late-gbk", input);
    for (const char* format : {"report", "json"}) {
      SCOPED_TRACE(format);
      const std::string args = std::string("--format ") + format;
      const Outcome file = Command(args + " < '" + path + "'");
      const Outcome pipe = Command(args, &input);
      EXPECT_EQ(file.status, 1) << file.err;
      EXPECT_NE(file.out.find("秒杀"), std::string::npos);
      EXPECT_EQ(pipe.status, file.status) << pipe.err;
      EXPECT_EQ(pipe.out, file.out);
    }
  }
  // UTF-8 settles the rule at its start: GBK after it is damage, read
  // with stand-ins, and the matches of the UTF-8 stand.
  std::string terms;
  for (int i = 0; i < 400000; ++i) terms += "打";
  const std::string mixed = terms + G("秒杀") + "\n";
  const Outcome file =
      Command("--format json < '" + Write("mixed", mixed) + "'");
  const Outcome pipe = Command("--format json", &mixed);
  EXPECT_EQ(file.status, 1) << file.err;
  EXPECT_EQ(file.err,
            "qalvoren-check: standard input: not valid UTF-8 at byte 1200000 "
            "(2 bytes), read as UTF-8\n");
  EXPECT_EQ(std::count(file.out.begin(), file.out.end(), '\n'), 1);
  EXPECT_NE(file.out.find("打"), std::string::npos);
  EXPECT_EQ(file.out.find("秒杀"), std::string::npos);
  EXPECT_TRUE(file.out.ends_with(",\"encoding\":\"utf-8\",\"replaced\":2}\n"));
  EXPECT_TRUE(pipe.out == file.out) << "pipe and file differ";
  EXPECT_EQ(pipe.err, file.err);
  // --per-line answers the ASCII lines of a pipe as they come, and waits
  // for the rule on the rest: the same records as from the file.
  std::string input;
  for (int i = 0; i < 30000; ++i) input += "line " + std::to_string(i) + "\n";
  input += G("秒杀") + "\n";
  const Outcome perLine = Command("--per-line", &input);
  const Outcome perLineFile =
      Command("--per-line '" + Write("file", input) + "'");
  EXPECT_EQ(perLine.status, 1) << perLine.err;
  EXPECT_EQ(perLineFile.status, 1) << perLineFile.err;
  EXPECT_TRUE(perLine.out == perLineFile.out) << "pipe and file differ";
}

// A large file is searched in parts on threads, or in order with -j 1:
// the same output, exit status and error, in every mode that prints no
// places.
TEST_F(CheckCommand, LargeFileInPartsAsInOrder) {
  // Past 16 MiB in GBK and in UTF-8, so that it is cut in two.
  std::string block;
  while (block.size() < 1024 * 1024) block += "第一行 文字 abc\n";
  std::string gbk;
  // 17.5 MiB, with matches on lines and at columns that the cuts move on.
  for (int i = 0; i < 24; ++i)
    gbk += G(block) + G(i % 2 ? "点击获取 JB" : "秒杀");
  gbk += G("秒杀") + "\n";
  std::string badGbk = gbk;
  badGbk[12 * 1024 * 1024 + 1] = '\x81';  // before a space or a letter
  std::string utf8;
  for (int i = 0; i < 17; ++i) utf8 += block;
  utf8 += "点击获取\n";
  const std::string lateGbk = utf8 + G("减肥") + "\n";
  struct Case {
    const char* name;
    std::string bytes;
    std::string args;
  };
  const std::vector<Case> cases = {
      {"GBK", gbk, ""},
      {"GBK, -l", gbk, "-l"},
      {"GBK, some lists", gbk, "--category 3"},
      {"GBK, JSON", gbk, "--format json"},
      {"GBK, lines", gbk, "--format lines"},
      {"GBK, counts", gbk, "-c"},
      {"GBK forced, a byte that is not GBK", badGbk, "--encoding gbk"},
      {"UTF-8", utf8, ""},
      {"UTF-8 forced, GBK at the end", lateGbk, "--encoding utf-8"},
      {"UTF-8 guessed, GBK at the end", lateGbk, ""},
      {"UTF-8 guessed, GBK at the end, lines", lateGbk, "--format lines"},
      {"UTF-8, lines", utf8 + "点击获取\n", "--format lines"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write("large", c.bytes);
    const Outcome inOrder = Command("-j 1 " + c.args + " '" + path + "'");
    const Outcome parts = Command("-j 3 " + c.args + " '" + path + "'");
    EXPECT_NE(inOrder.status, 0);
    EXPECT_EQ(parts.status, inOrder.status);
    EXPECT_EQ(parts.out, inOrder.out);
    EXPECT_EQ(parts.err, inOrder.err);
  }
  // Standard input that another program has read the start of: the rest
  // is the input.
  const std::string path = Write("large", G("减肥") + gbk);
  const Outcome rest =
      Shell("{ head -c 4 >/dev/null; exec " + std::string(QALVOREN_CHECK_PATH) +
            " -j 3; } < '" + path + "'");
  EXPECT_EQ(rest.status, 1) << rest.err;
  EXPECT_EQ(rest.out.find("减肥"), std::string::npos);
  EXPECT_NE(rest.out.find("秒杀"), std::string::npos);
}

TEST_F(CheckCommand, PerLineWorksAsTheMapStepOfGnuParallel) {
  if (std::system("command -v parallel > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "GNU parallel is not installed";
  }
  std::string input;
  const char* words[] = {"秒杀", "打折", "今天", "脱敏", "JB", "好"};
  for (int i = 0; i < 4000; ++i) {
    input += std::string(words[i % 6]) + words[(i / 6) % 6] + "\n";
  }
  const Outcome single = Command("--per-line -j 1", &input);
  // Chunks of whole lines, each checked by its own process; -k keeps the
  // chunks' output in input order.
  const Outcome split =
      Shell("parallel --will-cite --pipe -k --block 5k " +
                std::string(QALVOREN_CHECK_PATH) + " --per-line",
            &input);
  ASSERT_EQ(single.status, 1) << single.err;
  std::istringstream a(single.out), b(split.out);
  std::string lineA, lineB;
  int n = 0;
  while (std::getline(a, lineA) && std::getline(b, lineB)) {
    ++n;
    // Within a chunk, line numbers and offsets count from the chunk's
    // start; the output line's place is what ties it to its input line.
    EXPECT_EQ(nlohmann::json::parse(lineA)["hits"],
              nlohmann::json::parse(lineB)["hits"])
        << "line " << n;
  }
  EXPECT_EQ(n, 4000);
  EXPECT_FALSE(std::getline(b, lineB));
}

}  // namespace
}  // namespace qalvoren
