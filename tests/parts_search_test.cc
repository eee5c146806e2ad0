// A whole input searched in parts must give what reading it in order gives:
// the same hits, or the same error, wherever it is cut.
#include "search/parts_search.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "gbk_literal.h"
#include "input/input_file.h"
#include "search/input_search.h"
#include "text/encoding.h"

namespace qalvoren {
namespace {

using testing::G;

// A name of this test's own: ctest runs the tests at once, each in a
// process of its own.
std::filesystem::path TempPath(const char* name) {
  return std::filesystem::temp_directory_path() /
         (std::string(name) + "-" +
          ::testing::UnitTest::GetInstance()->current_test_info()->name() +
          "-" + std::to_string(getpid()));
}

// The hits, and the places of the matches when `records` is given; on an
// error, the error alone, as which places were given before it is not
// promised.
std::string Show(const PartsResult& result,
                 const std::vector<MatchRecord>* records = nullptr) {
  if (result.error) return "error: " + *result.error;
  // How it was read: its encoding, and its stand-ins and the first's place.
  std::string out = "as " + std::to_string(int(result.decoded.source));
  if (result.decoded.replaced > 0) {
    out += ", " + std::to_string(result.decoded.replaced) + " replaced from " +
           std::to_string(result.decoded.firstReplaced);
  }
  out += ": ";
  if (records) {
    for (const MatchRecord& r : *records) {
      out += std::to_string(r.category) + "/" + std::to_string(r.term) + "@" +
             std::to_string(r.offset) + ":" + std::to_string(r.line) + ":" +
             std::to_string(r.column) + " ";
    }
    out += "| ";
  }
  for (std::size_t k = 0; k < kCategoryCount; ++k) {
    for (const int t : result.hits.found[k]) {
      out += std::to_string(k + 1) + "/" + std::to_string(t) + " ";
    }
  }
  return out;
}

// The input read in order, from a file, as the command reads it.
std::string InOrder(const std::string& bytes, EncodingChoice choice,
                    const MatchRules& rules, bool places = false) {
  const std::filesystem::path path = TempPath("qalvoren-in-order");
  std::ofstream(path, std::ios::binary) << bytes;
  std::string cause;
  PartsResult result;
  std::vector<MatchRecord> records;
  {
    std::optional<InputFile> file = InputFile::Open(path.string(), &cause);
    EXPECT_TRUE(file) << cause;
    InputSearch search(rules, places);
    const ReadOutcome outcome = ReadText(*file, choice, search);
    result.error = outcome.error;
    result.decoded = outcome.decoded;
    if (!result.error) result.hits = search.Hits();
    records = search.records();
  }
  std::filesystem::remove(path);
  return Show(result, places ? &records : nullptr);
}

// The input searched in parts; `parts` tells how many were made.
std::string Parts(const std::string& bytes, EncodingChoice choice,
                  const MatchRules& rules, const std::vector<uint64_t>& cuts,
                  bool places = false, unsigned* parts = nullptr) {
  std::vector<MatchRecord> records;
  TakeRecords take;
  if (places) {
    take = [&](std::span<const MatchRecord> some) {
      records.insert(records.end(), some.begin(), some.end());
    };
  }
  const std::optional<PartsResult> result =
      SearchCutNear(bytes, choice, rules, cuts, {}, take);
  if (!result) return "not in parts";
  if (parts) *parts = result->parts;
  return Show(*result, places ? &records : nullptr);
}

std::string Utf16(std::string_view utf8, bool bigEndian) {
  std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (const char16_t unit : Utf16FromUtf8(utf8)) {
    const char high = char(unit >> 8), low = char(unit & 0xFF);
    out += bigEndian ? std::string{high, low} : std::string{low, high};
  }
  return out;
}

std::string Many(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

TEST(PartsSearch, SameAsInOrderAtEveryCut) {
  MatchRules someLists;
  someLists.categories = {false, true, true, false, false, false, true};
  // Longer than a part reads past its end, so that a part ends before the
  // input does.
  const std::string terms =
      Many("第一行 点击获取秒杀打JB 减肥\n对一 砸 烧 ", 5);
  struct Case {
    const char* name;
    std::string bytes;
    EncodingChoice choice = EncodingChoice::kAuto;
    MatchRules rules = {};
    bool cut = true;  // a place to cut is found
  };
  const std::vector<Case> cases = {
      {"GBK, terms across every cut", G(terms)},
      {"GBK, a run of two-byte characters with no place to cut",
       G(Many("点击获取秒杀减肥", 20)),
       EncodingChoice::kAuto,
       {},
       false},
      {"GBK, 0x80 and 0xFF where characters begin and as second bytes",
       Many("\x80" + G("秒杀") + "\xFF" + G("打") + "a\x81\x80" + G("减肥") +
                "\xFF\x80" + G("JB"),
            12)},
      {"GBK, some lists", G(terms), EncodingChoice::kAuto, someLists},
      {"GBK forced, a byte that is not GBK", G(terms) + "\x81\x20" + G(terms),
       EncodingChoice::kGbk},
      {"GBK forced, a lead byte at the end", G(terms) + "\x81",
       EncodingChoice::kGbk},
      {"UTF-8 with a mark", "\xEF\xBB\xBF" + terms},
      {"UTF-8 guessed wrong on a short input", terms + "\xB4\xF2" + terms},
      {"UTF-8 forced, cut short inside a character", terms + "\xE7\xA7" + terms,
       EncodingChoice::kUtf8},
      {"UTF-16LE, a pair beside terms",
       Utf16(Many("秒杀😀打😀JB", 10) + terms, false)},
      {"UTF-16BE", Utf16(terms + "😀减肥", true)},
      {"UTF-16, an unpaired half",
       Utf16(terms, false) + "\x00\xD8" + Utf16(terms, false).substr(2)},
      {"UTF-16, odd length", Utf16(terms, true) + "x"},
  };
  for (const Case& c : cases) {
    for (const bool places : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (places ? ", with places" : ""));
      const std::string want = InOrder(c.bytes, c.choice, c.rules, places);
      ASSERT_NE(want, "");
      unsigned cutsMade = 0;
      for (uint64_t cut = 0; cut <= c.bytes.size(); ++cut) {
        SCOPED_TRACE(cut);
        unsigned parts = 0;
        ASSERT_EQ(Parts(c.bytes, c.choice, c.rules, {cut}, places, &parts),
                  want);
        cutsMade += parts - 1;
      }
      EXPECT_EQ(cutsMade > c.bytes.size() / 2, c.cut) << cutsMade;
      for (uint64_t cut = 1; cut + 7 < c.bytes.size(); cut += 3) {
        SCOPED_TRACE(cut);
        ASSERT_EQ(
            Parts(c.bytes, c.choice, c.rules, {cut, cut + 1, cut + 7}, places),
            want);
      }
    }
  }
}

// UTF-8 guessed on the first block, and found wrong past it: read again as
// GBK, whichever part finds the byte.
TEST(PartsSearch, GuessOfUtf8FoundWrongLater) {
  std::string bytes;
  while (bytes.size() < kBlockSize + 1000) bytes += "点击获取 ";
  bytes += "\xB4\xF2" + G("秒杀") + "\n";
  const std::string want = InOrder(bytes, EncodingChoice::kAuto, {});
  for (const uint64_t cut :
       {uint64_t{100}, bytes.size() / 2, bytes.size() - 7, bytes.size() - 3}) {
    SCOPED_TRACE(cut);
    EXPECT_EQ(Parts(bytes, EncodingChoice::kAuto, {}, {cut}), want);
    EXPECT_EQ(Parts(bytes, EncodingChoice::kAuto, {}, {cut}, true),
              InOrder(bytes, EncodingChoice::kAuto, {}, true));
  }
}

// Parts ahead of their turn with many matches hold them in a file: the
// first hand-off waits, so that the parts after it get far ahead.
TEST(PartsSearch, ManyMatchesHeldWhileEarlierPartsGoOn) {
  const std::string bytes = Many(G("秒杀 点击获取\n打JB "), 20000);
  const std::string want = InOrder(bytes, EncodingChoice::kAuto, {}, true);
  std::vector<MatchRecord> records;
  bool first = true;
  const TakeRecords take = [&](std::span<const MatchRecord> some) {
    if (first) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    first = false;
    records.insert(records.end(), some.begin(), some.end());
  };
  const std::optional<PartsResult> got = SearchCutNear(
      bytes, EncodingChoice::kAuto, {},
      {bytes.size() / 4, bytes.size() / 2, bytes.size() * 3 / 4}, {}, take);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->parts, 4u);
  EXPECT_EQ(Show(*got, &records), want);
}

// An allowed phrase may lie across a cut: not done in parts.
TEST(PartsSearch, NotWithAllowedPhrases) {
  MatchRules rules;
  rules.allow.AddUtf8("秒杀价");
  EXPECT_EQ(Parts(G("秒杀价"), EncodingChoice::kAuto, rules, {2}),
            "not in parts");
}

TEST(PartsSearch, PartCount) {
  EXPECT_EQ(PartCount(kMinPartSize - 1, 2), 1u);
  EXPECT_EQ(PartCount(2 * kMinPartSize, 2), 2u);
  EXPECT_EQ(PartCount(2 * kMinPartSize, 8), 2u);
  EXPECT_EQ(PartCount(uint64_t{1} << 40, 1024), 16u);
}

#ifndef _WIN32
// A file cut short while mapped reads as zeros past its new end, and says
// so, where a plain mapping would end the process.
TEST(MappedFile, CutShortWhileMapped) {
  const std::filesystem::path path = TempPath("qalvoren-mapped");
  const std::string bytes(3 * 65536, 'x');
  std::ofstream(path, std::ios::binary) << bytes;
  std::string cause;
  {
    std::optional<InputFile> file = InputFile::Open(path.string(), &cause);
    ASSERT_TRUE(file) << cause;
    std::optional<MappedFile> mapped = file->Map();
    ASSERT_TRUE(mapped);
    EXPECT_EQ(mapped->bytes(), bytes);
    EXPECT_FALSE(mapped->cutShort());
    std::filesystem::resize_file(path, 1000);
    const std::string_view seen = mapped->bytes();
    EXPECT_EQ(seen.substr(0, 1000), bytes.substr(0, 1000));
    EXPECT_EQ(seen.substr(65536), std::string(2 * 65536, '\0'));
    EXPECT_TRUE(mapped->cutShort());
  }
  std::filesystem::resize_file(path, 0);
  {
    std::optional<InputFile> file = InputFile::Open(path.string(), &cause);
    ASSERT_TRUE(file) << cause;
    EXPECT_FALSE(file->Map());  // empty
  }
  std::filesystem::remove(path);
}
#endif

}  // namespace
}  // namespace qalvoren
