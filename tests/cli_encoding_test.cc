// qalvoren-check deciding an input's encoding with the shared rule: damaged
// UTF-8 read with stand-ins and a warning, GBK as GBK, the same answer from
// a file and a pipe in every output format; and --per-line on a pipe
// answering each line as soon as its encoding is settled, never wrongly.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <utility>
#include <vector>

#include "command_fixture.h"
#include "gbk_literal.h"

namespace qalvoren {
namespace {

using testing::G;
using testing::Outcome;

using EncodingCommand = testing::CommandTest;

// The command run with its input and output through real pipes, so that a
// test can write a line and read its answer while the input stays open.
class CoProcess {
 public:
  explicit CoProcess(const std::vector<std::string>& args) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::close(in[0]);
      ::close(in[1]);
      ::close(out[0]);
      ::close(out[1]);
      std::vector<char*> argv{const_cast<char*>(QALVOREN_CHECK_PATH)};
      for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(QALVOREN_CHECK_PATH, argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    in_ = in[1];
    out_ = out[0];
  }
  ~CoProcess() {
    Close();
    if (out_ >= 0) ::close(out_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }

  bool started() const { return pid_ > 0; }

  void Write(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(in_, bytes.data(), bytes.size());
      if (n <= 0) return;
      bytes.remove_prefix(std::size_t(n));
    }
  }

  void Close() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
  }

  // What the command writes until it has written `lines` LFs in all since
  // it started, or `timeout` has passed, or it has ended.
  std::string ReadUntil(std::size_t lines, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (Lines() < lines) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, int(left.count())) <= 0) break;
      char buffer[4096];
      const ssize_t n = ::read(out_, buffer, sizeof buffer);
      if (n <= 0) break;
      got_.append(buffer, std::size_t(n));
    }
    return got_;
  }

  // Everything it writes, once its input is closed, and its exit status.
  std::string ReadAll(int* status) {
    Close();
    ReadUntil(std::size_t(-1), std::chrono::seconds(20));
    int raw = 0;
    ::waitpid(pid_, &raw, 0);
    pid_ = -1;
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return got_;
  }

 private:
  std::size_t Lines() const {
    return std::size_t(std::count(got_.begin(), got_.end(), '\n'));
  }

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string got_;
};

// The input's lines, each with its LF.
std::vector<std::string> SplitLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t lf = bytes.find('\n', at);
    const std::size_t end = lf == std::string::npos ? bytes.size() : lf + 1;
    lines.push_back(bytes.substr(at, end - at));
    at = end;
  }
  return lines;
}

// Lines of 1 to 100 bytes, LF included, cut from `text` (whole characters
// of `width` bytes, padded with ASCII), some holding a term.
std::string LinesOfEveryLength(const std::string& chars, std::size_t width) {
  std::string out;
  std::size_t at = 0;
  for (std::size_t length = 1; length <= 100; ++length) {
    std::string line;
    while (line.size() + width < length) {
      if (at + width > chars.size()) at = 0;
      line += chars.substr(at, width);
      at += width;
    }
    line.append(length - 1 - line.size(), length % 3 == 0 ? 'J' : 'x');
    out += line + "\n";
  }
  return out;
}

struct PipedInput {
  const char* name;
  std::string bytes;
  // Lines whose records must come before any more is written: those before
  // the first byte of 0x80 or above, or settled by the lines before them.
  std::size_t answeredAtOnce;
};

std::vector<PipedInput> PipedInputs() {
  const std::string text = "限时秒杀，点击获取优惠，本品脱敏，JB 打折。";
  return {
      {"utf-8 first", "新品上市，限时秒杀！\n" + LinesOfEveryLength(text, 3),
       1},
      {"gbk first",
       G("打\n") + G("秒杀\n") + LinesOfEveryLength(G("限时秒杀点击获取"), 2),
       0},
      {"ascii first", "JB one\nplain\n\nJB JB\n" + LinesOfEveryLength(text, 3),
       4},
  };
}

