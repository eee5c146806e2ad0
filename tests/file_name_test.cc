#include "cli/file_name.h"

#include <gtest/gtest.h>

#include <string>

namespace qalvoren::cli {
namespace {

TEST(FileName, EscapedToOneLineOfUtf8) {
  struct Case {
    const char* name;
    std::string raw;
    std::string shown;
  };
  const Case cases[] = {
      {"plain", "dir/a b.txt", "dir/a b.txt"},
      {"chinese", "文案/秒杀.txt", "文案/秒杀.txt"},
      {"line ends and tab", "a\nb\rc\td", "a\\nb\\rc\\td"},
#ifndef _WIN32
      {"backslash", "a\\nb", "a\\\\nb"},
#endif
      {"other controls", std::string("a\0\x1B\x7F", 4), "a\\x00\\x1B\\x7F"},
      {"c1 control and line separator", "a\xC2\x85 b\xE2\x80\xA8",
       "a\\xC2\\x85 b\\xE2\\x80\\xA8"},
      {"gbk bytes", "\xC3\xEB\xB4\xF2", "\\xC3\\xEB\\xB4\\xF2"},
      {"lone bytes", "\xFF\x80", "\\xFF\\x80"},
      {"overlong and surrogate", "\xC0\xAF\xED\xA0\x80",
       "\\xC0\\xAF\\xED\\xA0\\x80"},
      {"cut at the end", "a\xE7\xA7", "a\\xE7\\xA7"},
      {"cut before a letter", "\xE7\xA7z", "\\xE7\\xA7z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EscapeFileName(c.raw), c.shown);
  }
  EXPECT_EQ(DisplayName("-"), "standard input");
  EXPECT_EQ(DisplayName("a\nb"), "a\\nb");
}

}  // namespace
}  // namespace qalvoren::cli
