#include "text/text.h"

#include <gtest/gtest.h>

#include "gbk_literal.h"
#include "text/cpu_features.h"
#include "text/encoding.h"
#include "text/gbk.h"
#include "text/gbk_validator.h"
#include "text/simple_models.h"
#include "text/utf16_transcoder.h"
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

// Decoding GBK: a lead byte without a trail byte is U+FFFD on its own, and
// the byte after it is read afresh, so a line feed is never swallowed.
TEST(Encoding, MalformedGbkDecodesOneByteAtATime) {
  struct Case {
    const char* name;
    std::string gbk;
    std::u16string utf16;
  };
  const Case cases[] = {
      {"lead before LF", "\x81\n", u"\uFFFD\n"},
      {"lead at the end", "a\x81", u"a\uFFFD"},
      {"lead before 0xFF", "\x81\xFF", u"\uFFFD\uF8F5"},
      {"lead before DEL", "\x81\x7F", u"\uFFFD\x7F"},
      {"one-byte characters",
       "\x80\xFF"
       "a",
       u"\u20AC\uF8F5"
       u"a"},
      {"pair after a bad lead", "\x81 \x81\x40", u"\uFFFD \u4E02"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utf16FromGbk(c.gbk), c.utf16);
  }
}

// Validating GBK in blocks cut anywhere gives the answer of validating at
// once: the offset of the lead byte whose trail byte is missing or wrong.
TEST(GbkValidator, FindsTheFirstBadLeadByteAtAnyCut) {
  struct Case {
    const char* name;
    std::string gbk;
    std::optional<uint64_t> error;
  };
  const Case cases[] = {
      {"empty", "", std::nullopt},
      {"valid", G("检测 abc 打"), std::nullopt},
      {"one-byte 0x80 and 0xFF",
       "\x80\xFF"
       "a",
       std::nullopt},
      {"lead at the end", G("检测") + "\x81", 4},
      {"bad trail", G("检测") + "\x81\n" + G("打"), 4},
      {"lead before 0xFF", "ab\x81\xFF", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::size_t cut = 0; cut <= c.gbk.size(); ++cut) {
      GbkValidator validator;
      std::optional<uint64_t> error =
          validator.Feed(std::string_view(c.gbk).substr(0, cut));
      if (!error) error = validator.Feed(std::string_view(c.gbk).substr(cut));
      if (!error) error = validator.Finish();
      EXPECT_EQ(error, c.error) << "cut at " << cut;
    }
  }
}

using models::FirstNonGbk;

