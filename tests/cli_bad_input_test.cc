// qalvoren-check on inputs and outputs that go wrong: every one gets a
// correct answer or one clear error line, and the linter's exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "command_fixture.h"
#include "gbk_literal.h"

namespace qalvoren {
namespace {

using testing::G;
using testing::kEmptyReport;
using testing::kSanitized;
using testing::Outcome;

// The report with `hits` in the hit line of category `number` (1 to 7).
std::string ReportWith(std::vector<std::pair<int, std::string>> hits) {
  std::string report = kEmptyReport;
  for (auto it = hits.rbegin(); it != hits.rend(); ++it) {
    // Hit lines follow the headings, each of which ends with "：\n".
    std::size_t at = 0;
    for (int n = 0; n < it->first; ++n) {
      at = report.find("：\n", at) + std::string("：\n").size();
    }
    report.insert(at, it->second);
  }
  return report;
}

const std::string kFoundReport = ReportWith({{3, "秒杀"}});

// JSON Lines output, one line per object: "FILE[:LINE] TERM@OFFSET:LINE:
// COLUMN ...". A line that is not JSON (or not UTF-8) is shown as it is.
std::string Summary(const std::string& out) {
  std::istringstream lines(out);
  std::string summary;
  std::string line;
  while (std::getline(lines, line)) {
    try {
      const nlohmann::json object = nlohmann::json::parse(line);
      // --per-line names the file only when there are several.
      summary += object.value("file", std::string());
      if (object.contains("line")) {
        summary += ":" + std::to_string(object["line"].get<uint64_t>());
      }
      // A clean line's compact record has no "matches".
      const nlohmann::json matches =
          object.value("matches", nlohmann::json::array());
      for (const auto& m : matches) {
        summary += " " + m["term"].get<std::string>() + "@" +
                   std::to_string(m["offset"].get<uint64_t>()) + ":" +
                   std::to_string(m["line"].get<uint64_t>()) + ":" +
                   std::to_string(m["column"].get<uint64_t>());
      }
      summary += "\n";
    } catch (const nlohmann::json::exception&) {
      summary += "not JSON: " + line + "\n";
    }
  }
  return summary;
}

struct Row {
  const char* name;
  std::string line;  // sh command line, in the test's folder; $Q runs it
  int status;
  std::string out;  // whole standard output; JSON Lines as their Summary
  std::string err;  // whole standard error
};

class BadInput : public testing::CommandTest {
 protected:
  // Runs `row` and compares everything it gives.
  void Check(const Row& row) {
    SCOPED_TRACE(row.name);
    const Outcome run = Shell("cd '" + dir_.string() + "' && Q='" +
                              QALVOREN_CHECK_PATH + "' && " + row.line);
    EXPECT_EQ(run.status, row.status);
    EXPECT_EQ(run.out.starts_with("{") ? Summary(run.out) : run.out, row.out);
    EXPECT_EQ(run.err, row.err);
  }

  static bool IsRoot() { return ::geteuid() == 0; }

  // Whether the user nobody can run the command, reached through setpriv.
  // Through a shell, as the tests run it: setpriv itself may still reach a
  // program in a folder that nobody may not enter (a checkout under a
  // private temporary folder), a shell started by it cannot.
  static bool NobodyCanRun() {
    return std::system(("setpriv --reuid=nobody --regid=nogroup "
                        "--clear-groups bash -c 'exec \"$0\" --version' '" +
                        std::string(QALVOREN_CHECK_PATH) + "' > /dev/null 2>&1")
                           .c_str()) == 0;
  }
};

std::string Utf16LE(const std::u16string& text) {
  std::string out = "\xFF\xFE";
  for (char16_t unit : text) {
    out += char(unit & 0xFF);
    out += char(unit >> 8);
  }
  return out;
}

TEST_F(BadInput, Table) {
  const std::string longLine =
      "秒杀" + std::string(100'000'000, 'a') + "脱敏";  // 100 MB, no LF
  Write("long-line", longLine);
  Write("found", "限时秒杀\n");
  for (const char* name : {"a b", "a\nb",
                           "a\xFF"
                           "b"}) {
    Write(name, "限时秒杀\n");
  }
  std::filesystem::create_directory(dir_ / "folder");
  Write("empty", "");
  Write("nul", std::string(4096, '\0'));
  Write("lead-at-end", G("限时秒杀") + "\x81");
  Write("bad-utf8", "限时\xE7\xA7x");
  Write("odd-utf16", Utf16LE(u"秒杀") + "x");
  Write("unpaired-utf16", Utf16LE(u"\xD83D"
                                  u"A"));
  Write("lone-low-utf16", Utf16LE(u"A\xDC00"));
  Write("utf8-mark", "\xEF\xBB\xBF");
  Write("utf16-mark", "\xFF\xFE");
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);

