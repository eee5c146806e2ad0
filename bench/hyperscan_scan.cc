// Hyperscan as a benchmark contender: compiles the 315 distinct terms (GBK,
// UTF-8 or UTF-16LE) as one literal set and scans a file for them. Start
// offsets and character starts are not checked, so it does less than the
// matcher; the compile time is printed apart from the scan time.
//
//   hyperscan-scan FILE [gbk|utf8|utf16] [all]
//
// Without `all` it counts the matches and prints one summary line on
// standard output. With `all` it writes every match, "OFFSET ID" a line
// (OFFSET: 0-based byte offset of the term's first byte; ID: the term's
// place in the sorted distinct terms), to standard output, as a tool
// reporting each match with its position would, and the summary goes to
// standard error.
#include <hs/hs.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "check/catalogue.h"
#include "text/encoding.h"

namespace {

// UTF-16LE bytes of a GBK term; every term is in the Basic Multilingual
// Plane, so each character is one 16-bit unit.
std::string Utf16LeOfGbk(std::string_view gbk) {
  std::string bytes;
  for (char16_t unit : qalvoren::Utf16FromGbk(gbk)) {
    bytes.push_back(char(unit & 0xFF));
    bytes.push_back(char(unit >> 8));
  }
  return bytes;
}

struct AllMatches {
  const std::vector<std::size_t>* lengths;
  unsigned long long count = 0;
  char buffer[1 << 16];
  std::size_t used = 0;

  void Write(unsigned long long start, unsigned id) {
    if (used + 48 > sizeof buffer) Flush();
    used += std::size_t(std::snprintf(buffer + used, sizeof buffer - used,
                                      "%llu %u\n", start, id));
  }
  void Flush() {
    std::fwrite(buffer, 1, used, stdout);
    used = 0;
  }
};

}  // namespace

int main(int argc, char** argv) {
  using namespace qalvoren;
  if (argc < 2) {
    std::cerr << "usage: hyperscan-scan FILE [gbk|utf8|utf16] [all]\n";
    return 2;
  }
  const std::string encoding = argc > 2 ? argv[2] : "gbk";
  const bool all = argc > 3 && std::string(argv[3]) == "all";
  std::string text;
  if (std::FILE* file = std::fopen(argv[1], "rb")) {
    std::fseek(file, 0, SEEK_END);
    text.resize(std::size_t(std::max(0L, std::ftell(file))));
    std::rewind(file);
    text.resize(std::fread(text.data(), 1, text.size(), file));
    std::fclose(file);
  }

  using Clock = std::chrono::steady_clock;
  const auto t0 = Clock::now();
  std::set<std::string> distinct;
  for (int k = 1; k <= kCategoryCount; ++k) {
    if (encoding == "utf8") {
      for (auto t : CategoryTermsUtf8(k)) distinct.emplace(t);
    } else if (encoding == "utf16") {
      for (auto t : CategoryTerms(k)) distinct.insert(Utf16LeOfGbk(t));
    } else {
      for (auto t : CategoryTerms(k)) distinct.emplace(t);
    }
  }
  std::vector<const char*> patterns;
  std::vector<std::size_t> lengths;
  std::vector<unsigned> flags, ids;
  for (const auto& t : distinct) {
    patterns.push_back(t.data());
    lengths.push_back(t.size());
    flags.push_back(0);
    ids.push_back(unsigned(ids.size()));
  }
  hs_database_t* db = nullptr;
  hs_compile_error_t* error = nullptr;
  if (hs_compile_lit_multi(patterns.data(), flags.data(), ids.data(),
                           lengths.data(), unsigned(patterns.size()),
                           HS_MODE_BLOCK, nullptr, &db, &error) != HS_SUCCESS) {
    std::cerr << "compile: " << error->message << '\n';
    return 2;
  }
  hs_scratch_t* scratch = nullptr;
  hs_alloc_scratch(db, &scratch);
  const auto t1 = Clock::now();
  unsigned long long matches = 0;
  if (all) {
    // Heap-allocated: its buffer is too large for the stack frame.
    auto sink = std::make_unique<AllMatches>();
    sink->lengths = &lengths;
    hs_scan(
        db, text.data(), unsigned(text.size()), 0, scratch,
        [](unsigned id, unsigned long long, unsigned long long to, unsigned,
           void* context) {
          auto& s = *static_cast<AllMatches*>(context);
          ++s.count;
          s.Write(to - (*s.lengths)[id], id);
          return 0;
        },
        sink.get());
    sink->Flush();
    matches = sink->count;
  } else {
    hs_scan(
        db, text.data(), unsigned(text.size()), 0, scratch,
        [](unsigned, unsigned long long, unsigned long long, unsigned,
           void* context) {
          ++*static_cast<unsigned long long*>(context);
          return 0;
        },
        &matches);
  }
  const auto t2 = Clock::now();
  const auto ms = [](auto d) {
    return std::chrono::duration<double, std::milli>(d).count();
  };
  (all ? std::cerr : std::cout)
      << "matches " << matches << " compile_ms " << ms(t1 - t0) << " scan_ms "
      << ms(t2 - t1) << " scan_MBps "
      << double(text.size()) / 1e6 / (ms(t2 - t1) / 1e3) << '\n';
  hs_free_scratch(scratch);
  hs_free_database(db);
  return 0;
}
