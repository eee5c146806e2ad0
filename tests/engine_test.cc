// The engine through its one public header, as a service or a binding
// would use it: texts in memory and files, every output format, with the
// answers the command gives.
#include "engine/engine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gbk_literal.h"
#include "text/encoding.h"

namespace qalvoren {
namespace {

using testing::G;

// UTF-16LE bytes with their byte-order mark.
std::string Utf16WithMark(std::string_view utf8) {
  std::string bytes = "\xff\xfe";
  for (const char16_t unit : Utf16FromUtf8(utf8)) {
    bytes += char(unit & 0xff);
    bytes += char(unit >> 8);
  }
  return bytes;
}

struct Printed {
  std::string out;
  CheckOutcome outcome;
};

// `bytes` checked by a new engine with `options`, from memory.
Printed FromMemory(const EngineOptions& options, const std::string& bytes,
                   const std::string& name = "a.txt") {
  Printed printed;
  StringOutput out(printed.out);
  Engine engine(options, out);
  printed.outcome = engine.Check(InputSource::Of(bytes), name);
  return printed;
}

// The same, from a file holding `bytes`.
Printed FromFile(const EngineOptions& options, const std::string& bytes,
                 const std::string& name = "a.txt") {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() /
      ("qalvoren-engine-" +
       std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
       std::to_string(bytes.size()));
  std::ofstream(path, std::ios::binary) << bytes;
  Printed printed;
  {
    std::string cause;
    std::optional<InputFile> file = InputFile::Open(path.string(), &cause);
    EXPECT_TRUE(file) << cause;
    StringOutput out(printed.out);
    Engine engine(options, out);
    printed.outcome = engine.Check(InputSource::Of(*file), name);
  }
  // Closed first: Windows keeps an open file.
  std::filesystem::remove(path);
  return printed;
}

EngineOptions Options(OutputFormat format,
                      OutputMode mode = OutputMode::kResults,
                      bool perLine = false) {
  EngineOptions options;
  options.format = format;
  options.mode = mode;
  options.perLine = perLine;
  return options;
}

TEST(Engine, ATextInMemoryAsJson) {
  const Printed got =
      FromMemory(Options(OutputFormat::kJson), "限时秒杀\n打开门");
  ASSERT_FALSE(got.outcome.error);
  EXPECT_TRUE(got.outcome.found);
  EXPECT_FALSE(got.outcome.warning);
  // Read by the rule: UTF-8, with a stand-in for any bad byte.
  EXPECT_EQ(got.outcome.decoded.source, SourceEncoding::kUtf8Lossy);
  const std::string start =
      "{\"file\":\"a.txt\",\"matches\":[{\"category\":3,\"term\":\"秒杀\","
      "\"offset\":6,\"line\":1,\"column\":3},{\"category\":4,\"term\":\"打\","
      "\"offset\":13,\"line\":2,\"column\":1}],\"categories\":[";
  EXPECT_EQ(got.out.substr(0, start.size()), start) << got.out;
  EXPECT_TRUE(got.out.ends_with("]}],\"encoding\":\"utf-8\"}\n")) << got.out;
}

// Memory and a file with the same bytes give the same output and outcome,
// in every format and encoding.
TEST(Engine, MemoryAnswersAsAFile) {
  struct Case {
    const char* name;
    EngineOptions options;
  };
  const std::vector<Case> formats = {
      {"report", Options(OutputFormat::kReport)},
      {"json", Options(OutputFormat::kJson)},
      {"lines", Options(OutputFormat::kLines)},
      {"count", Options(OutputFormat::kReport, OutputMode::kCount)},
      {"files with hits",
       Options(OutputFormat::kReport, OutputMode::kFilesWithHits)},
      {"per line", Options(OutputFormat::kJson, OutputMode::kResults, true)},
  };
  const std::string utf8 = "限时秒杀，安全高效\r\n\n😀打折打人\n";
  const std::vector<std::pair<const char*, std::string>> texts = {
      {"UTF-8", utf8},
      {"GBK", G("限时秒杀，安全高效\r\n\n打折打人\n")},
      {"UTF-16LE with a mark", Utf16WithMark(utf8)},
      {"damaged UTF-8", utf8 + "\xff" + "秒杀"},
      {"empty", ""},
  };
  for (const Case& format : formats) {
    for (const auto& [textName, bytes] : texts) {
      SCOPED_TRACE(std::string(format.name) + ", " + textName);
      const Printed memory = FromMemory(format.options, bytes);
      const Printed file = FromFile(format.options, bytes);
      EXPECT_EQ(memory.out, file.out);
      EXPECT_EQ(memory.outcome.error, file.outcome.error);
      EXPECT_EQ(memory.outcome.warning, file.outcome.warning);
      EXPECT_EQ(memory.outcome.found, file.outcome.found);
      EXPECT_EQ(memory.outcome.decoded.source, file.outcome.decoded.source);
    }
  }
}

// A large text in memory is searched in parts on threads: the same output
// as on one thread.
TEST(Engine, LargeTextInPartsAsOnOneThread) {
  std::string bytes;
  const std::string line = G("第一行没有词，限时秒杀，打折\r\n");
  while (bytes.size() < 20u * 1024 * 1024) bytes += line;
  EngineOptions one = Options(OutputFormat::kJson);
  EngineOptions two = one;
  two.jobs = 2;
  const Printed a = FromMemory(one, bytes);
  const Printed b = FromMemory(two, bytes);
  EXPECT_FALSE(a.outcome.error);
  EXPECT_EQ(a.out.size(), b.out.size());
  EXPECT_TRUE(a.out == b.out);
  EXPECT_EQ(b.outcome.decoded.source, SourceEncoding::kGbkAsIs);
}

// An input that cannot be read as asked is an error of its own: nothing of
// it printed, and the engine goes on to the next.
TEST(Engine, AnErrorLeavesWholeOutput) {
  EngineOptions options = Options(OutputFormat::kJson);
  options.encoding = EncodingChoice::kUtf8;
  std::string out;
  StringOutput sink(out);
  Engine engine(options, sink);
  const CheckOutcome bad =
      engine.Check(InputSource::Of(std::string("秒杀\xff")), "bad");
  EXPECT_EQ(bad.error, "not valid UTF-8 at byte 6");
  EXPECT_EQ(out, "");
  const CheckOutcome good =
      engine.Check(InputSource::Of(std::string("秒杀")), "good");
  EXPECT_FALSE(good.error);
  EXPECT_TRUE(out.starts_with("{\"file\":\"good\"")) << out;
  EXPECT_TRUE(engine.found());
}

}  // namespace
}  // namespace qalvoren