// --per-line through a pipe gives the records the same bytes give as a
// file, whether written at once or a line at a time, and answers at once
// the lines whose encoding no later byte can change.
TEST_F(EncodingCommand, PerLinePipeAnswersAsItMayAndAsAFileDoes) {
  for (const PipedInput& c : PipedInputs()) {
    SCOPED_TRACE(c.name);
    const Outcome file = Command("--per-line '" + Write("in", c.bytes) + "'");
    ASSERT_EQ(file.status, 1) << file.err;
    {
      SCOPED_TRACE("written at once");
      CoProcess run({"--per-line"});
      ASSERT_TRUE(run.started());
      run.Write(c.bytes);
      int status = -1;
      EXPECT_EQ(run.ReadAll(&status), file.out);
      EXPECT_EQ(status, 1);
    }
    SCOPED_TRACE("a line at a time");
    CoProcess run({"--per-line", "-j", "2"});
    ASSERT_TRUE(run.started());
    const std::vector<std::string> lines = SplitLines(c.bytes);
    const std::vector<std::string> records = SplitLines(file.out);
    ASSERT_EQ(lines.size(), records.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      run.Write(lines[i]);
      if (i < c.answeredAtOnce) {
        // Each such line is answered before the next is written.
        std::string want;
        for (std::size_t k = 0; k <= i; ++k) want += records[k];
        EXPECT_EQ(run.ReadUntil(i + 1, std::chrono::seconds(10)), want);
      } else {
        run.ReadUntil(i + 1, std::chrono::milliseconds(2));
      }
    }
    int status = -1;
    EXPECT_EQ(run.ReadAll(&status), file.out);
    EXPECT_EQ(status, 1);
  }
}

// A pipe that has given a GBK line too short to settle the rule holds its
// record back, not answering it wrongly; a longer line settles it, and
// both are answered while the pipe stays open.
TEST_F(EncodingCommand, PerLinePipeHoldsALineUntilItsEncodingIsSettled) {
  const std::string first = G("打\n"), second = G("限时秒杀，点击获取优惠\n");
  const Outcome file =
      Command("--per-line '" + Write("in", first + second) + "'");
  ASSERT_EQ(file.status, 1);
  ASSERT_TRUE(
      file.out.starts_with("{\"line\":1,\"hits\":{\"General\":[\"打\"]}"))
      << file.out;
  CoProcess run({"--per-line"});
  ASSERT_TRUE(run.started());
  run.Write(first);
  EXPECT_EQ(run.ReadUntil(1, std::chrono::milliseconds(300)), "");
  run.Write(second);
  EXPECT_EQ(run.ReadUntil(2, std::chrono::seconds(10)), file.out);
  int status = -1;
  EXPECT_EQ(run.ReadAll(&status), file.out);
  EXPECT_EQ(status, 1);
}

// With UTF-8 forced, the line with the first bad byte and all after it get
// no record; the lines before it do, from a file and from a pipe.
TEST_F(EncodingCommand, PerLineForcedUtf8StopsBeforeTheBadLine) {
  const std::string input = "秒杀\nok\n打\xFF\nJB\n";
  const std::string want =
      "{\"line\":1,\"hits\":{\"UrgesBuying\":[\"秒杀\"]},\"matches\":[{"
      "\"category\":3,\"term\":\"秒杀\",\"offset\":0,\"line\":1,\"column\":"
      "1}]}\n{\"line\":2}\n";
  const Outcome file =
      Command("--per-line --encoding utf-8 '" + Write("in", input) + "'");
  EXPECT_EQ(file.status, 2);
  EXPECT_TRUE(want.starts_with(file.out)) << file.out;
  EXPECT_NE(file.err.find("not valid UTF-8 at byte 13"), std::string::npos)
      << file.err;
  CoProcess run({"--per-line", "--encoding", "utf-8"});
  ASSERT_TRUE(run.started());
  for (const std::string& line : SplitLines(input)) run.Write(line);
  int status = -1;
  const std::string piped = run.ReadAll(&status);
  EXPECT_TRUE(want.starts_with(piped)) << piped;
  EXPECT_EQ(status, 2);
}

