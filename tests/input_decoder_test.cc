#include "decode/input_decoder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace qalvoren {
namespace {

struct Decoded {
  std::string text;
  std::optional<uint64_t> errorAt;
  uint64_t replaced = 0;
  uint64_t firstReplaced = 0;
};

// Decodes `input` in blocks of `block` bytes; with `checkAhead`, the blocks
// after the first in two stages where the encoding allows.
Decoded DecodeInBlocks(SourceEncoding encoding, std::size_t mark,
                       const std::string& input, std::size_t block,
                       bool checkAhead) {
  InputDecoder decoder(encoding, mark);
  Decoded out;
  for (std::size_t at = 0; at < input.size(); at += block) {
    const std::string_view bytes = std::string_view(input).substr(at, block);
    if (checkAhead && at > 0 && decoder.CanCheckAhead()) {
      if (auto error = decoder.CheckAhead(bytes)) {
        return {out.text, error->offset};
      }
      out.text += decoder.DecodeChecked(bytes);
      continue;
    }
    const auto text = decoder.Decode(bytes);
    if (!text) return {out.text, decoder.error().offset};
    out.text += *text;
  }
  if (!decoder.Finish()) out.errorAt = decoder.error().offset;
  out.text += decoder.Rest();
  out.replaced = decoder.replacedBytes();
  out.firstReplaced = decoder.firstReplaced();
  return out;
}

std::string Repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Blocks cut anywhere give the same text, and errors at the same offsets
// in the input as read (the byte-order mark counted).
TEST(InputDecoder, TextAndErrorOffsetsAtAnyCut) {
  struct Case {
    const char* name;
    SourceEncoding encoding;
    std::size_t mark;
    std::string input;
    std::string text;  // when valid: UTF-8, or GBK bytes as they are
    std::optional<uint64_t> errorAt;
    uint64_t replaced = 0;       // by kUtf8Lossy...
    uint64_t firstReplaced = 0;  // ...from this input offset on
  };
  constexpr SourceEncoding kLossy = SourceEncoding::kUtf8Lossy;
  const Case cases[] = {
      {"utf-16le", SourceEncoding::kUtf16LE, 2,
       std::string("\xFF\xFE"
                   "a\0\xC0\x68\x3D\xD8\x00\xDE",
                   10),
       "a\xE6\xA3\x80\xF0\x9F\x98\x80", std::nullopt},  // a检😀
      {"utf-16be", SourceEncoding::kUtf16BE, 2,
       std::string("\xFE\xFF\0a\x68\xC0", 6), "a\xE6\xA3\x80", std::nullopt},
      {"utf-16 odd length", SourceEncoding::kUtf16LE, 0, std::string("a\0b", 3),
       "", 2},
      {"utf-16 lone low surrogate", SourceEncoding::kUtf16LE, 2,
       std::string("\xFF\xFE"
                   "a\0\x00\xDC"
                   "b\0",
                   8),
       "", 4},
      {"utf-16 high surrogate then a letter", SourceEncoding::kUtf16LE, 0,
       std::string("\x3D\xD8"
                   "b\0",
                   4),
       "", 0},
      {"utf-16 high surrogate at the end", SourceEncoding::kUtf16LE, 0,
       std::string("a\0\x3D\xD8", 4), "", 2},
      {"utf-8 with mark", SourceEncoding::kUtf8, 3,
       "\xEF\xBB\xBF"
       "ab\xFF",
       "", 5},
      {"utf-8 cut at the end", SourceEncoding::kUtf8, 0, "ab\xE6\xA3", "", 2},
      {"gbk strict", SourceEncoding::kGbkStrict, 0, "a\xBC\xEC\x81\x20", "", 3},
      {"gbk lead byte at the end", SourceEncoding::kGbkStrict, 0, "a\xBC", "",
       1},
      {"gbk as is takes anything", SourceEncoding::kGbkAsIs, 0, "\x01\xFE\xBC",
       "\x01\xFE\xBC", std::nullopt},
      // 0x80 and 0xFF are one-byte characters where a character begins,
      // read as "?" so that the character after them is seen; as trail
      // bytes they stay. 秒杀 is C3 EB C9 B1.
      {"gbk 0x80 then a term", SourceEncoding::kGbkAsIs, 0,
       "\x80\xC3\xEB\xC9\xB1", "?\xC3\xEB\xC9\xB1", std::nullopt},
      {"gbk 0xFF then a term", SourceEncoding::kGbkAsIs, 0,
       "a\xFF\xC3\xEB\xC9\xB1", "a?\xC3\xEB\xC9\xB1", std::nullopt},
      {"gbk 0x80 and 0xFF as trail bytes", SourceEncoding::kGbkAsIs, 0,
       "\x81\x80\xB4\xFF\xFF\x80", "\x81\x80\xB4\xFF??", std::nullopt},
      {"gbk run of lead bytes before 0x80", SourceEncoding::kGbkAsIs, 0,
       "\xB4\xB4\xB4\x80\x80\xB4", "\xB4\xB4\xB4\x80?\xB4", std::nullopt},
      // Runs of high bytes longer than a machine word before them.
      {"gbk long runs before 0x80", SourceEncoding::kGbkAsIs, 0,
       Repeat("\xB4\xF2", 10) + "\x80" + "a" + Repeat("\xB4", 21) + "\x80\xFF",
       Repeat("\xB4\xF2", 10) + "?a" + Repeat("\xB4", 21) + "\x80?",
       std::nullopt},
      {"gbk strict 0x80 and 0xFF", SourceEncoding::kGbkStrict, 0,
       "\x80\xC3\xEB\xFF\x81\x80", "?\xC3\xEB?\x81\x80", std::nullopt},
      // Damaged UTF-8: a stand-in 0x1A for each byte outside a well-formed
      // character, wherever the blocks cut.
      {"utf-8 lossy, a Latin-1 letter", kLossy, 0, "Caf\xE9 latte",
       "Caf\x1A latte", std::nullopt, 1, 3},
      {"utf-8 lossy, a character broken off", kLossy, 0,
       "a\xE6\xA3"
       "b",
       "a\x1A\x1A"
       "b",
       std::nullopt, 2, 1},
      {"utf-8 lossy, cut at the end", kLossy, 0, "ab\xF0\x9F\x98",
       "ab\x1A\x1A\x1A", std::nullopt, 3, 2},
      {"utf-8 lossy, overlong and surrogate", kLossy, 0,
       "\xC0\xAF\xED\xA0\x80"
       "a",
       "\x1A\x1A\x1A\x1A\x1A"
       "a",
       std::nullopt, 5, 0},
      {"utf-8 lossy after its mark", kLossy, 3, "\xEF\xBB\xBF限\xFF\x80秒",
       "限\x1A\x1A秒", std::nullopt, 2, 6},
      {"utf-8 lossy, damage between long valid runs", kLossy, 0,
       Repeat("限时", 10) + "\xFF" + Repeat("秒杀", 10) + "\xE9",
       Repeat("限时", 10) + "\x1A" + Repeat("秒杀", 10) + "\x1A", std::nullopt,
       2, 60},
      {"utf-8 lossy, valid", kLossy, 0, "秒杀😀", "秒杀😀", std::nullopt},
  };
  for (const Case& c : cases) {
    for (std::size_t block = 1; block <= c.input.size(); ++block) {
      for (const bool checkAhead : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + ", blocks of " +
                     std::to_string(block) +
                     (checkAhead ? ", checked ahead" : ""));
        const Decoded got =
            DecodeInBlocks(c.encoding, c.mark, c.input, block, checkAhead);
        EXPECT_EQ(got.errorAt, c.errorAt);
        if (!c.errorAt) {
          EXPECT_EQ(got.text, c.text);
        }
        EXPECT_EQ(got.replaced, c.replaced);
        if (c.replaced > 0) {
          EXPECT_EQ(got.firstReplaced, c.firstReplaced);
        }
      }
    }
  }
}

}  // namespace
}  // namespace qalvoren
