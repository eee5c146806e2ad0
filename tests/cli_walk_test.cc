// qalvoren-check never leaves out silently what it was asked to check: a
// tree deeper than the longest path, a UTF-16 file in a walk, a file cut
// short, allow files and name lists that are not what they seem, empty
// option values, and folders or files that cannot be examined.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "command_fixture.h"

namespace qalvoren {
namespace {

using testing::kEmptyReport;
using testing::Outcome;

const std::string kFound = "限时秒杀\n";

struct Row {
  const char* name;
  std::function<void(const std::filesystem::path&)> setup;  // in its folder
  std::string line;  // sh command line, in the row's folder; $Q runs it
  int status;
  std::string out;  // whole standard output
  std::string err;  // whole standard error
};

std::string Utf16(const std::u16string& text, bool bigEndian) {
  std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t unit : text) {
    const char high = char(unit >> 8);
    const char low = char(unit & 0xFF);
    out += bigEndian ? high : low;
    out += bigEndian ? low : high;
  }
  return out;
}

void Put(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

class Walk : public testing::CommandTest {
 protected:
  // Runs `row` in a folder of its own, made by its setup, and compares
  // everything it gives.
  void Check(const Row& row, const std::string& prefix = "") {
    SCOPED_TRACE(row.name);
    const std::filesystem::path folder =
        dir_ / ("row" + std::to_string(++rows_));
    std::filesystem::create_directory(folder);
    if (row.setup) row.setup(folder);
    const Outcome run =
        Shell("cd '" + folder.string() + "' && Q='" + prefix +
              QALVOREN_CHECK_PATH + "' && {\n" + row.line + "\n}");
    EXPECT_EQ(run.status, row.status);
    EXPECT_EQ(run.out, row.out);
    EXPECT_EQ(run.err, row.err);
  }

  // What runs the command as a user bound by permissions: "" when the
  // tests are not root; nullopt when nobody cannot run it.
  static std::optional<std::string> AsUser() {
    if (::geteuid() != 0) return "";
    // Through a shell, as the rows run it: setpriv itself may still reach
    // a program in a folder that nobody may not enter, a shell cannot.
    const std::string prefix =
        "setpriv --reuid=nobody --regid=nogroup --clear-groups ";
    if (std::system((prefix + "sh -c 'exec \"$0\" --version' '" +
                     QALVOREN_CHECK_PATH + "' > /dev/null 2>&1")
                        .c_str()) != 0) {
      return std::nullopt;
    }
    return prefix;
  }

  int rows_ = 0;
};

TEST_F(Walk, Faults) {
  const auto tree = [](const std::filesystem::path& at) {
    Put(at / "tree/a.txt", kFound);
  };
  // Stopped once it has read into the file, which is then cut short, and
  // let go on. A process that ends first is not waited on for ever.
  const std::string cutShort =
      "$Q -j 1 big 2> err & pid=$!; fd=; n=0; "
      "while [ $n -lt 100000 ]; do n=$((n + 1)); "
      "  for f in /proc/$pid/fd/*; do "
      "    [ \"$(readlink $f)\" = \"$(pwd -P)/big\" ] && fd=${f##*/}; "
      "  done; "
      "  [ -n \"$fd\" ] && [ \"$(sed -n 's/^pos:[[:space:]]*//p' "
      "/proc/$pid/fdinfo/$fd 2>/dev/null)\" != 0 ] && break; "
      "done; "
      "kill -STOP $pid; truncate -s 4096 big; kill -CONT $pid; wait $pid; "
      // Where it was cut varies.
      "s=$?; sed 's/ at byte [0-9]*$/ at byte N/' err >&2; exit $s";
  const Row rows[] = {
      {"UTF-16 with a mark in a walk, binary files still skipped",
       [](const std::filesystem::path& at) {
         Put(at / "tree/be.txt", Utf16(u"今天 秒杀\n", true));
         Put(at / "tree/binary", std::string("秒杀\0\x01", 8));
         Put(at / "tree/le.txt", Utf16(u"A 脱敏\n", false));
         Put(at / "tree/utf8-mark.txt", "\xEF\xBB\xBF秒杀\0");
       },
       "$Q --format lines tree", 1,
       "tree/be.txt:1:4: 秒杀 [UrgesBuying]\n"
       "tree/le.txt:1:3: 脱敏 [GeneralGoodsBanned]\n"
       "tree/utf8-mark.txt:1:1: 秒杀 [UrgesBuying]\n",
       ""},
      {"file cut short while it is read, -j 1",
       [](const std::filesystem::path& at) {
         // Sparse: made at once, read for long enough to be caught.
         std::ofstream(at / "big", std::ios::binary) << "";
         std::filesystem::resize_file(at / "big", 1ull << 30);
       },
       cutShort, 2, "",
       "qalvoren-check: big: the file was cut short while it was read at "
       "byte N\n"},
      {".qalvoren-allow a folder",
       [&](const std::filesystem::path& at) {
         tree(at);
         std::filesystem::create_directory(at / ".qalvoren-allow");
       },
       "$Q -l tree", 2, "",
       "qalvoren-check: .qalvoren-allow: Is a directory (see --help)\n"},
      {".qalvoren-allow a FIFO: never opened",
       [&](const std::filesystem::path& at) {
         tree(at);
         ASSERT_EQ(::mkfifo((at / ".qalvoren-allow").c_str(), 0600), 0);
       },
       "timeout 20 $Q -l tree", 2, "",
       "qalvoren-check: .qalvoren-allow: not a regular file (see --help)\n"},
      {"--allow a FIFO is read, as a pipe given on purpose", tree,
       "mkfifo fifo && (printf '秒杀\\n' > fifo &) && $Q --allow fifo -l tree",
       0, "", ""},
      {"--files-from with CR LF", tree,
       "printf 'tree/a.txt\\r\\nmissing\\r\\n' > list && $Q -l --files-from "
       "list",
       2, "tree/a.txt\n",
       "qalvoren-check: missing: No such file or directory\n"},
      {"--files-from -0 keeps a CR", tree,
       "printf 'tree/a.txt\\r\\0' > list && $Q -l -0 --files-from list", 2, "",
       "qalvoren-check: tree/a.txt\\r: No such file or directory\n"},
      {"--files-from an empty list: nothing, not standard input", nullptr,
       "printf '\\r\\n\\n' > list && echo 秒杀 | $Q --files-from list", 0, "",
       ""},
      {"a link that cannot be followed, in a walk: the rest still checked",
       [&](const std::filesystem::path& at) {
         tree(at);
         std::filesystem::create_symlink("loop", at / "tree/loop");
         std::filesystem::create_symlink("nowhere", at / "tree/dangling");
       },
       "$Q -l tree", 2, "tree/a.txt\n",
       "qalvoren-check: tree/loop: Too many levels of symbolic links\n"},
      {"a FIFO in a walk is not opened",
       [&](const std::filesystem::path& at) {
         tree(at);
         ASSERT_EQ(::mkfifo((at / "tree/pipe").c_str(), 0600), 0);
       },
       "timeout 20 $Q -l tree", 1, "tree/a.txt\n", ""},
  };
  for (const Row& row : rows) Check(row);
}

TEST_F(Walk, EmptyOptionValues) {
  struct Case {
    const char* option;
    const char* shown;
  };
  const Case cases[] = {
      {"-j ''", "-j"},
      {"--category ''", "--category"},
      {"--exclude-category ''", "--exclude-category"},
      {"--format ''", "--format"},
      {"--label ''", "--label"},
      {"--files-from ''", "--files-from"},
      {"--allow ''", "--allow"},
      {"--allow-phrase ''", "--allow-phrase"},
  };
  for (const Case& c : cases) {
    Check({c.option, nullptr, "$Q " + std::string(c.option) + " /dev/null", 2,
           "",
           "qalvoren-check: " + std::string(c.shown) +
               ": an empty value (see --help)\n"});
  }
  for (const char* flag : {"--per-line=0", "--quiet=false", "--null=1"}) {
    const std::string name =
        std::string(flag).substr(0, std::string(flag).find('='));
    Check(
        {flag, nullptr, "$Q " + std::string(flag) + " /dev/null", 2, "",
         "qalvoren-check: " + name + ": a flag takes no value (see --help)\n"});
  }
}

// Permissions bind a user, not root: the command runs as nobody then.
TEST_F(Walk, FaultsForAUser) {
  const std::optional<std::string> user = AsUser();
  if (!user) GTEST_SKIP() << "cannot run the command as nobody";
  ::chmod(dir_.c_str(), 0755);
  const Row rows[] = {
      {"a folder that can be read, not entered; the rest still checked",
       [](const std::filesystem::path& at) {
         Put(at / "tree/a.txt", kFound);
         Put(at / "tree/closed/b.txt", kFound);
         Put(at / "tree/z.txt", kFound);
         ::chmod((at / "tree/closed").c_str(), 0444);
       },
       "$Q -l tree", 2, "tree/a.txt\ntree/z.txt\n",
       "qalvoren-check: tree/closed: Permission denied\n"},
      {"a file that cannot be examined",
       [](const std::filesystem::path& at) {
         Put(at / "tree/a.txt", kFound);
         Put(at / "locked/b.txt", kFound);
         std::filesystem::create_symlink("../locked/b.txt", at / "tree/link");
         ::chmod((at / "locked").c_str(), 0);
       },
       "$Q -l tree", 2, "tree/a.txt\n",
       "qalvoren-check: tree/link: Permission denied\n"},
      {"a folder that cannot be read",
       [](const std::filesystem::path& at) {
         Put(at / "tree/closed/b.txt", kFound);
         ::chmod((at / "tree/closed").c_str(), 0311);
       },
       "$Q -l tree", 2, "", "qalvoren-check: tree/closed: Permission denied\n"},
      {"an unreadable .qalvoren-allow",
       [](const std::filesystem::path& at) {
         Put(at / "a.txt", kFound);
         Put(at / ".qalvoren-allow", "秒杀\n");
         ::chmod((at / ".qalvoren-allow").c_str(), 0);
       },
       "$Q -l a.txt", 2, "",
       "qalvoren-check: .qalvoren-allow: Permission denied (see --help)\n"},
  };
  for (const Row& row : rows) Check(row, *user);
  // Let the fixture remove them.
  for (const char* folder :
       {"row1/tree/closed", "row2/locked", "row3/tree/closed", "row4"}) {
    ::chmod((dir_ / folder).c_str(), 0755);
  }
}

// 2,100 folders deep, past the longest path the system opens (4,096 bytes
// on Linux), made and removed one folder at a time, relative to the last.
TEST_F(Walk, DeeperThanTheLongestPath) {
  constexpr int kDepth = 2100;
  const std::string folder = "folder";
  int fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  std::string path = "tree";
  ASSERT_EQ(::mkdirat(fd, "tree", 0755), 0);
  int at = ::openat(fd, "tree", O_RDONLY | O_DIRECTORY);
  ::close(fd);
  for (int i = 0; i < kDepth && at >= 0; ++i) {
    ASSERT_EQ(::mkdirat(at, folder.c_str(), 0755), 0);
    const int down = ::openat(at, folder.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(at);
    at = down;
    path += "/" + folder;
  }
  ASSERT_GE(at, 0);
  const int file = ::openat(at, "deep.txt", O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(file, 0);
  ASSERT_EQ(::write(file, kFound.data(), kFound.size()),
            ssize_t(kFound.size()));
  ::close(file);
  ASSERT_GT(path.size(), 4096u);

  Check({"a file deeper than the longest path", nullptr,
         "cd .. && $Q --format lines tree", 1,
         path + "/deep.txt:1:3: 秒杀 [UrgesBuying]\n", ""});

  // Removed from the bottom up, each folder from the one above it.
  ASSERT_EQ(::unlinkat(at, "deep.txt", 0), 0);
  for (int i = 0; i < kDepth; ++i) {
    const int up = ::openat(at, "..", O_RDONLY | O_DIRECTORY);
    ::close(at);
    at = up;
    ASSERT_GE(at, 0);
    ASSERT_EQ(::unlinkat(at, folder.c_str(), AT_REMOVEDIR), 0);
  }
  ::close(at);
}

}  // namespace
}  // namespace qalvoren
