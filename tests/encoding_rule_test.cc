/*
 * Tests how the encoding of a file's bytes is chosen, above all how damaged UTF-8 is told apart
 * from GBK. ExpectAnswer checks three things agree: DecideEncoding on the whole buffer,
 * EncodingEvidence fed byte by byte, and EncodingEvidence fed in two blocks at every cut. Fed also
 * checks that once Settled is true, Answer no longer changes as more bytes come or at Finish.
 * GuessWithMarks checks GuessEncoding, which reports a mark's length beside the encoding.
 */
#include "decode/encoding_rule.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "gbk_literal.h"

namespace qalvoren {
namespace {

using testing::G;

// The damage tests expect the lossy UTF-8 answer; the strict kUtf8 appears only in GuessWithMarks,
// for valid text with no mark.
constexpr SourceEncoding kUtf8 = SourceEncoding::kUtf8Lossy;
constexpr SourceEncoding kGbk = SourceEncoding::kGbkAsIs;

// The answer for `bytes` fed in two blocks cut at `cut`, or byte by byte;
// once settled, the answer may not change as more comes.
SourceEncoding Fed(std::string_view bytes, std::size_t cut, bool byBytes) {
  EncodingEvidence evidence;
  std::optional<SourceEncoding> settled;
  // After each block, a settled answer must hold as it is; an unsettled one is recorded as soon as
  // Settled turns true.
  const auto feed = [&](std::string_view block) {
    evidence.Feed(block);
    if (settled) {
      EXPECT_EQ(evidence.Answer(), *settled) << "changed after it settled";
    } else if (evidence.Settled()) {
      settled = evidence.Answer();
    }
  };
  // Byte by byte ignores `cut`, so ExpectAnswer passes 0 for it.
  if (byBytes) {
    for (const char c : bytes) feed(std::string_view(&c, 1));
  } else {
    // With cut 0 the first block is empty, and with cut equal to the size the second is, so empty
    // feeds are exercised too.
    feed(bytes.substr(0, cut));
    feed(bytes.substr(cut));
  }
  // fed() must count every byte whatever the split, e.g. 5 one-byte feeds give 5.
  EXPECT_EQ(evidence.fed(), bytes.size());
  // Finish must settle even input whose end decides it, such as a character cut short.
  evidence.Finish();
  EXPECT_TRUE(evidence.Settled());
  return evidence.Answer();
}

// The answer for every cut of the input into blocks is the whole one's.
void ExpectAnswer(std::string_view bytes, SourceEncoding want) {
  EXPECT_EQ(DecideEncoding(bytes), want);
  EXPECT_EQ(Fed(bytes, 0, true), want) << "byte by byte";
  // The bound is inclusive: for 5 bytes, cuts 0 to 5 give six splits.
  for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
    EXPECT_EQ(Fed(bytes, cut, false), want) << "cut at " << cut;
  }
}

TEST(EncodingRule, DamagedUtf8ToldFromGbk) {
  const std::string sentence = "限时秒杀，点击获取，立即下单享受优惠。";
  struct Case {
    const char* name;
    std::string bytes;
    SourceEncoding want;
  };
  const Case cases[] = {
      {"empty", "", kUtf8},
      {"ASCII", "plain text\n", kUtf8},
      {"valid UTF-8", sentence, kUtf8},
      {"a Latin-1 letter in UTF-8", sentence + "\nCaf\xE9 latte\n", kUtf8},
      {"a Latin-1 letter in a short line", "秒杀 caf\xE9", kUtf8},
      // Nothing there says UTF-8; as GBK, no Chinese term is lost either.
      {"a Latin-1 letter in ASCII alone", "Caf\xE9 latte\n", kGbk},
      {"a bad byte before the first character", "\xFF" + sentence, kUtf8},
      {"scattered bad bytes",
       "限时\xFF秒杀\x80，点击\xC3获取，立即\xE9\xBD下单享受优惠。" + sentence,
       kUtf8},
      {"cut inside its last character", sentence.substr(0, 20), kUtf8},
      {"a character and a half", "限\xE6\x97", kUtf8},
      {"cut at its start", sentence.substr(1), kUtf8},
      {"GBK", G(sentence), kGbk},
      {"GBK with some characters that are UTF-8 by chance",
       G("一位学生说：这次考试很难，同学们都没想到。"), kGbk},
      {"GBK among ASCII", G("Price: 限时秒杀 only today, 点击获取 now"), kGbk},
      {"GBK cut at its start", G(sentence).substr(1), kGbk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectAnswer(c.bytes, c.want);
  }
}

// However short, GBK from two bytes on is GBK; a lone lead byte is too
// little to say.
TEST(EncodingRule, GbkOfEveryLength) {
  const std::string gbk = G("限时秒杀，点击获取，立即下单享受优惠。");
  // Length 1 is left out: a lone lead byte settles nothing.
  for (std::size_t length = 2; length <= gbk.size(); ++length) {
    SCOPED_TRACE(length);
    ExpectAnswer(std::string_view(gbk).substr(0, length), kGbk);
  }
}

TEST(EncodingRule, GuessWithMarks) {
  struct Case {
    const char* name;
    std::string bytes;
    SourceEncoding source;
    std::size_t mark;
  };
  // A mark outranks the content, so a UTF-8 mark before GBK bytes still gives UTF-8. Without a
  // mark, only valid text gets strict UTF-8; damaged or cut text gets the lossy answer.
  const Case cases[] = {
      {"UTF-8 mark", "\xEF\xBB\xBF秒杀", kUtf8, 3},
      {"UTF-8 mark and damage", "\xEF\xBB\xBF秒\xFF杀", kUtf8, 3},
      {"UTF-8 mark before GBK", "\xEF\xBB\xBF" + G("秒杀"), kUtf8, 3},
      {"UTF-16LE mark", "\xFF\xFEx", SourceEncoding::kUtf16LE, 2},
      {"UTF-16BE mark", "\xFE\xFFx", SourceEncoding::kUtf16BE, 2},
      {"valid: strict UTF-8", "秒杀", SourceEncoding::kUtf8, 0},
      {"character cut by the end", "秒\xE6", kUtf8, 0},
      {"damaged", "秒杀\xFF点击获取", kUtf8, 0},
      {"GBK", G("秒杀点击获取"), kGbk, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const EncodingPlan guess = GuessEncoding(c.bytes);
    EXPECT_EQ(guess.source, c.source);
    EXPECT_EQ(guess.markLength, c.mark);
  }
}

}  // namespace
}  // namespace qalvoren
