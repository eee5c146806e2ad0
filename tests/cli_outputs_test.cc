// qalvoren-check where its output, or the room its temporary files need,
// goes wrong: a full temporary folder, a file size limit, a closed standard
// output, output into one of its inputs. What it wrote is compared with the
// plain run's output: never repeated, never cut inside a record.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "command_fixture.h"
#include "input/input_file.h"
#include "system/mapped_file.h"

namespace qalvoren {
namespace {

using testing::kSanitized;
using testing::Outcome;

struct Row {
  const char* name;
  std::string line;  // sh command line, in the test's folder; $Q runs it
  int status;
  std::string out;  // whole standard output
  std::string err;  // whole standard error
};

// `out` up to where `marker` first occurs, which it must.
std::string Before(const std::string& out, const std::string& marker) {
  const std::size_t at = out.find(marker);
  EXPECT_NE(at, std::string::npos) << marker;
  return out.substr(0, at);
}

class Outputs : public testing::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    Write("a.txt", "今天限时秒杀\n好\n");
    Write("b.txt", "秒杀\n");
    // 7 MB as lines; its encoding is settled on its first line, so
    // nothing of it is held.
    std::string big;
    for (int i = 0; i < 200'000; ++i) big += "秒杀\n";
    Write("big.txt", big);
    // Its encoding is settled only by its last line: from a pipe, the copy
    // kept until then outgrows memory and goes to a temporary file.
    std::string ascii;
    for (int i = 0; i < 400'000; ++i) ascii += "JB\n";
    Write("ascii.txt", ascii + "秒杀\n");
    std::filesystem::create_directory(dir_ / "tmp");
  }

  Outcome RunLine(const std::string& line) {
    return Shell("cd '" + dir_.string() + "' && Q='" + QALVOREN_CHECK_PATH +
                 "' && " + line);
  }

  void Check(const Row& row) {
    SCOPED_TRACE(row.name);
    const Outcome run = RunLine(row.line);
    EXPECT_EQ(run.status, row.status);
    // Outputs of megabytes: their sizes first, for a readable failure.
    EXPECT_EQ(run.out.size(), row.out.size());
    EXPECT_TRUE(run.out == row.out);
    EXPECT_EQ(run.err, row.err);
  }

  // Whether a tmpfs can be mounted in a mount namespace of its own.
  bool CanMountTmpfs() {
    return ::geteuid() == 0 &&
           RunLine(
               "unshare -m sh -c 'mount -t tmpfs -o size=64k qalvoren-test "
               "tmp'")
                   .status == 0;
  }

  std::string Message(const std::string& cause) const {
    return "qalvoren-check: " + cause + "\n";
  }
};

// Each run that meets a temporary folder without room ends, with the
// folder and the cause named: the inputs before it whole, nothing of the
// one copied. The same with a small tmpfs (root) and with a file size
// limit. Files need no temporary folder.
TEST_F(Outputs, TemporaryFolderWithoutRoom) {
  const std::string lines = RunLine("$Q --format lines a.txt big.txt").out;
  const std::string json = RunLine("$Q --format json a.txt big.txt").out;
  const std::string piped =
      RunLine("cat ascii.txt | $Q --format lines --label ascii.txt a.txt -")
          .out;
  const std::string jsonPiped =
      RunLine("cat ascii.txt | $Q --format json --label ascii.txt a.txt -").out;
  ASSERT_GT(lines.size(), 5'000'000u);
  struct Limit {
    const char* name;
    bool root;
    std::string run;  // runs "$0" "$@" in a shell of its own
    std::string err;
  };
  const Limit limits[] = {
      {"64 KiB tmpfs", true,
       "unshare -m sh -c 'mount -t tmpfs -o size=64k qalvoren-test tmp && "
       "TMPDIR=\"$PWD/tmp\" exec \"$0\" \"$@\"' \"$Q\"",
       Message("temporary folder " + (dir_ / "tmp").string() +
               ": No space left on device")},
      {"ulimit -f 100", false,
       "bash -c 'ulimit -f 100 && TMPDIR=\"$PWD/tmp\" exec \"$0\" \"$@\"' "
       "\"$Q\"",
       Message("temporary folder " + (dir_ / "tmp").string() +
               ": File too large")},
  };
  const bool mounts = CanMountTmpfs();
  for (const Limit& limit : limits) {
    SCOPED_TRACE(limit.name);
    if (limit.root && !mounts) continue;
    const std::string& run = limit.run;
    const Row rows[] = {
        {"a pipe, copied until settled, lines",
         "cat ascii.txt | " + run + " --format lines --label ascii.txt a.txt -",
         2, Before(piped, "ascii.txt:"), limit.err},
        {"a pipe, copied until settled, JSON",
         "cat ascii.txt | " + run + " --format json --label ascii.txt a.txt -",
         2, Before(jsonPiped, "{\"file\":\"ascii.txt\""), limit.err},
        {"the run ends there",
         "cat ascii.txt | " + run + " --format lines - a.txt", 2, "",
         limit.err},
        {"per line: nothing held", run + " --per-line b.txt", 1,
         RunLine("$Q --per-line b.txt").out, ""},
    };
    for (const Row& row : rows) Check(row);
    // (Under a file size limit, the output itself would pass it.)
    if (!limit.root) continue;
    const Row files[] = {
        {"files, lines", run + " --format lines a.txt big.txt", 1, lines, ""},
        {"files, JSON", run + " --format json a.txt big.txt", 1, json, ""},
    };
    for (const Row& row : files) Check(row);
  }
  if (!mounts) GTEST_SKIP() << "no tmpfs can be mounted here (root only)";
}

// Temporary files go to TMPDIR, else /tmp; a TMPDIR that cannot be used is
// named.
TEST_F(Outputs, TemporaryFolderChosen) {
  const std::string lines =
      RunLine("cat ascii.txt | $Q --format lines --label ascii.txt a.txt -")
          .out;
  const std::string pipe = "cat ascii.txt | ";
  const std::string args = " --format lines --label ascii.txt a.txt -";
  Check({"TMPDIR missing", pipe + "TMPDIR=\"$PWD/none\" $Q" + args, 2,
         Before(lines, "ascii.txt:"),
         Message("temporary folder " + (dir_ / "none").string() +
                 ": No such file or directory")});
  Check({"TMPDIR a file", pipe + "TMPDIR=a.txt $Q --format lines", 2, "",
         Message("temporary folder a.txt: Not a directory")});
  Check({"a file needs none", "TMPDIR=a.txt $Q --format lines big.txt", 1,
         RunLine("$Q --format lines big.txt").out, ""});
  if (!CanMountTmpfs()) {
    GTEST_SKIP() << "no tmpfs can be mounted here (root only)";
  }
  // The test's folder, and the program, may be under /tmp: the folder is
  // left through the current folder, which the mount does not move, and
  // the program is run from a copy in it.
  ASSERT_EQ(RunLine("cp \"$Q\" qalvoren-check").status, 0);
  const std::string fullTmp =
      "unshare -m sh -c 'mount -t tmpfs -o size=64k qalvoren-test /tmp && "
      "exec \"$0\" \"$@\"' env ";
  Check({"/tmp full, TMPDIR unset",
         pipe + fullTmp + "-u TMPDIR ./qalvoren-check" + args, 2,
         Before(lines, "ascii.txt:"),
         Message("temporary folder /tmp: No space left on device")});
  Check({"/tmp full, TMPDIR elsewhere",
         pipe + fullTmp + "TMPDIR=tmp ./qalvoren-check" + args, 1, lines, ""});
}

// A file size limit on standard output itself: the write fails with its
// message, where SIGXFSZ would end the command without one.
TEST_F(Outputs, OutputOverTheFileSizeLimit) {
  std::string mid;  // under a block: its output is not held
  for (int i = 0; i < 5'000; ++i) mid += "秒杀\n";
  Write("mid.txt", mid);
  const std::string lines = RunLine("$Q --format lines mid.txt").out;
  ASSERT_GT(lines.size(), 100 * 1024u);
  Check({"ulimit -f 100",
         "bash -c 'ulimit -f 100 && exec \"$0\" \"$@\"' \"$Q\" --format lines "
         "mid.txt",
         2, lines.substr(0, 100 * 1024),
         Message("standard output: File too large")});
}

// A closed standard output is not taken by a file opened later (an input,
// a temporary file): writing to it fails, once, with its message.
TEST_F(Outputs, StandardOutputClosed) {
  const std::string closed = Message("standard output: Bad file descriptor");
  const Row rows[] = {
      {"a file", "$Q --format lines a.txt >&-", 2, "", closed},
      {"a file whose output is held", "$Q --format lines big.txt >&-", 2, "",
       closed},
      {"a pipe, copied, lines", "cat big.txt | $Q --format lines >&-", 2, "",
       closed},
      // The report is written at the end, when the copy is open.
      {"a pipe, copied, report", "cat big.txt | $Q >&-", 2, "", closed},
      {"per line", "$Q --per-line a.txt >&-", 2, "", closed},
      {"-q writes nothing", "$Q -q a.txt >&-", 1, "", ""},
  };
  for (const Row& row : rows) Check(row);
}

// An input that is the file the output goes to is not read: it would read
// what it writes. The others are checked.
TEST_F(Outputs, OutputIntoAnInput) {
  const std::string a = Read(dir_ / "a.txt");
  const std::string both = RunLine("$Q --format lines a.txt b.txt").out;
  const std::string bLines = both.substr(Before(both, "b.txt:").size());
  const Outcome d = RunLine("mkdir d && cp a.txt d/ && $Q --format lines d");
  ASSERT_EQ(d.status, 1);
  const std::string dLines = d.out;
  const std::string count = RunLine("cp a.txt self.txt && $Q -c self.txt").out;
  // Runs `line` with self.txt a copy of a.txt, and shows self.txt after.
  const auto onSelf = [](const std::string& line) {
    return "cp a.txt self.txt && { " + line +
           "; s=$?; cat self.txt; exit $s; }";
  };
  const Row rows[] = {
      {"appended to", onSelf("$Q --format lines self.txt b.txt >> self.txt"), 2,
       a + bLines, Message("self.txt: input file is also the output")},
      {"standard input", onSelf("$Q --format json < self.txt >> self.txt"), 2,
       a, Message("standard input: input file is also the output")},
      {"per line", onSelf("$Q --per-line self.txt >> self.txt"), 2, a,
       Message("self.txt: input file is also the output")},
      {"found in a searched folder",
       "$Q --format lines d > d/out.txt; s=$?; cat d/out.txt; exit $s", 2,
       dLines, Message("d/out.txt: input file is also the output")},
      {"-c writes once the file is read", onSelf("$Q -c self.txt >> self.txt"),
       1, a + count, ""},
  };
  for (const Row& row : rows) Check(row);
}

// Memory exhausted by one input of --per-line (a line longer than the
// memory allowed) is that input's error; the next is checked.
TEST_F(Outputs, PerLineOutOfMemoryGoesOn) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers need more address space";
  Check({"150 MB line in 100 MB",
         "head -c 150000000 /dev/zero | tr '\\0' a | bash -c 'ulimit -v 100000 "
         "&& exec \"$0\" \"$@\"' \"$Q\" --per-line -j 1 - b.txt",
         2, RunLine("$Q --per-line -j 1 - b.txt < /dev/null").out,
         Message("standard input: out of memory")});
}

// A mapped file cut inside its last page reads as zeros there without a
// fault: it is cut short all the same, not a file of bad bytes.
TEST_F(Outputs, MappedFileCutInsideItsLastPage) {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "秒";
  const std::string path = Write("mapped.txt", text);
  std::string cause;
  std::optional<InputFile> file = InputFile::Open(path, &cause);
  ASSERT_TRUE(file) << cause;
  std::optional<MappedFile> mapped = file->Map();
  ASSERT_TRUE(mapped);
  EXPECT_FALSE(mapped->cutShort());
  std::filesystem::resize_file(path, 1001);  // inside the 334th character
  EXPECT_EQ(mapped->bytes().substr(1000, 2), std::string("\xA7\0", 2));
  EXPECT_TRUE(mapped->cutShort());
}

}  // namespace
}  // namespace qalvoren
