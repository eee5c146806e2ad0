// Small programs that bench/run times as whole processes.
//
//   qalvoren-bench-tool simple FILE     the report by FindHitsBySearch
//   qalvoren-bench-tool matcher FILE [gbk|utf8]
//                                       the report by the one-pass matcher
//   qalvoren-bench-tool terms gbk|utf8  the distinct terms, one a line
//
// Reports go to standard output; the file is read whole first.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>

#include "check/catalogue.h"
#include "check/check.h"
#include "check/matcher.h"

namespace {

bool ReadFile(const char* path, std::string& contents) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  contents.assign(std::istreambuf_iterator<char>(in),
                  std::istreambuf_iterator<char>());
  return true;
}

int Usage() {
  std::cerr << "usage: qalvoren-bench-tool simple FILE | matcher FILE "
               "[gbk|utf8] | terms gbk|utf8\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace qalvoren;
  if (argc < 3) return Usage();
  const std::string_view command = argv[1];
  if (command == "terms") {
    const bool utf8 = std::string_view(argv[2]) == "utf8";
    std::set<std::string_view> terms;
    for (int k = 1; k <= kCategoryCount; ++k) {
      for (auto t : utf8 ? CategoryTermsUtf8(k) : CategoryTerms(k)) {
        terms.insert(t);
      }
    }
    for (auto t : terms) std::cout << t << '\n';
    return 0;
  }
  std::string text;
  if (!ReadFile(argv[2], text)) {
    std::cerr << "cannot read " << argv[2] << '\n';
    return 2;
  }
  CheckHits hits;
  if (command == "simple") {
    hits = FindHitsBySearch(text);
  } else if (command == "matcher") {
    const bool utf8 = argc > 3 && std::string_view(argv[3]) == "utf8";
    hits = TermMatcher::For(utf8 ? TextEncoding::kUtf8 : TextEncoding::kGbk)
               .FindHits(text);
  } else {
    return Usage();
  }
  const Text report = Report(hits);
  std::fwrite(report.data(), 1, report.size(), stdout);
  return 0;
}
