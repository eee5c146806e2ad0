// Prints the terms, GBK and UTF-8, as a libFuzzer dictionary.
#include <cstdio>
#include <set>
#include <string_view>

#include "check/catalogue.h"

int main() {
  std::set<std::string_view> terms;
  for (int k = 1; k <= qalvoren::kCategoryCount; ++k) {
    for (auto t : qalvoren::CategoryTerms(k)) terms.insert(t);
    for (auto t : qalvoren::CategoryTermsUtf8(k)) terms.insert(t);
  }
  for (auto t : terms) {
    std::printf("\"");
    for (unsigned char c : t) std::printf("\\x%02X", c);
    std::printf("\"\n");
  }
}