// Long inputs, so that a byte that is not GBK falls on every place of the
// 64-byte chunks and of the cuts between blocks, with and without the wide
// check: runs of lead bytes of both parities, trail bytes below 0x80, the
// one-byte 0x80 and 0xFF, and ASCII chunks that are passed over.
TEST(GbkValidator, FindsEachErrorInLongTextAtAnyCut) {
  std::string base;
  for (int i = 0; i < 6; ++i) {
    base += G("检测打") + "\x81\x40\x80\xFF" + G("中") + "\xFE\x7E" +
            std::string(70, 'a') + "\xFE\xFE\x81" + G("文") + "x";
  }
  const std::pair<const char*, std::string> breakers[] = {
      {"lead before a line feed", "\x81\n"},
      {"lead before 0xFF", "\xB0\xFF"},
      {"lead before 0x7F", "\xFE\x7F"},
      {"lead before NUL", std::string("\xC0\0", 2)},
      {"a lone lead at the end", "\xB0"},
  };
  for (const auto& [name, breaker] : breakers) {
    for (std::size_t at = 0; at <= base.size(); at += 1) {
      const bool atEnd = std::string_view(name).ends_with("end");
      const std::string input =
          atEnd ? base.substr(0, at) + breaker
                : base.substr(0, at) + breaker + base.substr(at);
      const std::optional<uint64_t> want = FirstNonGbk(input);
      for (std::size_t block : {1u, 7u, 63u, 64u, 65u, 130u, 4096u}) {
        for (const bool wide : {true, false}) {
          GbkValidator validator(wide);
          std::optional<uint64_t> got;
          for (std::size_t from = 0; from < input.size() && !got;
               from += block) {
            got = validator.Feed(std::string_view(input).substr(from, block));
          }
          if (!got) got = validator.Finish();
          ASSERT_EQ(got, want) << name << " at " << at << ", blocks of "
                               << block << (wide ? ", wide" : ", narrow");
        }
      }
    }
  }
  for (const bool wide : {true, false}) {
    GbkValidator validator(wide);
    EXPECT_FALSE(validator.Feed(base));
    EXPECT_FALSE(validator.Finish());
  }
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

namespace qalvoren::models {
// Shown on a failure as the text and the error's offset.
void PrintTo(const Transcoded& t, std::ostream* out) {
  *out << ::testing::PrintToString(t.utf8) << ", error "
       << (t.error ? std::to_string(*t.error) : "none");
}
}  // namespace qalvoren::models

namespace qalvoren {
namespace {

using models::Transcoded;

Transcoded TranscodeBySteps(std::string_view bytes, bool big) {
  return models::TranscodeUtf16(bytes, big);
}

std::string Utf16Bytes(std::u16string_view units, bool big) {
  std::string out;
  for (char16_t u : units) {
    const char high = char(u >> 8), low = char(u & 0xFF);
    out += big ? std::string{high, low} : std::string{low, high};
  }
  return out;
}

// Long inputs of every length of character (ASCII, 2-byte, 3-byte, pairs),
// so that a surrogate or a broken unit falls on every place of the 8-unit
// chunks and of the cuts between blocks, in both byte orders, with and
// without the wide path.
TEST(Utf16Transcoder, AgreesWithTheSimpleModelAtAnyCut) {
  using Kernel = Utf16Transcoder::Kernel;
  const Kernel kKernels[] = {Kernel::kAvx512, Kernel::kAvx2, Kernel::kPlain};
  std::u16string base;
  for (int i = 0; i < 5; ++i) {
    base += u"中文abcdefgh检测é😀";
    base += u"一二三四五六七八";
    base += u"ascii only here!";
  }
  const std::pair<const char*, std::u16string> breakers[] = {
      {"nothing", u""},
      {"a pair", u"\U0001F600"},
      {"lone lead", u"\xD800"},
      {"lone trail", u"\xDC00"},
      {"two leads", u"\xDBFF\xD800"},
  };
  for (const auto& [name, breaker] : breakers) {
    for (std::size_t at = 0; at <= base.size(); ++at) {
      for (const bool big : {false, true}) {
        for (const bool odd : {false, true}) {
          std::string input =
              Utf16Bytes(base.substr(0, at) + breaker + base.substr(at), big);
          if (odd) input.push_back('\x41');
          const Transcoded want = TranscodeBySteps(input, big);
          for (std::size_t block : {1u, 3u, 16u, 17u, 64u, 4096u}) {
            for (const auto kernel : kKernels) {
              if (!Utf16Transcoder::KernelRuns(kernel)) continue;
              Utf16Transcoder transcoder(big, kernel);
              Transcoded got;
              for (std::size_t from = 0; from < input.size() && !got.error;
                   from += block) {
                if (auto text = transcoder.Feed(
                        std::string_view(input).substr(from, block))) {
                  got.utf8 += *text;
                } else {
                  got.error = transcoder.error().offset;
                }
              }
              if (!got.error && !transcoder.Finish()) {
                got.error = transcoder.error().offset;
              }
              if (got.error) got.utf8.clear();
              ASSERT_EQ(got, want)
                  << name << " at " << at << (big ? ", BE" : ", LE")
                  << (odd ? ", odd" : "") << ", blocks of " << block
                  << ", kernel " << int(kernel);
            }
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace qalvoren

namespace qalvoren {
namespace {

// Offsets are counted in 64 bits: past 4 GiB of input, an error is still
// placed exactly. 4 GiB of plain text is fed first, a block at a time.
TEST(WideRoutines, OffsetsPastFourGiB) {
  constexpr uint64_t kFourGiB = uint64_t{1} << 32;
  const std::string block(uint64_t{1} << 20, 'a');
  const uint64_t blocks = kFourGiB / block.size();
  {
    GbkValidator validator;
    for (uint64_t i = 0; i < blocks; ++i) ASSERT_FALSE(validator.Feed(block));
    EXPECT_EQ(validator.Feed(G("中文") + "x\x81\x20"), kFourGiB + 5);
  }
  {
    Utf16Transcoder transcoder(false);
    uint64_t utf8 = 0;
    for (uint64_t i = 0; i < blocks; ++i) {
      const auto text = transcoder.Feed(block);
      ASSERT_TRUE(text);
      utf8 += text->size();
    }
    // Units of 0x6161, a character of three bytes in UTF-8.
    EXPECT_EQ(utf8, kFourGiB / 2 * 3);
    EXPECT_FALSE(transcoder.Feed(std::string("a\0\x00\xDC", 4)));
    EXPECT_EQ(transcoder.error().offset, kFourGiB + 2);
  }
}

}  // namespace
}  // namespace qalvoren

namespace qalvoren {
namespace {

TEST(Encoding, Utf8AndUtf16IntoEachOther) {
  struct Case {
    const char* name;
    std::string utf8;
    std::u16string utf16;
    std::string back;  // Utf8FromUtf16(utf16)
  };
  const std::vector<Case> cases = {
      {"empty", "", u"", ""},
      {"ASCII, Chinese and a pair", "a检😀", u"a检\U0001F600", "a检😀"},
      {"invalid bytes one by one", "a\xE6\xA3\xFF", u"a\uFFFD\uFFFD\uFFFD",
       "a\uFFFD\uFFFD\uFFFD"},
      {"an encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD",
       "\uFFFD\uFFFD\uFFFD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utf16FromUtf8(c.utf8), c.utf16);
    EXPECT_EQ(Utf8FromUtf16(c.utf16), c.back);
  }
  EXPECT_EQ(Utf8FromUtf16(u"\xD800x\xDC00"), "\uFFFDx\uFFFD");
}

TEST(KernelLevel, NamesAndTheSettledCap) {
  for (KernelLevel level : {KernelLevel::kPortable, KernelLevel::kSse2,
                            KernelLevel::kAvx2, KernelLevel::kAvx512}) {
    SCOPED_TRACE(KernelLevelName(level));
    EXPECT_EQ(KernelLevelNamed(KernelLevelName(level)), level);
  }
  for (const char* name : {"", "AVX2", "sse42", "avx2 "}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(KernelLevelNamed(name), std::nullopt);
  }
  // Once a kernel may have been chosen, the cap cannot move.
  const KernelLevel settled = MaxKernelLevel();
  EXPECT_FALSE(ForceKernelLevel(KernelLevel::kPortable));
  EXPECT_EQ(MaxKernelLevel(), settled);
}

}  // namespace
}  // namespace qalvoren