struct RuleCase {
  const char* name;
  std::string bytes;
  const char* lines;     // the output of --format lines
  const char* encoding;  // the "encoding" of JSON
  const char* replaced;  // its ",\"replaced\":N", or ""
  const char* warning;   // on standard error, or ""
};

std::vector<RuleCase> RuleCases() {
  std::string longGbk;
  for (int i = 0; i < 300; ++i)
    longGbk += G("第") + std::to_string(i) + G("行：限时秒杀\n");
  // GBK whose bytes hold well-formed UTF-8 two-byte characters (C9 B1 in
  // "sha", D6 B1 in "zhi").
  const std::string gbkLikeUtf8 = G("直播间秒杀，直接打折\n");
  return {
      {"latin-1 byte in utf-8", "限时秒杀，caf\xE9 打折\n",
       "in:1:3: 秒杀 [UrgesBuying]\nin:1:11: 打 [General]\n", "utf-8",
       ",\"replaced\":1",
       "qalvoren-check: in: not valid UTF-8 at byte 18 (1 byte), read as "
       "UTF-8\n"},
      {"scattered bad bytes", "限时秒杀\xFF点击获取\x80\x80优惠\nJB\xC0 打\n",
       "in:1:3: 秒杀 [UrgesBuying]\nin:1:6: 点击获取 [SuspectedDeceptive]\n"
       "in:2:1: JB [Uncivil]\nin:2:5: 打 [General]\n",
       "utf-8", ",\"replaced\":4",
       "qalvoren-check: in: not valid UTF-8 at byte 12 (4 bytes), read as "
       "UTF-8\n"},
      {"utf-8 cut in its last character", "限时秒杀，打折\xE5\x8F",
       "in:1:3: 秒杀 [UrgesBuying]\nin:1:6: 打 [General]\n", "utf-8",
       ",\"replaced\":2",
       "qalvoren-check: in: not valid UTF-8 at byte 21 (2 bytes), read as "
       "UTF-8\n"},
      {"mark and damage", "\xEF\xBB\xBF秒杀\xFE打\n",
       "in:1:1: 秒杀 [UrgesBuying]\nin:1:4: 打 [General]\n", "utf-8",
       ",\"replaced\":1",
       "qalvoren-check: in: not valid UTF-8 at byte 9 (1 byte), read as "
       "UTF-8\n"},
      {"gbk short", G("打\n"), "in:1:1: 打 [General]\n", "gbk", "", ""},
      {"gbk long", longGbk, nullptr, "gbk", "", ""},
      {"gbk holding utf-8 sequences", gbkLikeUtf8,
       "in:1:4: 秒杀 [UrgesBuying]\nin:1:9: 打 [General]\n", "gbk", "", ""},
      // A Latin-1 letter in English text counts neither way; with nothing
      // for UTF-8, the text stays GBK, as before (no term is lost: what is
      // not ASCII is that one letter).
      {"ascii with one high byte", "JB here \xE9 too\n",
       "in:1:1: JB [Uncivil]\n", "gbk", "", ""},
      {"clean utf-8", "限时秒杀\n", "in:1:3: 秒杀 [UrgesBuying]\n", "utf-8", "",
       ""},
  };
}

