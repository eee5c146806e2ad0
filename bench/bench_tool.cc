// Small programs that bench/run times as whole processes.
//
//   qalvoren-bench-tool simple FILE [gbk|utf8]
//                                       the report by the simple models:
//                                       FindHitsBySearch for GBK, the hits
//                                       of FindMatchesBySearch for UTF-8
//   qalvoren-bench-tool simple-matches FILE [gbk|utf8]
//                                       every match by FindMatchesBySearch,
//                                       "OFFSET CATEGORY TERM" a line
//   qalvoren-bench-tool matcher FILE [gbk|utf8]
//                                       the report by the one-pass matcher
//   qalvoren-bench-tool terms gbk|utf8  the distinct terms, one a line
//   qalvoren-bench-tool terms gbk-regex  the same as byte-escaped regexes,
//                                       for tools that want UTF-8 patterns
//
// Reports go to standard output; the file is read whole first.
#include <cstdio>
#include <iostream>
#include <set>
#include <string>
#include <string_view>

#include "check/catalogue.h"
#include "check/check.h"
#include "check/matcher.h"

namespace {

bool ReadFile(const char* path, std::string& contents) {
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  if (std::fseek(file, 0, SEEK_END) == 0) {
    const long size = std::ftell(file);
    if (size > 0) contents.reserve(std::size_t(size));
    std::rewind(file);
  }
  char buffer[1 << 16];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
    contents.append(buffer, n);
  }
  std::fclose(file);
  return true;
}

int Usage() {
  std::cerr << "usage: qalvoren-bench-tool simple|simple-matches|matcher "
               "FILE [gbk|utf8] | terms gbk|utf8|gbk-regex\n";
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
    const bool regex = std::string_view(argv[2]) == "gbk-regex";
    for (auto t : terms) {
      if (!regex) {
        std::cout << t << '\n';
        continue;
      }
      std::cout << "(?-u:";
      for (unsigned char c : t) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", c);
        std::cout << hex;
      }
      std::cout << ")\n";
    }
    return 0;
  }
  std::string text;
  if (!ReadFile(argv[2], text)) {
    std::cerr << "cannot read " << argv[2] << '\n';
    return 2;
  }
  const bool utf8 = argc > 3 && std::string_view(argv[3]) == "utf8";
  const TextEncoding encoding = utf8 ? TextEncoding::kUtf8 : TextEncoding::kGbk;
  CheckHits hits;
  if (command == "simple") {
    hits = utf8 ? HitsOfMatches(FindMatchesBySearch(text, encoding))
                : FindHitsBySearch(text);
  } else if (command == "simple-matches") {
    // Written as they would be by a tool that reports every match, so the
    // time includes formatting and writing them.
    for (const TermMatch& m : FindMatchesBySearch(text, encoding)) {
      std::printf("%llu %d %d\n", static_cast<unsigned long long>(m.offset),
                  m.category, m.term);
    }
    return 0;
  } else if (command == "matcher") {
    hits = TermMatcher::For(encoding).FindHits(text);
  } else {
    return Usage();
  }
  const Text report = Report(hits);
  std::fwrite(report.data(), 1, report.size(), stdout);
  return 0;
}
