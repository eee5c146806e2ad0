// Hyperscan as a benchmark contender: compiles the 315 distinct GBK (or
// UTF-8) terms as one literal set and counts their matches in a file.
// Start offsets and character starts are not checked, so it does less than
// the matcher; the compile time is printed apart from the scan time.
//
//   hyperscan-scan FILE [gbk|utf8]
#include <hs/hs.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "check/catalogue.h"

int main(int argc, char** argv) {
  using namespace qalvoren;
  if (argc < 2) {
    std::cerr << "usage: hyperscan-scan FILE [gbk|utf8]\n";
    return 2;
  }
  const bool utf8 = argc > 2 && std::string(argv[2]) == "utf8";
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
  std::set<std::string_view> distinct;
  for (int k = 1; k <= kCategoryCount; ++k) {
    for (auto t : utf8 ? CategoryTermsUtf8(k) : CategoryTerms(k)) {
      distinct.insert(t);
    }
  }
  std::vector<const char*> patterns;
  std::vector<std::size_t> lengths;
  std::vector<unsigned> flags, ids;
  for (auto t : distinct) {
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
  hs_scan(
      db, text.data(), unsigned(text.size()), 0, scratch,
      [](unsigned, unsigned long long, unsigned long long, unsigned,
         void* context) {
        ++*static_cast<unsigned long long*>(context);
        return 0;
      },
      &matches);
  const auto t2 = Clock::now();
  const auto ms = [](auto d) {
    return std::chrono::duration<double, std::milli>(d).count();
  };
  std::cout << "matches " << matches << " compile_ms " << ms(t1 - t0)
            << " scan_ms " << ms(t2 - t1) << " scan_MBps "
            << double(text.size()) / 1e6 / (ms(t2 - t1) / 1e3) << '\n';
  hs_free_scratch(scratch);
  hs_free_database(db);
  return 0;
}
