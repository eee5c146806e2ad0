#include "text/text.h"

#include <gtest/gtest.h>

#include "gbk_literal.h"
#include "text/encoding.h"
#include "text/gbk.h"
#include "text/utf8_validator.h"

namespace qalvoren {
namespace {

using testing::G;

TEST(FindText, Cases) {
  struct Case {
    const char* name;
    Text haystack;
    Text needle;
    int32_t start;
    bool ignoreCase;
    int32_t want;
  };
  const Case cases[] = {
      {"exact ascii", "xxJB", "JB", 0, false, 3},
      {"case differs", "xxjb", "JB", 0, false, -1},
      {"ignore case", "xxjb", "JB", 0, true, 3},
      {"counts bytes", G("中文JB"), "JB", 0, false, 5},
      {"empty haystack", "", "JB", 0, false, -1},
      {"empty haystack, start 1", "", "JB", 1, false, -1},
      {"empty needle", "JB", "", 0, false, -1},
      {"empty needle, start 2", "JB", "", 2, false, -1},
      // 对 D4 D4, 一 D2 BB: the bytes D4 D2 in between spell 砸, which
      // begins in the middle of a character and is no match.
      {"no match across characters", G("对一"), G("砸"), 0, false, -1},
      {"real match after a false one", G("对一砸"), G("砸"), 0, false, 5},
      {"match at character start", G("打人"), G("打"), 0, false, 1},
      {"start skips earlier match", "JBxJB", "JB", 2, false, 4},
      {"start at length+1", "JB", "B", 3, false, -1},
      {"start beyond length+1", "JB", "B", 4, false, -1},
      {"negative start", "JB", "J", -1, false, -1},
      {"huge start", "JB", "J", INT32_MAX, false, -1},
      {"NUL is an ordinary byte", Text("a\0JB", 4), "JB", 0, false, 3},
      {"needle with NUL", Text("a\0JB", 4), Text("\0J", 2), 0, false, 2},
      // 0xC4 0x41 is one character whose trail byte is "A"; ignoring case
      // must not turn it into 0xC4 0x61.
      {"ignore case keeps trail bytes", "\xC4\x41", "\xC4\x61", 0, true, -1},
      {"ignore case trail byte exact", "\xC4\x41", "\xC4\x41", 0, true, 1},
      {"ignore case after a two-byte character", "\xC4\x41Jb", "jB", 0, true,
       3},
      // A trail byte below 0x80 still belongs to its character: "A" here is
      // the second byte of 0xC4 0x41, not a letter of the text.
      {"trail byte that looks like ascii", "\xC4\x41", "A", 0, false, -1},
      {"lone lead byte at the end", "ab\xC4", "\xC4", 0, false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FindText(c.haystack, c.needle, c.start, c.ignoreCase), c.want);
  }
}

TEST(LocateFrom, LongRunOfTwoByteCharactersStaysAligned) {
  // 10,000 copies of 对一 hold the byte pair of 砸 at every odd offset.
  Text text;
  for (int i = 0; i < 10000; ++i) text += G("对一");
  EXPECT_EQ(LocateFrom(text, G("砸"), 1), -1);
  text += G("砸");
  EXPECT_EQ(LocateFrom(text, G("砸"), 1), 40001);
}

TEST(SplitNonEmpty, Cases) {
  struct Case {
    const char* name;
    Text source;
    Text delimiter;
    int32_t count;
    TextArray want;
  };
  const Case cases[] = {
      {"bars at both ends and doubled", "|ab||cd|", "|", 0, {"ab", "cd"}},
      {"empty delimiter means comma", "ab,cd", "", 0, {"ab", "cd"}},
      {"count 1 with a leading bar", "|ab|cd|", "|", 1, {}},
      {"count 2 with a leading bar", "|ab|cd|", "|", 2, {"ab"}},
      {"negative count", "ab|cd", "|", -1, {}},
      {"empty source", "", "|", 0, {}},
      {"no delimiter", "abc", "|", 0, {"abc"}},
      {"multi-byte delimiter", "a<>b<><>c", "<>", 0, {"a", "b", "c"}},
      // 0xC4 0x7C is one character whose trail byte is "|": not a cut.
      {"delimiter byte inside a character",
       "a\xC4|b|c",
       "|",
       0,
       {"a\xC4|b", "c"}},
      {"chinese terms", G("|装逼|草泥马|"), "|", 0, {G("装逼"), G("草泥马")}},
      // A lead byte at the end has no trail byte: it ends the last piece.
      {"lone lead byte at the end", "a\x81", "|", 0, {"a\x81"}},
      {"lone lead byte after a cut",
       "\xB4\xF2|\xC7",
       "|",
       0,
       {"\xB4\xF2", "\xC7"}},
      {"lone lead byte alone", "\x81", "|", 0, {"\x81"}},
      {"lone lead byte, longer delimiter", "ab\x81", "<>", 0, {"ab\x81"}},
      {"lone lead byte, count reached", "a|b\x81", "|", 1, {"a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Text delimiter = c.delimiter;
    TextArray target = {"left", "over"};
    EXPECT_EQ(SplitNonEmpty(c.source, delimiter, c.count, target),
              int32_t(c.want.size()));
    EXPECT_EQ(target, c.want);
    EXPECT_EQ(delimiter, c.delimiter.empty() ? "," : c.delimiter);
  }
}

TEST(Gbk, CharacterStarts) {
  const Text text = "a\xB4\xF2\xC4\x41z";  // a 打 (C4 41) z
  const bool want[] = {true, true, false, true, false, true, true};
  for (std::size_t pos = 0; pos <= text.size(); ++pos) {
    SCOPED_TRACE(pos);
    EXPECT_EQ(IsGbkCharStart(text, pos), want[pos]);
  }
  EXPECT_EQ(GbkCharCount(text), 4u);
}

TEST(Encoding, LossyConversionToGbk) {
  EXPECT_EQ(GbkFromUtf8("检测"), "\xBC\xEC\xB2\xE2");
  EXPECT_EQ(GbkFromUtf16(u"检测"), "\xBC\xEC\xB2\xE2");
  // Not in GBK: an emoji (a surrogate pair) and a Hangul syllable, and
  // malformed input; each becomes one "?".
  EXPECT_EQ(GbkFromUtf8("a\xF0\x9F\x98\x80"
                        "b"),
            "a?b");
  EXPECT_EQ(GbkFromUtf16(u"a\uAC00b"), "a?b");
  EXPECT_EQ(GbkFromUtf8("a\xFF"
                        "b"),
            "a?b");
  EXPECT_EQ(GbkFromUtf16(std::u16string(u"a\xD800"
                                        u"b")),
            "a?b");
  EXPECT_EQ(GbkFromUtf8(std::string_view("a\0b", 3)), Text("a\0b", 3));
  EXPECT_EQ(Utf8FromGbk("\xBC\xEC\xB2\xE2\r\n"), "检测\r\n");
  EXPECT_EQ(Utf16FromGbk("\xBC\xEC\xB2\xE2"), u"检测");
}

// Every character the program holds is one byte below 0x80 or two bytes
// starting at 0x80 or above; anything else would break character stepping.
TEST(Encoding, EveryCharacterFitsTheStepping) {
  for (char32_t c = 1; c < 0x10000; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const Text gbk = GbkFromUtf16(std::u16string(1, char16_t(c)));
    ASSERT_EQ(gbk.size(), GbkCharLength(static_cast<unsigned char>(gbk[0])))
        << "U+" << std::hex << unsigned(c);
  }
  EXPECT_EQ(GbkFromUtf8("€打"), "?\xB4\xF2");
  // A zero-width space is a character of its own, not nothing.
  EXPECT_EQ(GbkFromUtf8("秒\u200B杀"), G("秒?杀"));
}

}  // namespace
}  // namespace qalvoren

namespace qalvoren {
namespace {

// Validating in blocks cut anywhere gives the answer of validating at once.
TEST(Utf8Validator, AgreesWithWholeInputValidationAtAnyCut) {
  const std::string inputs[] = {
      "",
      "纯中文文本",
      "ascii only",
      "ab\xE6\xA3",                 // truncated at the end
      "ab\xE6\x41xyz",              // broken in the middle
      "\xED\xA0\x80",               // a surrogate
      "\xE0\x80\xAF",               // overlong
      "\xF4\x90\x80\x80",           // above U+10FFFF
      "a\xF0\x9F\x98\x80\xC3\xA9",  // four- and two-byte characters
      std::string("\0\xC0\x80", 3),
      "\xBC\xEC\xB2\xE2",  // GBK
  };
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input);
    std::optional<uint64_t> want;
    if (auto bad = FindInvalidUtf8(input)) want = *bad;
    for (std::size_t block = 1; block <= input.size() + 1; ++block) {
      SCOPED_TRACE(block);
      Utf8Validator validator;
      std::optional<uint64_t> got;
      for (std::size_t at = 0; at < input.size() && !got; at += block) {
        got = validator.Feed(std::string_view(input).substr(at, block));
      }
      if (!got) got = validator.Finish();
      EXPECT_EQ(got, want);
    }
  }
}

// Long inputs, so that errors fall on every place of the wide chunks and
// of the cuts between blocks.
TEST(Utf8Validator, FindsEachErrorInLongTextAtAnyCut) {
  std::string base;
  for (int i = 0; i < 40; ++i) base += "中文abc€😀é";
  const std::pair<const char*, std::string> breakers[] = {
      {"stray byte", "\xFF"},
      {"lone continuation", "\x80"},
      {"cut three-byte", "\xE4\xB8"},
      {"surrogate", "\xED\xA0\x80"},
  };
  for (const auto& [name, breaker] : breakers) {
    for (std::size_t at = 0; at < 200; at += 3) {
      const std::string input = base.substr(0, at) + breaker + base.substr(at);
      std::optional<uint64_t> want;
      if (auto bad = FindInvalidUtf8(input)) want = *bad;
      for (std::size_t block : {1u, 7u, 31u, 32u, 33u, 100u, 4096u}) {
        // With and without the wide check: the answer is the same.
        Utf8Validator validator(block % 2 == 0);
        std::optional<uint64_t> got;
        for (std::size_t from = 0; from < input.size() && !got; from += block) {
          got = validator.Feed(std::string_view(input).substr(from, block));
        }
        if (!got) got = validator.Finish();
        ASSERT_EQ(got, want) << name << " at " << at << ", blocks of " << block;
      }
    }
  }
  Utf8Validator validator;
  EXPECT_FALSE(validator.Feed(base));
  EXPECT_FALSE(validator.Finish());
  Utf8Validator cut;
  EXPECT_FALSE(cut.Feed(base + "\xF0\x9F"));
  EXPECT_EQ(cut.Finish(), base.size());
}

}  // namespace
}  // namespace qalvoren
