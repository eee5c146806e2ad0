// A whole input searched in parts, cut anywhere: the hits and the places of
// the matches, or the error, are those of reading it in order from a file,
// as the command does with -j 1.
//
// Input: a byte choosing the encoding (auto, GBK, UTF-8, UTF-16), a byte
// choosing the lists (its low seven bits) and whether places are wanted
// (its high bit), two four-byte words placing up to two cuts, then the
// input itself.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "input/input_file.h"
#include "search/input_search.h"
#include "search/parts_search.h"

namespace {

using namespace qalvoren;
using fuzz::Require;

std::string Show(const CheckHits& hits, const std::optional<std::string>& error,
                 const std::vector<MatchRecord>& records) {
  if (error) return "error: " + *error;
  std::string out;
  for (const MatchRecord& r : records) {
    out += std::to_string(r.category) + "/" + std::to_string(r.term) + "@" +
           std::to_string(r.offset) + ":" + std::to_string(r.line) + ":" +
           std::to_string(r.column) + " ";
  }
  for (std::size_t k = 0; k < kCategoryCount; ++k) {
    for (const int t : hits.found[k]) {
      out += std::to_string(k + 1) + "/" + std::to_string(t) + " ";
    }
  }
  return out;
}

std::string InOrder(std::string_view bytes, EncodingChoice choice,
                    const MatchRules& rules, bool places) {
  static const std::string path =
      "/tmp/qalvoren-parts-fuzz-" + std::to_string(getpid());
  std::FILE* file = std::fopen(path.c_str(), "wb");
  Require(file != nullptr, "temporary file made");
  Require(std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() &&
              std::fclose(file) == 0,
          "temporary file written");
  std::string cause;
  std::optional<InputFile> input = InputFile::Open(path, &cause);
  Require(input.has_value(), "temporary file opened");
  InputSearch search(rules, places);
  const std::optional<std::string> error =
      ReadText(*input, choice, search).error;
  return Show(error ? CheckHits{} : search.Hits(), error, search.records());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::FuzzInput in(data, size);
  constexpr EncodingChoice kChoices[] = {
      EncodingChoice::kAuto, EncodingChoice::kGbk, EncodingChoice::kUtf8,
      EncodingChoice::kUtf16};
  const EncodingChoice choice = kChoices[in.Byte() % 4];
  const uint8_t lists = in.Byte();
  MatchRules rules;
  for (std::size_t k = 0; k < kCategoryCount; ++k) {
    rules.categories[k] = (lists & 0x7F) == 0 || (lists >> k & 1) != 0;
  }
  const bool places = (lists & 0x80) != 0;
  const uint32_t first = in.Word(), second = in.Word();
  const std::string_view bytes = in.Rest();
  std::vector<uint64_t> cuts;
  if (!bytes.empty()) {
    cuts = {first % (bytes.size() + 1), second % (bytes.size() + 1)};
    if (cuts[0] > cuts[1]) std::swap(cuts[0], cuts[1]);
  }
  std::vector<MatchRecord> records;
  TakeRecords take;
  if (places) {
    take = [&](std::span<const MatchRecord> some) {
      records.insert(records.end(), some.begin(), some.end());
    };
  }
  const std::optional<PartsResult> parts =
      SearchCutNear(bytes, choice, rules, cuts, {}, take);
  Require(parts.has_value(), "searched in parts");
  Require(Show(parts->hits, parts->error, records) ==
              InOrder(bytes, choice, rules, places),
          "the parts give what reading in order gives");
  return 0;
}