  const std::string outputFull =
      "qalvoren-check: standard output: No space left on device\n";
  const std::string names =
      "'a b' \"$(printf 'a\\nb')\" \"$(printf 'a\\377b')\"";
  const Row rows[] = {
      {"missing file", "$Q missing", 2, "",
       "qalvoren-check: missing: No such file or directory\n"},
      {"empty directory: nothing to check", "$Q folder", 0, "", ""},
      {"empty file", "$Q empty", 0, kEmptyReport, ""},
      {"only NUL bytes", "$Q nul", 0, kEmptyReport, ""},
      {"lone lead byte at the end, auto: read by the stepping",
       "$Q lead-at-end", 1, kFoundReport, ""},
      {"lone lead byte at the end, forced GBK", "$Q --encoding gbk lead-at-end",
       2, "", "qalvoren-check: lead-at-end: not valid GBK at byte 8\n"},
      {"invalid UTF-8, forced", "$Q --encoding utf-8 bad-utf8", 2, "",
       "qalvoren-check: bad-utf8: not valid UTF-8 at byte 6\n"},
      {"UTF-16 with an odd number of bytes", "$Q odd-utf16", 2, "",
       "qalvoren-check: odd-utf16: not valid UTF-16 (odd number of bytes) "
       "at byte 6\n"},
      {"UTF-16 high surrogate then a letter", "$Q unpaired-utf16", 2, "",
       "qalvoren-check: unpaired-utf16: not valid UTF-16LE (unpaired "
       "surrogate) at byte 2\n"},
      {"UTF-16 lone low surrogate", "$Q --encoding utf-16 lone-low-utf16", 2,
       "",
       "qalvoren-check: lone-low-utf16: not valid UTF-16LE (unpaired "
       "surrogate) at byte 4\n"},
      {"UTF-8 byte-order mark alone", "$Q utf8-mark", 0, kEmptyReport, ""},
      {"UTF-16 byte-order mark alone", "$Q utf16-mark", 0, kEmptyReport, ""},
      {"FIFO", "(printf '限时秒杀' > fifo &) && $Q fifo", 1, kFoundReport, ""},
      {"/dev/null", "$Q /dev/null", 0, kEmptyReport, ""},
      {"100 MB line, report", "$Q long-line", 1,
       ReportWith({{3, "秒杀"}, {7, "脱敏|脱敏"}}), ""},  // listed twice
      {"100 MB line, JSON", "$Q --format json long-line", 1,
       "long-line 秒杀@0:1:1 脱敏@100000006:1:100000003\n", ""},
      {"100 MB line, per line", "$Q --per-line long-line", 1,
       ":1 秒杀@0:1:1 脱敏@100000006:1:100000003\n", ""},
      {"standard input closed", "$Q --format json found - <&-", 2,
       "found 秒杀@6:1:3\n",
       "qalvoren-check: standard input: Bad file descriptor\n"},
      {"output to a full disk", "$Q found > /dev/full", 2, "", outputFull},
      {"output to a full disk stops at once", "$Q found missing > /dev/full", 2,
       "", outputFull},
      {"output to a full disk stops reading",
       "yes 秒杀 | timeout 20 $Q --per-line > /dev/full", 2, "", outputFull},
      {"output into a closed pipe stops reading, quietly",
       "yes 秒杀 | { timeout 20 $Q --per-line; echo $? > status; } | head -n "
       "1; "
       "exit $(cat status)",
       128 + SIGPIPE, ":1 秒杀@0:1:1\n", ""},
      {"output into a closed pipe, SIGPIPE ignored",
       "trap '' PIPE; yes 秒杀 2> /dev/null | "
       "{ timeout 20 $Q --per-line; echo $? > status; } | head -n 1; "
       "exit $(cat status)",
       2, ":1 秒杀@0:1:1\n", ""},
      {"names with a space, a line end and a byte not UTF-8", "$Q " + names, 1,
       "==> a b <==\n" + kFoundReport + "\n==> a\\nb <==\n" + kFoundReport +
           "\n==> a\\xFFb <==\n" + kFoundReport,
       ""},
      {"names in JSON", "$Q --format json " + names, 1,
       "a b 秒杀@6:1:3\na\\nb 秒杀@6:1:3\na\\xFFb 秒杀@6:1:3\n", ""},
      {"name in an error line", "$Q \"$(printf 'no\\nsuch\\377')\"", 2, "",
       "qalvoren-check: no\\nsuch\\xFF: No such file or directory\n"},
      {"-j 0", "$Q --per-line -j 0 found", 2, "",
       "qalvoren-check: -j: '0' is not a number from 1 to 1024 (see "
       "--help)\n"},
      {"huge -j", "$Q --per-line -j 99999999999999999999 found", 2, "",
       "qalvoren-check: -j: '99999999999999999999' is not a number from 1 "
       "to 1024 (see --help)\n"},
      {"most -j", "$Q --per-line -j 1024 found", 1, ":1 秒杀@6:1:3\n", ""},
      {"bad format", "$Q --format xml found", 2, "",
       "qalvoren-check: --format: 'xml' is not one of report, json, lines "
       "(see --help)\n"},
      {"bad encoding", "$Q --encoding latin1 found", 2, "",
       "qalvoren-check: --encoding: 'latin1' is not one of auto, gbk, utf-8, "
       "utf-16 (see --help)\n"},
      {"bad colour", "$Q --color sometimes found", 2, "",
       "qalvoren-check: --color: 'sometimes' is not one of auto, always, "
       "never (see --help)\n"},
      {"per line as a report", "$Q --per-line --format report found", 2, "",
       "qalvoren-check: --per-line writes JSON: --format report does not "
       "apply (see --help)\n"},
      {"-j without --per-line, bad", "$Q -j x found", 2, "",
       "qalvoren-check: -j: 'x' is not a number from 1 to 1024 (see "
       "--help)\n"},
      {"-q with -l", "$Q -q -l found", 2, "",
       "qalvoren-check: -q, -l and -c exclude each other (see --help)\n"},
      {"-c in lines", "$Q -c --format lines found", 2, "",
       "qalvoren-check: -c prints counts: --format lines does not apply (see "
       "--help)\n"},
      {"no such list", "$Q --category 3,Medical found", 2, "",
       "qalvoren-check: --category: no list 'Medical' (see --help)\n"},
      {"missing allow file", "$Q --allow nothing found", 2, "",
       "qalvoren-check: nothing: No such file or directory (see --help)\n"},
  };
  for (const Row& row : rows) Check(row);
}

TEST_F(BadInput, UnreadableFile) {
  Write("secret", "限时秒杀");
  ::chmod((dir_ / "secret").c_str(), 0);
  std::string line = "$Q secret";
  if (IsRoot()) {
    // Root reads anything: run the command as nobody.
    if (!NobodyCanRun()) GTEST_SKIP() << "cannot run the command as nobody";
    ::chmod(dir_.c_str(), 0755);
    line = "setpriv --reuid=nobody --regid=nogroup --clear-groups " + line;
  }
  Check({"unreadable file", line, 2, "",
         "qalvoren-check: secret: Permission denied\n"});
}

TEST_F(BadInput, SparseFileOver4GiB) {
  // tmpfs reads holes fastest; other file systems do too, more slowly.
  const std::filesystem::path shm = "/dev/shm";
  const std::filesystem::path path =
      (std::filesystem::is_directory(shm) && ::access(shm.c_str(), W_OK) == 0
           ? shm
           : dir_) /
      ("qalvoren-sparse-" + std::to_string(::getpid()));
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  const off_t termAt = (off_t(1) << 32) + 10;
  const std::string term = "秒杀";
  const bool made =
      ::ftruncate(fd, termAt + 4096) == 0 &&
      ::pwrite(fd, term.data(), term.size(), termAt) == ssize_t(term.size());
  ::close(fd);
  if (!made) {
    std::filesystem::remove(path);
    GTEST_SKIP() << "the file system refuses a sparse file of 4 GiB";
  }
  Check({"sparse file over 4 GiB", "$Q --format json '" + path.string() + "'",
         1, path.string() + " 秒杀@4294967306:1:4294967307\n", ""});
  std::filesystem::remove(path);
}

// Threads the system refuses are done without; none at all, and the
// command checks on its own thread. Root is not held to a process limit:
// the command runs as nobody then.
TEST_F(BadInput, ThreadsTheSystemRefuses) {
  std::string lines;
  for (int i = 0; i < 20000; ++i) lines += i % 3 ? "今天\n" : "秒杀\n";
  Write("lines", lines);
  const Outcome wanted = Shell("cd '" + dir_.string() + "' && '" +
                               QALVOREN_CHECK_PATH + "' --per-line -j 2 lines");
  ASSERT_EQ(wanted.status, 1);
  std::string prefix;
  if (IsRoot()) {
    if (!NobodyCanRun()) GTEST_SKIP() << "cannot run the command as nobody";
    ::chmod(dir_.c_str(), 0755);
    prefix = "setpriv --reuid=nobody --regid=nogroup --clear-groups ";
  }
  // LeakSanitizer checks from a thread of its own, which the limit refuses
  // too; the leak check is not what this test is about.
  if (kSanitized) prefix = "ASAN_OPTIONS=detect_leaks=0 " + prefix;
  for (const char* limit : {"1", "4"}) {
    Check({limit,
           prefix + "bash -c 'ulimit -u " + std::string(limit) +
               " && exec \"$0\" --per-line -j 100 lines' \"$Q\"",
           1, Summary(wanted.out), ""});
  }
}

TEST_F(BadInput, ManyMatchesStreamInBoundedMemory) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers need more address space";
  // 5 million matches, 355 MB of JSON: written as found, in 70 MB of
  // address space (the thread that reads ahead takes 8 MB of it for its
  // stack). The input is UTF-8 guessed on its head, so its output is
  // held (in a temporary file) until its end, and whole.
  std::string hits;
  for (int i = 0; i < 5'000'000; ++i) hits += "打";
  Write("hits", hits);
  Check({"many matches",
         "ulimit -v 70000 && { $Q --format json hits; echo \"status $?\" >&2; }"
         " | wc -c",
         0, "355185896\n", "status 1\n"});
  Check({"the object ends whole",
         "ulimit -v 70000 && $Q --format json hits | tail -c 24 | head -c 4", 0,
         "]}],", ""});
  // One line of 5.6 million matches searched in four parts: each thread
  // holds the places of a slice of its text at a time, not those of a
  // whole piece read. Most of the limit is the mapping (34 MB) and the
  // threads' stacks; holding a piece's places took 4 MB more.
  std::string line;
  for (int i = 0; i < 5'600'000; ++i) line += "秒杀";
  Write("one-line", line);
  Check({"one line in parts", "ulimit -v 106000 && $Q -c -j 4 one-line", 1,
         "one-line:UrgesBuying:5600000\n", ""});
}

}  // namespace
}  // namespace qalvoren