// Each case read as a file and as a pipe: the whole output of every
// format the same, the warning the same, and the JSON telling the
// encoding decided.
TEST_F(EncodingCommand, RuleDecidesTheSameFromAFileAndAPipe) {
  const std::string q = QALVOREN_CHECK_PATH;
  for (const RuleCase& c : RuleCases()) {
    SCOPED_TRACE(c.name);
    Write("in", c.bytes);
    for (const char* format : {"", "--format lines", "--format json",
                               "-c --format json", "--per-line"}) {
      SCOPED_TRACE(format);
      const Outcome file =
          Shell("cd '" + dir_.string() + "' && '" + q + "' " + format + " in");
      const Outcome pipe = Shell("cd '" + dir_.string() + "' && cat in | '" +
                                 q + "' --label in " + format);
      EXPECT_EQ(file.status, 1) << file.err;
      EXPECT_EQ(file.err, c.warning);
      EXPECT_EQ(pipe.status, file.status);
      EXPECT_EQ(pipe.err, file.err);
      EXPECT_TRUE(pipe.out == file.out) << file.out << "\n---\n" << pipe.out;
      const std::string f = format;
      if (f == "--format lines" && c.lines) {
        EXPECT_EQ(file.out, c.lines);
      }
      if (f.ends_with("json")) {
        const std::string tail = std::string(",\"encoding\":\"") + c.encoding +
                                 "\"" + c.replaced + "}\n";
        EXPECT_TRUE(file.out.ends_with(tail)) << file.out;
      }
    }
  }
}

// The kernels capped at each level (QALVOREN_KERNEL) answer exactly as the
// widest this processor runs: every rule case, and UTF-16 input, in the
// formats that read through different paths.
TEST_F(EncodingCommand, EveryKernelLevelAnswersAlike) {
  const std::string q = QALVOREN_CHECK_PATH;
  std::vector<std::pair<std::string, std::string>> inputs;
  for (const RuleCase& c : RuleCases()) inputs.emplace_back(c.name, c.bytes);
  std::string utf16 = "\xFF\xFE";
  for (char16_t unit : std::u16string(u"限时秒杀，点击获取😀优惠 JB\n")) {
    utf16 += char(unit & 0xFF);
    utf16 += char(unit >> 8);
  }
  inputs.emplace_back("utf-16le", utf16);
  for (const auto& [name, bytes] : inputs) {
    SCOPED_TRACE(name);
    Write("in", bytes);
    for (const char* format : {"", "--format json", "--per-line"}) {
      SCOPED_TRACE(format);
      const std::string run = "cd '" + dir_.string() + "' && ";
      const Outcome widest = Shell(run + "'" + q + "' " + format + " in");
      for (const char* level : {"portable", "sse2", "avx2", "avx512"}) {
        SCOPED_TRACE(level);
        const Outcome capped = Shell(run + "QALVOREN_KERNEL=" + level + " '" +
                                     q + "' " + format + " in");
        EXPECT_EQ(capped.status, widest.status);
        EXPECT_EQ(capped.err, widest.err);
        EXPECT_TRUE(capped.out == widest.out) << widest.out << "\n---\n"
                                              << capped.out;
      }
    }
  }
}

// A large file is searched in parts on threads: the same stand-ins, the
// same warning and output, as read in order and from a pipe.
TEST_F(EncodingCommand, DamagedUtf8InPartsAsInOrder) {
  std::string text;
  for (int i = 0; text.size() < 20 * 1024 * 1024; ++i) {
    text += "第" + std::to_string(i) + "行：限时秒杀";
    if (i % 50000 == 7) text += "\xFF";
    if (i % 70001 == 3) text += "\xE5\x8F";  // a character cut short
    text += "\n";
  }
  const std::string path = Write("big", text);
  for (const char* format : {"-c --format json", "--format json", ""}) {
    SCOPED_TRACE(format);
    const std::string args = std::string(format) + " --label '" + path + "' ";
    const Outcome parts = Command(args + "-j 4 '" + path + "'");
    const Outcome inOrder = Command(args + "-j 1 '" + path + "'");
    const Outcome pipe = Shell("cat '" + path + "' | " +
                               std::string(QALVOREN_CHECK_PATH) + " " + args);
    EXPECT_EQ(parts.status, 1) << parts.err;
    EXPECT_NE(parts.err.find("not valid UTF-8 at byte "), std::string::npos);
    EXPECT_EQ(parts.err, inOrder.err);
    EXPECT_EQ(parts.err, pipe.err);
    EXPECT_TRUE(parts.out == inOrder.out);
    EXPECT_TRUE(parts.out == pipe.out);
  }
}

}  // namespace
}  // namespace qalvoren
