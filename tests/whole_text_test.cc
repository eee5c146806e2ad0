#include "decode/whole_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "gbk_literal.h"

namespace qalvoren {
namespace {

using testing::G;

TEST(WholeText, EncodingByMarkElseWeighedUtf8OrGbk) {
  struct Case {
    const char* name;
    std::string bytes;
    SourceEncoding source;
    std::string text;  // as decoded: UTF-8, or GBK for GBK input
    std::optional<uint64_t> errorAt;
    uint64_t replaced = 0;
    uint64_t firstReplaced = 0;
  };
  const Case cases[] = {
      {"empty", "", SourceEncoding::kUtf8, "", std::nullopt},
      {"UTF-8 without a mark", "限时秒杀", SourceEncoding::kUtf8, "限时秒杀",
       std::nullopt},
      {"UTF-8 with its mark", "\xEF\xBB\xBF秒杀", SourceEncoding::kUtf8Lossy,
       "秒杀", std::nullopt},
      {"GBK", G("限时秒杀\r\n"), SourceEncoding::kGbkAsIs, G("限时秒杀\r\n"),
       std::nullopt},
      {"UTF-16LE with its mark", std::string("\xFF\xFE\xD2\x79\x40\x67", 6),
       SourceEncoding::kUtf16LE, "秒杀", std::nullopt},
      {"UTF-16BE with its mark", std::string("\xFE\xFF\x79\xD2\x67\x40", 6),
       SourceEncoding::kUtf16BE, "秒杀", std::nullopt},
      {"UTF-16 cut inside a unit", std::string("\xFF\xFE\xD2\x79\x40", 5),
       SourceEncoding::kUtf16LE, "", 4},
      {"UTF-8 mark before bytes that are not UTF-8: each a stand-in",
       "\xEF\xBB\xBF\xC7\xC0", SourceEncoding::kUtf8Lossy, "\x1A\x1A",
       std::nullopt, 2, 3},
      {"UTF-8 with a Latin-1 letter", "秒杀\nCaf\xE9 latte",
       SourceEncoding::kUtf8Lossy, "秒杀\nCaf\x1A latte", std::nullopt, 1, 10},
      {"UTF-8 cut inside its last character", "限时秒\xE6\x9D",
       SourceEncoding::kUtf8Lossy, "限时秒\x1A\x1A", std::nullopt, 2, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WholeText whole = DecodeWholeText(c.bytes);
    EXPECT_EQ(whole.source, c.source);
    EXPECT_EQ(whole.encoding, TextEncodingOf(c.source));
    EXPECT_EQ(whole.text, c.text);
    EXPECT_EQ(whole.error ? std::optional(whole.error->offset) : std::nullopt,
              c.errorAt);
    EXPECT_EQ(whole.replaced, c.replaced);
    EXPECT_EQ(whole.firstReplaced, c.firstReplaced);
  }
}

}  // namespace
}  // namespace qalvoren
