// Running qalvoren-check as a user would, through the shell, in a fresh
// folder per test.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace qalvoren::testing {

// Whether the program runs under AddressSanitizer, which needs more
// address space and reports leaks at exit.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

struct Outcome {
  int status;  // the shell's: 128 + N for a command killed by signal N
  std::string out;
  std::string err;
};

// The report with no term found.
inline const std::string kEmptyReport =
    "不文明用语检测：\n\n\n疑似欺骗用语检测：\n\n\n刺激消费用语检测：\n\n\n"
    "综合检测：\n\n\n歧视用语检测：\n\n\n化妆品宣传用语检测：\n\n\n"
    "普通商品金庸用语（不含特殊用途化妆品|保健食品|医疗器械）检测：\n\n";

class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Commands started from here see a closed pipe as their shell would.
    std::signal(SIGPIPE, SIG_DFL);
    dir_ = std::filesystem::temp_directory_path() /
           ("qalvoren-cli-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Write(const std::string& name, const std::string& bytes) {
    const std::filesystem::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }

  static std::string Read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Runs the command with `args` (already shell-quoted where needed), with
  // `input` piped to it when given.
  Outcome Command(const std::string& args, const std::string* input = nullptr) {
    return Shell(std::string(QALVOREN_CHECK_PATH) + " " + args, input);
  }

  // Runs a shell command line (sh), with `input` piped to it when given.
  // Redirections inside the line win over the capture of its output.
  Outcome Shell(std::string line, const std::string* input = nullptr) {
    if (input) {
      Write("stdin", *input);
      line = "cat '" + (dir_ / "stdin").string() + "' | " + line;
    }
    // Hidden, so that a search of the test's folder passes them by: the
    // command would not read its own output.
    line = "{ " + line + "\n} > '" + (dir_ / ".out").string() + "' 2> '" +
           (dir_ / ".err").string() + "'";
    const int raw = std::system(line.c_str());
    int status = -1;
    if (WIFEXITED(raw)) status = WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) status = 128 + WTERMSIG(raw);
    return {status, Read(dir_ / ".out"), Read(dir_ / ".err")};
  }

  std::filesystem::path dir_;
};

}  // namespace qalvoren::testing
