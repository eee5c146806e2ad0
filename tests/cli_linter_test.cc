// qalvoren-check as a linter and a filter: positions per match, the
// per-file forms, walks and lists of names, and --per-line as a co-process.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "command_fixture.h"
#include "gbk_literal.h"
#include "text/encoding.h"

namespace qalvoren {
namespace {

using testing::G;
using testing::Outcome;
using Linter = testing::CommandTest;

// Writes the FF FE mark, then each 16-bit unit of the text low byte first: a unit 0x1234 becomes
// the bytes 34 12.
std::string Utf16LEWithMark(const std::string& utf8) {
  std::string out = "\xFF\xFE";
  for (char16_t unit : Utf16FromGbk(G(utf8))) {
    out.push_back(char(unit & 0xFF));
    out.push_back(char(unit >> 8));
  }
  return out;
}

// Builds a tree that mixes encodings, a hidden folder, a file without hits and a binary file, so a
// walk must report only the three files with hits.
class Tree : public Linter {
 protected:
  void SetUp() override {
    Linter::SetUp();
    std::filesystem::create_directories(dir_ / "tree/b/.hidden");
    Write("tree/a.txt", G("第一行\r\n限时秒杀，打折\n"));
    // The emoji counts as one column: 本品脱敏😀 fills columns 1 to 5, so JB is at column 6.
    Write("tree/b/c.txt", "好的\n本品脱敏😀JB\n");
    Write("tree/b.txt", Utf16LEWithMark("安全高效"));
    Write("tree/b/.hidden/d.txt", "秒杀\n");
    Write("tree/clean.txt", "今天\n");
    // Nine bytes: six for 秒杀 in UTF-8, then NUL, 01 and 02. The length is given because the NUL
    // would otherwise end the string. A walk leaves this file out, but named on its own it is
    // checked.
    Write("tree/image.bin", std::string("秒杀\0\x01\x02", 9));
  }
  // Runs in the test's folder, so that names are short.
  Outcome In(const std::string& args) {
    return Shell("cd '" + dir_.string() + "' && " + QALVOREN_CHECK_PATH + " " +
                 args);
  }
};

// GBK, UTF-8 and UTF-16 files in one walk: path order, columns in
// characters, hidden and binary files left out.
TEST_F(Tree, LinesForAWalkInThreeEncodings) {
  // tree/b.txt comes before tree/b/c.txt because '.' (0x2E) sorts before '/' (0x2F). The hidden
  // d.txt, clean.txt and image.bin give no lines.
  const Outcome run = In("--format lines tree");
  EXPECT_EQ(run.out,
            "tree/a.txt:2:3: 秒杀 [UrgesBuying]\n"
            "tree/a.txt:2:6: 打 [General]\n"
            "tree/b.txt:1:1: 安全 [CosmeticsClaims]\n"
            "tree/b.txt:1:3: 高效 [CosmeticsClaims]\n"
            "tree/b/c.txt:2:3: 脱敏 [GeneralGoodsBanned]\n"
            "tree/b/c.txt:2:6: JB [Uncivil]\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "");
}

TEST_F(Tree, PerFileForms) {
  struct Case {
    const char* name;
    std::string args;
    int status;
    std::string out;
  };
  // Lists are chosen by number: excluding 1, 3, 4, 6 and 7 drops JB, 秒杀, 打 and the two
  // CosmeticsClaims hits. That leaves only lists with no hits in the tree, so the status is 0.
  const std::vector<Case> cases = {
      {"quiet", "-q tree", 1, ""},
      {"quiet, clean", "-q tree/clean.txt", 0, ""},
      {"files with hits", "-l tree", 1,
       "tree/a.txt\ntree/b.txt\ntree/b/c.txt\n"},
      {"count", "-c tree/a.txt tree/b.txt", 1,
       "tree/a.txt:UrgesBuying:1\ntree/a.txt:General:1\n"
       "tree/b.txt:CosmeticsClaims:2\n"},
      {"count as JSON", "-c --format json tree/clean.txt tree/b.txt", 1,
       "{\"file\":\"tree/clean.txt\",\"counts\":{},\"encoding\":\"utf-8\"}\n"
       "{\"file\":\"tree/b.txt\",\"counts\":{\"CosmeticsClaims\":2},"
       "\"encoding\":\"utf-16le\"}\n"},
      {"one list", "-l --category 7 tree", 1, "tree/b/c.txt\n"},
      {"lists excluded", "-q --exclude-category 1,3,4,6,7 tree", 0, ""},
      {"binary file named is checked", "-l tree/image.bin", 1,
       "tree/image.bin\n"},
      {"allowed phrases",
       "--allow-phrase 打折 --allow-phrase 安全高效 "
       "--format lines tree/a.txt tree/b.txt",
       1, "tree/a.txt:2:3: 秒杀 [UrgesBuying]\n"},
      // Each takes one value: the names after it are inputs, not phrases.
      {"inputs right after an allowed phrase",
       "--format lines --allow-phrase 打折 tree/a.txt tree/clean.txt < "
       "/dev/null",
       1, "tree/a.txt:2:3: 秒杀 [UrgesBuying]\n"},
      {"standard input labelled", "--format lines --label ad.txt < tree/a.txt",
       1, "ad.txt:2:3: 秒杀 [UrgesBuying]\nad.txt:2:6: 打 [General]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome run = In(c.args);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.status, c.status) << run.err;
  }
}

// An allow file in the current folder is read without any option: 打折 is allowed, so only 秒杀 is
// left in a.txt.
TEST_F(Tree, AllowFileInTheCurrentFolder) {
  Write(".qalvoren-allow", G("# 常用语\n打折\n"));
  EXPECT_EQ(In("--format lines tree/a.txt").out,
            "tree/a.txt:2:3: 秒杀 [UrgesBuying]\n");
}

TEST_F(Tree, FilesFromNulSeparated) {
  // Names ended by NUL are read with -0: a named binary file is checked, a named folder is walked,
  // and the output follows the order of the list.
  Write("names", std::string("tree/b.txt\0tree/image.bin\0tree/b\0", 34));
  const Outcome run = In("-l --files-from names -0");
  EXPECT_EQ(run.out, "tree/b.txt\ntree/image.bin\ntree/b/c.txt\n");
  EXPECT_EQ(run.status, 1);
  Write("lines", "tree/clean.txt\n");
  EXPECT_EQ(In("-q --files-from lines").status, 0);
}

// --per-line as a co-process: each answer is read before the next line is
// written. A command that waited for more input would hang here; the alarm
// ends the test instead.
TEST_F(Linter, PerLineAnswersEachLineAsItArrives) {
  // toCommand carries lines to the command's standard input, and fromCommand brings its answers
  // back.
  int toCommand[2], fromCommand[2];
  ASSERT_EQ(::pipe(toCommand), 0);
  ASSERT_EQ(::pipe(fromCommand), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // In the child, the pipe ends become standard input and output. alarm(20) stays set across
  // execl, so a hung command is ended; 127 is the exit status if execl fails.
  if (pid == 0) {
    ::dup2(toCommand[0], 0);
    ::dup2(fromCommand[1], 1);
    ::close(toCommand[1]);
    ::close(fromCommand[0]);
    ::alarm(20);
    ::execl(QALVOREN_CHECK_PATH, QALVOREN_CHECK_PATH, "--per-line", "-j", "2",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(toCommand[0]);
  ::close(fromCommand[1]);
  const std::vector<std::pair<std::string, std::string>> exchanges = {
      {"限时秒杀\n",
       "{\"line\":1,\"hits\":{\"UrgesBuying\":[\"秒杀\"]},"
       "\"matches\":[{\"category\":3,\"term\":\"秒杀\","
       "\"offset\":6,\"line\":1,\"column\":3}]}\n"},
      {"今天\n", "{\"line\":2}\n"},
      {"JB\n",
       "{\"line\":3,\"hits\":{\"Uncivil\":[\"JB\"]},\"matches\":[{"
       "\"category\":1,\"term\":\"JB\",\"offset\":20,\"line\":3,"
       "\"column\":1}]}\n"},
  };
  for (const auto& [line, answer] : exchanges) {
    SCOPED_TRACE(line);
    ASSERT_EQ(::write(toCommand[1], line.data(), line.size()),
              ssize_t(line.size()));
    std::string got;
    // A read may return only part of an answer, so reading goes on until its newline. poll waits
    // at most 10 seconds, so a missing answer fails instead of blocking.
    while (got.find('\n') == std::string::npos) {
      pollfd ready{fromCommand[0], POLLIN, 0};
      ASSERT_EQ(::poll(&ready, 1, 10000), 1) << "no answer: " << got;
      char buffer[4096];
      const ssize_t n = ::read(fromCommand[0], buffer, sizeof buffer);
      ASSERT_GT(n, 0);
      got.append(buffer, std::size_t(n));
    }
    EXPECT_EQ(got, answer);
  }
  ::close(toCommand[1]);
  // Closing the write end above gives the command end of input, so it exits; the status is 1
  // because some lines had hits.
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  ::close(fromCommand[0]);
}

}  // namespace
}  // namespace qalvoren
