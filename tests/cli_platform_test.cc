// The parts of qalvoren-check that differ between systems, where they can
// be run in-process (the command as a whole is compared across systems by
// cli_compare).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "system/platform.h"

namespace qalvoren {
namespace {

// Bytes as written, every byte value, CR LF and 0x1A included, past any
// buffer's size; two files at once do not share their bytes.
TEST(Platform, TemporaryFilesGiveBackTheirBytes) {
  std::string bytes;
  for (int i = 0; i < 3 * 1024 * 1024; ++i) bytes.push_back(char(i * 7 % 256));
  bytes += "\r\n\x1A\r\n";
  std::FILE* first = OpenTemporaryFile(TemporaryFolderOfSystem());
  std::FILE* second = OpenTemporaryFile(TemporaryFolderOfSystem());
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), first), bytes.size());
  ASSERT_EQ(std::fwrite("other", 1, 5, second), 5u);
  ASSERT_EQ(std::fseek(first, 0, SEEK_SET), 0);
  std::string back(bytes.size() + 1, '\0');
  EXPECT_EQ(std::fread(back.data(), 1, back.size(), first), bytes.size());
  back.pop_back();
  EXPECT_TRUE(back == bytes);
  EXPECT_EQ(std::fclose(first), 0);
  EXPECT_EQ(std::fclose(second), 0);
}

}  // namespace
}  // namespace qalvoren
